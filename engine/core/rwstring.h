// The engine's string functions, installed in the instance by RwEngineInit.
#pragma once

#include "engine/core/rwtypes.h"

struct RwStringFunctions;

// Fills the 17 slots: the C library's functions and the engine's own below.
void _rwStringInstall(RwStringFunctions* functions);

// Last occurrence of a character, or null; the zero character finds the end.
char* _rwStringFindLast(const char* string, int character);
// First occurrence of a character, or null; the zero character finds the end.
char* _rwStringFindFirst(const char* string, int character);
// Compares with A-Z folded to a-z; 0 when either argument is null.
int _rwStringCompareNoCase(const char* a, const char* b);
// Change the case of a-z (or A-Z) in place; null is returned unchanged.
char* _rwStringToUpper(char* string);
char* _rwStringToLower(char* string);

/*
 * Searches, folds and compares character strings and fills the engine's table of string functions.
 * The first and last searches, the compare and the case changes are written out here, while the
 * other slots take the C library's functions, three of them through thin wrappers. No state is
 * kept, and the case changes write to the caller's string in place.
 */
#include "engine/core/rwstring.h"

#include "engine/core/rwengine.h"

#include <cstdio>
#include <cstring>

namespace
{
// Works on ASCII alone, whatever the locale: a byte outside A-Z comes back as it is.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// As with strncpy, dst gets no terminator when src has count characters or more.
char* strncpyFunction(char* dst, const char* src, std::size_t count)
{
    return std::strncpy(dst, src, count);
}
char* strncatFunction(char* dst, const char* src, std::size_t count)
{
    return std::strncat(dst, src, count);
}
// The C++ library overloads strstr on const; this gives the slot one plain signature.
char* strstrFunction(const char* string, const char* find)
{
    return const_cast<char*>(std::strstr(string, find));
}
} // namespace

char* _rwStringFindLast(const char* string, int character)
{
    const char* found = nullptr;
    const char ch = static_cast<char>(character);
    for (const char* p = string;; ++p)
    {
        // The match is tested before the end, so a search for zero returns the terminator.
        if (*p == ch)
            found = p;
        if (*p == '\0')
            break;
    }
    return const_cast<char*>(found);
}

char* _rwStringFindFirst(const char* string, int character)
{
    const char ch = static_cast<char>(character);
    for (const char* p = string;; ++p)
    {
        if (*p == ch)
            return const_cast<char*>(p);
        if (*p == '\0')
            return nullptr;
    }
}

int _rwStringCompareNoCase(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    for (;; ++a, ++b)
    {
        const char ca = fold(*a);
        const char cb = fold(*b);
        // Bytes from 0x80 up count as negative and sort before ASCII: 0xE9 is -23, 'a' is 97.
        if (ca != cb)
            return static_cast<signed char>(ca) - static_cast<signed char>(cb);
        if (ca == '\0')
            return 0;
    }
}

char* _rwStringToUpper(char* string)
{
    if (string == nullptr)
        return string;
    for (char* p = string; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    return string;
}

char* _rwStringToLower(char* string)
{
    if (string == nullptr)
        return string;
    for (char* p = string; *p != '\0'; ++p)
        *p = fold(*p);
    return string;
}

void _rwStringInstall(RwStringFunctions* f)
{
    f->vecSprintf = std::sprintf;
    f->vecVsprintf = std::vsprintf;
    f->vecStrcpy = std::strcpy;
    f->vecStrncpy = strncpyFunction;
    f->vecStrcat = std::strcat;
    f->vecStrncat = strncatFunction;
    f->vecStrrchr = _rwStringFindLast;
    f->vecStrchr = _rwStringFindFirst;
    f->vecStrstr = strstrFunction;
    f->vecStrcmp = std::strcmp;
    f->vecStrncmp = std::strncmp;
    f->vecStricmp = _rwStringCompareNoCase;
    f->vecStrlen = std::strlen;
    f->vecStrUpr = _rwStringToUpper;
    f->vecStrLwr = _rwStringToLower;
    f->vecStrtok = std::strtok;
    f->vecSscanf = std::sscanf;
}

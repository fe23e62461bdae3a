#include "src/services/AnimTable.h"

AnimTable::AnimTable() {}
AnimTable::~AnimTable() {}
void AnimTable::SetTexDictionary() {}
RwAnimation* AnimTable::Add(const char*) { return nullptr; }
void AnimTable::Sort() {}
RwAnimation* AnimTable::Find(const char*) const { return nullptr; }
RwInt32 AnimTable::Load(const char*) { return 0; }
RwInt32 AnimTable::ReadEntries(RwStream*) { return 0; }
RwInt32 AnimTable::Save(const char*, const char*) { return 0; }
void AnimTable::Clear() {}
void AnimTable::Grow() {}
RwInt32 AnimTable::ExportAnimations() { return 0; }
bool AnimTable::growTo(RwInt32) { return false; }
RwTexDictionary* LoadTexDictionaryFile(const char*) { return nullptr; }

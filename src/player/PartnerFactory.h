// The partner factory: CreatePartner makes a partner by object type (the
// followers and the residents; the player kinds and unknown types give
// null), PreloadPartner steps the pack stream past a partner's files without
// keeping them, and the installer hands both to the rest of the game.
#pragma once

#include "src/player/Partner.h"

namespace player
{
::StagePartner* CreatePartner(RwInt32 type);
void PreloadPartner(RwInt32 type);

// Reads and drops the stream objects of a partner type from the first-th on,
// in the order the partner's own load reads them (what PreloadPartner does
// from 0).
void DropPartnerReads(RwInt32 type, std::size_t first);
// The same for the reads from first up to (not including) last.
void DropPartnerReads(RwInt32 type, std::size_t first, std::size_t last);

// Installs the partner maker; Remove takes it out again only when it is
// still the installed one.
void InstallPartnerMaker();
void RemovePartnerMaker();

// Makers of the families (FollowerMembers.cpp, the resident factory).
::StagePartner* CreateFollower(RwInt32 type);
::StagePartner* CreateResident(RwInt32 type);
} // namespace player

#pragma once
// The players' items as the stages draw them: the jointed figure the item's
// animation poses, with a mallet's head at the hand on one atomic of its own
// drawn through the material-effects pipeline: a bump-mapped plate below
// and a dual-textured band above (its cloth times a grime texture). The
// head has a second morph target, swollen, which the item's swing clip
// blends to and back, so a blow shows on the item as well as on the arm.
// An engine session with the material-effects and morph plugins running.

#include "engine/core/rwtypes.h"
#include "tools/databuilder/packwriter.h"

#include <cstdint>
#include <string>
#include <vector>

struct RwAnimation;
struct RwClump;

namespace databuilder
{

// The head's textures, in the stage's dictionary: the plate (its base), the
// plate's height map, the band's cloth and the grime multiplied into it.
constexpr const char* itemPlateTexture = "itemplate";
constexpr const char* itemBumpsTexture = "itembumps";
constexpr const char* itemBandTexture = "itemband";
constexpr const char* itemGrimeTexture = "itemgrime";

// The head in the item's root space (the player's hand): a plate and a band
// of itemHeadEdge each, stacked on y from itemHeadLow, in front of the hand.
constexpr float itemHeadEdge = 4.0f;
constexpr float itemHeadLow = -1.0f;
constexpr float itemHeadFront = 1.0f;
// How much larger the swollen target is, about the head's foot.
constexpr float itemHeadSwell = 1.6f;

// The item's clip numbers the player's states start: 0 at rest, 1 the
// swing (the head swells, holds and settles).
constexpr int itemRestClip = 0;
constexpr int itemSwingClip = 1;

// Adds the head to an item (a clump whose root is the hand) and gives every
// other atomic of it an equal second target, so that the swing's keys take
// on all of them; on failure destroys the clump and answers null.
RwClump* AddItemHead(RwClump* item);

// The item's clip table (clip controller layout).
std::string PlayerItemClipTable();

// A player's item: the jointed figure with the striking point (the frame a
// swing's sweep follows, named `tipName`) at `tip` in the item's root space,
// carried by the hips joint so that the item's swing turns it; with the head.
RwClump* BuildSwingingItem(const char* tipName, RwV3d tip);

// The swing the player's item plays: the striking point starts itemSwingArc
// degrees to one side of ahead, sweeps across the front to as far to the
// other while the blow is struck, holds, and comes back to ahead, where it
// rests. A swing that reaches only straight ahead misses an enemy a little
// off the facing, which the eight arrow directions leave it up to 22.5
// degrees.
// The animation holds the rest first (frames 0 to itemRestEnd at the clip
// rate, 60 a second: the point ahead, also the pose the item stops in),
// then the swing from itemSwingStart for itemSwingLength frames; within the
// swing, frames itemSwingFirst..itemSwingLast are the sweep, timed to the
// body's swing (the wind-up holds the point to the side), and by
// itemSwingBack the point is ahead again.
constexpr float itemSwingArc = 45.0f;
constexpr int itemRestEnd = 10, itemSwingStart = 12, itemSwingLength = 90;
constexpr int itemSwingFirst = 34, itemSwingLast = 60, itemSwingBack = 80;
RwAnimation* BuildItemSwing();
// The clip table over that swing: rest first, then the swing, the head
// swollen through the blow.
std::string PlayerSwingClipTable();

// The head's four textures; the band's cloth has mip levels down to 1x1 and
// the grime is palettised.
constexpr std::uint32_t itemBandLevels = 6;
void AddItemHeadTextures(std::vector<DictionaryTexture>& textures);

} // namespace databuilder

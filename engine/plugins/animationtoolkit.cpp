/*
 * Plays keyframe animations through registered interpolation schemes: a scheme supplies sizes and
 * callbacks, an animation holds one array of linked keyframes, and a player holds one interpolated
 * slot per node behind its head. Schemes come first, since creating or reading an animation looks
 * its scheme up by type id and keeps a pointer into the table. Setting an animation on a player
 * copies the scheme's callbacks and loads the first two keyframes of each node. Adding or
 * subtracting time then moves those keyframe pairs and interpolates between them, and the blend,
 * add and copy functions combine the slots of several players.
 */
#include "engine/plugins/animationtoolkit.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwstream.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr RwUInt32 objectHint = rwMEMHINTDUR_OBJECT | rwID_ANIMATIONTOOLKIT;
constexpr RwUInt32 engineHint = rwMEMHINTDUR_ENGINE | rwID_ANIMATIONTOOLKIT;
// Five 4-byte fields. The size written into the chunk header counts them, so this must change
// together with the fields the stream functions read and write.
constexpr RwUInt32 headFieldsBytes = 20; // version, type id, count, flags, duration

// Keyframe counts above this are refused before anything is allocated.
constexpr RwInt32 maxKeyFrames = 0x7FFFFFFF / 256;

// Animations point straight into this table, so entries must not move while an animation is alive.
// Entries are only appended; opening or closing the plugin resets the count.
RwInterpolationScheme schemes[rwMAXINTERPOLATIONSCHEMES];
RwInt32 numSchemes = 0;

// Read when the plugin opens, so a change made later has no effect on the list that already
// exists.
RwInt32 freeListBlockSize = 128;
RwInt32 freeListPrealloc = 1;
RwFreeList* freeList = nullptr;

void refuse(RwInt32 code)
{
    RwErrorRecord(static_cast<RwInt32>(rwID_ANIMATIONTOOLKIT), code);
}

// A NaN or infinite duration fails the first test, zero and negative values the second. The time
// stepping divides by the duration with fmod, which has no usable result for those.
bool durationUsable(RwReal duration)
{
    return std::isfinite(duration) && duration > 0.0f;
}

// The offset of the node slots behind the head.
constexpr std::size_t playerHeadSize = rwANIMATIONPLAYERHEADSIZE;

// Casts const away so that one helper serves both the callers that read slots and those that write
// them.
RwUInt8* slots(const RwAnimationPlayer* player)
{
    return reinterpret_cast<RwUInt8*>(const_cast<RwAnimationPlayer*>(player)) + playerHeadSize;
}

// The stride is the current scheme's slot size, not the maximum the block was sized for. With a
// stride of 48, node 3 starts 144 bytes behind the head. Changing currentKeyFrameSize therefore
// moves every slot but the first, and old contents no longer line up.
void* slot(const RwAnimationPlayer* player, RwInt32 node)
{
    return slots(player) +
           static_cast<std::size_t>(node) * static_cast<std::size_t>(player->currentKeyFrameSize);
}

RwAnimInterpFrameHeader* slotHeader(const RwAnimationPlayer* player, RwInt32 node)
{
    return static_cast<RwAnimInterpFrameHeader*>(slot(player, node));
}

RwAnimKeyFrameHeader* keyFrame(const RwAnimation* animation, RwInt32 index)
{
    return static_cast<RwAnimKeyFrameHeader*>(rwAnimationGetKeyFrame(animation, index));
}

// One past the last keyframe, for comparison only; it must not be read.
RwUInt8* keyFramesEnd(const RwAnimation* animation)
{
    return static_cast<RwUInt8*>(rwAnimationGetKeyFrame(animation, animation->numFrames));
}

// Steps 1 to 4 of setting an animation; the checks have been made.
void initialiseSlots(RwAnimationPlayer* player, RwAnimation* animation)
{
    // Relies on the keyframe order: the first keyframes of all n nodes, then their second ones,
    // then the rest. With 3 nodes the pairs are (0,3), (1,4) and (2,5), and pNextFrame becomes
    // keyframe 6. The caller must have checked that 2n keyframes exist.
    const RwInterpolationScheme* scheme = animation->interpInfo;
    player->pCurrentAnim = animation;
    player->currentTime = 0.0f;
    player->currentKeyFrameSize = scheme->interpKeyFrameSize;
    player->keyFrameSize = scheme->keyFrameSize;
    player->keyFrameApplyCB = scheme->apply;
    player->keyFrameBlendCB = scheme->blend;
    player->keyFrameInterpolateCB = scheme->interpolate;
    player->keyFrameAddCB = scheme->add;
    const RwInt32 n = player->numNodes;
    for (RwInt32 i = 0; i < n; ++i)
        scheme->interpolate(slot(player, i), keyFrame(animation, i), keyFrame(animation, n + i),
                            0.0f, animation->customData);
    // The links are written after the interpolate callbacks have run, so they hold whatever a
    // callback left in the slot header.
    for (RwInt32 i = 0; i < n; ++i)
    {
        slotHeader(player, i)->keyFrame1 = keyFrame(animation, i);
        slotHeader(player, i)->keyFrame2 = keyFrame(animation, n + i);
    }
    player->pNextFrame = keyFrame(animation, 2 * n);
}

// Uses the pair already stored in each slot, so the pairs must have been moved to the current time
// first.
void interpolateAll(RwAnimationPlayer* player)
{
    RwAnimation* animation = player->pCurrentAnim;
    for (RwInt32 i = 0; i < player->numNodes; ++i)
    {
        RwAnimInterpFrameHeader* h = slotHeader(player, i);
        player->keyFrameInterpolateCB(h, h->keyFrame1, h->keyFrame2, player->currentTime,
                                      animation->customData);
    }
}

// A callback that returns 0 is removed and not called again; any other result keeps it. The timed
// callback runs before the loop callback when both are due.
void runCallbacks(RwAnimationPlayer* player, bool fire, bool looped)
{
    if (fire && player->pAnimCallBack != nullptr &&
        player->pAnimCallBack(player, player->pAnimCallBackData) == 0)
        player->pAnimCallBack = nullptr;
    if (looped && player->pAnimLoopCallBack != nullptr &&
        player->pAnimLoopCallBack(player, player->pAnimLoopCallBackData) == 0)
        player->pAnimLoopCallBack = nullptr;
}

// A player can step only once an animation is set on it.
bool playable(const RwAnimationPlayer* player)
{
    return player->pCurrentAnim != nullptr && player->keyFrameInterpolateCB != nullptr;
}

// The node slots of a player as bytes: count slots of its stride.
bool slotsFit(const RwAnimationPlayer* player, RwInt32 first, RwInt32 count)
{
    return first >= 0 && count >= 0 && first + count <= player->numNodes;
}
} // namespace

// Plugin ----------------------------------------------------------------------------------

static void* animationToolkitOpen(void* instance, RwInt32, RwInt32)
{
    // Starts with an empty table, so schemes have to be registered after the engine has opened
    // this plugin.
    numSchemes = 0;
    // Nothing allocates from this list; it is kept for the callers that tune it.
    freeList = RwFreeListCreateAndPreallocate(24, static_cast<RwUInt32>(freeListBlockSize), 0,
                                              static_cast<RwUInt32>(freeListPrealloc), nullptr,
                                              engineHint);
    // A null result reports the failed open to the engine.
    return freeList != nullptr ? instance : nullptr;
}

static void* animationToolkitClose(void* instance, RwInt32, RwInt32)
{
    // The list is null if the open failed, hence the test. Dropping the count here leaves no
    // scheme to be found, so animations should be gone by now.
    if (freeList != nullptr) RwFreeListDestroy(freeList);
    freeList = nullptr;
    numSchemes = 0;
    return instance;
}

RwBool RwAnimationToolkitRegister()
{
    return RwEngineAddPlugin(0, rwID_ANIMATIONTOOLKIT, animationToolkitOpen,
                             animationToolkitClose) > 0;
}

// Call this before the engine opens the plugin. The values are stored unchecked and the block size
// is handed back.
RwInt32 RwAnimationToolkitSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    freeListBlockSize = blockSize;
    freeListPrealloc = numBlocksToPrealloc;
    return blockSize;
}

// Schemes ---------------------------------------------------------------------------------

RwBool RwInterpolationSchemeRegister(const RwInterpolationScheme* scheme)
{
    // The scheme is copied, so the caller's structure may go away afterwards. A type id can be
    // registered once; a second attempt is refused rather than replacing the first, because
    // animations may already point at that entry.
    if (numSchemes >= rwMAXINTERPOLATIONSCHEMES)
    {
        refuse(rwANIMERRSCHEMETABLEFULL);
        return 0;
    }
    if (RwInterpolationSchemeGet(scheme->typeID) != nullptr)
    {
        refuse(rwANIMERRSCHEMEREGISTERED);
        return 0;
    }
    schemes[numSchemes++] = *scheme;
    return 1;
}

// Returns the table entry itself, not a copy. An unknown id gives null without recording an error;
// callers that treat it as a failure record their own.
RwInterpolationScheme* RwInterpolationSchemeGet(RwInt32 typeID)
{
    for (RwInt32 i = 0; i < numSchemes; ++i)
        if (schemes[i].typeID == typeID) return &schemes[i];
    return nullptr;
}

// Gives a slot size that fits any scheme registered so far, for use as a player's maximum. It is 0
// while the table is empty, and schemes registered later can exceed it.
RwInt32 _rwAnimationLargestInterpKeyFrameSize()
{
    RwInt32 largest = 0;
    for (RwInt32 i = 0; i < numSchemes; ++i)
        if (schemes[i].interpKeyFrameSize > largest) largest = schemes[i].interpKeyFrameSize;
    return largest;
}

// Animations ------------------------------------------------------------------------------

RwAnimation* RwAnimationCreate(RwInt32 typeID, RwInt32 numFrames, RwUInt32 flags, RwReal duration)
{
    RwInterpolationScheme* scheme = RwInterpolationSchemeGet(typeID);
    if (scheme == nullptr)
    {
        refuse(rwANIMERRNOSCHEME);
        return nullptr;
    }
    // Playing wraps the time by the duration, which must therefore be a
    // positive number.
    if (numFrames < 0 || numFrames > maxKeyFrames || !durationUsable(duration))
    {
        refuse(rwANIMERRBADANIMATION);
        return nullptr;
    }
    // Rounds the head up so the keyframes start at the strictest alignment: a 40-byte head with
    // 16-byte alignment takes (40 + 15) & ~15 = 48 bytes.
    const std::size_t head =
        (sizeof(RwAnimation) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    const std::size_t frames =
        static_cast<std::size_t>(numFrames) * static_cast<std::size_t>(scheme->keyFrameSize);
    const std::size_t custom =
        scheme->customDataSize > 0 ? static_cast<std::size_t>(scheme->customDataSize) : 0;
    // Head, keyframes and custom data share one allocation, which is why destroying an animation
    // is a single free and why pFrames and customData must never be freed on their own.
    auto* block = static_cast<RwUInt8*>(RwMalloc(head + frames + custom, objectHint));
    if (block == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    // Keyframes start out zeroed, so their previous links are null until the caller or the
    // scheme's stream reader fills them in.
    std::memset(block, 0, head + frames + custom);
    auto* animation = reinterpret_cast<RwAnimation*>(block);
    animation->interpInfo = scheme;
    animation->numFrames = numFrames;
    animation->flags = flags;
    animation->duration = duration;
    animation->pFrames = block + head;
    animation->customData = custom > 0 ? block + head + frames : nullptr;
    return animation;
}

RwBool RwAnimationDestroy(RwAnimation* animation)
{
    RwFree(animation);
    return 1;
}

// The links the player walks: every previous keyframe lies inside the array,
// and a keyframe that is not a node's first (time above 0) names an earlier
// one, so that walking back along the links always ends.
static bool linksUsable(const RwAnimation* animation)
{
    auto* begin = static_cast<RwUInt8*>(animation->pFrames);
    const std::size_t size = static_cast<std::size_t>(animation->interpInfo->keyFrameSize);
    for (RwInt32 k = 0; k < animation->numFrames; ++k)
    {
        const RwAnimKeyFrameHeader* frame = keyFrame(animation, k);
        // Every comparison with a NaN time is false, which would upset both the test below and the
        // stepping code.
        if (!std::isfinite(frame->time)) return false;
        auto* prev = reinterpret_cast<RwUInt8*>(frame->prevFrame);
        // A null link is refused here too, since it lies outside the array.
        if (prev < begin || prev >= keyFramesEnd(animation)) return false;
        const std::size_t index = static_cast<std::size_t>(prev - begin) / size;
        // The link must hit the start of a keyframe. With 36-byte keyframes an offset of 72 is
        // keyframe 2, while 80 points into the middle of one.
        if (static_cast<std::size_t>(prev - begin) % size != 0) return false;
        // Keyframe 5 at time 0.5 may link to keyframes 0 to 4 only. A keyframe at time 0 may link
        // anywhere in the array, as playing does not walk back beyond it.
        if (index >= static_cast<std::size_t>(k) && frame->time > 0.0f) return false;
    }
    return true;
}

// Expects the stream just behind the chunk header, as RwAnimationRead leaves it. The caller owns
// the result; every failure returns null, and an animation already created is destroyed first.
RwAnimation* RwAnimationStreamRead(RwStream* stream)
{
    RwInt32 version;
    if (RwStreamReadInt32(stream, &version, 4) == nullptr) return nullptr;
    if (static_cast<RwUInt32>(version) != rwANIMATIONSTREAMVERSION) return nullptr;
    RwInt32 typeID;
    if (RwStreamReadInt32(stream, &typeID, 4) == nullptr) return nullptr;
    RwInterpolationScheme* scheme = RwInterpolationSchemeGet(typeID);
    if (scheme == nullptr)
    {
        refuse(rwANIMERRNOSCHEME);
        return nullptr;
    }
    RwInt32 fields[2]; // keyframe count, flags
    RwReal duration;
    if (RwStreamReadInt32(stream, fields, 8) == nullptr ||
        RwStreamReadReal(stream, &duration, 4) == nullptr)
        return nullptr;
    // The unsigned view lets one comparison catch negative counts as well: -1 becomes 0xFFFFFFFF,
    // far above the limit.
    const RwUInt32 count = static_cast<RwUInt32>(fields[0]);
    if (count > static_cast<RwUInt32>(maxKeyFrames) || !durationUsable(duration))
    {
        refuse(rwANIMERRBADANIMATION);
        return nullptr;
    }
    // The keyframes must be there before room is made for them.
    RwAnimation probe{scheme, static_cast<RwInt32>(count), 0, duration, nullptr, nullptr};
    // The scheme computes the body size from this temporary head, so its streamGetSize must work
    // from the count alone and not touch keyframes or custom data, which are null here.
    const RwInt32 bodySize = scheme->streamGetSize(&probe);
    RwUInt64 left;
    // When the stream cannot tell how many bytes are left, the size check is skipped and a short
    // stream has to show up as a failed streamRead.
    if (bodySize < 0 ||
        (_rwStreamBytesLeft(stream, &left) && left < static_cast<RwUInt64>(bodySize)))
    {
        RwErrorRecordCore(rwERRREADPASTEND);
        return nullptr;
    }
    RwAnimation* animation = RwAnimationCreate(typeID, static_cast<RwInt32>(count),
                                               static_cast<RwUInt32>(fields[1]), duration);
    if (animation == nullptr) return nullptr;
    if (scheme->streamRead(stream, animation) == nullptr)
    {
        RwAnimationDestroy(animation);
        return nullptr;
    }
    // Streamed links are checked only after the scheme has turned them into pointers, and before
    // any player can follow them.
    if (!linksUsable(animation))
    {
        refuse(rwANIMERRBADANIMATION);
        RwAnimationDestroy(animation);
        return nullptr;
    }
    return animation;
}

RwBool RwAnimationStreamWrite(const RwAnimation* animation, RwStream* stream)
{
    const RwInterpolationScheme* scheme = animation->interpInfo;
    // The order must match RwAnimationStreamRead: version, type id, count and flags make 16 bytes,
    // and the duration brings them to the 20 of headFieldsBytes.
    const RwInt32 fields[4] = {static_cast<RwInt32>(rwANIMATIONSTREAMVERSION), scheme->typeID,
                               animation->numFrames, static_cast<RwInt32>(animation->flags)};
    if (RwStreamWriteChunkHeader(stream, rwID_ANIMANIMATION,
                                 static_cast<RwUInt32>(RwAnimationStreamGetSize(animation)),
                                 rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD) == nullptr ||
        RwStreamWriteInt32(stream, fields, sizeof(fields)) == nullptr ||
        RwStreamWriteReal(stream, &animation->duration, 4) == nullptr)
        return 0;
    return scheme->streamWrite(animation, stream) != 0;
}

// Covers the chunk's contents but not the chunk header.
RwInt32 RwAnimationStreamGetSize(const RwAnimation* animation)
{
    return animation->interpInfo->streamGetSize(animation) + static_cast<RwInt32>(headFieldsBytes);
}

RwAnimation* RwAnimationRead(const RwChar* filename)
{
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, filename);
    if (stream == nullptr) return nullptr;
    RwAnimation* animation = nullptr;
    RwUInt32 length;
    if (RwStreamFindChunk(stream, rwID_ANIMANIMATION, &length, nullptr))
    {
        // The chunk length becomes the stream's limit during the read, so the size check in
        // RwAnimationStreamRead measures what is left of this chunk rather than of the file. The
        // former limit is put back on success and failure alike.
        const RwUInt64 saved = _rwStreamLimitPush(stream, length);
        animation = RwAnimationStreamRead(stream);
        _rwStreamLimitPop(stream, saved);
    }
    RwStreamClose(stream, nullptr);
    return animation;
}

RwBool RwAnimationWrite(const RwAnimation* animation, const RwChar* filename)
{
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, filename);
    if (stream == nullptr) return 0;
    const RwBool ok = RwAnimationStreamWrite(animation, stream);
    RwStreamClose(stream, nullptr);
    return ok;
}

// Finds node 0's second keyframe, the first one that links back to keyframe 0. Second keyframes
// start right behind the n first ones, so its index is the node count: with 3 nodes it is keyframe
// 3. Without such a keyframe the result is 0.
RwInt32 RwAnimationGetNodeCount(const RwAnimation* animation)
{
    if (animation->numFrames < 1) return 0;
    const RwAnimKeyFrameHeader* first = keyFrame(animation, 0);
    for (RwInt32 k = 0; k < animation->numFrames; ++k)
        if (keyFrame(animation, k)->prevFrame == first) return k;
    return 0;
}

// Changes the given animation in place and returns the same pointer; on failure it returns null
// with the keyframes untouched. A temporary player supplies each node's pose at the given time,
// and the scheme's mulRecip combines that pose with every keyframe of the node.
RwAnimation* RwAnimationMakeDelta(RwAnimation* animation, RwInt32 numNodes, RwReal time)
{
    RwInterpolationScheme* scheme = animation->interpInfo;
    RwAnimationPlayer* player = RwAnimationPlayerCreate(numNodes, scheme->interpKeyFrameSize);
    if (player == nullptr) return nullptr;
    if (!RwAnimationPlayerSetAnimation(player, animation))
    {
        RwAnimationPlayerDestroy(player);
        return nullptr;
    }
    // The poses must be finished before the loop below, because interpolation reads the very
    // keyframes the loop is about to change.
    RwAnimationPlayerSetTime(player, time);
    for (RwInt32 i = 0; i < numNodes; ++i)
    {
        // The node's keyframes, each found as the one whose previous keyframe
        // is the last one taken; the walk ends at the keyframe at the duration.
        RwAnimKeyFrameHeader* current = keyFrame(animation, i);
        // The first numNodes keyframes are the nodes' first ones, so successors are sought behind
        // them. The search then goes on from the last hit, as a node's later keyframes come later
        // in the array.
        RwInt32 from = numNodes;
        for (RwInt32 guard = 0; guard < animation->numFrames; ++guard)
        {
            scheme->mulRecip(current, slot(player, i));
            if (current->time >= animation->duration) break;
            RwAnimKeyFrameHeader* next = nullptr;
            for (RwInt32 k = from; k < animation->numFrames; ++k)
                if (keyFrame(animation, k)->prevFrame == current)
                {
                    next = keyFrame(animation, k);
                    from = k + 1;
                    break;
                }
            if (next == nullptr) break;
            current = next;
        }
    }
    RwAnimationPlayerDestroy(player);
    return animation;
}

// Players ---------------------------------------------------------------------------------

RwAnimationPlayer* RwAnimationPlayerCreate(RwInt32 numNodes, RwInt32 maxKeyFrameSize)
{
    // These limits keep the product below 2^39 bytes. Bad arguments return null without recording
    // an error.
    if (numNodes < 0 || maxKeyFrameSize < 0 || numNodes > maxKeyFrames || maxKeyFrameSize > 0x10000)
        return nullptr;
    const std::size_t size = playerHeadSize + static_cast<std::size_t>(numNodes) *
                                                  static_cast<std::size_t>(maxKeyFrameSize);
    auto* player = static_cast<RwAnimationPlayer*>(RwMalloc(size, objectHint));
    if (player == nullptr)
    {
        RwErrorRecord(rwERRNOMEMORY);
        return nullptr;
    }
    std::memset(static_cast<void*>(player), 0, size);
    // Lies below any play time, so no callback time is set at the start. A key frame size of -1
    // likewise marks that no animation has been set.
    player->animTimeCB = -1.0f;
    player->maxKeyFrameSize = maxKeyFrameSize;
    player->currentKeyFrameSize = maxKeyFrameSize;
    player->keyFrameSize = -1;
    player->numNodes = numNodes;
    player->parentAnimation = player;
    return player;
}

// The sub-player has slots of its own; the offset only says which of the parent's nodes its slot 0
// stands for. With offset 5 and 3 nodes it covers nodes 5 to 7. The parent is referenced, not
// owned, and a size of -1 takes over the parent's maximum.
RwAnimationPlayer* RwAnimationPlayerCreateSub(RwAnimationPlayer* parent, RwInt32 offsetInParent,
                                              RwInt32 numNodes, RwInt32 maxKeyFrameSize)
{
    if (offsetInParent < 0 || numNodes < 0 || offsetInParent + numNodes > parent->numNodes)
        return nullptr;
    RwAnimationPlayer* player = RwAnimationPlayerCreate(
        numNodes, maxKeyFrameSize == -1 ? parent->maxKeyFrameSize : maxKeyFrameSize);
    if (player == nullptr) return nullptr;
    player->isSubInterpolator = 1;
    player->offsetInParent = offsetInParent;
    player->parentAnimation = parent;
    return player;
}

RwBool RwAnimationPlayerDestroy(RwAnimationPlayer* player)
{
    RwFree(player);
    return 1;
}

RwBool RwAnimationPlayerSetAnimation(RwAnimationPlayer* player, RwAnimation* animation)
{
    // The first two keyframes of every node are taken at once, and every slot
    // must hold what the scheme writes into it.
    const RwInterpolationScheme* scheme = animation->interpInfo;
    // Three nodes need at least 6 keyframes. The product is formed in 64 bits so that a large node
    // count cannot overflow. A refused animation leaves the player as it was.
    if (static_cast<RwInt64>(animation->numFrames) < 2 * static_cast<RwInt64>(player->numNodes) ||
        scheme->interpKeyFrameSize > player->maxKeyFrameSize ||
        !durationUsable(animation->duration))
    {
        refuse(rwANIMERRBADANIMATION);
        return 0;
    }
    initialiseSlots(player, animation);
    return 1;
}

// Prepares a player for blending or adding without an animation of its own. Only the stride and
// callbacks change, so the slots must be filled anew afterwards. The current animation and time
// stay as they are.
RwBool RwAnimationPlayerSetKeyframeType(RwAnimationPlayer* player, RwInt32 typeID)
{
    const RwInterpolationScheme* scheme = RwInterpolationSchemeGet(typeID);
    if (scheme == nullptr)
    {
        refuse(rwANIMERRNOSCHEME);
        return 0;
    }
    if (scheme->interpKeyFrameSize > player->maxKeyFrameSize)
    {
        refuse(rwANIMERRBADANIMATION);
        return 0;
    }
    player->currentKeyFrameSize = scheme->interpKeyFrameSize;
    player->keyFrameApplyCB = scheme->apply;
    player->keyFrameBlendCB = scheme->blend;
    player->keyFrameInterpolateCB = scheme->interpolate;
    player->keyFrameAddCB = scheme->add;
    return 1;
}

// Replaces an earlier callback; there is one timed callback per player. The time is in the
// animation's own time, from 0 to its duration.
RwAnimationPlayer* RwAnimationPlayerSetCallback(RwAnimationPlayer* player,
                                                RwAnimationPlayerCallBack callBack, RwReal time,
                                                void* data)
{
    player->pAnimCallBack = callBack;
    player->animTimeCB = time;
    player->pAnimCallBackData = data;
    return player;
}

RwAnimationPlayer* RwAnimationPlayerSetLoopCallback(RwAnimationPlayer* player,
                                                    RwAnimationPlayerCallBack callBack, void* data)
{
    player->pAnimLoopCallBack = callBack;
    player->pAnimLoopCallBackData = data;
    return player;
}

RwBool RwAnimationPlayerAddTime(RwAnimationPlayer* player, RwReal delta)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // steps. These, and a player without an animation, count as success and change nothing.
    if (!(delta > 0.0f) || !std::isfinite(delta) || !playable(player)) return 1;
    RwAnimation* animation = player->pCurrentAnim;
    const RwReal duration = animation->duration;
    // Fires for callback times in (current, current + delta]. A step from 0.9 by 0.2 fires a
    // callback at 1.0; a step that starts exactly at 1.0 does not fire it again.
    bool fire = player->animTimeCB > player->currentTime &&
                player->currentTime + delta >= player->animTimeCB;
    bool looped = false;
    RwReal time = player->currentTime + delta;
    if (time > duration)
    {
        // Whole durations come off at once. A time of exactly k durations
        // comes to the duration itself, which does not wrap.
        looped = true;
        // Uses the time before the remainder is taken. With a duration of 2, going from 1.9 to 2.2
        // fires a callback at 0.1, and going to 4.5 passes a full loop, so any callback time up to
        // 2 fires.
        fire = fire || player->animTimeCB <= time - duration;
        // With a duration of 2, a time of 4.5 becomes 0.5 and a time of 4.0 becomes 2.0.
        RwReal wrapped = std::fmod(time, duration);
        if (wrapped == 0.0f) wrapped = duration;
        time = wrapped;
        initialiseSlots(player, animation);
    }
    // The position is null after a backward step, so the pairs are rebuilt from the start and
    // moved forward again. This also sets currentTime to 0, which is why the new time is stored
    // afterwards.
    if (player->pNextFrame == nullptr) initialiseSlots(player, animation);
    player->currentTime = time;

    const RwInt32 n = player->numNodes;
    auto* next = static_cast<RwUInt8*>(player->pNextFrame);
    RwUInt8* end = keyFramesEnd(animation);
    const auto stride = static_cast<std::size_t>(animation->interpInfo->keyFrameSize);
    RwInt32 found = n - 1; // the search starts at slot 0
    // Keyframes lie in the order they are needed, by the time of their previous keyframe, so the
    // loop stops at the first one not yet due. With 2 nodes, keyframe 4 linking to keyframe 2 at
    // time 1.0 is taken at time 1.2, and node 0's pair goes from (0,2) to (2,4).
    while (next < end)
    {
        auto* frame = reinterpret_cast<RwAnimKeyFrameHeader*>(next);
        if (frame->prevFrame == nullptr || !(frame->prevFrame->time <= time)) break;
        // One pass over the slots at most: a keyframe whose previous keyframe
        // no node is waiting on belongs to no node of this player.
        RwInt32 node = -1;
        // The search resumes behind the node served last, because keyframes due together usually
        // follow node order; the modulo wraps it around to slot 0.
        for (RwInt32 step = 1; step <= n; ++step)
        {
            const RwInt32 candidate = (found + step) % n;
            if (slotHeader(player, candidate)->keyFrame2 == frame->prevFrame)
            {
                node = candidate;
                break;
            }
        }
        if (node < 0)
        {
            refuse(rwANIMERRBADANIMATION);
            break;
        }
        found = node;
        RwAnimInterpFrameHeader* h = slotHeader(player, node);
        h->keyFrame1 = h->keyFrame2;
        h->keyFrame2 = frame;
        next += stride;
    }
    player->pNextFrame = next;
    // Callbacks come after this, so they see the slots and the time of the finished step.
    interpolateAll(player);
    runCallbacks(player, fire, looped);
    return 1;
}

RwBool RwAnimationPlayerSubTime(RwAnimationPlayer* player, RwReal delta)
{
    if (!std::isfinite(delta) || !playable(player)) return 1;
    RwAnimation* animation = player->pCurrentAnim;
    // The mirror of the forward test: fires for callback times in [current - delta, current).
    bool fire = player->currentTime > player->animTimeCB &&
                player->currentTime - delta <= player->animTimeCB;
    bool looped = false;
    RwReal time = player->currentTime - delta;
    if (time >= 0.0f)
    {
        player->currentTime = time;
        for (RwInt32 i = 0; i < player->numNodes; ++i)
        {
            RwAnimInterpFrameHeader* h = slotHeader(player, i);
            // Each link leads to an earlier keyframe; the count bounds the walk
            // for animations made in memory.
            for (RwInt32 guard = 0; guard < animation->numFrames && time < h->keyFrame1->time &&
                                    h->keyFrame1->prevFrame != nullptr;
                 ++guard)
            {
                h->keyFrame2 = h->keyFrame1;
                h->keyFrame1 = h->keyFrame1->prevFrame;
            }
            player->keyFrameInterpolateCB(h, h->keyFrame1, h->keyFrame2, time,
                                          animation->customData);
        }
        // The array position for stepping forward is unknown after walking back by links. Null
        // makes the next RwAnimationPlayerAddTime rebuild it.
        player->pNextFrame = nullptr;
    }
    else
    {
        // fmod keeps the sign of the time. With a duration of 2, -0.5 stays -0.5 and becomes 1.5,
        // while -2 leaves 0, where the add below does nothing and the player stays at the start.
        RwReal wrapped = std::fmod(time, animation->duration);
        if (wrapped < 0.0f) wrapped += animation->duration;
        initialiseSlots(player, animation);
        RwAnimationPlayerAddTime(player, wrapped);
        looped = true;
        // A callback time above the new position was passed on the way down from the end: landing
        // at 1.5 passes one at 1.8.
        fire = fire || player->animTimeCB > player->currentTime;
    }
    runCallbacks(player, fire, looped);
    return 1;
}

// Moves relative to the current time, so a time beyond either end wraps. Setting the time the
// player already has does nothing, and the slots are not interpolated again.
RwBool RwAnimationPlayerSetTime(RwAnimationPlayer* player, RwReal time)
{
    const RwReal delta = time - player->currentTime;
    if (delta < 0.0f) return RwAnimationPlayerSubTime(player, -delta);
    return RwAnimationPlayerAddTime(player, delta);
}

// Copies raw slots only; time, animation and callbacks stay. The byte count uses the output's
// stride, so both players should be set to the same scheme. Returns 0 if the input's block is too
// small.
RwBool RwAnimationPlayerCopyNodes(RwAnimationPlayer* out, const RwAnimationPlayer* in)
{
    const std::size_t bytes = static_cast<std::size_t>(out->numNodes) *
                              static_cast<std::size_t>(out->currentKeyFrameSize);
    const std::size_t room =
        static_cast<std::size_t>(in->numNodes) * static_cast<std::size_t>(in->maxKeyFrameSize);
    if (bytes > room) return 0;
    std::memmove(slots(out), slots(in), bytes);
    return 1;
}

// The output's callback and node count decide; the inputs may have more nodes. Each player is
// addressed with its own stride, and the output needs a scheme set beforehand.
RwBool RwAnimationPlayerBlend(RwAnimationPlayer* out, RwAnimationPlayer* in1,
                              RwAnimationPlayer* in2, RwReal alpha)
{
    if (out->keyFrameBlendCB == nullptr || in1->numNodes < out->numNodes ||
        in2->numNodes < out->numNodes)
        return 0;
    for (RwInt32 i = 0; i < out->numNodes; ++i)
        out->keyFrameBlendCB(slot(out, i), slot(in1, i), slot(in2, i), alpha);
    return 1;
}

RwBool RwAnimationPlayerAdd(RwAnimationPlayer* out, RwAnimationPlayer* in1, RwAnimationPlayer* in2)
{
    if (out->keyFrameAddCB == nullptr || in1->numNodes < out->numNodes ||
        in2->numNodes < out->numNodes)
        return 0;
    for (RwInt32 i = 0; i < out->numNodes; ++i)
        out->keyFrameAddCB(slot(out, i), slot(in1, i), slot(in2, i));
    return 1;
}

static RwInt32 offsetOf(const RwAnimationPlayer* player)
{
    return player->isSubInterpolator ? player->offsetInParent : 0;
}

RwBool RwAnimationPlayerBlendSub(RwAnimationPlayer* out, RwAnimationPlayer* in1,
                                 RwAnimationPlayer* in2, RwReal alpha)
{
    if (out->keyFrameBlendCB == nullptr) return 0;
    const std::size_t stride = static_cast<std::size_t>(out->currentKeyFrameSize);
    if (out->isSubInterpolator)
    {
        const RwInt32 o = out->offsetInParent;
        const RwInt32 o1 = offsetOf(in1);
        const RwInt32 o2 = offsetOf(in2);
        if (!slotsFit(in1, o - o1, out->numNodes) || !slotsFit(in2, o - o2, out->numNodes))
            return 0;
        // Here j counts in the parent's nodes, and each player subtracts its own offset. With the
        // output at offset 4, in1 at offset 2 and a full in2, node 4 reads slots 2 and 4 and
        // writes slot 0.
        for (RwInt32 j = o; j < o + out->numNodes; ++j)
            out->keyFrameBlendCB(slot(out, j - o), slot(in1, j - o1), slot(in2, j - o2), alpha);
        return 1;
    }
    // One input is a sub-player: its run is blended, the rest copied from
    // the full input.
    RwAnimationPlayer* sub = in1->isSubInterpolator ? in1 : in2;
    RwAnimationPlayer* full = in1->isSubInterpolator ? in2 : in1;
    const RwInt32 o = sub->offsetInParent;
    if (!slotsFit(full, 0, out->numNodes) || !slotsFit(out, o, sub->numNodes)) return 0;
    for (RwInt32 j = 0; j < out->numNodes; ++j)
    {
        if (j >= o && j < o + sub->numNodes)
        {
            // The inputs keep their order whichever one is the sub-player, so alpha means the same
            // in both cases.
            if (sub == in1)
                out->keyFrameBlendCB(slot(out, j), slot(sub, j - o), slot(full, j), alpha);
            else
                out->keyFrameBlendCB(slot(out, j), slot(full, j), slot(sub, j - o), alpha);
        }
        else
            std::memmove(slot(out, j), slot(full, j), stride);
    }
    return 1;
}

// Adds only the sub-player's run of nodes; other slots of the output keep their contents. For 3
// nodes at offset 5, main is read at 5 to 7, and the result goes to slots 5 to 7 of a full output
// or 0 to 2 of a sub-player.
RwBool RwAnimationPlayerAddSub(RwAnimationPlayer* out, RwAnimationPlayer* main,
                               RwAnimationPlayer* sub)
{
    if (out->keyFrameAddCB == nullptr) return 0;
    const RwInt32 o = out->isSubInterpolator ? 0 : sub->offsetInParent;
    if (!slotsFit(out, o, sub->numNodes) || !slotsFit(main, sub->offsetInParent, sub->numNodes))
        return 0;
    for (RwInt32 i = 0; i < sub->numNodes; ++i)
        out->keyFrameAddCB(slot(out, i + o), slot(main, sub->offsetInParent + i), slot(sub, i));
    return 1;
}

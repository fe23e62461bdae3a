// The animation toolkit: a registry of keyframe kinds, keyframe animations and
// their stream chunk, and players that interpolate one keyframe per node.
// What a keyframe holds is the business of the scheme that registered it.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"

#include <cstddef>

struct RwStream;
struct RwAnimation;
struct RwAnimationPlayer;

constexpr RwUInt32 rwID_ANIMATIONTOOLKIT = 0x1b7;
constexpr RwUInt32 rwID_ANIMANIMATION = 0x1b;
constexpr RwUInt32 rwANIMATIONSTREAMVERSION = 0x100;
constexpr RwInt32 rwMAXINTERPOLATIONSCHEMES = 16;

// Error codes recorded with plugin id 0x1b7.
enum RwAnimationToolkitError : RwInt32
{
    rwANIMERRSCHEMEREGISTERED = 0, // a scheme with this type id is already registered
    rwANIMERRSCHEMETABLEFULL = 1,
    rwANIMERRNOSCHEME = 2,         // no scheme is registered for the type id
    rwANIMERRBADANIMATION = 3,     // animation data refused (duration, counts, links)
};

// Every keyframe of every scheme begins with these.
struct RwAnimKeyFrameHeader
{
    RwAnimKeyFrameHeader* prevFrame; // the same node's keyframe before this one
    RwReal time;
};

// Every node slot of a player begins with these: the two keyframes the node
// currently lies between.
struct RwAnimInterpFrameHeader
{
    RwAnimKeyFrameHeader* keyFrame1;
    RwAnimKeyFrameHeader* keyFrame2;
};

using RwAnimKeyFrameApplyCallBack = void (*)(RwMatrix* matrix, void* interpFrame);
using RwAnimKeyFrameBlendCallBack = void (*)(void* out, void* in1, void* in2, RwReal alpha);
using RwAnimKeyFrameInterpolateCallBack = void (*)(void* out, void* keyFrame1, void* keyFrame2,
                                                   RwReal time, void* customData);
using RwAnimKeyFrameAddCallBack = void (*)(void* out, void* in1, void* in2);
using RwAnimKeyFrameMulRecipCallBack = void (*)(void* keyFrame, void* reference);
using RwAnimKeyFrameStreamReadCallBack = RwAnimation* (*)(RwStream* stream,
                                                          RwAnimation* animation);
using RwAnimKeyFrameStreamWriteCallBack = RwBool (*)(const RwAnimation* animation,
                                                     RwStream* stream);
using RwAnimKeyFrameStreamGetSizeCallBack = RwInt32 (*)(const RwAnimation* animation);

// One keyframe kind. Sizes are of the records in memory.
struct RwInterpolationScheme
{
    RwInt32 typeID;
    RwInt32 interpKeyFrameSize; // one node slot of a player
    RwInt32 keyFrameSize;       // one keyframe of an animation
    RwAnimKeyFrameApplyCallBack apply;
    RwAnimKeyFrameBlendCallBack blend;
    RwAnimKeyFrameInterpolateCallBack interpolate;
    RwAnimKeyFrameAddCallBack add;
    RwAnimKeyFrameMulRecipCallBack mulRecip;
    RwAnimKeyFrameStreamReadCallBack streamRead;
    RwAnimKeyFrameStreamWriteCallBack streamWrite;
    RwAnimKeyFrameStreamGetSizeCallBack streamGetSize;
    RwInt32 customDataSize;
};

// Keyframes of N nodes are ordered: the first keyframe of nodes 0..N-1, the
// second keyframe of nodes 0..N-1, then every later keyframe in ascending
// order of the time of the keyframe it replaces.
struct RwAnimation
{
    RwInterpolationScheme* interpInfo;
    RwInt32 numFrames;
    RwUInt32 flags; // kept and streamed, not interpreted
    RwReal duration;
    void* pFrames;    // numFrames keyframes, right behind the head
    void* customData; // behind the keyframes, or null
};

using RwAnimationPlayerCallBack = RwInt32 (*)(RwAnimationPlayer* player, void* data);

// A player and its node slots, which follow the head in the same allocation.
struct RwAnimationPlayer
{
    RwAnimation* pCurrentAnim;
    RwReal currentTime;
    void* pNextFrame; // first keyframe no node has taken; null: rebuild before stepping on
    RwAnimationPlayerCallBack pAnimCallBack;
    void* pAnimCallBackData;
    RwReal animTimeCB; // -1: none
    RwAnimationPlayerCallBack pAnimLoopCallBack;
    void* pAnimLoopCallBackData;
    RwInt32 maxKeyFrameSize;     // bytes reserved per node slot
    RwInt32 currentKeyFrameSize; // stride of the node slots
    RwInt32 keyFrameSize;        // -1 before an animation is set
    RwInt32 numNodes;
    RwInt32 isSubInterpolator;
    RwInt32 offsetInParent;
    RwAnimationPlayer* parentAnimation; // itself unless a sub-player
    RwAnimKeyFrameApplyCallBack keyFrameApplyCB;
    RwAnimKeyFrameBlendCallBack keyFrameBlendCB;
    RwAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
    RwAnimKeyFrameAddCallBack keyFrameAddCB;
};

// The node slots start this far behind the head.
constexpr std::size_t rwANIMATIONPLAYERHEADSIZE =
    (sizeof(RwAnimationPlayer) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

inline void* rwAnimationPlayerGetInterpFrame(const RwAnimationPlayer* player, RwInt32 node)
{
    return reinterpret_cast<RwUInt8*>(const_cast<RwAnimationPlayer*>(player)) +
           rwANIMATIONPLAYERHEADSIZE +
           static_cast<std::size_t>(node) * static_cast<std::size_t>(player->currentKeyFrameSize);
}

inline void* rwAnimationGetKeyFrame(const RwAnimation* animation, RwInt32 index)
{
    return static_cast<RwUInt8*>(animation->pFrames) +
           static_cast<std::size_t>(index) *
               static_cast<std::size_t>(animation->interpInfo->keyFrameSize);
}

// The plugin, attached once before the engine opens.
RwBool RwAnimationToolkitRegister();
RwInt32 RwAnimationToolkitSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

RwBool RwInterpolationSchemeRegister(const RwInterpolationScheme* scheme);
RwInterpolationScheme* RwInterpolationSchemeGet(RwInt32 typeID);

RwAnimation* RwAnimationCreate(RwInt32 typeID, RwInt32 numFrames, RwUInt32 flags,
                               RwReal duration);
RwBool RwAnimationDestroy(RwAnimation* animation);
RwAnimation* RwAnimationStreamRead(RwStream* stream);
RwBool RwAnimationStreamWrite(const RwAnimation* animation, RwStream* stream);
RwInt32 RwAnimationStreamGetSize(const RwAnimation* animation);
RwAnimation* RwAnimationRead(const RwChar* filename);
RwBool RwAnimationWrite(const RwAnimation* animation, const RwChar* filename);
RwInt32 RwAnimationGetNodeCount(const RwAnimation* animation);
RwAnimation* RwAnimationMakeDelta(RwAnimation* animation, RwInt32 numNodes, RwReal time);

RwAnimationPlayer* RwAnimationPlayerCreate(RwInt32 numNodes, RwInt32 maxKeyFrameSize);
RwAnimationPlayer* RwAnimationPlayerCreateSub(RwAnimationPlayer* parent, RwInt32 offsetInParent,
                                              RwInt32 numNodes, RwInt32 maxKeyFrameSize);
RwBool RwAnimationPlayerDestroy(RwAnimationPlayer* player);
RwBool RwAnimationPlayerSetAnimation(RwAnimationPlayer* player, RwAnimation* animation);
RwBool RwAnimationPlayerSetKeyframeType(RwAnimationPlayer* player, RwInt32 typeID);
RwAnimationPlayer* RwAnimationPlayerSetCallback(RwAnimationPlayer* player,
                                                RwAnimationPlayerCallBack callBack, RwReal time,
                                                void* data);
RwAnimationPlayer* RwAnimationPlayerSetLoopCallback(RwAnimationPlayer* player,
                                                    RwAnimationPlayerCallBack callBack,
                                                    void* data);
RwBool RwAnimationPlayerAddTime(RwAnimationPlayer* player, RwReal delta);
RwBool RwAnimationPlayerSubTime(RwAnimationPlayer* player, RwReal delta);
RwBool RwAnimationPlayerSetTime(RwAnimationPlayer* player, RwReal time);
RwBool RwAnimationPlayerCopyNodes(RwAnimationPlayer* out, const RwAnimationPlayer* in);
RwBool RwAnimationPlayerBlend(RwAnimationPlayer* out, RwAnimationPlayer* in1,
                              RwAnimationPlayer* in2, RwReal alpha);
RwBool RwAnimationPlayerAdd(RwAnimationPlayer* out, RwAnimationPlayer* in1,
                            RwAnimationPlayer* in2);
RwBool RwAnimationPlayerBlendSub(RwAnimationPlayer* out, RwAnimationPlayer* in1,
                                 RwAnimationPlayer* in2, RwReal alpha);
RwBool RwAnimationPlayerAddSub(RwAnimationPlayer* out, RwAnimationPlayer* main,
                               RwAnimationPlayer* sub);

// The largest slot size of the registered schemes (0 when none).
RwInt32 _rwAnimationLargestInterpKeyFrameSize();

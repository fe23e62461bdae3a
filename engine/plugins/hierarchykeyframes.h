// Keyframe scheme 1: a node's local rotation (a quaternion) and translation at
// one time, with its interpolation, blending, composition and stream form.
#pragma once

#include "engine/plugins/animationtoolkit.h"

constexpr RwInt32 rwHIERARCHYKEYFRAMETYPEID = 1;
// One keyframe in a stream: time, quaternion, translation, previous offset.
constexpr RwInt32 rwHIERARCHYKEYFRAMESTREAMSIZE = 36;

struct RwHierarchyQuat
{
    RwReal x, y, z, w;
};

// A keyframe of an animation.
struct RwHierarchyKeyframe
{
    RwHierarchyKeyframe* prevFrame;
    RwReal time;
    RwHierarchyQuat q;
    RwV3d t;
};

// A node slot of a player: the two keyframes the node lies between and the
// interpolated pose.
struct RwHierarchyInterpFrame
{
    RwHierarchyKeyframe* keyFrame1;
    RwHierarchyKeyframe* keyFrame2;
    RwHierarchyQuat q;
    RwV3d t;
};

static_assert(offsetof(RwHierarchyKeyframe, prevFrame) == offsetof(RwAnimKeyFrameHeader, prevFrame) &&
                  offsetof(RwHierarchyKeyframe, time) == offsetof(RwAnimKeyFrameHeader, time),
              "a keyframe begins with the toolkit's header");

// The scheme record that the hierarchical-animation plugin registers.
const RwInterpolationScheme* RwHierarchyKeyframeScheme();

void RwHierarchyKeyframeApply(RwMatrix* matrix, void* interpFrame);
void RwHierarchyKeyframeInterpolate(void* out, void* keyFrame1, void* keyFrame2, RwReal time,
                                    void* customData);
void RwHierarchyKeyframeBlend(void* out, void* in1, void* in2, RwReal alpha);
void RwHierarchyKeyframeAdd(void* out, void* in1, void* in2);
void RwHierarchyKeyframeMulInverse(void* keyFrame, void* reference);
RwAnimation* RwHierarchyKeyframeStreamRead(RwStream* stream, RwAnimation* animation);
RwBool RwHierarchyKeyframeStreamWrite(const RwAnimation* animation, RwStream* stream);
RwInt32 RwHierarchyKeyframeStreamGetSize(const RwAnimation* animation);

// The quaternion and translation of a pose as a matrix (flags 3).
void _rwHierarchyQuatToMatrix(RwMatrix* matrix, const RwHierarchyQuat* q, const RwV3d* t);
// The arc cosine and sine kernels used by the interpolation.
RwReal _rwHierarchyACos(RwReal x);
RwReal _rwHierarchySin(RwReal x);

// Morph keys of a clip applied to every atomic of a model. The animated model
// and the clip controller play the same morph clips; only whether the last
// key leads back to the first differs.
#pragma once

#include "engine/core/rwtypes.h"

struct RwAtomic;
struct RwClump;
struct ClipRecord;

// True when the atomic's geometry has morph keys.
bool ClipAtomicHasMorphKeys(RwAtomic* atomic);
// True when it has keys and shows one of them.
bool ClipAtomicShowsMorphKey(RwAtomic* atomic);

enum class ClipMorphEnd
{
    // The last key runs back to the first target, so a looping clip closes.
    loopToFirst,
    // The last key ends on the last target.
    stopAtLast,
};

// Replaces each geometry's morph keys with the clip's (no key or a single one:
// that target held for a second) and shows the first key from time 0.
void SetClipMorphKeys(RwClump* clump, const ClipRecord& clip, ClipMorphEnd end);

// A short blend out of the clip's morphs: from the pose the atomic shows to
// target 0 (or target 0 held, for a clip without keys or an atomic showing
// none), started half-way.
void BlendClipMorphKeys(RwClump* clump, const ClipRecord& clip);

// Every atomic with morph keys back on its first key at the time.
void ResetClipMorphKeys(RwClump* clump, RwReal time);

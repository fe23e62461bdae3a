#include "src/effects/CharacterSizes.h"

#include "engine/plugins/morphtargets.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "src/services/collisionregistry.h"

#include <cstring>

namespace
{
constexpr RwInt32 kFirstKind = 100;

struct CharacterSize
{
    RwReal radius;
    RwReal height;
};

// Kinds 100 to 125. Kind 125 is the first action character walking the home
// stage as a partner: its body is kind 101's.
constexpr CharacterSize kSizes[] = {
    {6, 13},    {6, 20}, {8, 23}, {6, 15.5f}, {6, 18}, {7, 24.5f}, {7, 25}, {9, 23}, {9, 24},
    {9, 17.5f}, {8, 15}, {6, 20}, {7, 23},    {9, 21}, {7, 20},    {6, 10}, {7, 20}, {9, 19},
    {8, 22},    {7, 20}, {5, 15}, {21, 20},   {6, 18}, {8, 23},    {8, 23}, {6, 20},
};
constexpr RwInt32 kKindCount = static_cast<RwInt32>(sizeof(kSizes) / sizeof(kSizes[0]));
static_assert(kKindCount == 26, "kinds 100 to 125");

const CharacterSize* sizeOf(RwInt32 kind)
{
    // The table is indexed by the distance from the first kind: 103 gives 3, so radius 6 and
    // height 15.5, while 99 gives -1 and so null. A new kind must be appended in order.
    const RwInt32 i = kind - kFirstKind;
    return i >= 0 && i < kKindCount ? &kSizes[i] : nullptr;
}

template <typename Step> void forAllAtomics(RwClump* clump, Step step)
{
    if (clump == nullptr) return;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            (*static_cast<Step*>(data))(atomic);
            // Returning the atomic keeps the walk going; a null here would end it after the first
            // one.
            return atomic;
        },
        &step);
}
} // namespace

RwReal GetCharacterRadius(RwInt32 kind)
{
    const CharacterSize* s = sizeOf(kind);
    return s != nullptr ? s->radius : 0.0f;
}

RwReal GetCharacterHeight(RwInt32 kind)
{
    const CharacterSize* s = sizeOf(kind);
    return s != nullptr ? s->height : 0.0f;
}

CollisionProxy::~CollisionProxy()
{
    Unregister();
}

void CollisionProxy::Register(RwClump* clump, RwV3d* position)
{
    m_pClump = clump;
    m_pPosition = position;
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        // The flag is set only when a registry took the proxy, so Unregister has nothing to undo
        // otherwise. The proxy borrows the clump and position, which must outlive its use.
        registry->Register(this, 0);
        m_bRegistered = true;
    }
}

void CollisionProxy::Unregister()
{
    if (!m_bRegistered) return;
    // Cleared first, so a second call, such as the destructor's after an explicit Unregister,
    // returns at once.
    m_bRegistered = false;
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this, 0);
}

RwInt32 SetupClumpMorphKeys(RwClump* clump, const MorphSequence& sequence)
{
    RwInt32 ok = 1;
    forAllAtomics(clump,
                  [&](RwAtomic* atomic)
                  {
                      RwGeometry* geometry = RwAtomicGetGeometry(atomic);
                      if (geometry == nullptr) return;
                      const RwInt32 n = sequence.count;
                      // One target cannot loop anywhere: it stands still like an empty
                      // sequence rather than asking for a key it does not have.
                      if (n < 2 || sequence.durations == nullptr || sequence.targets == nullptr)
                      {
                          if (RwGeometryAllocMorphKeys(geometry, 1) == nullptr ||
                              RwGeometrySetMorphKey(geometry, 0, 0, 0, 1.0f) == nullptr)
                              ok = 0;
                      }
                      else
                      {
                          // A failed allocation skips just this atomic; the walk goes on to the
                          // others and the final answer is 0.
                          if (RwGeometryAllocMorphKeys(geometry, n - 1) == nullptr)
                          {
                              ok = 0;
                              return;
                          }
                          // With four entries the loop writes key 0 (target 0 to 1 over duration
                          // 1) and key 1 (target 1 to 2 over duration 2), and the call after it
                          // writes key 2 (target 2 back to target 0 over duration 3). durations[0]
                          // and targets[3] are not read.
                          for (RwInt32 i = 0; i + 2 < n; ++i)
                              if (RwGeometrySetMorphKey(geometry, i, sequence.targets[i],
                                                        sequence.targets[i + 1],
                                                        sequence.durations[i + 1]) == nullptr)
                                  ok = 0;
                          if (RwGeometrySetMorphKey(geometry, n - 2, sequence.targets[n - 2],
                                                    sequence.targets[0],
                                                    sequence.durations[n - 1]) == nullptr)
                              ok = 0;
                      }
                      RwAtomicSetMorphKey(atomic, 0);
                      RwAtomicSetMorphTime(atomic, 0.0f);
                  });
    return ok;
}

void AddClumpMorphTime(RwClump* clump, RwReal delta)
{
    forAllAtomics(clump, [delta](RwAtomic* atomic) { RwAtomicAddMorphTime(atomic, delta); });
}

void SetClumpMorphTime(RwClump* clump, RwReal time)
{
    forAllAtomics(clump, [time](RwAtomic* atomic) { RwAtomicSetMorphTime(atomic, time); });
}

void SetClumpMorphKey(RwClump* clump, RwInt32 key)
{
    forAllAtomics(clump, [key](RwAtomic* atomic) { RwAtomicSetMorphKey(atomic, key); });
}

RwFrame* FindAttackFrame(RwFrame* frame, void* data)
{
    if (frame == nullptr || RwFrameGetUserDataArrayCount(frame) < 1) return frame;
    const RwUserDataArray* array = RwFrameGetUserDataArray(frame, 0);
    if (array == nullptr || RwUserDataArrayGetFormat(array) != rwUSERDATASTRING ||
        RwUserDataArrayGetCount(array) < 1)
        return frame;
    const char* text = RwUserDataArrayGetString(array, 0);
    if (text == nullptr || std::strcmp(text, "attack") != 0) return frame;
    // The walk ends on a match even when no place to store the frame was given.
    if (data != nullptr) *static_cast<RwFrame**>(data) = frame;
    return nullptr;
}

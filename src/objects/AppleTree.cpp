/*
 * Each prop's Init clears its counters, OnMessage starts a reaction and Update carries it through
 * over later frames. The apple tree runs a cycle of blow, fall and eating, kept by m_bBusy,
 * m_nFalling and m_nDropped, and takes a new blow only once the last cycle is closed. The dry tree
 * leaves state 6 through its clip-ended callback, so its animation has to be updated in that
 * state. The hydrant, once in state 2, goes on spouting.
 */
#include "src/objects/AppleTree.h"

#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "src/common/playerservices.h"
#include "src/services/collisionregistry.h"

#include <cstring>

namespace objects
{
namespace
{
constexpr RwInt32 kBlowSound = 309;
constexpr RwInt32 kAppleLandSound = 307;
constexpr RwReal kAppleLandTime = 0.667f;
constexpr RwInt32 kFallClips[3] = {1, 4, 7};
constexpr RwInt32 kPickClips[3] = {3, 6, 9};

// The apple a frame carries: "apple1" to "apple3" (letter case counts) as the
// first string of its "3dsmax User Properties" array; -1 for none.
RwInt32 AppleOfFrame(const RwFrame* frame)
{
    const RwInt32 arrays = RwFrameGetUserDataArrayCount(frame);
    for (RwInt32 i = 0; i < arrays; ++i)
    {
        const RwUserDataArray* array = RwFrameGetUserDataArray(frame, i);
        // A matching array that is empty or holds another text does not end the search, since a
        // later array may still name an apple.
        if (array == nullptr || RwUserDataArrayGetFormat(array) != rwUSERDATASTRING) continue;
        const char* name = RwUserDataArrayGetName(array);
        if (name == nullptr || std::strcmp(name, "3dsmax User Properties") != 0) continue;
        if (RwUserDataArrayGetCount(array) < 1) continue;
        const char* text = RwUserDataArrayGetString(array, 0);
        if (text == nullptr) continue;
        for (RwInt32 apple = 0; apple < 3; ++apple)
        {
            const char names[3][7] = {"apple1", "apple2", "apple3"};
            if (std::strcmp(text, names[apple]) == 0) return apple;
        }
    }
    return -1;
}

RwAtomic* NoteApple(RwAtomic* atomic, void* data)
{
    auto* apples = static_cast<RwFrame**>(data);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    const RwInt32 apple = frame != nullptr ? AppleOfFrame(frame) : -1;
    // If two atomics carry the same apple text, the later frame wins. Returning the atomic each
    // time keeps RwClumpForAllAtomics going; it stops at a null return.
    if (apple >= 0) apples[apple] = frame;
    return atomic;
}
} // namespace

// --- AppleTree ---------------------------------------------------------------

void AppleTree::Init(std::intptr_t parameter)
{
    InitKind(parameter, 204, 28.0f, 51.4f);
    for (RwFrame*& apple : m_apApples)
        apple = nullptr;
    if (m_pClump != nullptr) RwClumpForAllAtomics(m_pClump, NoteApple, m_apApples);
    m_nFalling = -1;
    m_nDropped = 0;
    m_bBusy = 0;
    m_fLandingTimer = 0;
}

// The end of the fall clip is not enough for a new blow: AppleFell clears m_bBusy, but m_nFalling
// stays set until Update sees the player reach the apple.
bool AppleTree::CanDrop() const
{
    return m_nDropped < 3 && m_bBusy == 0 && m_nFalling < 0;
}

void AppleTree::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    (void)param;
    if (!IsBlow(message) || m_pAnimCtrl == nullptr || !CanDrop()) return;
    PlaySoundHere(kBlowSound);
    // m_nDropped is both the count and the index of the next apple, so the clip is chosen before
    // the increment. CanDrop keeps it within 0 to 2 here: the second blow finds 1, plays clip 4,
    // sets m_nFalling to 1 and leaves the count at 2.
    m_pAnimCtrl->SetClip(kFallClips[m_nDropped], -1, AppleFell, static_cast<ObjectKind*>(this));
    m_fLandingTimer = 0;
    m_bBusy = 1;
    m_nFalling = m_nDropped;
    ++m_nDropped;
    Vibrate(2);
}

void AppleTree::AppleFell(RwInt32 clip, void* data)
{
    (void)clip;
    Ending<AppleTree>(data)->m_bBusy = 0;
}

const RwV3d* AppleTree::ApplePosition(RwInt32 apple)
{
    RwFrame* frame = apple >= 0 && apple < 3 ? m_apApples[apple] : nullptr;
    return frame != nullptr ? &RwFrameGetWorldMatrix(frame)->pos : GetPosition();
}

void AppleTree::Update(RwReal dt)
{
    // The timer stops once it reaches 0.667, so the landing sound plays once per fall, and not at
    // all if the apple is eaten sooner.
    if (m_bBusy != 0 && m_fLandingTimer < kAppleLandTime)
    {
        m_fLandingTimer += dt;
        if (m_fLandingTimer >= kAppleLandTime)
            GetKindOutlets().PlaySound(kAppleLandSound, ApplePosition(m_nFalling), 0);
    }
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
    if (m_nFalling < 0 || m_nFalling > 2) return;
    MainChar* player = KindPlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* apple = ApplePosition(m_nFalling);
    if (at == nullptr || apple == nullptr) return;
    const RwReal dx = at->x - apple->x;
    const RwReal dz = at->z - apple->z;
    // Height is left out, so the reach is a circle of 10 units: offsets of 6 and 7 give 85 and the
    // apple is eaten, 6 and 8 give 100 and it is not.
    if (dx * dx + dz * dz >= 100.0f) return;
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->SetClip(kPickClips[m_nFalling], -1, nullptr, nullptr);
    m_fLandingTimer = 0;
    player->OnMessage(Message::HealingTaken, 204, this, 0);
    m_nFalling = -1;
    // The apple can be reached while its fall clip still runs. The pick clip is set without a
    // callback, so the busy flag is cleared here rather than left to AppleFell.
    m_bBusy = 0;
}

void AppleTree::UpdateDistance()
{
    if (!CanDrop())
        Unselectable();
    else
        InteractiveObject::UpdateDistance();
}

RwInt32 AppleTree::CanShowPrompt()
{
    return CanDrop() ? 1 : 0;
}

// --- DryTree -----------------------------------------------------------------

void DryTree::Init(std::intptr_t parameter)
{
    InitKind(parameter, 206, 22.0f, 68.97f);
    const auto* event = reinterpret_cast<const std::uint16_t*>(parameter);
    m_nFallEvent = event != nullptr ? *event : 0;
    m_nHitPoints = 5;
    m_fFallTimer = 0;
}

void DryTree::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                        GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    (void)param;
    if (m_nState == 6) return;
    RwInt32 damage = 0;
    RwInt32 clip = 0;
    switch (message)
    {
        case 1:
        case 17:
        case Message::Hit:
            damage = 1;
            clip = 0;
            break;
        case 16:
        case 20:
        case 21:
        case 22:
        case 25:
            damage = 3;
            clip = 1;
            break;
        default:
            break;
    }
    if (damage != 0)
    {
        // From 5 points, five light blows or two heavy ones fell the tree. The heavy ones leave 2
        // and then -1, which is why the later tests ask for zero or less.
        m_nHitPoints = static_cast<std::int16_t>(m_nHitPoints - damage);
        SetState(6);
        PlayClipOnce(clip, ClipEnded);
        PlaySoundHere(kBlowSound);
        Vibrate(2);
        if (const RwMatrix* world = WorldMatrix())
        {
            RwMatrix wide = *world;
            const RwV3d stretch{2, 1, 2};
            RwMatrixScale(&wide, &stretch, rwCOMBINEPRECONCAT);
            GetObjectOutlets().PlayEffect(0, &wide);
        }
    }
    // This stands outside the damage branch, so a tree in neither state 4 nor 6 whose points
    // SetShortValue brought to zero falls on the next message of whatever kind.
    if (m_nHitPoints <= 0 && m_nState != 4)
    {
        SetState(6);
        m_fFallTimer = 1.63f;
        PlaySoundHere(511);
        PlayClipOnce(2, ClipEnded);
    }
}

void DryTree::ClipEnded(RwInt32 clip, void* data)
{
    (void)clip;
    auto* tree = Ending<DryTree>(data);
    if (tree->m_nHitPoints > 0)
    {
        tree->SetState(0);
        return;
    }
    // The ending of a blow's clip is replaced by the fall clip, so only the
    // fall ends here once the hit points are used up.
    if (tree->m_nState == 4) return;
    if (tree->m_nFallEvent != 0) RunStageEvent(tree->m_nFallEvent);
    tree->SetCollision(0);
    tree->SetState(4);
}

void DryTree::Update(RwReal dt)
{
    if (m_nState != 6) return;
    if (m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
    // The impact comes 1.63 seconds into the fall. The timer then stays at zero or below, which
    // keeps the vibration and the effect from repeating.
    if (m_nHitPoints > 0 || m_fFallTimer <= 0) return;
    m_fFallTimer -= dt;
    if (m_fFallTimer > 0) return;
    Vibrate(8);
    if (const RwMatrix* world = WorldMatrix()) GetObjectOutlets().PlayEffect(510, world);
}

// --- FireHydrant -------------------------------------------------------------

void FireHydrant::Init(std::intptr_t parameter)
{
    InitKind(parameter, 209, 8.3f, 8.62f);
    m_fSpoutTimer = 0;
}

void FireHydrant::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                            GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    (void)param;
    if (m_nState == 2 || message != Message::RestingOn) return;
    SetState(2);
    const RwV3d* at = GetPosition();
    if (at == nullptr) return;
    const RwMatrix spout = PlainAt(*at);
    GetObjectOutlets().PlayEffect(302, &spout);
}

void FireHydrant::Update(RwReal dt)
{
    if (m_bPointDirty != 0)
    {
        PointAtPosition();
        m_bPointDirty = 0;
    }
    if (m_nState != 2) return;
    m_fSpoutTimer += dt;
    const RwV3d* at = GetPosition();
    // The timer is not reset, so after the first 0.2 seconds the message goes out on each update,
    // with a pointer to the hydrant's position as its parameter.
    if (m_fSpoutTimer <= 0.2f || at == nullptr) return;
    MessageAllInSphere(*at, 25.0f, CollisionMask::GroundEnemies | CollisionMask::FlyingEnemies, 1,
                       nullptr, Message::ObjectContact, reinterpret_cast<GameMessageParam>(at));
}

} // namespace objects

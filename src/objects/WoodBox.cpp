/*
 * Runs three stage props, of which the falling crate holds most of the logic. A crate moves down
 * each frame until a world hit or a grounded crate below stops it, and from then on its Update
 * only refreshes the interaction point. Stacked crates are joined by a pair of links, above and
 * below, which Update and OnMessage set up and Break and Unstack take apart. An item leaves a
 * crate once, either when the crate breaks or when it loses its support. The can works through its
 * state: a blow moves it from 0 to wobbling, and the end of the clip moves it back.
 */
#include "src/objects/WoodBox.h"

#include "engine/core/rwmatrix.h"
#include "src/common/objectservices.h"
#include "src/services/collisionregistry.h"

#include <cmath>

namespace objects
{
namespace
{
constexpr RwInt32 kHeld = 2;
constexpr RwInt32 kWobbling = 5;
constexpr RwV3d kFacing{0, 0, 1};

bool BreaksBox(RwInt32 message)
{
    return IsBlow(message) || message == Message::Hit2;
}

bool ShakesCan(RwInt32 message)
{
    return IsBlow(message) || message == 2 || message == 18;
}

// The player, the partners and the small enemies: a crate landing on one
// breaks.
bool IsCharacter(RwInt32 type)
{
    // Both ranges include their ends, so 40 and 129 count as characters while 41 and 99 do not.
    return (type >= 100 && type <= 129) || (type >= 1 && type <= 40);
}

// An item out of a container, with the sparkle that shows it.
void SpawnItemAt(RwInt32 item, const RwV3d& at)
{
    // Without an item manager nothing is spawned, but the effect still plays.
    if (ItemManager* items = GetItemManager()) items->SpawnItem(item, &at, &kFacing, 0);
    const RwMatrix place = PlainAt(at);
    GetObjectOutlets().PlayEffect(46, &place);
}
} // namespace

// --- WoodBox -----------------------------------------------------------------

void WoodBox::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                        GameMessageParam param)
{
    (void)senderType;
    (void)param;
    if (IsActive() == 0) return;
    if (message == Message::ObjectNotice10114)
    {
        // Only crates rest on crates.
        auto* above = dynamic_cast<WoodBox*>(sender);
        // The sender must be a different crate, since a crate linked to itself would keep Unstack
        // looping for ever.
        if (above != nullptr && above != this) m_pBoxAbove = above;
        return;
    }
    if (!BreaksBox(message)) return;
    // The player is told before Break, because Break replaces the held state this test depends on.
    if (m_nState == kHeld)
        if (GameObject* player = StagePlayer())
            player->OnMessage(Message::InteractionEnded, 211, this, 0);
    Break();
}

void WoodBox::Init(std::intptr_t parameter)
{
    InitKind(parameter, 211, 15.0f, 8.234f);
    const auto* item = reinterpret_cast<const RwInt32*>(parameter);
    m_nItem = item != nullptr ? *item : 0;
    m_pBoxAbove = nullptr;
    m_pBoxBelow = nullptr;
    // Starting ungrounded makes the first updates look for support, even for a crate placed on the
    // floor.
    m_bGrounded = 0;
}

void WoodBox::UpdateDistance()
{
    GameObject* player = StagePlayer();
    const RwV3d* at = player != nullptr ? player->GetPosition() : nullptr;
    const RwV3d* own = GetPosition();
    // Only height counts here: a player 14 above is refused however near he stands, and one 12
    // above gets the usual test.
    if (at != nullptr && own != nullptr && std::fabs(at->y - own->y) > 13.0f)
        Unselectable();
    else
        InteractiveObject::UpdateDistance();
}

void WoodBox::Update(RwReal dt)
{
    const RwV3d* at = GetPosition();
    // Refreshed before the early return below, so a resting crate that is moved still has the
    // right interaction point.
    if (at != nullptr) m_vInteractPoint = Add(*at, m_vInteractOffset);
    if (m_bGrounded == 1) return;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr || at == nullptr) return;

    // At 60 frames a second this is about 1.67 down per frame. MoveAndSlide shortens it in place
    // to what the obstacles permit.
    RwV3d allowed{0, -100.0f * dt, 0};
    const RwV3d from = *at;
    const RwInt32 code = registry->MoveAndSlide(this, &from, &allowed, m_fBodyRadius,
                                                CollisionMask::AllButCamera, 0, 1, nullptr);
    // The first hit alone decides what the crate has landed on.
    GameObject* hit = code != 0 ? registry->GetHit(0) : nullptr;
    if (hit != nullptr)
    {
        const RwInt32 type = hit->GetObjectType();
        auto* below = type == 211 ? dynamic_cast<WoodBox*>(hit) : nullptr;
        const RwV3d* belowAt = below != nullptr ? below->GetPosition() : nullptr;
        // The other crate must be lower than this one, so brushing against a neighbour at the same
        // height is not taken as support.
        if (belowAt != nullptr && below != this && belowAt->y < from.y)
        {
            m_pBoxBelow = below;
            below->OnMessage(Message::ObjectNotice10114, 211, this, 0);
            // Support passes upward: a crate rests only once the one below rests. Until then it
            // keeps testing, and repeats the notice, each frame.
            if (below->IsGrounded() != 0) m_bGrounded = 1;
        }
        else if (IsCharacter(type))
        {
            Break();
            return;
        }
        else if (type == ObjectType::WorldHit)
        {
            // Touching the ground does not stop a crate whose supporting crate is itself still
            // falling.
            if (m_pBoxBelow == nullptr || m_pBoxBelow->IsGrounded() != 0) m_bGrounded = 1;
        }
    }
    // Applied on the landing frame too, which closes the gap that was left.
    TranslateFrame(allowed);
    // The crates above lose their support while this one falls. This repeats every falling frame,
    // but ReleaseItem zeroes the id, so each item comes out once.
    if (m_bGrounded == 0 && m_pBoxAbove != nullptr) Unstack(m_pBoxAbove);
}

void WoodBox::Break()
{
    // A broken crate is in the pool: breaking it again would release its
    // item twice.
    if (m_nState == FreeState) return;
    if (const RwMatrix* world = WorldMatrix())
    {
        RwMatrix above = *world;
        above.pos.y += 14.0f;
        GetObjectOutlets().PlayEffect(501, &above);
    }
    PlaySoundHere(1);
    const RwV3d* at = GetPosition();
    // The position is copied before the crate leaves the world, for use by the item spawned at the
    // end.
    const RwV3d place = at != nullptr ? *at : RwV3d{0, 0, 0};
    Activate(0);
    SetState(FreeState);
    // Otherwise the lower crate would still point at a pooled one.
    if (m_pBoxBelow != nullptr) m_pBoxBelow->ForgetBoxAbove();
    if (m_pBoxAbove != nullptr) Unstack(m_pBoxAbove);
    if (m_nItem != 0 && at != nullptr) SpawnItemAt(m_nItem, place);
}

void WoodBox::ReleaseItem()
{
    if (m_nItem > 0)
        if (const RwV3d* at = GetPosition()) SpawnItemAt(m_nItem, *at);
    // Zero marks the item as spent, so a later Break spawns nothing more.
    m_nItem = 0;
}

void WoodBox::Unstack(WoodBox* box)
{
    // Walks up the stack. With B and C on a broken A, B is freed, then C, and the null link above
    // C ends the loop. The links upward stay, so B still knows C.
    while (box != nullptr)
    {
        box->m_pBoxBelow = nullptr;
        box->m_bGrounded = 0;
        box->ReleaseItem();
        WoodBox* above = box->m_pBoxAbove;
        // A crate already in the pool ends the stack: the link to it is cut and nothing above it
        // is touched.
        if (above != nullptr && above->GetState() == FreeState)
        {
            box->m_pBoxAbove = nullptr;
            return;
        }
        box = above;
    }
}

// --- IronBox -----------------------------------------------------------------

void IronBox::Init(std::intptr_t parameter)
{
    InitKind(parameter, 212, 15.0f, 12.6f);
}

// --- trashcan ----------------------------------------------------------------

void trashcan::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                         GameMessageParam param)
{
    (void)senderType;
    (void)sender;
    (void)param;
    // A can that is already wobbling ignores further blows, so the clip, the effect and the sound
    // are not restarted.
    if (!ShakesCan(message) || m_nState != 0) return;
    // Wobbling until the clip ends; without the clip the ending comes at
    // once and the can rests again (it would never be hit again otherwise).
    SetState(kWobbling);
    PlayClipOnce(0, WobbleEnded);
    if (const RwMatrix* world = WorldMatrix()) GetObjectOutlets().PlayEffect(201, world);
    PlaySoundHere(310);
    Vibrate(7);
    if (m_nItem != 0 && m_bItemDropped == 0)
    {
        // The item appears 30 above the can's position.
        if (const RwV3d* at = GetPosition()) SpawnItemAt(m_nItem, Add(*at, {0, 30.0f, 0}));
        m_bItemDropped = 1;
    }
}

void trashcan::Init(std::intptr_t parameter)
{
    InitKind(parameter, 213, 15.0f, 15.3f);
    m_bItemDropped = 0;
    m_nItem = static_cast<RwInt32>(parameter);
    // Set once, since Update does not recompute it.
    if (const RwV3d* at = GetPosition()) m_vInteractPoint = Add(*at, {0, 2.0f, 0});
}

void trashcan::UpdateDistance()
{
    if (m_nState == kWobbling)
        Unselectable();
    else
        InteractiveObject::UpdateDistance();
}

void trashcan::Update(RwReal dt)
{
    // The clip advances only during the wobble.
    if (m_nState == kWobbling && m_pAnimCtrl != nullptr) m_pAnimCtrl->Update(dt);
    m_bPointDirty = 0;
}

void trashcan::WobbleEnded(RwInt32 clip, void* data)
{
    (void)clip;
    Ending<trashcan>(data)->SetState(0);
}

} // namespace objects

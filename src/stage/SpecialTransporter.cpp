// The transporter: takes objects in at its "in" frame and, 0.2 s after each
// delivery, fires out of its "out" frame toward the boss.
#include "engine/core/rwframe.h"
#include "engine/world/rpclump.h"
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"
#include "src/stage/SpecialObjects.h"

namespace stage
{
using namespace specials;

// Links an entry part, which answers messages, to an exit that shoots. InitPlaced registers the
// entry part and a position marker with the collision registry; message 10008 to the entry part
// starts a 0.2 s timer, and Update counts the timers down and calls fire for each that runs out.
// Release takes both parts out of the registry before the clone goes.
void TransporterIn::OnMessage(RwInt32 message, RwInt32, GameObject* sender, GameMessageParam)
{
    if (message == Message::PairedObject)
    {
        const RwV3d* at = sender != nullptr ? sender->GetPosition() : nullptr;
        if (at == nullptr) return;
        const RwV3d d{at->x - placement.pos.x, at->y - placement.pos.y, at->z - placement.pos.z};
        // Only the sign of the dot product matters, so the offset is not normalised: a sender in
        // front of the entry's `at` direction gets an answer, one level with it or behind gets
        // none.
        if (d.x * placement.at.x + d.y * placement.at.y + d.z * placement.at.z > 0.0f)
            sender->OnMessage(Message::PairedObject, 429, this, 0);
    }
    else if (message == 10008)
    {
        // The fourth delivery while three wait has no timer to go to.
        if (timerCount >= MaxTimers)
        {
            DebugPrintf("special objects: the transporter holds %d deliveries; one refused\n",
                        static_cast<int>(MaxTimers));
            return;
        }
        timers[static_cast<std::size_t>(timerCount++)] = 0.2f;
    }
}

// Frees the parts without unregistering them, so Release has to run first.
Transporter::~Transporter() = default;

void Transporter::InitPlaced(RwClump* model, RwAnimation*, const RwV3d*, const RwMatrix* matrix,
                             RwInt32, RwInt32 objectId)
{
    id = objectId;
    clone = model != nullptr ? RwClumpClone(model) : nullptr;
    clump = clone;
    // Placing comes before the frames are read, because the "in" and "out" matrices are copied and
    // would not follow a later move.
    if (matrix != nullptr) PlaceClump(clone, *matrix);
    marker = std::make_unique<PositionMarker>(428, ClumpPositionRow(clone));
    inPart = std::make_unique<TransporterIn>();
    RwFrame* in = FindNamedFrame(clone, "in");
    const RwMatrix* base = ClumpWorldMatrix(clone);
    // A model without an "in" frame uses its own placement, and without that the origin.
    inPart->placement = in != nullptr ? *RwFrameGetWorldMatrix(in)
                                      : (base != nullptr ? *base : MatrixAt({0, 0, 0}));
    inPart->timerCount = 0;
    inPart->timers = {};
    inPart->owner = this;
    RwFrame* out = FindNamedFrame(clone, "out");
    outMatrix = out != nullptr ? *RwFrameGetWorldMatrix(out)
                               : (base != nullptr ? *base : MatrixAt({0, 0, 0}));
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        registry->Register(marker.get(), 0);
        registry->Register(inPart.get(), 0);
        registered = true;
    }
    AddToWorld(clone);
}

void Transporter::fire()
{
    const RwV3d p = outMatrix.pos;
    const RwV3d a = outMatrix.at;
    // The default aim is 200 units straight out of the exit.
    RwV3d target{p.x + 200.0f * a.x, p.y + 200.0f * a.y, p.z + 200.0f * a.z};
    ::StageWorld* world = GetStageWorld();
    BossObject* boss = world != nullptr ? world->GetBoss() : nullptr;
    const RwV3d* bossAt = boss != nullptr ? boss->GetPosition() : nullptr;
    if (bossAt != nullptr)
    {
        RwV3d d;
        const RwV3d toBoss{bossAt->x - p.x, bossAt->y - p.y, bossAt->z - p.z};
        NormalizeOrZero(&d, &toBoss);
        // The boss is aimed at only within about 53 degrees of the exit's direction (cosine 0.6):
        // 45 degrees off gives 0.71 and hits the test, 60 gives 0.5 and keeps the default.
        if (a.x * d.x + a.y * d.y + a.z * d.z > 0.6f) target = *bossAt;
    }
    GetSpecialObjectOutlets().SpawnAmmo(618, p, target);
}

RwInt32 Transporter::Update(RwReal dt)
{
    if (!inPart) return 1;
    TransporterIn& in = *inPart;
    // `i` stays put when a timer runs out, since the next one shifts into its slot. With 0.05, 0.1
    // and 0.2 and a step of 0.1, two shots are fired and 0.1 remains.
    for (RwInt32 i = 0; i < in.timerCount;)
    {
        RwReal& timer = in.timers[static_cast<std::size_t>(i)];
        timer -= dt;
        if (timer > 0.0f)
        {
            ++i;
            continue;
        }
        for (RwInt32 j = i + 1; j < in.timerCount; ++j)
            in.timers[static_cast<std::size_t>(j - 1)] = in.timers[static_cast<std::size_t>(j)];
        --in.timerCount;
        fire();
    }
    return 1;
}

void Transporter::Release()
{
    // The parts leave the registry with the transporter: it keeps pointers
    // to them.
    if (registered)
        if (CollisionRegistry* registry = GetCollisionRegistry())
        {
            registry->Unregister(marker.get());
            registry->Unregister(inPart.get());
        }
    registered = false;
    marker.reset();
    inPart.reset();
    DestroyClump(clone);
    // `clump` is the same pointer as `clone`, so it is destroyed once and both are cleared.
    clone = clump = nullptr;
}
} // namespace stage

// Countdown bombs, breakable pillars, enemy loaders and falling debris: the
// set pieces that work with the small enemies and the boss.
#include "engine/core/rwframe.h"
#include "engine/core/rwvector.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/bossservices.h"
#include "src/common/enemyservices.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"
#include "src/services/linkedlist.h"
#include "src/services/random.h"
#include "src/stage/SpecialObjects.h"
#include "src/stage/StageEventManager.h"

#include <cmath>
#include <cstring>

namespace stage
{
using namespace specials;

namespace
{
// The open-screen value at which a bomb's ordinary countdown may run; any other value holds it.
constexpr RwInt32 kNoScreen = 65535;

struct Colour
{
    RwColorRGBA rgba;
};

RwMaterial* setColour(RwMaterial* material, void* data)
{
    // data must point to a Colour that lives until the walk over the materials ends.
    RwMaterialSetColor(material, &static_cast<Colour*>(data)->rgba);
    return material;
}
RwAtomic* colourAtomic(RwAtomic* atomic, void* data)
{
    if (RwGeometry* g = RwAtomicGetGeometry(atomic)) RwGeometryForAllMaterials(g, setColour, data);
    return atomic;
}
RwAtomic* modulate(RwAtomic* atomic, void*)
{
    // Without this flag the renderer ignores material colours, and the alpha that colourClump sets
    // would not show.
    if (RwGeometry* g = RwAtomicGetGeometry(atomic)) g->flags |= rwGEOMETRYMODULATEMATERIALCOLOR;
    return atomic;
}
void colourClump(RwClump* clump, RwUInt8 alpha)
{
    if (clump == nullptr) return;
    // The colour stays white, so only the transparency of the model changes.
    Colour c{{255, 255, 255, alpha}};
    RwClumpForAllAtomics(clump, colourAtomic, &c);
}

SmallEnemyManager* enemies()
{
    ::StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetSmallEnemyManager() : nullptr;
}

// The enemy of a 1-based stage data enemy record (field 11 is its id).
SmallEnemy* enemyOfRecord(RwInt32 record)
{
    SmallEnemyManager* list = enemies();
    // The stage data is reached through this file's own manager class. With no manager, or one of
    // another class, the cast gives null and no enemy is found.
    auto* events = dynamic_cast<StageEventManager*>(GetStageEventManager());
    if (list == nullptr || events == nullptr || record < 1) return nullptr;
    const std::vector<StageEnemyRecord>& records = events->GetStageData().enemies;
    if (static_cast<std::size_t>(record) > records.size()) return nullptr;
    // Records count from 1: record 1 reads the first entry, and a record equal to the list's size
    // reads the last.
    return list->FindEnemy(records[static_cast<std::size_t>(record - 1)].enemyId);
}

// Gives the address of the position inside the matrix, not a copy, so whoever keeps it must let go
// of it before the clump is destroyed.
RwV3d* worldRow(RwClump* clump)
{
    const RwMatrix* m = ClumpWorldMatrix(clump);
    return m != nullptr ? const_cast<RwV3d*>(&m->pos) : nullptr;
}
} // namespace

// --- The request record --------------------------------------------------------

void EnemyRequest::SetMatrix(const RwMatrix& m)
{
    const RwV3d rows[4] = {m.right, m.up, m.at, m.pos};
    for (std::size_t r = 0; r < 4; ++r)
    {
        // Rows lie 16 bytes apart from offset 64: right at 64, up at 80, at at 96 and pos at 112.
        // The fourth word of each row is left as it was.
        SetReal(64 + r * 16, rows[r].x);
        SetReal(68 + r * 16, rows[r].y);
        SetReal(72 + r * 16, rows[r].z);
    }
}
void EnemyRequest::SetInt(std::size_t offset, RwInt32 value)
{
    // A write that would pass the end of the record is dropped without notice.
    if (offset + 4 > sizeof record.words) return;
    std::memcpy(reinterpret_cast<RwUInt8*>(record.words) + offset, &value, 4);
}
void EnemyRequest::SetReal(std::size_t offset, RwReal value)
{
    if (offset + 4 > sizeof record.words) return;
    std::memcpy(reinterpret_cast<RwUInt8*>(record.words) + offset, &value, 4);
}

// Maps the rider's object type to the number EnemyLoader::Update puts at offset 144 of its release
// request: type 16 gives 3, for example. Unlisted types, and the 0 used when there is no rider,
// give 0.
RwInt32 LoaderReleaseType(RwInt32 type)
{
    switch (type)
    {
        case 1:
        case 4:
        case 13:
        case 20:
        case 23:
        case 24:
        case 25:
        case 39:
            return 4;
        case 2:
            return 6;
        case 6:
        case 12:
        case 16:
        case 21:
            return 3;
        case 10:
            return 37;
        case 11:
            return 7;
        case 14:
            return 74;
        case 19:
        case 30:
            return 5;
        default:
            return 0;
    }
}

// --- Countdown bomb ------------------------------------------------------------

CountdownBomb::~CountdownBomb() = default;

void CountdownBomb::InitFromSet(RwClump* model, RwAnimation*, RwInt32 index)
{
    // The bomb uses the given model itself, not a clone, which is why Release lets go of it
    // without destroying it.
    clump = model;
    id = index;
    kind = 27;
    // -1 stands for no warning stage yet, so arming to stage 0 still starts that stage's effect.
    stage = -1;
    enemyRecord = -1;
    armed = countdown = exploding = done = 0;
    scale = inverseRoot = 1.0f;
    pulseRate = 0;
    pulseGrowing = 1;
    showWarning = 0;
    if (clump != nullptr)
    {
        // The resting placement is kept because shape rebuilds the frame from it each time;
        // scaling the current matrix instead would pile up from update to update.
        restMatrix = *RwFrameGetMatrix(RwClumpGetFrame(clump));
        RwClumpForAllAtomics(clump, modulate, nullptr);
    }
    else
        _rwMatrixSetIdentity(&restMatrix);
    proxy = RegisterProxy(clump, worldRow(clump));
}

void CountdownBomb::SetEnemy(RwInt32 record)
{
    enemyRecord = record;
    // The enemy is looked up once, here. If none is found the pointer stays null, and the bomb
    // then has no marker and cannot be stopped by a defeat.
    enemy = enemyOfRecord(record);
}

void CountdownBomb::showStage(RwInt32 s)
{
    // Each stage from 0 to 3 has one effect slot. A slot already in use is left alone, so no
    // effect is started twice, and a stage outside the slots shows nothing.
    if (s < 0 || s > 3 || warningEffects[static_cast<std::size_t>(s)] != nullptr) return;
    if (id == 1) return;
    static constexpr RwReal raise[4] = {20.0f, 10.0f, 30.0f, 40.0f};
    RwMatrix at = restMatrix;
    at.pos.y += raise[s];
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    SpecEffHandle* handle = out.PlayEffect(id == 2 ? 37501 : 39101, at);
    out.LoopEffect(handle);
    warningEffects[static_cast<std::size_t>(s)] = handle;
}

void CountdownBomb::setPulse()
{
    // Higher stages pulse wider and faster: stage 0 swells to 1.2 at 0.4 a second, stage 2 to 1.6
    // at 1.2 a second.
    pulseMax = static_cast<RwReal>(stage + 1) * 0.2f + 1.0f;
    pulseRate = static_cast<RwReal>(stage + 1) * 0.4f;
}

void CountdownBomb::Arm(RwInt32, RwInt32 arm, RwInt32 targetStage, RwReal seconds, RwInt32 defuse,
                        RwInt32 explode)
{
    if (done != 0) return;
    armed = arm;
    // Disarming only stops Update from going on; the stage, the time left and the effects stay as
    // they are.
    if (arm == 0) return;
    // Climbs one stage at a time so that no effect is left out: from -1 to target 2 it starts
    // those of stages 0, 1 and 2. A target at or below the current stage changes nothing, and 3 is
    // the highest.
    while (stage < targetStage && stage < 3)
    {
        ++stage;
        showStage(stage);
    }
    // Zero seconds asks for the default of 25.
    countdown = seconds != 0.0f ? seconds : 25.0f;
    setPulse();
    defuseEvent = defuse;
    explodeEvent = explode;
}

void CountdownBomb::stopMarker()
{
    if (enemyMarker != nullptr) GetSpecialObjectOutlets().StopEffect(enemyMarker);
    enemyMarker = nullptr;
}

// Stretches the model upward and narrows it to match, so its volume stays the same: scale 4 gives
// a width factor of 0.5, and 0.5 * 4 * 0.5 is 1. The scale must be above zero for the root.
void CountdownBomb::shape()
{
    inverseRoot = 1.0f / std::sqrt(scale);
    if (clump != nullptr)
    {
        RwFrame* frame = RwClumpGetFrame(clump);
        RwMatrix* m = RwFrameGetMatrix(frame);
        *m = restMatrix;
        const RwV3d s{inverseRoot, scale, inverseRoot};
        // Scaling is applied before the resting placement, along the model's own axes, so the
        // bomb's position does not move.
        RwMatrixScale(m, &s, rwCOMBINEPRECONCAT);
        RwFrameMarkDirty(frame);
    }
    // The model fades as it swells: scale 1 gives alpha 255, 1.2 about 170 and 1.6 about 0.
    const auto a = static_cast<RwInt32>(255.0f - (scale - 1.0f) * 425.0f);
    colourClump(clump, static_cast<RwUInt8>(a & 255));
}

// Handles the final swelling first, then the defeat of the bomb's enemy, and only then the marker,
// the countdown and the pulse. The answer is 0 on the update in which the bomb finishes and 1
// otherwise.
RwInt32 CountdownBomb::Update(RwReal dt)
{
    if (armed == 0 || done != 0) return 1;
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    if (exploding != 0)
    {
        // While countdown is left the scale grows by 100 a second, even past pulseMax.
        if (scale <= pulseMax || countdown > 0.0f)
            scale += 100.0f * dt;
        else
            scale = pulseMax;
        // This last countdown is held only by screen value 1 or by the warning being off; the
        // freeze flag does not stop it.
        if (showWarning != 0 && out.GetOpenScreen() != 1) countdown -= dt;
        if (countdown <= 0.0f)
        {
            countdown = 0;
            exploding = 0;
            // From here on both Arm and Update return at once, until InitFromSet clears the flag.
            done = 1;
            out.PlaySound(504, 0, PlayerPosition());
            return 0;
        }
        shape();
        return 1;
    }
    if (enemy != nullptr && enemy->IsNotDefeated() == 0)
    {
        for (SpecEffHandle*& handle : warningEffects)
        {
            if (handle != nullptr) out.StopEffect(handle);
            handle = nullptr;
        }
        armed = exploding = 0;
        // Back to -1, and with the effect slots emptied above, so a later Arm starts the warnings
        // again from stage 0.
        stage = -1;
        colourClump(clump, 255);
        // This path returns before shape is called, so the frame has to be put back to rest here.
        if (clump != nullptr)
        {
            *RwFrameGetMatrix(RwClumpGetFrame(clump)) = restMatrix;
            RwFrameMarkDirty(RwClumpGetFrame(clump));
        }
        out.PlayEffect(406, restMatrix);
        RunStageEvent(defuseEvent);
        out.SetWarningFrame(0);
        stopMarker();
        return 1;
    }
    if (showWarning != 0 && enemy != nullptr)
    {
        RwClump* enemyClump = enemy->GetClump();
        const RwMatrix* m = ClumpWorldMatrix(enemyClump);
        if (m != nullptr)
        {
            // The marker is started on the first update that finds the enemy's matrix, then only
            // moved.
            if (enemyMarker == nullptr)
            {
                enemyMarker = out.PlayEffect(532, *m);
                out.LoopEffect(enemyMarker);
            }
            if (enemyMarker != nullptr)
            {
                // Raises a copy, since m points at the enemy's own matrix.
                RwMatrix raised = *m;
                raised.pos.y += 4.0f;
                out.MoveEffect(enemyMarker, raised);
            }
        }
    }
    ::StageEventManager* events = GetStageEventManager();
    const bool frozen = events != nullptr && events->GetFreezeFlag() != 0;
    // The countdown needs the warning on, no open screen and no freeze. The pulse below goes on
    // regardless.
    if (showWarning != 0 && out.GetOpenScreen() == kNoScreen && !frozen)
    {
        countdown -= dt;
        if (countdown < 0.0f)
        {
            // Each time the countdown runs out the next stage begins with a fresh 25 seconds, so a
            // bomb armed at stage 0 with the default time has 75 seconds.
            ++stage;
            countdown = 25.0f;
            showStage(stage);
            setPulse();
            // The stage can reach 4 here when Arm had already raised it to 3, so the test is not
            // for 3 alone. The values set below replace those setPulse has just written.
            if (stage >= 3)
            {
                exploding = 1;
                countdown = 2.0f;
                pulseMax = 50.0f;
                pulseRate = 100.0f;
                out.SetWarningFrame(0);
                RunStageEvent(explodeEvent);
                // Cleared once it has run, so that the event is not started a second time.
                explodeEvent = -1;
                stopMarker();
            }
        }
    }
    // The direction is read before it is turned round, because the sound below depends on the old
    // one: it plays once per beat, when shrinking ends.
    const bool growing = pulseGrowing != 0;
    if (StepBetween(scale, pulseRate * dt, growing, 1.0f, pulseMax))
    {
        pulseGrowing = growing ? 0 : 1;
        if (!growing) out.PlaySound(503, 0, worldRow(clump));
    }
    // The time shown covers the stages still to come: stage 0 with 25 left shows 75, stage 2 with
    // 10 left shows 10. The explosion may have begun just above and set the frame to 0, which must
    // not be overwritten.
    if (showWarning != 0 && id != 1 && exploding == 0)
        out.SetWarningFrame(
            static_cast<RwInt32>(static_cast<RwReal>(2 - stage) * 25.0f + countdown));
    shape();
    return 1;
}

void CountdownBomb::Render()
{
    if (clump == nullptr) return;
    // The view test uses the resting place, raised by 30, so the swelling does not shift it.
    const RwV3d centre{restMatrix.pos.x, restMatrix.pos.y + 30.0f, restMatrix.pos.z};
    if (GetSpecialObjectOutlets().IsInView(centre, 200.0f)) RwClumpRender(clump);
}

void CountdownBomb::Release()
{
    DropProxy(proxy);
    clump = nullptr;
}

// --- Breakable pillar ----------------------------------------------------------

void PillarHitRelay::OnMessage(RwInt32, RwInt32 senderType, GameObject*, GameMessageParam)
{
    // Whatever message arrives is passed on as Hit2, so Hit can tell calls from the relay apart
    // only by the sender type.
    if (owner != nullptr) owner->Hit(Message::Hit2, senderType);
}

BreakablePillar::~BreakablePillar() = default;

void BreakablePillar::InitFromSet(RwClump* model, RwAnimation* animation, RwInt32 index)
{
    // A place and a heading for each of pillars 1 to 4. With another index the clone keeps the
    // placement of the model.
    static constexpr RwV3d places[4][2] = {{{-64, 0, -54}, {-1, 0, 0}},
                                           {{70, 0, -55}, {0, 0, -1}},
                                           {{69, 0, 54}, {1, 0, 0}},
                                           {{-64, 0, 54}, {0, 0, 1}}};
    // Each pillar has a clone of its own, which Release destroys; the given model stays with the
    // caller.
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    if (index >= 1 && index <= 4)
    {
        RwMatrix m;
        SetMatrixFromDirection(&m, &places[index - 1][0], &places[index - 1][1]);
        PlaceClump(clump, m);
    }
    hierarchy = StartAnimation(clump, animation, false);
    AddToWorld(clump);
    id = index;
    timer = 0;
    crackStage = 0;
    breaking = 0;
    visibleTime = 0;
    hitRelay = std::make_unique<PillarHitRelay>();
    hitRelay->owner = this;
    hitRelay->clump = clump;
    hitRelay->place = worldRow(clump);
    if (CollisionRegistry* registry = GetCollisionRegistry())
    {
        registry->Register(hitRelay.get(), 0);
        // Remembered so that Release takes the relay out only if it was really registered.
        relayRegistered = true;
    }
}

void BreakablePillar::Hit(RwInt32 message, RwInt32 senderType)
{
    // A hit counts only from sender type 501 and after the pillar has gathered 10 seconds in view.
    // Each counted hit sets that time back to 0, so the wait starts over.
    if (message != Message::Hit2 || senderType != 501 || visibleTime < 10.0f) return;
    breaking = 1;
    visibleTime = 0;
    if (crackStage > 3) return;
    ++crackStage;
    // The first three hits each play their own effect. A fourth raises the count to 4 and stops
    // here with the timer at 0, so Update moves the animation no further.
    if (crackStage > 3) return;
    static constexpr RwInt32 effects[3] = {37001, 37002, 37003};
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    const RwMatrix* world = ClumpWorldMatrix(clump);
    if (world != nullptr) out.PlayEffect(effects[crackStage - 1], *world);
    // Each of the three hits lets 0.49 seconds of the breaking animation play, 1.47 seconds in
    // all.
    timer = 0.49f;
    out.PlaySound(2101, 0, world != nullptr ? &world->pos : nullptr);
}

RwInt32 BreakablePillar::Update(RwReal dt)
{
    ::StageWorld* world = GetStageWorld();
    BossObject* boss = world != nullptr ? world->GetBoss() : nullptr;
    // Without a boss nothing moves on, not even a break that has already begun.
    if (boss == nullptr) return 1;
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    // The pillars count their time on screen once the boss is down to its
    // final-phase life (4 against the second character, 3 otherwise).
    if (out.GetBossPhase() <= boss->GetFinalPhaseLife() && visibleTime < 10.0f && breaking == 0)
    {
        const RwMatrix* m = ClumpWorldMatrix(clump);
        if (m != nullptr && out.IsInView({m->pos.x, m->pos.y + 10.0f, m->pos.z}, 10.0f))
            visibleTime += dt;
    }
    if (breaking != 0)
    {
        RwReal step = dt;
        if (timer - dt < 0.0f)
        {
            // The last step is cut to what is left, so each hit plays exactly its share: with 0.01
            // left and a dt of 0.03, the animation advances by 0.01.
            step = timer;
            breaking = 0;
            timer = 0;
        }
        else
            timer -= dt;
        AdvanceAnimation(hierarchy, step);
    }
    return 1;
}

void BreakablePillar::Release()
{
    DestroyClump(clump);
    clump = nullptr;
    if (relayRegistered)
        if (CollisionRegistry* registry = GetCollisionRegistry())
            registry->Unregister(hitRelay.get());
    relayRegistered = false;
    hitRelay.reset();
}

// --- Enemy loader --------------------------------------------------------------

void EnemyLoader::InitTwin(RwClump* model, RwClump* part, RwAnimation* animation, RwInt32 index)
{
    // The lift is cloned but the gate is taken as given, and Release destroys both. The loader
    // therefore takes over the gate, and two loaders must not share one.
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    AddToWorld(clump);
    loadFrame = FindNamedFrame(clump, "load");
    gate = part;
    AddToWorld(gate);
    gateHierarchy = StartAnimation(gate, animation, false);
    kind = 38;
    id = index;
    // One row per loader, with the z of the lift first and that of the gate second. An index
    // outside 1 to 3 uses the first row.
    static constexpr RwReal zs[3][2] = {
        {-126.528f, -126.528f}, {91.408f, 91.408f}, {311.261f, 313.003f}};
    const std::size_t i = static_cast<std::size_t>(index >= 1 && index <= 3 ? index - 1 : 0);
    PlaceClumpAt(clump, {272.767f, 391.409f, zs[i][0]});
    const RwV3d gateAt{209.286f, 2.182f, zs[i][1]}, facing{-1, 0, 0};
    RwMatrix m;
    SetMatrixFromDirection(&m, &gateAt, &facing);
    PlaceClump(gate, m);
    // The lift starts exactly 400 above this height (391.409), the same height Update brings it
    // back to. At 200 a second each way takes 2 seconds.
    bottom = -8.591f;
    active = 0;
    rider = nullptr;
    gateAnimating = gateOpening = 0;
    gateTime = 0;
}

void EnemyLoader::Launch()
{
    // A loader already on its way ignores a new launch, so the current rider is not replaced.
    if (active != 0 || clump == nullptr) return;
    SmallEnemyManager* list = enemies();
    if (list == nullptr) return;
    SmallEnemy* found = nullptr;
    for (SmallEnemy* e = list->NextEnemy(1); e != nullptr; e = list->NextEnemy(0))
    {
        if (e->IsNotDefeated() != 0) continue;
        const bool type16 = e->GetObjectType() == 16;
        // Loader 2 takes only enemies of type 16, and the other loaders take any type but that.
        if ((id == 2) == type16)
        {
            found = e;
            break;
        }
    }
    // With no fitting enemy the loader stays inactive, and Launch may be tried again later.
    if (found == nullptr) return;
    active = 1;
    phase = 1;
    rider = found;
    EnemyRequest request;
    const RwV3d at =
        loadFrame != nullptr ? RwFrameGetWorldMatrix(loadFrame)->pos : *worldRow(clump);
    const RwV3d facing{-1, 0, 0};
    RwMatrix m;
    SetMatrixFromDirection(&m, &at, &facing);
    request.SetMatrix(m);
    request.SetInt(148, 6);
    rider->OnMessage(Message::StageCommand, 0, nullptr, request.AsParam());
}

// Runs in three phases: the lift comes down with the rider, waits at the bottom with the gate
// open, then goes up empty while the gate closes.
RwInt32 EnemyLoader::Update(RwReal dt)
{
    if (active == 0 || clump == nullptr) return 1;
    RwFrame* frame = RwClumpGetFrame(clump);
    RwMatrix* lift = RwFrameGetMatrix(frame);
    auto riderHeight = [&](RwReal y)
    {
        RwClump* riderClump = rider != nullptr ? rider->GetClump() : nullptr;
        if (riderClump == nullptr) return;
        RwFrame* riderFrame = RwClumpGetFrame(riderClump);
        // Only the height is changed; the rider's x and z stay where they are.
        RwFrameGetMatrix(riderFrame)->pos.y = y;
        RwFrameMarkDirty(riderFrame);
    };
    if (phase == 1)
    {
        lift->pos.y -= 200.0f * dt;
        if (lift->pos.y <= bottom)
        {
            lift->pos.y = bottom;
            phase = 2;
            waitTimer = 25.0f;
            // Marked before the world matrix of the load frame is read below, so that the release
            // place is worked out from the corrected height.
            RwFrameMarkDirty(frame);
            EnemyRequest request;
            RwV3d at = loadFrame != nullptr ? RwFrameGetWorldMatrix(loadFrame)->pos : lift->pos;
            // Puts the rider 40 units ahead of the lift, in the direction it is made to face.
            at.x -= 40.0f;
            const RwV3d facing{-1, 0, 0};
            RwMatrix m;
            SetMatrixFromDirection(&m, &at, &facing);
            request.SetMatrix(m);
            request.SetInt(148, 5);
            request.SetInt(144, LoaderReleaseType(rider != nullptr ? rider->GetObjectType() : 0));
            request.SetReal(156, 1.0f);
            request.SetReal(160, 100.0f);
            if (rider != nullptr)
                rider->OnMessage(Message::StageCommand, 0, nullptr, request.AsParam());
            gateAnimating = 1;
            gateOpening = 1;
        }
        RwFrameMarkDirty(frame);
        // Also runs on the update that lands, after the release request, so the rider ends at the
        // bottom height.
        riderHeight(lift->pos.y);
    }
    else if (phase == 2)
    {
        waitTimer -= dt;
        if (waitTimer <= 0.0f)
        {
            phase = 3;
            // The gate starts to close as the lift starts to rise.
            gateOpening = 0;
        }
    }
    else if (phase == 3)
    {
        lift->pos.y += 200.0f * dt;
        if (lift->pos.y >= bottom + 400.0f)
        {
            lift->pos.y = bottom + 400.0f;
            // Update returns at once from now on, so the gate must be shut by this time. It needs
            // 0.665 seconds and the rise takes 2.
            active = 0;
        }
        RwFrameMarkDirty(frame);
    }
    if (gateAnimating != 0)
    {
        if (gateOpening != 0)
            gateTime = std::fmin(gateTime + dt, 0.665f);
        else
        {
            gateTime = std::fmax(gateTime - dt, 0.0f);
            // The animation is left alone once the gate is fully shut.
            if (gateTime <= 0.0f) gateAnimating = 0;
        }
        SetAnimationTime(gateHierarchy, gateTime);
    }
    return 1;
}

void EnemyLoader::Release()
{
    DestroyClump(clump);
    DestroyClump(gate);
    // The rider is only pointed at and is not destroyed here.
    clump = gate = nullptr;
}

// --- Falling debris --------------------------------------------------------------

FallingDebris::~FallingDebris() = default;

void FallingDebris::InitPlaced(RwClump* model, RwAnimation* animation, const RwV3d*,
                               const RwMatrix* matrix, RwInt32, RwInt32 objectId)
{
    clump = model != nullptr ? RwClumpClone(model) : nullptr;
    RwMatrix placed = matrix != nullptr ? *matrix : MatrixAt({0, 0, 0});
    // Keeps the landing place before the model is raised. From 60 above it at 300 a second, the
    // fall takes about 0.2 seconds.
    position = placed.pos;
    placed.pos.y += 60.0f;
    PlaceClump(clump, placed);
    AddToWorld(clump);
    id = objectId;
    kind = 21;
    subKind = 21;
    // Each component is a whole number from -5 to 4. The cast to a signed type comes before the
    // subtraction, which would otherwise wrap round for small values.
    const RwV3d axis{static_cast<RwReal>(static_cast<RwInt32>(RandomNext() % 10u) - 5), 0.0f,
                     static_cast<RwReal>(static_cast<RwInt32>(RandomNext() % 10u) - 5)};
    // The tilt is 10 to 19 whole degrees. Update takes away exactly this much after the landing.
    tiltLeft = 10.0f + static_cast<RwReal>(RandomNext() % 10u);
    // Two zero components give no axis: such debris lands straight.
    if (NormalizeOrZero(&tiltAxis, &axis) <= 0.0f) tiltLeft = 0.0f;
    if (clump != nullptr && tiltLeft > 0.0f)
        RwFrameRotate(RwClumpGetFrame(clump), &tiltAxis, tiltLeft, rwCOMBINEPRECONCAT);
    GetSpecialObjectOutlets().PlaySound(508, 0, &placed.pos);
    waiting = 1;
    falling = tilting = 0;
    hierarchy = StartAnimation(clump, animation, false);
    riderCount = 0;
    // Clears the riders, so SetEnemyTargets has to be called after this.
    riders = {};
    time = 0;
    opening = opened = 0;
    proxy = RegisterProxy(clump, ClumpPositionRow(clump));
    if (clump != nullptr)
    {
        AddShadowReceiver(clump, 0, 0);
        shadowReceiver = true;
    }
}

void FallingDebris::SetEnemyTargets(RwInt32 record1, RwInt32, RwInt32 record2, RwInt32)
{
    // The second record is looked at only when the first is given. A rider is counted even if its
    // enemy is not found, and the null is skipped later.
    if (record1 <= 0) return;
    riders[0] = enemyOfRecord(record1);
    riderCount = 1;
    if (record2 <= 0) return;
    riders[1] = enemyOfRecord(record2);
    riderCount = 2;
}

void FallingDebris::releaseRider(SmallEnemy* rider, RwReal degrees, RwReal distance)
{
    if (rider == nullptr) return;
    ::StageEventManager* events = GetStageEventManager();
    // During a freeze only the resume call is made; awareness is not enabled.
    if (events == nullptr || events->GetFreezeFlag() == 0) rider->EnableAwareness();
    rider->ResumeAwareness();
    const RwMatrix* world = ClumpWorldMatrix(clump);
    RwMatrix m = world != nullptr ? *world : MatrixAt(position);
    const RwV3d up{0, 1, 0};
    // The turn comes first, so the rider is then moved along the turned heading and not along that
    // of the debris.
    RwMatrixRotate(&m, &up, degrees, rwCOMBINEPRECONCAT);
    m.pos = {m.pos.x + m.at.x * distance, m.pos.y + m.at.y * distance, m.pos.z + m.at.z * distance};
    EnemyRequest request;
    request.SetMatrix(m);
    rider->OnMessage(Message::StageCommand, 0, nullptr, request.AsParam());
}

// Goes through waiting, falling, tilting, opening and opened, one phase per call. It answers 0
// when the debris has finished, which for debris without riders is as soon as it lies level.
RwInt32 FallingDebris::Update(RwReal dt)
{
    if (clump == nullptr) return 0;
    RwFrame* frame = RwClumpGetFrame(clump);
    SpecialObjectOutlets& out = GetSpecialObjectOutlets();
    if (waiting != 0)
    {
        time += dt;
        if (time >= 1.0f)
        {
            time = 0;
            waiting = 0;
            falling = 1;
        }
        return 1;
    }
    if (falling != 0)
    {
        const RwV3d down{0, -300.0f * dt, 0};
        // Combined after the frame's own matrix, so the debris falls straight down despite its
        // tilt.
        RwFrameTranslate(frame, &down, rwCOMBINEPOSTCONCAT);
        RwMatrix* m = RwFrameGetMatrix(frame);
        if (m->pos.y < position.y)
        {
            // A long step may carry the model below its landing place; it is set back to that
            // height before the effect plays.
            m->pos.y = position.y;
            RwFrameMarkDirty(frame);
            falling = 0;
            tilting = 1;
            out.PlaySound(502, 0, &position);
            out.PlayEffect(329, *m);
            out.Vibrate(1);
        }
        return 1;
    }
    if (tilting != 0)
    {
        const RwReal step = 40.0f * dt;
        if (step < tiltLeft)
        {
            RwFrameRotate(frame, &tiltAxis, -step, rwCOMBINEPRECONCAT);
            tiltLeft -= step;
            return 1;
        }
        // Turns back only the degrees that are left, so the model ends level: with 0.4 left and a
        // step of 0.6, it turns 0.4.
        if (tiltLeft > 0.0f) RwFrameRotate(frame, &tiltAxis, -tiltLeft, rwCOMBINEPRECONCAT);
        tiltLeft = 0.0f;
        tilting = 0;
        out.Vibrate(8);
        if (SmallEnemyManager* list = enemies())
            list->TriggerInBox({{position.x + 25.0f, position.y + 25.0f, position.z + 25.0f},
                                {position.x - 25.0f, position.y - 25.0f, position.z - 25.0f}});
        if (riderCount == 0) return 0;
        opening = 1;
        out.PlaySound(509, 0, &position);
        // Read after the tilt is undone, so the riders are placed by the level model.
        const RwMatrix world = *RwFrameGetWorldMatrix(frame);
        EnemyRequest request;
        for (RwInt32 r = 0; r < riderCount; ++r)
        {
            SmallEnemy* rider = riders[static_cast<std::size_t>(r)];
            if (rider == nullptr) continue;
            // The first rider stands 10 units ahead of the centre and the second 10 behind it.
            const RwReal along = r == 0 ? 10.0f : -10.0f;
            RwMatrix m = world;
            m.pos = {m.pos.x + m.at.x * along, m.pos.y + m.at.y * along, m.pos.z + m.at.z * along};
            request.SetMatrix(m);
            request.SetInt(148, 6);
            rider->OnMessage(Message::StageCommand, 0, nullptr, request.AsParam());
            request.SetInt(144, 1);
            request.SetInt(148, 8);
            rider->OnMessage(Message::StageCommand, 0, nullptr, request.AsParam());
        }
        return 1;
    }
    if (opening != 0)
    {
        // The time was set to 0 when the waiting ended and has not moved since, so the opening
        // animation starts from its beginning.
        time += dt;
        if (time > 0.766f)
        {
            time = 0.766f;
            opening = 0;
            opened = 1;
            releaseRider(riders[0], 15.0f, 70.0f);
        }
        SetAnimationTime(hierarchy, time);
        return 1;
    }
    if (opened != 0)
    {
        // Counts down from 0.766 to below -1, which lets the second rider out about 1.77 seconds
        // after the first. With a single rider the debris simply finishes then.
        time -= dt;
        if (time < -1.0f)
        {
            if (riderCount < 2) return 0;
            releaseRider(riders[1], -15.0f, 50.0f);
            opened = 0;
            return 0;
        }
        return 1;
    }
    return 0;
}

void FallingDebris::Release()
{
    // The shadow receiver and the proxy were both set up with this clump, so they are removed
    // before it is destroyed.
    if (shadowReceiver) RemoveShadowReceiver(clump);
    shadowReceiver = false;
    DropProxy(proxy);
    DestroyClump(clump);
    clump = nullptr;
}
} // namespace stage

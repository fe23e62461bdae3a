/*
 * Runs the two stage 6 bosses on top of the track and car classes. Init builds the parts and sizes
 * the node array, Start fills the nodes from the stage's boss points and links them, and Update
 * hands the time to the tracks, which move their cars. A track whose car has finished sends
 * BossOrder2003 back, and on that message the track boss chooses what enters next. Nodes are
 * linked by raw pointers into m_pNodes, so the array must keep its size from Start until the cars
 * are gone.
 */
#include "src/bosses/Stage6Boss.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/stageservices.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/services/random.h"
#include "src/services/vec3.h"

namespace bosses
{
namespace
{
constexpr RwInt32 kNone = -1;
constexpr RwInt32 kCrossoverThrow = 1070;
constexpr RwInt32 kCrossoverRestore = 1071;

// The track graph of the track boss: for each node, the node toward the
// start end, the node toward the far end, and its crossover.
struct NodeLinks
{
    RwInt32 toStart;
    RwInt32 toEnd;
    RwInt32 crossover;
};
// Read along toEnd, the tracks are 0-10-9-8-4, 1-13-14-5, 2-17-18-6 and 3-21-7; toStart gives the
// way back. Nodes 11, 12, 15, 16, 19 and 20 are reached from a track only while their crossover is
// thrown. The row number is the node number, so the rows must keep the order of the boss points.
constexpr NodeLinks kTrackGraph[TrackBoss::CoursePoints] = {
    {kNone, 10, -1}, {kNone, 13, -1}, {kNone, 17, -1}, {kNone, 21, -1}, // track starts
    {8, kNone, -1},  {14, kNone, -1}, {18, kNone, -1}, {21, kNone, -1}, // track ends
    {9, 4, -1},      {10, 8, -1},     {0, 9, -1},                       // track 0
    {12, 10, 2},     {13, 11, 2},                                       // crossover 2
    {1, 14, -1},     {13, 5, -1},                                       // track 1
    {14, 16, 1},     {15, 17, 1},                                       // crossover 1
    {2, 18, -1},     {17, 6, -1},                                       // track 2
    {20, 18, 0},     {21, 19, 0},                                       // crossover 0
    {3, 7, -1},                                                         // track 3
};

// What throwing (or restoring) crossover k rewires: the far-end link of one
// node and the start-end link of another.
struct CrossoverLinks
{
    RwInt32 endFrom, endThrown, endStraight;
    RwInt32 startFrom, startThrown, startStraight;
};
// Entry 1 as an example: thrown, node 14 leads on to 15 instead of 5 and node 17 leads back to 16
// instead of 2, so a run from node 1 goes 13, 14, 15, 16, 17, 18, 6 and changes from track 1 to
// track 2. The straight values repeat kTrackGraph, so both tables have to be changed together.
constexpr CrossoverLinks kCrossovers[3] = {
    {21, 20, 7, 18, 19, 17},
    {14, 15, 5, 17, 16, 2},
    {13, 12, 14, 10, 11, 0},
};

// The boss points, read into an array the size of the node array.
std::vector<RwV3d> ReadBossPoints(std::size_t slots)
{
    std::vector<RwV3d> points(slots, RwV3d{0, 0, 0});
    StageEventManager* events = GetStageEventManager();
    // GetBossPoints is given no size, so the points are fetched only when their count fits the
    // array. Otherwise the result keeps its zeros.
    if (events != nullptr && static_cast<std::size_t>(events->GetBossPointCount()) <= slots)
        events->GetBossPoints(points.data());
    return points;
}

// A part the boss owns: released, freed and forgotten.
template <class Part> void FreePart(Part*& part)
{
    // The reference makes the caller's own pointer null, so freeing a part a second time does
    // nothing.
    if (part == nullptr) return;
    part->Release();
    delete part;
    part = nullptr;
}

void FreeTrack(TrainTrack*& track)
{
    if (track == nullptr) return;
    track->Reset();
    delete track;
    track = nullptr;
}

RwInt32 BossPointCount()
{
    StageEventManager* events = GetStageEventManager();
    const RwInt32 n = events != nullptr ? events->GetBossPointCount() : 0;
    // A negative count becomes 0, because the callers turn the result into an array size.
    return n > 0 ? n : 0;
}
} // namespace

// --- TargetArrow -------------------------------------------------------------

TargetArrow::~TargetArrow()
{
    Release();
}

void TargetArrow::Load()
{
    Release();
    RwImageSetSearchPath("models\\object\\me06\\");
    m_pClump = VpkReader::Instance().ReadClump("models\\object\\me06\\arrow.dff");
    if (m_pClump == nullptr)
        DebugPrintf("boss model \"models\\object\\me06\\arrow.dff\" could not be read; no arrow "
                    "is drawn\n");
}

void TargetArrow::Start()
{
    // The pointer is kept, not the value, so Render reads the player's current place through it.
    m_pPlayerPos = PlayerPosition();
    m_matrix = IdentityMatrix();
    if (m_pPlayerPos != nullptr)
    {
        m_matrix.pos = *m_pPlayerPos;
        // With the identity flag still set, RenderWare may treat the matrix as identity and leave
        // out the position just written.
        m_matrix.flags &= ~static_cast<RwUInt32>(rwMATRIXINTERNALIDENTITY);
    }
    if (m_pClump != nullptr) PlaceFrame(RwClumpGetFrame(m_pClump), &m_matrix);
    m_pTarget = nullptr;
    m_bVisible = 0;
}

void TargetArrow::SetTarget(GameObject* target)
{
    m_pTarget = target;
    m_bVisible = target != nullptr ? 1 : 0;
}

void TargetArrow::Update(RwReal dt)
{
    (void)dt;
}

// Builds the matrix in an order that matters: heading, tilt, position, scale. It is finished even
// when the model could not be read, so GetMatrix still tells where the arrow would be.
void TargetArrow::Render()
{
    if (m_bVisible == 0 || m_pTarget == nullptr || m_pPlayerPos == nullptr) return;
    const RwV3d* target = m_pTarget->GetPosition();
    if (target == nullptr) return;
    m_matrix = IdentityMatrix();
    RwV3d d = vec3::sub(*target, *m_pPlayerPos);
    d.y = 0.0f;
    // With the target straight above or below the player there is no
    // heading: the arrow keeps the identity's.
    if (!vec3::isZero(d))
    {
        // The right row is up crossed with at. For d = (3, 0, 4) it is (4, 0, -3), and
        // orthonormalizing gives at (0.6, 0, 0.8) and right (0.8, 0, -0.6).
        m_matrix.at = d;
        m_matrix.right = {d.z, 0.0f, -d.x};
        m_matrix.up = {0.0f, 1.0f, 0.0f};
        RwMatrixOrthonormalize(&m_matrix, &m_matrix);
    }
    const RwV3d xAxis{1.0f, 0.0f, 0.0f};
    // Pre-concatenation tilts the arrow by 30 degrees about its own x axis, whatever its heading.
    RwMatrixRotate(&m_matrix, &xAxis, 30.0f, rwCOMBINEPRECONCAT);
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    if (const RwMatrix* eye = camera != nullptr ? FrameWorld(RwCameraGetFrame(camera)) : nullptr)
        m_matrix.pos = vec3::add(
            eye->pos, vec3::add(vec3::scale(eye->at, 55.0f), vec3::scale(eye->up, 11.0f)));
    const RwV3d shrink{0.3f, 0.3f, 0.3f};
    // Pre-concatenated as well, so it shrinks the model but leaves the position alone.
    RwMatrixScale(&m_matrix, &shrink, rwCOMBINEPRECONCAT);
    RwMatrixMarkChanged(&m_matrix);
    if (m_pClump == nullptr) return;
    PlaceFrame(RwClumpGetFrame(m_pClump), &m_matrix);
    RwClumpRender(m_pClump);
}

void TargetArrow::Release()
{
    if (m_pClump != nullptr)
    {
        RwClumpDestroy(m_pClump);
        m_pClump = nullptr;
    }
}

// --- TrackBoss ---------------------------------------------------------------

TrackBoss::~TrackBoss()
{
    releaseParts();
}

// Loads each car model once and clones the rest. The train's three box cars come from the first
// spare, so that one must be loaded before them. AddCar hands them to the train, which deletes
// them in its Release.
RwInt32 TrackBoss::Init()
{
    for (TrainTrack*& track : m_pTracks)
        track = new TrainTrack;
    m_pFreeBoxCars[0] = new BoxCar;
    m_pFreeBoxCars[0]->LoadModel();
    for (int i = 1; i < SpareCount; ++i)
        m_pFreeBoxCars[i] = m_pFreeBoxCars[0]->Clone();
    m_pTrucks[0] = new BombTruck;
    m_pTrucks[0]->LoadModel();
    for (int i = 1; i < SpareCount; ++i)
        m_pTrucks[i] = m_pTrucks[0]->Clone();
    m_pArrow = new TargetArrow;
    m_pArrow->Load();
    m_pTrain = new Train;
    m_pTrain->LoadModel();
    m_pTrain->Init();
    m_pTrain->SetBoss(this);
    for (int i = 0; i < 3; ++i)
    {
        BoxCar* car = m_pFreeBoxCars[0]->Clone();
        car->AttachToTrain(m_pTrain);
        m_pTrain->AddCar(car);
    }
    // One slot more than there are points, so the test m_nNodeCount > CoursePoints means at least
    // 22 points: 22 points give 23 slots and pass, 21 give 22 and fail.
    m_nNodeCount = BossPointCount() + 1;
    m_pNodes.assign(static_cast<std::size_t>(m_nNodeCount), TrackNode{});
    return 1;
}

RwInt32 TrackBoss::Start()
{
    BossObject::Start();
    // The factory refuses a stage with fewer points; a short graph is still
    // never built past the end of the array.
    if (m_nNodeCount > CoursePoints)
    {
        const std::vector<RwV3d> points = ReadBossPoints(static_cast<std::size_t>(m_nNodeCount));
        // kNone becomes a null link, which a car takes as the end of its line.
        auto node = [this](RwInt32 i) { return i == kNone ? nullptr : &m_pNodes[i]; };
        for (RwInt32 i = 0; i < CoursePoints; ++i)
        {
            TrackNode& n = m_pNodes[static_cast<std::size_t>(i)];
            n.m_vPos = points[static_cast<std::size_t>(i)];
            n.m_pToStart = node(kTrackGraph[i].toStart);
            n.m_pToEnd = node(kTrackGraph[i].toEnd);
            n.m_nCrossover = kTrackGraph[i].crossover;
        }
        // Track r runs from node r to node r + 4, and the same two numbers name its start and end
        // special objects.
        for (RwInt32 r = 0; r < TrackCount; ++r)
            m_pTracks[r]->Set(&m_pNodes[static_cast<std::size_t>(r)],
                              &m_pNodes[static_cast<std::size_t>(r + 4)], r, r + 4);
    }
    // Init clears each car's track pointer, so it has to run before Activate puts cars on the
    // tracks.
    for (BoxCar* car : m_pFreeBoxCars)
        car->Init();
    for (BombTruck* truck : m_pTrucks)
        truck->Init();
    m_pArrow->Start();
    m_bStarted = m_nNodeCount > CoursePoints;
    return 1;
}

TrackNode* TrackBoss::GetNode(RwInt32 i)
{
    return i >= 0 && i < static_cast<RwInt32>(m_pNodes.size())
               ? &m_pNodes[static_cast<std::size_t>(i)]
               : nullptr;
}

RwInt32 TrackBoss::TrackIndex(const TrainTrack* track) const
{
    for (RwInt32 i = 0; i < TrackCount; ++i)
        if (m_pTracks[i] == track && track != nullptr) return i;
    return -1;
}

RwV3d* TrackBoss::GetPosition()
{
    return m_pTrain != nullptr ? m_pTrain->GetPosition() : BossObject::GetPosition();
}

RwInt32 TrackBoss::GetLife()
{
    return m_pTrain != nullptr ? m_pTrain->m_nLife : 0;
}

void TrackBoss::Activate()
{
    // A boss without its track graph has nowhere to run.
    if (!m_bStarted) return;
    m_nTrack = 0;
    m_nStep = 1;
    m_pCurTrack = m_pTracks[0];
    m_bTrainPlaced = 1;
    for (int r = 1; r < TrackCount; ++r)
        PutOnTrack(m_pTracks[r]);
    active = 1;
    PlaceTrain();
}

RwInt32 TrackBoss::Update(RwReal dt)
{
    if (active == 0) return 1;
    // StunAreaAttack sets this flag, and it costs one update: everything on the tracks stands
    // still for that frame.
    if (skipUpdate != 0)
    {
        skipUpdate = 0;
        return 1;
    }
    // Once the train's life is used up, the trucks and spare cars stop moving too.
    if (GetLife() <= 0) return 1;
    for (TrainTrack* track : m_pTracks)
        track->Update(dt);
    m_pArrow->Update(dt);
    return 1;
}

RwInt32 TrackBoss::Render()
{
    for (TrainTrack* track : m_pTracks)
        if (track != nullptr) track->Render();
    if (m_pArrow != nullptr) m_pArrow->Render();
    return 1;
}

// Even tracks are run from the end node and odd ones from the start node, as PutCar takes 1 for a
// run from the start. m_pNextTrack is worked out the way AdvanceTrack will choose it: on track 1
// it is track 2 with m_nStep 1 and track 0 with -1. The two methods must stay in agreement.
void TrackBoss::PlaceTrain()
{
    m_pCurTrack->PutCar((m_nTrack & 1) != 0 ? 1 : 0, m_pTrain);
    switch (m_nTrack)
    {
        case 0:
            m_pNextTrack = m_pTracks[1];
            break;
        case 1:
            m_pNextTrack = m_nStep > 0 ? m_pTracks[2] : m_pTracks[0];
            break;
        case 2:
            m_pNextTrack = m_nStep > 0 ? m_pTracks[3] : m_pTracks[1];
            break;
        default:
            m_pNextTrack = m_pTracks[2];
            break;
    }
    m_bTrainPlaced = 1;
    m_pArrow->SetTarget(m_pTrain);
}

// The step turns around at the outer tracks, so m_nTrack goes 0, 1, 2, 3, 2, 1, 0. Clearing
// m_bTrainPlaced records that the train has still to enter the new track.
void TrackBoss::AdvanceTrack()
{
    if (m_nTrack == TrackCount - 1)
        m_nStep = -1;
    else if (m_nTrack == 0)
        m_nStep = 1;
    m_nTrack += m_nStep;
    m_pCurTrack = m_pTracks[m_nTrack];
    m_bTrainPlaced = 0;
}

// Tries each truck once, from a random one onward: r = 7 gives the order 2, 0, 1. With no free
// truck or box car the track stays empty.
void TrackBoss::PutOnTrack(TrainTrack* track)
{
    RwUInt32 r = RandomNext();
    for (int attempt = 0; attempt < SpareCount; ++attempt)
    {
        r = (r + 1) % SpareCount;
        if (m_pTrucks[r]->IsOnTrack() == 0)
        {
            track->PutCar(static_cast<RwInt32>(RandomNext() & 1u), m_pTrucks[r]);
            break;
        }
    }
    // A car here means that the truck search succeeded, which holds only because the callers pass
    // an empty track.
    if (track->m_pCar != nullptr) return;
    DebugPrintf("Free BombTruck not found in PutOnTrack()!!\n");
    TrackCar* spare = nullptr;
    for (BombTruck* truck : m_pTrucks)
        if (spare == nullptr && truck->IsOnTrack() == 0) spare = truck;
    for (BoxCar* car : m_pFreeBoxCars)
        if (spare == nullptr && car->IsOnTrack() == 0) spare = car;
    if (spare != nullptr) track->PutCar(static_cast<RwInt32>(RandomNext() & 1u), spare);
}

// The finished track is already empty when this runs. After the train's run the boss moves on and
// refills the old track, and the train enters the new one at once if that is empty. Otherwise it
// waits: when the car there finishes, this same branch runs with m_bTrainPlaced at 0 and places
// the train.
void TrackBoss::onRunFinished(TrainTrack* track)
{
    if (track == m_pCurTrack)
    {
        if (m_bTrainPlaced != 0)
        {
            AdvanceTrack();
            PutOnTrack(track);
        }
        if (m_pCurTrack->m_pCar == nullptr) PlaceTrain();
        return;
    }
    // A truck that finishes on the next track 4 seconds into the train's run is replaced; one that
    // finishes after 7 seconds is not, and the track waits for the train.
    if (track == m_pNextTrack && m_pCurTrack != nullptr &&
        m_pCurTrack->m_fTime >= KeepNextTrackAfter)
        return;
    PutOnTrack(track);
}

// Cars read these links on reaching a node, so one already heading for its next node keeps that
// target. k must be 0 to 2, which OnMessage checks.
void TrackBoss::setCrossover(RwInt32 k, bool thrown)
{
    const CrossoverLinks& c = kCrossovers[k];
    m_pNodes[static_cast<std::size_t>(c.endFrom)].m_pToEnd =
        &m_pNodes[static_cast<std::size_t>(thrown ? c.endThrown : c.endStraight)];
    m_pNodes[static_cast<std::size_t>(c.startFrom)].m_pToStart =
        &m_pNodes[static_cast<std::size_t>(thrown ? c.startThrown : c.startStraight)];
}

void TrackBoss::OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                          GameMessageParam param)
{
    switch (message)
    {
        case Message::HitReachedPlayer:
            if (m_pTrain != nullptr) m_pTrain->OnMessage(message, senderType, sender, param);
            return;
        case Message::HeavyAreaAttack:
            for (TrainTrack* track : m_pTracks)
                if (track != nullptr && track->m_pCar != nullptr)
                    track->m_pCar->OnMessage(message, senderType, sender, param);
            return;
        case Message::StunAreaAttack:
            skipUpdate = 1;
            return;
        case Message::BossOrder2003:
        {
            // Only the boss's own tracks report finished runs.
            const RwInt32 index = TrackIndex(dynamic_cast<TrainTrack*>(sender));
            if (index >= 0) onRunFinished(m_pTracks[index]);
            return;
        }
        case kCrossoverThrow:
        case kCrossoverRestore:
            if (!m_bStarted || param < 0 || param > 2) return;
            setCrossover(static_cast<RwInt32>(param), message == kCrossoverThrow);
            // The arrow is hidden until PlaceTrain gives it the train as its target again.
            if (message == kCrossoverThrow && static_cast<RwInt32>(param) == m_nTrack - 1)
                m_pArrow->SetTarget(nullptr);
            return;
        default:
            return;
    }
}

// Both nodes of a car's current stretch count, so with n = 2 a car still on its way from 13 to 12
// already uses the crossover. The box cars behind the train are not looked at.
RwInt32 TrackBoss::IsSpecialObjectUsed(RwInt32 n)
{
    auto at = [n](TrackCar* car)
    {
        return car != nullptr && car->IsOnTrack() != 0 &&
               ((car->m_pFromNode != nullptr && car->m_pFromNode->m_nCrossover == n) ||
                (car->m_pToNode != nullptr && car->m_pToNode->m_nCrossover == n));
    };
    if (at(m_pTrain)) return 1;
    for (int i = 0; i < SpareCount; ++i)
        if (at(m_pFreeBoxCars[i]) || at(m_pTrucks[i])) return 1;
    return 0;
}

void TrackBoss::GetTrackCars(TrackCar* cars[TrackCount])
{
    for (int i = 0; i < TrackCount; ++i)
        cars[i] = m_pTracks[i] != nullptr ? m_pTracks[i]->m_pCar : nullptr;
}

// The cars hold pointers to nodes, so m_pNodes is cleared only after they are freed. The
// destructor may run this again after Release and then finds only null pointers.
void TrackBoss::releaseParts()
{
    for (TrainTrack*& track : m_pTracks)
        FreeTrack(track);
    FreePart(m_pTrain);
    for (int i = 0; i < SpareCount; ++i)
    {
        FreePart(m_pFreeBoxCars[i]);
        FreePart(m_pTrucks[i]);
    }
    FreePart(m_pArrow);
    m_pNodes.clear();
    m_pCurTrack = nullptr;
    m_pNextTrack = nullptr;
}

RwInt32 TrackBoss::Release()
{
    releaseParts();
    return 1;
}

// --- TrainBoss ---------------------------------------------------------------

TrainBoss::~TrainBoss()
{
    Release();
}

RwInt32 TrainBoss::Init()
{
    m_pTrack = new TrainTrack;
    m_pTrain = new Train;
    m_pTrain->LoadModel();
    m_pTrain->SetBoss(this);
    m_nNodeCount = BossPointCount();
    m_pNodes.assign(static_cast<std::size_t>(m_nNodeCount), TrackNode{});
    return 1;
}

TrackNode* TrainBoss::GetNode(RwInt32 i)
{
    return i >= 0 && i < static_cast<RwInt32>(m_pNodes.size())
               ? &m_pNodes[static_cast<std::size_t>(i)]
               : nullptr;
}

RwInt32 TrainBoss::Start()
{
    BossObject::Start();
    // Init sets the speeds that the run uses, so it comes before PlaceOnTrack.
    m_pTrain->Init();
    // The factory refuses a stage with fewer points; a short course is
    // never built past the end of the array.
    if (m_nNodeCount < CoursePoints) return 1;
    const std::vector<RwV3d> points = ReadBossPoints(static_cast<std::size_t>(m_nNodeCount));
    for (RwInt32 k = 0; k < CoursePoints; ++k)
    {
        TrackNode& n = m_pNodes[static_cast<std::size_t>(k)];
        n.m_vPos = points[static_cast<std::size_t>(k)];
        n.m_pToStart = k > 0 ? &m_pNodes[static_cast<std::size_t>(k - 1)] : nullptr;
        n.m_pToEnd = k < CoursePoints - 1 ? &m_pNodes[static_cast<std::size_t>(k + 1)] : nullptr;
        n.m_nCrossover = -1;
    }
    TrackNode* first = &m_pNodes[0];
    TrackNode* last = &m_pNodes[CoursePoints - 1];
    m_pTrack->Set(first, last, 0, 0);
    m_pTrack->m_pCar = m_pTrain;
    // Mode 1 follows m_pToStart, so the run goes from node 5 down to node 0, where the null link
    // ends it. The train is set on the track directly, without PutCar and its special object
    // states.
    m_pTrain->PlaceOnTrack(1, last, last->m_pToStart, m_pTrack);
    m_bRunning = 1;
    return 1;
}

RwInt32 TrainBoss::Update(RwReal dt)
{
    if (m_bRunning != 0 && m_pTrack != nullptr) m_pTrack->Update(dt);
    return 1;
}

// Stops the run but keeps the train object, which is freed in Release.
void TrainBoss::RemoveTrain(RwInt32 eventNumber)
{
    if (m_pTrain != nullptr) m_pTrain->RemoveFromTrack();
    m_bRunning = 0;
    if (StageEventManager* events = GetStageEventManager()) events->QueueEvent(Type, eventNumber);
}

RwInt32 TrainBoss::Release()
{
    FreeTrack(m_pTrack);
    FreePart(m_pTrain);
    m_pNodes.clear();
    m_bRunning = 0;
    return 1;
}

} // namespace bosses

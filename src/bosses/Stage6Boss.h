// The two bosses of stage 6. The track boss (type 502) lays four parallel
// tracks out of 22 boss points and runs its train down one track at a time,
// alternating the direction of travel and moving one track over after each
// run, while bomb trucks (or, when none is free, spare box cars) take the
// other tracks; an arrow before the camera points from the player toward the
// train. The train boss (type 503) is a scripted train that runs once over a
// course of six boss points and draws nothing.
#pragma once

#include "src/bosses/Stage6Cars.h"

#include <vector>

namespace bosses
{

// The arrow before the camera that points from the player toward a target.
class TargetArrow
{
public:
    TargetArrow() = default;
    ~TargetArrow();
    TargetArrow(const TargetArrow&) = delete;
    TargetArrow& operator=(const TargetArrow&) = delete;

    void Load();
    void Start();
    // Null hides the arrow.
    void SetTarget(GameObject* target);
    void Update(RwReal dt);
    void Render();
    void Release();

    GameObject* GetTarget() const { return m_pTarget; }
    RwInt32 IsVisible() const { return m_bVisible; }
    const RwMatrix& GetMatrix() const { return m_matrix; }

private:
    RwMatrix m_matrix{};
    const RwV3d* m_pPlayerPos = nullptr;
    GameObject* m_pTarget = nullptr;
    RwClump* m_pClump = nullptr;
    RwInt32 m_bVisible = 0;
};

class TrackBoss : public BossObject
{
public:
    static constexpr RwInt32 Type = 502;
    static constexpr RwInt32 CoursePoints = 22;
    static constexpr RwInt32 TrackCount = 4;
    static constexpr RwInt32 SpareCount = 3;
    // Seconds the train must have run before the track it takes next is
    // kept empty for it.
    static constexpr RwReal KeepNextTrackAfter = 6.0f;

    TrackBoss() = default;
    ~TrackBoss() override;
    TrackBoss(const TrackBoss&) = delete;
    TrackBoss& operator=(const TrackBoss&) = delete;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    // The train's position; the aim and lock-on points take it from here,
    // since the boss's own transform stays at the arena's origin.
    RwV3d* GetPosition() override;
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwInt32 Start() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    RwInt32 GetLife() override;
    void Activate() override;

    void AdvanceTrack();
    void PlaceTrain();
    // A free bomb truck, else a free spare box car, goes down the track in
    // a random direction.
    void PutOnTrack(TrainTrack* track);
    // Whether the train, a spare box car or a truck stands at a node of the
    // crossover.
    RwInt32 IsSpecialObjectUsed(RwInt32 n);
    // The car of each track, null for an empty one.
    void GetTrackCars(TrackCar* cars[TrackCount]);

    TrainTrack* GetTrack(RwInt32 i) const { return m_pTracks[i]; }
    RwInt32 TrackIndex(const TrainTrack* track) const;
    Train* GetTrain() const { return m_pTrain; }
    BombTruck* GetTruck(RwInt32 i) const { return m_pTrucks[i]; }
    BoxCar* GetSpareBoxCar(RwInt32 i) const { return m_pFreeBoxCars[i]; }
    TargetArrow* GetArrow() const { return m_pArrow; }
    TrackNode* GetNode(RwInt32 i);
    RwInt32 GetTrackNumber() const { return m_nTrack; }
    TrainTrack* GetNextTrack() const { return m_pNextTrack; }
    RwInt32 GetStep() const { return m_nStep; }
    RwInt32 IsTrainPlaced() const { return m_bTrainPlaced; }

private:
    void onRunFinished(TrainTrack* track);
    void setCrossover(RwInt32 k, bool thrown);
    void releaseParts();

    TrainTrack* m_pTracks[TrackCount] = {};
    Train* m_pTrain = nullptr;
    BoxCar* m_pFreeBoxCars[SpareCount] = {};
    BombTruck* m_pTrucks[SpareCount] = {};
    TargetArrow* m_pArrow = nullptr;
    std::vector<TrackNode> m_pNodes;
    RwInt32 m_nNodeCount = 0;
    RwInt32 m_nTrack = 0;
    TrainTrack* m_pCurTrack = nullptr;
    TrainTrack* m_pNextTrack = nullptr;
    RwInt32 m_nStep = 1;
    RwInt32 m_bTrainPlaced = 0;
    bool m_bStarted = false;
};

class TrainBoss : public ::TrainBoss
{
public:
    static constexpr RwInt32 Type = 503;
    static constexpr RwInt32 CoursePoints = 6;

    TrainBoss() = default;
    ~TrainBoss() override;
    TrainBoss(const TrainBoss&) = delete;
    TrainBoss& operator=(const TrainBoss&) = delete;

    RwInt32 GetObjectType() override { return Type; }
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwInt32 Start() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override { return 1; }
    void RemoveTrain(RwInt32 eventNumber) override;

    Train* GetTrain() const { return m_pTrain; }
    TrainTrack* GetTrack() const { return m_pTrack; }
    TrackNode* GetNode(RwInt32 i);
    RwInt32 IsRunning() const { return m_bRunning; }

private:
    TrainTrack* m_pTrack = nullptr;
    Train* m_pTrain = nullptr;
    std::vector<TrackNode> m_pNodes;
    RwInt32 m_nNodeCount = 0;
    RwInt32 m_bRunning = 0;
};

} // namespace bosses

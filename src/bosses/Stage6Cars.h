// The cars of the stage-6 bosses and the lanes they run on: the node graph a
// boss lays out from its boss points, the track that carries one car at a
// time, the car base with its movement from node to node (turning toward the
// next node, shoving what it touches), the train whose life is the boss's
// life with the pilot seated on it, the bomb trucks and the box cars.
#pragma once

#include "src/bosses/BossSupport.h"
#include "src/common/bossservices.h"

#include <vector>

struct RwMaterial;

namespace bosses
{

struct TrackNode
{
    RwV3d m_vPos{0, 0, 0};
    // Toward the start end of the track (null at a start node) and toward
    // the far end (null at an end node).
    TrackNode* m_pToStart = nullptr;
    TrackNode* m_pToEnd = nullptr;
    // -1 for a node of a straight track; 0 to 2 for the two nodes of a
    // crossover.
    RwInt32 m_nCrossover = -1;
};

class TrackCar;

// One lane: the car running on it, how long it has been running, its end
// nodes and the special objects (kind 12 + n) that open and close its ends.
// It reports a finished run to the stage's boss as the sender of 2003.
class TrainTrack : public GameObject
{
public:
    void Set(TrackNode* start, TrackNode* end, RwInt32 startObject, RwInt32 endObject);
    // Direction 1 sends the car from the start node, any other from the end
    // node; the end it enters by opens and the other closes.
    void PutCar(RwInt32 direction, TrackCar* car);
    // 0 while the track is empty.
    RwInt32 Update(RwReal dt);
    RwInt32 Render();
    void Reset();

    TrackCar* m_pCar = nullptr;
    RwReal m_fTime = 0.0f;
    TrackNode* m_pStartNode = nullptr;
    TrackNode* m_pEndNode = nullptr;
    RwInt32 m_nEndObject = 0;
    RwInt32 m_nStartObject = 0;
};

class TrackCar : public GameObject
{
public:
    static constexpr RwInt32 RollSound = 635;
    // Speeds, turn rates and contact radii.
    static constexpr RwReal DropHeight = 100.0f;

    TrackCar() = default;
    ~TrackCar() override;
    TrackCar(const TrackCar&) = delete;
    TrackCar& operator=(const TrackCar&) = delete;

    // The position row of the car frame's world matrix; the registry keeps
    // the pointer.
    RwV3d* GetPosition() override;
    // For each object the car's contact sphere touches while it travels;
    // the message is always 2001.
    virtual RwInt32 OnCollide(RwInt32 message, GameObject* other, RwV3d* v, RwInt32 index) = 0;
    virtual RwInt32 LoadModel() = 0;
    // Speeds, sizes and the registration with the collision registry.
    virtual RwInt32 Init() = 0;
    // Mode 0 follows the links toward the far end, mode 1 toward the start.
    virtual RwInt32 PlaceOnTrack(RwInt32 mode, TrackNode* from, TrackNode* to, TrainTrack* track);
    virtual RwInt32 RemoveFromTrack();
    virtual RwInt32 IsOnTrack() { return m_pTrack != nullptr ? 1 : 0; }
    virtual RwInt32 Release();
    // 0 when the car has reached the end of its node path.
    virtual RwInt32 Update(RwReal dt) = 0;
    virtual RwInt32 Render() = 0;

    // The car's rotation turns to face v; its position stays.
    void FaceDirection(const RwV3d& v);
    // The travel of one frame; 0 when the node path has ended.
    RwInt32 Advance(RwReal dt);
    // The car runs back the way it came (the speeds change sign and the
    // nodes swap).
    void TurnBack();

    RwFrame* GetFrame() const { return m_model.GetFrame(); }
    // The world matrix of the car frame, up to date.
    RwMatrix* World() const;
    BossModel& Model() { return m_model; }
    bool RollSoundPlaying() const { return m_hRollSound.Playing(); }

    RwInt32 m_nState = 0;
    RwInt32 m_nMode = 0;
    TrackNode* m_pToNode = nullptr;
    TrackNode* m_pFromNode = nullptr;
    TrainTrack* m_pTrack = nullptr;
    RwReal m_fSpeed = 0.0f;
    RwReal m_fTurnSpeed = 0.0f;
    RwReal m_fTurnRate = 0.0f;
    RwReal m_fRadius = 0.0f;
    RwV3d m_vCenter{0, 0, 0};
    RwInt32 m_nRollSoundId = RollSound;

protected:
    // The frame's local position drops (or rises) by the amount.
    void Lower(RwReal amount);
    void Register();
    // Shoves the object with the car's at row, world matrix and motion.
    void Shove(GameObject* other, RwInt32 senderType, RwV3d* v);
    // The clip rate of the car's own clips in Advance.
    virtual RwReal ClipRate() const { return 1.0f; }

    BossModel m_model;
    BossSound m_hRollSound;
    bool m_bRegistered = false;
};

class BoxCar;

// The boss figure seated on the train at its frame "Boss Chair".
class TrainPilot
{
public:
    static constexpr RwInt32 Normal = 0;
    static constexpr RwInt32 Hurt = 1;
    static constexpr RwInt32 Taunt = 4;

    void Load(const char* model, const char* animation, const char* clipTable);
    void Attach(RwFrame* seat);
    void Update(RwReal dt);
    void Render();
    // Refused (0) while the taunt plays, unless the clip is 1 or 5.
    RwInt32 SetClip(RwInt32 n);
    static void OnClipEnd(RwInt32 clip, void* pilot);
    void Release();

    RwInt32 GetClip() const { return m_nClip; }
    RwInt32 IsHurt() const { return m_bHurt; }
    BossModel& Model() { return m_model; }

private:
    BossModel m_model;
    const RwMatrix* m_pSeat = nullptr;
    RwInt32 m_nClip = 0;
    RwInt32 m_bHurt = 0;
};

class Train : public TrackCar
{
public:
    static constexpr RwInt32 Type = 504;
    static constexpr RwReal Speed = 100.0f;
    static constexpr RwReal TurnRate = 400.0f;
    static constexpr RwReal BlinkTime = 5.5f;
    static constexpr RwReal BoostTime = 4.0f;

    ~Train() override;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwInt32 OnCollide(RwInt32 message, GameObject* other, RwV3d* v, RwInt32 index) override;
    RwInt32 LoadModel() override;
    RwInt32 Init() override;
    RwInt32 PlaceOnTrack(RwInt32 mode, TrackNode* from, TrackNode* to, TrainTrack* track) override;
    RwInt32 RemoveFromTrack() override;
    RwInt32 Release() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;

    void AddCar(BoxCar* car);
    void ShowDamage();
    static void OnClipEnd(RwInt32 clip, void* train);
    // The boss whose final-phase life picks the damage effect.
    void SetBoss(BossObject* boss) { m_pBoss = boss; }

    // The blink of the hit protection: nothing is drawn in this frame.
    bool IsHidden() const;
    TrainPilot* GetPilot() const { return m_pPilot; }
    RwInt32 GetCarCount() const { return static_cast<RwInt32>(m_ppCars.size()); }
    BoxCar* GetCar(RwInt32 i) const { return m_ppCars[static_cast<std::size_t>(i)]; }
    const BossEffect& RunEffect() const { return m_run; }
    const BossEffect& DamageEffect() const { return m_damage; }
    const BossEffect& HeavyDamageEffect() const { return m_heavyDamage; }

    RwInt32 m_nLife = 0;
    RwReal m_fBlinkTime = 0.0f;
    // Whether the hit reaction's clip 1 has been reported ended since it
    // was last played: a clip that does not loop is reported at its end in
    // every update until another clip plays, and the protection runs from
    // its first end.
    bool m_bReactionEnded = false;
    RwReal m_fBoostTime = -1.0f;

private:
    void hitReaction();
    void damageStep(RwInt32 message, RwInt32 senderType, GameObject* sender,
                    GameMessageParam param);
    void tellCars(RwInt32 message, RwInt32 senderType, GameMessageParam param);

    TrainPilot* m_pPilot = nullptr;
    RwFrame* m_pSeatFrame = nullptr;
    std::vector<BoxCar*> m_ppCars;
    BossEffect m_run;
    BossEffect m_damage;
    BossEffect m_heavyDamage;
    BossObject* m_pBoss = nullptr;
};

class BombTruck : public TrackCar
{
public:
    static constexpr RwInt32 Type = 506;
    static constexpr RwReal Radius = 20.0f;
    static constexpr RwReal BlastGrowth = 800.0f;
    static constexpr RwReal BlastRadius = 200.0f;
    static constexpr RwReal HeavyReach = 150.0f;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwInt32 OnCollide(RwInt32 message, GameObject* other, RwV3d* v, RwInt32 index) override;
    RwInt32 LoadModel() override;
    RwInt32 Init() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;

    // A copy sharing nothing but the model's geometry, through Init.
    BombTruck* Clone();
    const BossEffect& Blast() const { return m_blast; }

private:
    void explode();

    BossEffect m_blast;
};

class BoxCar : public TrackCar
{
public:
    static constexpr RwInt32 Type = 505;
    static constexpr RwInt32 CannonShot = 633;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwInt32 OnCollide(RwInt32 message, GameObject* other, RwV3d* v, RwInt32 index) override;
    RwInt32 LoadModel() override;
    // A spare car's speeds.
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;

    // A copy with the next colour, not through Init.
    BoxCar* Clone();
    // The pulled car's Init.
    void AttachToTrain(Train* train);
    static void OnClipEnd(RwInt32 clip, void* car);

    RwInt32 GetColour() const { return m_nColour; }
    Train* GetOwnerTrain() const { return m_pOwnerTrain; }
    BossModel& Doors() { return m_doors; }
    // The material that takes each box car's colour; null before a model
    // with it has been read.
    static RwMaterial* MarkedMaterial();
    // The colour a colour index paints.
    static RwColorRGBA ColourOf(RwInt32 colour);

protected:
    RwReal ClipRate() const override { return m_nState == 0 ? 2.0f : 1.0f; }

private:
    void findParts();
    void fire(RwInt32 cannon);
    void openDoors();
    void hitReaction();
    void doorSignal();
    void play(RwInt32 clip);
    bool insideArena() const;

    RwFrame* m_pDoorMount = nullptr;
    BossModel m_doors;
    RwFrame* m_pCannonFrames[6] = {};
    RwFrame* m_pSoldierFrame = nullptr;
    RwInt32 m_nColour = 0;
    Train* m_pOwnerTrain = nullptr;
    bool m_bMarksMaterial = false;
};

} // namespace bosses

// The boss of stage 3 (object type 501): a box body on a seat, carried by a
// worm machine with two laser towers, crawling over a course of ten boss
// points (an entry point and a 3 by 3 grid) toward the player.
#pragma once

#include "src/bosses/BossSupport.h"
#include "src/bosses/Stage3Parts.h"
#include "src/bosses/greenseat.h"
#include "src/common/bossservices.h"

#include <vector>

namespace bosses
{

struct CourseNode
{
    static constexpr int Up = 0;
    static constexpr int Down = 1;
    static constexpr int Right = 2;
    static constexpr int Left = 3;

    RwV3d position{0, 0, 0};
    CourseNode* link[4] = {nullptr, nullptr, nullptr, nullptr};
};

class Stage3Boss : public MortalBoss
{
public:
    static constexpr RwInt32 Type = 501;
    static constexpr RwInt32 CoursePoints = 10;

    // The states.
    static constexpr RwInt32 Waiting = 0;
    static constexpr RwInt32 Moving = 1;
    static constexpr RwInt32 Hurt = 2;
    static constexpr RwInt32 TurningLeft = 3;
    static constexpr RwInt32 TurningRight = 4;
    static constexpr RwInt32 Reacting = 5;

    ~Stage3Boss() override;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return Type; }
    RwInt32 Init() override;
    RwInt32 Release() override;
    RwInt32 Start() override;
    RwInt32 Update(RwReal dt) override;
    RwInt32 Render() override;
    void GetThrowTarget(RwV3d* out) override;
    void Activate() override;

    RwInt32 GetState() const { return m_nState; }
    bool IsLaserFiring() const { return m_pLasers != nullptr && m_pLasers->IsFiring(); }
    const CourseNode* GetTarget() const { return m_pTarget; }
    const CourseNode* GetNode(int i) const;
    RwReal GetTurnLeft() const { return m_fTurnLeft; }
    BoxBody* GetBody() const { return m_pBody; }
    Seat* GetSeat() const { return m_pSeat; }
    LaserTowers* GetLasers() const { return m_pLasers; }
    Bedding* GetBedding() const { return m_pBedding; }
    const BossEffect& GetEffect(int i) const { return m_effects[i]; }
    const BossEffect& GetAura() const { return m_hAura; }
    bool MoveSoundPlaying() const { return m_hMoveSound.Playing(); }
    // Every sound of the boss stops, its towers' included.
    void StopSounds();
    // Moves the boss's kept sounds to its position.
    void MoveSounds();

private:
    void setPartsState(RwInt32 state);
    void chooseNext();
    void hitEffects();
    void hurtReaction();
    void beaten();
    void releaseParts();

    RwInt32 m_nState = Waiting;
    BoxBody* m_pBody = nullptr;
    Seat* m_pSeat = nullptr;
    LaserTowers* m_pLasers = nullptr;
    Bedding* m_pBedding = nullptr;
    std::vector<CourseNode> m_pCourse;
    CourseNode* m_pTarget = nullptr;
    RwInt32 m_nCoursePoints = 0;
    // 11701 and 11702 on the boss, 11703 on the seat, 11703 on the lasers.
    BossEffect m_effects[4];
    BossEffect m_hAura;
    RwFrame* m_pSeatP02 = nullptr;
    RwFrame* m_pLaserP04 = nullptr;
    RwFrame* m_pSeatBoss = nullptr;
    RwReal m_fTurnLeft = 0.0f;
    BossSound m_hMoveSound;
    BossSound m_hReactSound;
    RwV3d m_vStill{0, 0, 0};
};

} // namespace bosses

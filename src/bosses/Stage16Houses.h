// The eleven houses of the stage-16 town that the robot destroys on its walk.
// A house idles until the robot tells it to start (message 2006), waits out
// its fuse, fires once (effects, a sound, or a report to the robot) and then
// plays its collapse clip; houses 1 to 6 and 9 report the clip's end so that
// the robot removes them. House 8 is the fuse of the robot's jump and house 9
// the ruin that comes into view when the robot jumps.
#pragma once

#include "src/bosses/BossSupport.h"

class AnimController;

namespace bosses
{

class RobotBoss;

class RobotHouse : public GameObject
{
public:
    static constexpr RwInt32 Count = 11;
    // The object types, by house number.
    static constexpr RwInt32 TypeSmall = 520; // houses 1 to 6
    static constexpr RwInt32 TypeRuins = 523; // houses 10 and 11
    static constexpr RwInt32 TypeTower = 524; // house 7
    static constexpr RwInt32 TypeJump = 525;  // houses 8 and 9
    static constexpr RwReal Idle = -1.0f;

    RobotHouse() = default;
    ~RobotHouse() override;
    RobotHouse(const RobotHouse&) = delete;
    RobotHouse& operator=(const RobotHouse&) = delete;

    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return m_nType; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return m_pClump; }

    // Reads the house's models and clip (number 1 to 11).
    void Load(RwInt32 number);
    void Attach(RobotBoss* boss);
    void Update(RwReal dt);
    void Render() const;
    void Release();
    void OnClipEnd(RwInt32 clip);

    // The object type of a house number (0 outside 1 to 11).
    static RwInt32 TypeOf(RwInt32 number);
    // Seconds from being told to firing.
    static RwReal FuseOf(RwInt32 number);

    RwInt32 GetNumber() const { return m_nNumber; }
    RwReal GetFuse() const { return m_fFuse; }
    bool HasStandingModel() const { return m_pSecond != nullptr; }
    bool HasController() const { return m_pAnim != nullptr; }
    const BossEffect& GetEffect() const { return m_effect; }
    // Whether Render would draw a model now.
    bool IsVisible() const;

private:
    void fire();
    RwFrame* rootFrame() const;

    RwClump* m_pClump = nullptr;
    RwClump* m_pSecond = nullptr;
    RwFrame* m_pOwnFrame = nullptr;
    RwReal m_fFuse = Idle;
    AnimController* m_pAnim = nullptr;
    RobotBoss* m_pBoss = nullptr;
    RwInt32 m_nNumber = 0;
    RwInt32 m_nType = 0;
    RwFrame* m_pHouseFrame = nullptr;
    BossEffect m_effect;
    bool m_bRegistered = false;
};

} // namespace bosses

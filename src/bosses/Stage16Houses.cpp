/*
 * Gives each numbered house its models, clip, fuse and one-time effect. Load must come first,
 * because Attach, OnMessage and fire all choose their behaviour by the number it stores; Attach
 * then supplies the robot and registers the house for collision. An order message sets the fuse,
 * Update counts it down and calls fire, and later updates play the clip, whose end travels through
 * HouseClipEnd and OnClipEnd to the robot. The fuse value is the whole state: negative is idle,
 * positive is counting and zero is fired.
 */
#include "src/bosses/Stage16Houses.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/world/rpclump.h"
#include "src/bosses/Stage16Boss.h"
#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"
#include "src/services/utility.h"

#include <cstdio>

namespace bosses
{
namespace
{
constexpr RwInt32 kCollapseSound = 506;
constexpr RwInt32 kJumpSound = 19;
constexpr RwInt32 kTowerIdle = 352;
constexpr RwInt32 kTowerBurst = 353;
constexpr RwInt32 kTowerBurning = 369;
// The dust of houses 1 to 6, by number.
constexpr RwInt32 kSmallDust[6] = {348, 345, 344, 347, 346, 343};

void HouseClipEnd(RwInt32 clip, void* data)
{
    static_cast<RobotHouse*>(data)->OnClipEnd(clip);
}

RwClump* ReadModel(const char* name)
{
    // A failed read is logged and handed on as null, so callers must cope without a model.
    RwClump* clump = VpkReader::Instance().ReadClump(name);
    if (clump == nullptr)
        DebugPrintf("house model \"%s\" could not be read; the house stands without it\n", name);
    return clump;
}
} // namespace

RobotHouse::~RobotHouse()
{
    Release();
}

RwInt32 RobotHouse::TypeOf(RwInt32 number)
{
    if (number >= 1 && number <= 6) return TypeSmall;
    if (number == 7) return TypeTower;
    if (number == 8 || number == 9) return TypeJump;
    if (number == 10 || number == 11) return TypeRuins;
    return 0;
}

RwReal RobotHouse::FuseOf(RwInt32 number)
{
    if (number >= 1 && number <= 6) return 2.0f;
    switch (number)
    {
        case 7:
            return 2.2f;
        case 8:
            return 5.0f;
        case 9:
            return 0.5f;
        default:
            return 0.9f;
    }
}

void RobotHouse::Load(RwInt32 number)
{
    // Comes before the number changes, because Release looks at the old number to decide whether
    // to message the robot.
    Release();
    m_nNumber = number;
    RwImageSetSearchPath("models\\object\\me16\\house\\");
    char name[96];
    std::snprintf(name, sizeof name, "models\\object\\me16\\house%02d.dff",
                  static_cast<int>(number));
    m_pClump = ReadModel(name);
    // Without a model a bare frame stands in, so that position and effects still have something to
    // refer to.
    if (m_pClump == nullptr) m_pOwnFrame = RwFrameCreate();
    if (number == 10 || number == 11)
    {
        std::snprintf(name, sizeof name, "models\\object\\me16\\house%02d_L.dff",
                      static_cast<int>(number));
        m_pSecond = ReadModel(name);
    }
    else
    {
        // The clip follows the model in the stream, so it is read (and a
        // missing model's passed over) either way.
        char anm[96];
        char anc[96];
        std::snprintf(anm, sizeof anm, "models\\object\\me16\\house%02d.anm",
                      static_cast<int>(number));
        // Houses 1 to 6 share one clip table: house 3 pairs house03.anm with house.anc, while
        // house 8 pairs house08.anm with house08.anc.
        if (number <= 6)
            std::snprintf(anc, sizeof anc, "models\\object\\me16\\house.anc");
        else
            std::snprintf(anc, sizeof anc, "models\\object\\me16\\house%02d.anc",
                          static_cast<int>(number));
        m_pAnim = new AnimController;
        m_pAnim->Load(m_pClump, anm, anc);
        // House 7 gets no end callback and so never reports its clip. The others hand over their
        // own address, so a house must stay at that address while its controller lives.
        if (number == 7)
            m_pAnim->SetClip(0, -1, nullptr, nullptr);
        else
            m_pAnim->SetClip(0, 0, HouseClipEnd, this);
    }
    m_pHouseFrame = rootFrame();
    if (number <= 6 && m_pClump != nullptr)
    {
        FrameSearch search;
        std::snprintf(search.name, sizeof search.name, "house");
        FindFrameByName(m_pHouseFrame, &search);
        if (search.found != nullptr) m_pHouseFrame = search.found;
    }
    if (number == 7) m_effect.Play(kTowerIdle, FrameWorld(m_pHouseFrame), true);
}

RwFrame* RobotHouse::rootFrame() const
{
    return m_pClump != nullptr ? RwClumpGetFrame(m_pClump) : m_pOwnFrame;
}

void RobotHouse::Attach(RobotBoss* boss)
{
    m_pBoss = boss;
    m_nType = TypeOf(m_nNumber);
    m_fFuse = Idle;
    // The flag stops a second Attach from registering twice. It stays false when there is no
    // registry, so a later Attach can try again.
    if (CollisionRegistry* registry = GetCollisionRegistry(); registry != nullptr && !m_bRegistered)
    {
        registry->Register(this, m_nType);
        m_bRegistered = true;
    }
}

RwV3d* RobotHouse::GetPosition()
{
    RwMatrix* world = FrameWorld(m_pHouseFrame);
    return world != nullptr ? &world->pos : nullptr;
}

void RobotHouse::OnMessage(RwInt32 message, RwInt32, GameObject*, GameMessageParam)
{
    // Telling a house again starts its fuse again, whatever it has done.
    if (message == Message::BossOrder2006) m_fFuse = FuseOf(m_nNumber);
}

void RobotHouse::Update(RwReal dt)
{
    if (m_fFuse > 0.0f)
    {
        m_fFuse -= dt;
        // A fuse that runs out exactly fires too: at 0 it would only wait.
        if (m_fFuse <= 0.0f)
        {
            // Set to exactly 0 because a leftover such as -0.1 would read as idle and the clip
            // would never play. It is done before fire, so that an order arriving during that call
            // is not overwritten.
            m_fFuse = 0.0f;
            fire();
        }
    }
    else if (m_fFuse == 0.0f && m_pAnim != nullptr)
        m_pAnim->Update(dt);
}

void RobotHouse::fire()
{
    const RwMatrix* at = FrameWorld(m_pHouseFrame);
    if (m_nNumber >= 1 && m_nNumber <= 6)
    {
        const RwMatrix identity = IdentityMatrix();
        // The number is one-based and the table zero-based: house 4 takes entry 3, which is 347.
        PlayOnceEffect(kSmallDust[m_nNumber - 1], &identity);
        PlayOnce(kCollapseSound, GetPosition());
        return;
    }
    switch (m_nNumber)
    {
        case 7:
            // The idle effect has to end first, since the same slot then holds the burning one.
            m_effect.Stop();
            PlayOnceEffect(kTowerBurst, at);
            m_effect.Play(kTowerBurning, at, true);
            return;
        case 8:
            if (m_pBoss != nullptr)
                m_pBoss->OnMessage(Message::BossOrder2003, m_nType, this,
                                   static_cast<GameMessageParam>(8));
            return;
        case 9:
            PlayOnce(kJumpSound, m_pBoss != nullptr ? m_pBoss->GetPosition() : nullptr);
            return;
        default:
            PlayOnceEffect(m_nNumber == 10 ? 408 : 409, at);
            if (m_pSecond != nullptr)
            {
                // Once the standing model is gone, Render falls back to the first clump. A second
                // firing repeats the effect but finds nothing left to destroy.
                RwClumpDestroy(m_pSecond);
                m_pSecond = nullptr;
            }
            return;
    }
}

bool RobotHouse::IsVisible() const
{
    // House 9 shows as soon as it is ordered, while its 0.5 second fuse is still running.
    if (m_nNumber == 9 && m_fFuse < 0.0f) return false;
    return m_pSecond != nullptr || m_pClump != nullptr;
}

void RobotHouse::Render() const
{
    if (!IsVisible()) return;
    RwClumpRender(m_pSecond != nullptr ? m_pSecond : m_pClump);
}

void RobotHouse::OnClipEnd(RwInt32)
{
    // House 8 goes with the jump's take-off; the loops of its collapse clip
    // would otherwise read as its fuse's signal again, each skipping a point
    // and starting another jump.
    if (m_nNumber == 8) return;
    if (m_pBoss != nullptr)
        m_pBoss->OnMessage(Message::BossOrder2003, m_nType, this,
                           static_cast<GameMessageParam>(m_nNumber));
}

void RobotHouse::Release()
{
    // The first house's end stops a robot whose fight has not been begun.
    if (m_nNumber == 1 && m_pBoss != nullptr)
        m_pBoss->OnMessage(Message::BossOrder2006, TypeSmall, this, 0);
    // Cleared after the message, so a second Release, such as the destructor's, sends nothing.
    m_pBoss = nullptr;
    if (m_bRegistered)
    {
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Unregister(this);
        m_bRegistered = false;
    }
    m_effect.Stop();
    if (m_pAnim != nullptr)
    {
        // The controller was loaded with the clump, so it goes before the clump is destroyed.
        m_pAnim->Release();
        delete m_pAnim;
        m_pAnim = nullptr;
    }
    for (RwClump** clump : {&m_pClump, &m_pSecond})
        if (*clump != nullptr)
        {
            RwClumpDestroy(*clump);
            *clump = nullptr;
        }
    if (m_pOwnFrame != nullptr)
    {
        RwFrameDestroy(m_pOwnFrame);
        m_pOwnFrame = nullptr;
    }
    // This frame is only borrowed from the clump or the bare frame, so it is forgotten, not
    // destroyed.
    m_pHouseFrame = nullptr;
}

} // namespace bosses

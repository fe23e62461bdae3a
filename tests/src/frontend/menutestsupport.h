// What the home-stage menu suites add to the front-end fixture: Enter on
// the host double, a language table whose rows all exist (row r at x r, y
// 2r mod 400, 40 x 16), a sound manager without a device whose volumes can
// be read, a pad service that records the vibration switch, a stage world
// that says a stage is loaded, and a slot lookup over a screen table.
#pragma once

#include "tests/src/frontend/frontendtestsupport.h"

#include "src/common/stageservices.h"
#include "src/common/frontendservices.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"
#include "src/frontend/MenuKit.h"
#include "tests/support/servicedoubles.h"

#include <map>

struct MenuHost : HostDouble
{
    bool enter = false;
    bool IsEnterPressed() override { return enter; }
    void releaseAll()
    {
        release();
        enter = false;
    }
};

struct VibrationDouble : PadServiceDouble
{
    std::vector<bool> switches;
    int Poll(PadRecord&) override { return 0; }
    void EnableVibration(bool on) override { switches.push_back(on); }
    // The words a screen asked the pad manager to hold back until let go.
    std::vector<int> heldBack;
    void ReleaseUntilUp(int word) override { heldBack.push_back(word); }
};

struct LoadedStage : StageWorldDouble
{
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    RwInt32 GetStageNumber() override { return 0; }
};

inline std::map<std::int32_t, UIScreen*>& menuSlots()
{
    static std::map<std::int32_t, UIScreen*> slots;
    return slots;
}

class MenuScreenTest : public FrontEndScreenTest
{
protected:
    static constexpr int kRows = 480;

    void SetUp() override
    {
        FrontEndScreenTest::SetUp();
        SetFrontEndHost(&menuHost);
        std::vector<databuilder::MutiRecordSpec> rows(kRows);
        for (int r = 1; r < kRows; ++r)
            rows[r] = {
                "Row" + std::to_string(r), 0, r, (2 * r) % 400, 40, 16, 0, 0, 64, 16, 64, 16, 0};
        const std::string csv = databuilder::WriteMutiLangCsv(rows);
        ASSERT_TRUE(language.Parse(csv.data(), csv.size()));
        audio = new AudioPlayer;
        SetAudioPlayer(audio);
        SetPadService(&pads);
        menuSlots().clear();
        frontend::SetScreenSlotLookup(
            [](std::int32_t id) -> UIScreen*
            {
                auto it = menuSlots().find(id);
                return it != menuSlots().end() ? it->second : nullptr;
            });
    }

    void TearDown() override
    {
        frontend::SetScreenSlotLookup(nullptr);
        menuSlots().clear();
        SetStageWorld(nullptr);
        SetPadService(nullptr);
        SetAudioPlayer(nullptr);
        delete audio;
        SetPackTextureOwner(nullptr, nullptr);
        FrontEndScreenTest::TearDown();
    }

    // Textures for both the engine's search and the pack texture reader,
    // with every row's own texture.
    void provideMenuTextures(std::vector<std::string> names)
    {
        for (int r = 1; r < kRows; ++r)
            names.push_back("Row" + std::to_string(r));
        provideTextures(names);
        SetPackTextureOwner(dictionary, dictionary);
    }

    // One frame of a screen with these inputs down, then all released.
    template <class Screen>
    std::int16_t frame(Screen& screen, std::initializer_list<bool MenuHost::*> keys)
    {
        for (bool MenuHost::*k : keys)
            menuHost.*k = true;
        const std::int16_t result = screen.Update(0.016f);
        menuHost.releaseAll();
        return result;
    }

    MenuHost menuHost;
    AudioPlayer* audio = nullptr;
    VibrationDouble pads;
    LoadedStage stage;
};

// What the front-end screen suites share: a host double that takes this
// frame's input from flags and records requests, a sound double, and a
// started engine (recorded 2D) with the game's live objects installed and a
// language table holding the rows the screens use.
#pragma once

#include "src/common/gameglobals.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/MemCardData.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/frontend/FrontEndHost.h"
#include "src/ui/MutiLanguage.h"
#include "src/ui/uiservices.h"
#include "tests/src/ui/uirecorder.h"
#include "tools/databuilder/vbfwriter.h"

#include "engine/core/rwraster.h"
#include "engine/core/rwtexture.h"

#include <string>
#include <vector>

// Replaces the host and sound services a front-end screen calls, so that a suite can set key
// flags, run a frame and read back the screens, sounds and states asked for. The fixture installs
// these doubles and the live game objects through process-wide setters in SetUp and withdraws them
// in TearDown before the engine stops. In between, a test changes the fixture's members directly,
// and the code under test sees the change through the installed pointers. Key flags stay set until
// release(), so a press lasts for as many frames as a test leaves it on.
struct HostDouble : FrontEndHost
{
    bool up = false, down = false, left = false, right = false;
    bool decide = false, cancel = false, pause = false;
    std::vector<std::int32_t> screens;
    PadRecord pad = {};
    int fontLoads = 0;
    int closes = 0;

    bool IsMenuUp() override { return up; }
    bool IsMenuDown() override { return down; }
    bool IsMenuLeft() override { return left; }
    bool IsMenuRight() override { return right; }
    bool IsDecidePressed() override { return decide; }
    bool IsCancelPressed() override { return cancel; }
    bool IsPausePressed() override { return pause; }
    // The stick as the screen manager reads it from the pad record.
    bool IsStickUp() override { return pad.words[kPadLeftStickY] > 400; }
    // The bound is strict: 400 still counts as centred and 401 is the first value to the right.
    bool IsStickRight() override { return pad.words[kPadLeftStickX] > 400; }
    bool IsStickLeft() override { return pad.words[kPadLeftStickX] < -400; }
    void ShowScreen(std::int32_t id) override { screens.push_back(id); }
    PadRecord* GetPadRecord() override { return &pad; }
    void LoadFonts(std::int32_t) override { ++fontLoads; }
    void PostClose() override { ++closes; }

    // Clears the key flags but not the pad record, so a stick value stays until the test resets
    // it.
    void release() { up = down = left = right = decide = cancel = pause = false; }
};

struct SoundDouble : UIGameServices
{
    std::vector<std::int32_t> played;
    void PlaySE(std::int32_t sound) override { played.push_back(sound); }
    int IsStageFrozen() override { return 0; }
};

class FrontEndScreenTest : public UIRecorded
{
protected:
    void SetUp() override
    {
        // The base fixture starts the engine, so it has to run before the rest of the setup.
        UIRecorded::SetUp();
        SetFrontEndHost(&host);
        SetUIGameServices(&sound);
        SetSceneSwitcher(&switcher);
        // A value that stands for no request, so a test can tell that a key press asked for no
        // state change.
        switcher.requestedStateId = kNoRequest;
        switcher.clearFlag = 0;
        flow = new GameFlowData;
        SetGameFlowData(flow);
        SetProgressRecord(&record);
        SetOptionBlock(&options);
        card.Init();
        // The card works on the same record the screens see, so both share one progress.
        card.SetProgress(&record);
        SetMemCardData(&card);

        // A row's place in this list is its row number. Rows not listed below keep their default
        // values but must be there to hold the numbering.
        std::vector<databuilder::MutiRecordSpec> rows(330);
        // The row number also goes into the name and the fourth field, so the filled rows can be
        // told apart.
        for (int r : {212, 274, 275, 276, 277, 278, 279, 315, 316, 317, 319, 320, 321})
            rows[r] = {"Row" + std::to_string(r), 0, 100, r, 200, 40, 0, 0, 64, 16, 64, 16, 0};
        const std::string csv = databuilder::WriteMutiLangCsv(rows);
        ASSERT_TRUE(language.Parse(csv.data(), csv.size()));
        SetUILanguage(&language);
    }

    void TearDown() override
    {
        // Null when the test provided no textures.
        if (dictionary != nullptr)
        {
            // The dictionary is taken out of use first, so the engine does not keep a destroyed
            // one as current. Destroying it frees its textures too.
            RwTexDictionarySetCurrent(nullptr);
            RwTexDictionaryDestroy(dictionary);
        }
        SetUILanguage(nullptr);
        SetMemCardData(nullptr);
        SetOptionBlock(nullptr);
        SetProgressRecord(nullptr);
        SetGameFlowData(nullptr);
        // Deleted after the global pointer is cleared, so that nothing can reach the freed data
        // through it.
        delete flow;
        SetSceneSwitcher(nullptr);
        SetUIGameServices(nullptr);
        SetFrontEndHost(nullptr);
        UIRecorded::TearDown();
    }

    // A current dictionary holding 4 x 4 textures of these names.
    void provideTextures(const std::vector<std::string>& names)
    {
        // Meant for one call per test, because TearDown destroys the dictionary held here last.
        dictionary = RwTexDictionaryCreate();
        for (const std::string& name : names)
        {
            RwRaster* raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
            RwTexture* texture = RwTextureCreate(raster);
            RwTextureSetName(texture, name.c_str());
            // From here the dictionary owns the texture, and the texture owns its raster, so
            // neither is freed separately.
            RwTexDictionaryAddTexture(dictionary, texture);
        }
        RwTexDictionarySetCurrent(dictionary);
    }

    HostDouble host;
    SoundDouble sound;
    SceneSwitcher switcher;
    GameFlowData* flow = nullptr;
    ProgressRecord record;
    OptionBlock options;
    MemCardData card;
    MutiLanguage language;
    RwTexDictionary* dictionary = nullptr;
};

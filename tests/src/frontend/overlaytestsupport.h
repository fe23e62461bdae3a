// What the suites of the screens over the home stage share: the overlay host
// double, display-model and menu-figure doubles, a stage double, the
// language rows and textures these screens use, and the fonts their texts
// are drawn with.
#pragma once

#include "tests/src/frontend/frontendtestsupport.h"

#include "src/common/frontendservices.h"
#include "src/common/playerservices.h"
#include "src/ui/UIScreen.h"
#include "src/common/stageservices.h"
#include "src/frontend/OverlayScreenKit.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"
#include "tests/support/servicedoubles.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct OverlayDouble : OverlayHost
{
    bool decideDown = false;
    bool decideReleased = false;
    std::vector<std::int16_t> forced;
    std::vector<std::int32_t> shownNow;
    std::map<std::int32_t, UIScreen*> slots;

    bool IsDecideDown() override { return decideDown; }
    bool IsDecideReleased() override { return decideReleased; }
    void ForceDecideState(std::int16_t state) override { forced.push_back(state); }
    void ShowScreenNow(std::int32_t id) override { shownNow.push_back(id); }
    UIScreen* GetScreen(std::int32_t id) override
    {
        // find rather than operator[], so asking for an id without a screen answers null and adds
        // no entry to the map.
        auto it = slots.find(id);
        return it != slots.end() ? it->second : nullptr;
    }
};

// A display model that counts what is asked of it.
struct ModelDouble : DisplayModelDouble
{
    std::int32_t character = 0;
    int places = 0;
    // The sum of the seconds passed in: two calls of 0.5 leave 1.0.
    float animated = 0.0f;
    int renders = 0;
    RwClump* GetClump() override { return nullptr; }
    RwInt32 Place(const RwMatrix* m) override
    {
        ++places;
        // A null matrix still counts as a placing but leaves the last position as it was.
        if (m != nullptr) placedAt = m->pos;
        return 1;
    }
    RwInt32 Animate(RwReal seconds) override
    {
        animated += seconds;
        return 1;
    }
    RwInt32 Render() override
    {
        ++renders;
        return 1;
    }
    RwV3d placedAt{};
};

// The maker's entries are static functions with no object of their own, so they reach the shared
// lists through get().
struct ModelLog
{
    std::vector<std::int32_t> created;
    std::vector<std::int32_t> destroyed;
    // Models created and not yet destroyed, in order of creation; destroy() takes them out, so an
    // empty list means that each created model was given back.
    std::vector<ModelDouble*> live;
    static ModelLog& get()
    {
        static ModelLog log;
        return log;
    }
    static DisplayModel* create(RwInt32 character, RwInt32)
    {
        auto* m = new ModelDouble;
        m->character = character;
        get().created.push_back(character);
        get().live.push_back(m);
        return m;
    }
    static void destroy(DisplayModel* model)
    {
        // The downcast holds because create() makes nothing but ModelDouble; a model from
        // elsewhere must not be passed here.
        auto* m = static_cast<ModelDouble*>(model);
        get().destroyed.push_back(m->character);
        // The character is noted and the pointer dropped from the list before the delete, so
        // neither step touches a freed model.
        std::erase(get().live, m);
        delete m;
    }
};

// The stage's menu figure: records the clothes and weapons it is given.
struct FigureDouble : MenuCharModelDouble
{
    std::vector<RwInt32> cloths, weapons;
    int places = 0, renders = 0;
    // Stays -1 until SetState is called.
    RwInt32 state = -1;
    void PlaceByMatrix(const RwMatrix*) override { ++places; }
    void Update(RwReal) override {}
    void Render() override { ++renders; }
    void Release() override {}
    void SetState(RwInt32 s) override { state = s; }
    void SetWeapon(RwInt32 w) override { weapons.push_back(w); }
    void SetCloth(RwInt32 c) override { cloths.push_back(c); }
};

struct PlayerDouble : MainCharDouble
{
    RwInt32 type = 122;
    RwInt32 GetObjectType() override { return type; }
};

struct StageDouble : StageWorldDouble
{
    PlayerDouble player;
    FigureDouble figure;
    // Set to false to make GetPlayer answer null, as on a stage without a player.
    bool hasPlayer = true;
    RwWorld* GetCollisionWorld() override { return nullptr; }
    RwWorld* GetCameraCollisionWorld() override { return nullptr; }
    PathFinderStub* GetPathFinder() override { return nullptr; }
    SmallEnemyManager* GetSmallEnemyManager() override { return nullptr; }
    GameObject* FindActorByType(RwInt32) override { return nullptr; }
    MainChar* GetPlayer() override { return hasPlayer ? &player : nullptr; }
    MenuCharModel* GetMenuCharModel() override { return &figure; }
};

class OverlayScreenTest : public FrontEndScreenTest
{
protected:
    void SetUp() override
    {
        FrontEndScreenTest::SetUp();
        SetOverlayHost(&overlay);
        // The log is static and outlives each test, so it starts empty here; models still listed
        // are forgotten, not deleted.
        ModelLog::get() = ModelLog{};
        maker = {&ModelLog::create, &ModelLog::destroy, nullptr};
        SetDisplayModelMaker(&maker);
        SetStageWorld(&stage);

        // Every row the screens over the stage read: a 40 x 20 picture each.
        std::vector<databuilder::MutiRecordSpec> rows(330);
        for (int r = 0; r < 330; ++r)
            rows[r] = {"Row" + std::to_string(r), 0, 100, 40, 40, 20, 0, 0, 64, 16, 64, 16, 0};
        const std::string csv = databuilder::WriteMutiLangCsv(rows);
        ASSERT_TRUE(language.Parse(csv.data(), csv.size()));

        std::vector<databuilder::VbfGlyphSpec> glyphs;
        // Space up to 0x7E, 95 glyphs of 8 x 10, each with 80 bytes of 1; 0x7F is left out.
        for (char16_t c = u' '; c < 0x7F; ++c)
            glyphs.push_back({c, 8, 10, std::vector<std::uint8_t>(80, 1), 0});
        const std::vector<std::uint8_t> bytes = databuilder::WriteVbf(glyphs, u'a');
        ASSERT_EQ(font.ParseImage(bytes.data(), bytes.size()), 1);
        SetFrameworkFonts(&font, &font);
    }

    void TearDown() override
    {
        // The fonts are unhooked before the release, so the framework no longer points at a font
        // that has been emptied.
        SetFrameworkFonts(nullptr, nullptr);
        font.Release();
        SetStageWorld(nullptr);
        SetDisplayModelMaker(nullptr);
        SetOverlayHost(nullptr);
        FrontEndScreenTest::TearDown();
    }

    // A message file in the language folder: message i holds lines[i] lines.
    void writeMessages(const std::string& name, const std::vector<int>& lines)
    {
        std::vector<std::vector<std::u16string>> messages;
        for (std::size_t m = 0; m < lines.size(); ++m)
        {
            // Added before its lines, so a count of 0 still takes its place: {2, 0, 1} gives
            // message 1 no lines and keeps the single line in message 2.
            messages.emplace_back();
            for (int l = 0; l < lines[m]; ++l)
                messages.back().push_back(u"line");
        }
        writeFile("IF_ENG/" + name, databuilder::WriteMessageFile(messages));
    }

    // The one frame: the host's input for it, then the screen's update.
    void press(UIScreen& screen, bool HostDouble::*key)
    {
        // The key is a member of the base fixture's host, not of the overlay double, whose decide
        // flags a test sets itself. It is let go after the update, so a later frame doesn't see it
        // held.
        host.*key = true;
        screen.Update(0.016f);
        host.release();
    }

    OverlayDouble overlay;
    DisplayModelMaker maker{};
    StageDouble stage;
    VoskBitmapFont font;
};

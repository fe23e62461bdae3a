// Effect links: the ".sev" reader and writer, copies for handles, playback
// through the effects, and the editor's operations.
#include "src/effects/SpecEffLink.h"

#include "effectsfixture.h"
#include "src/effects/PrtMan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
// Feeds ".sev" text through LoadSev into SpecEffLink objects, whose items get their effects from
// two places: ".cps" names from the particle manager, ".cse" names from a fake model engine that
// records what it is asked. Tests then clone, play, write or edit the links and look at the items,
// the manager's tables and the fake's records. The links must go before both suppliers, which is
// the order TearDown keeps.
class LinkTest : public EffectsTest
{
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        SetModelEffectEngineMaker(makeFakeModelEngine);
        prt.Init();
        SetPrtMan(&prt);
        // The concrete type is kept because the tests read the fake's records of loaded names,
        // languages and instances.
        cse = static_cast<FakeModelEngine*>(makeFakeModelEngine());
        SetCseManager(cse);
        SetEffectTexturePath("Fx\\any.sev", 0);
        writeText("Fx\\spark.cps", cps(0.1f, 0.2f));
        writeText("Fx\\smoke.cps", cps(0.2f, 0.2f));
    }
    void TearDown() override
    {
        // The links hold effects that come from prt and cse, so they go while both are still
        // alive.
        links.clear();
        prt.Release();
        SetPrtMan(nullptr);
        // The global pointer is cleared before the object it points to is deleted.
        SetCseManager(nullptr);
        delete cse;
        EffectsTest::TearDown();
    }

    SpecEffLink* load(const std::string& name, const std::string& text, RwInt32 language = -1)
    {
        writeText(name, text);
        // Each link has its own allocation, so pointers handed out earlier stay valid when the
        // vector grows.
        links.push_back(std::make_unique<SpecEffLink>());
        SpecEffLink* link = links.back().get();
        link->Init();
        // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(LoadSev(link, name.c_str(), language), 1);
        return link;
    }

    static std::string slurp(const std::string& name)
    {
        // Binary mode gives the bytes as they are on disk, without translating line ends.
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    PrtMan prt;
    // Owned by the fixture: made in SetUp and deleted in TearDown.
    FakeModelEngine* cse = nullptr;
    std::vector<std::unique_ptr<SpecEffLink>> links;
};

// Written from the format's description: comment and blank lines, keys of
// another letter case, an announced count that differs from the items.
const char kSev[] = "; effect link for a test\r\n"
                    "*Dff_Name:none\r\n"
                    "*SpecEff_Number:5\r\n"
                    "*Play Time:1.5\r\n"
                    "\r\n"
                    "*LINK_TYPE:0\r\n"
                    "*SpecEffName:spark.cps\r\n"
                    "*Link_Frame:30\r\n"
                    "*X_Y_Z: 1.50,-2.00, 3.25\r\n"
                    "\r\n"
                    "*link_type:9\r\n"
                    "*LINK_TYPE:2\r\n"
                    "*SpecEffName:ring.cse\tcomment\r\n"
                    "*Link_Frame:12\r\n"
                    "*User_Data:Bone01\r\n"
                    "\r\n"
                    "*LINK_TYPE:4\r\n"
                    "*SpecEffName:hidden.cse\r\n"
                    "*Link_Frame:0\r\n"
                    "*User_Data:tag\r\n";
} // namespace

TEST_F(LinkTest, ReadsTheHandWrittenFile)
{
    SpecEffLink* link = load("Fx\\test.sev", kSev, 3);
    EXPECT_STREQ(link->GetName(), "test.sev");
    EXPECT_EQ(link->GetCount(), 3); // the items read, not the five announced
    const SpecEffLinkItem* a = link->GetItem(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->linkType, 0);
    EXPECT_STREQ(a->effectName, "spark.cps");
    EXPECT_EQ(a->startFrame, 30);
    // Frames count at 60 a second: 30 / 60 = 0.5 s here, and frame 12 gives the 0.2 s checked
    // below.
    EXPECT_FLOAT_EQ(a->startTime, 0.5f);
    ASSERT_NE(a->offset, nullptr);
    EXPECT_FLOAT_EQ(a->offset->pos.x, 1.5f);
    EXPECT_FLOAT_EQ(a->offset->pos.y, -2.0f);
    EXPECT_FLOAT_EQ(a->offset->pos.z, 3.25f);
    ASSERT_NE(a->effect, nullptr);
    EXPECT_EQ(a->effect->GetKind(), kSpecEffKindParticle);
    EXPECT_EQ(a->effect, prt.GetInstance(0, 0)); // the template's first free instance
    const SpecEffLinkItem* b = link->GetItem(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->linkType, 2);
    // The name ends at the tab, so the trailing word is not part of it.
    EXPECT_STREQ(b->effectName, "ring.cse");
    EXPECT_STREQ(b->userData, "Bone01");
    // This item has user data and no *X_Y_Z line, so it has no matrix.
    EXPECT_EQ(b->offset, nullptr);
    ASSERT_NE(b->effect, nullptr);
    // The model effect is loaded with the link's language and its instance
    // made with the item's start time.
    ASSERT_EQ(cse->loaded.size(), 2u);
    EXPECT_EQ(cse->loaded[0], "ring.cse");
    EXPECT_EQ(cse->languages[0], 3);
    EXPECT_FLOAT_EQ(cse->instances[0]->param, 0.2f);
    // Type 4 is read but hidden.
    EXPECT_EQ(link->GetItem(2), nullptr);
    EXPECT_EQ(link->CountHiddenItems(), 1);
    EXPECT_STREQ(link->GetItemName(2), "hidden.cse");
    // The two particle files named once each: one template.
    EXPECT_EQ(prt.GetTemplateCount(), 1);
}

TEST_F(LinkTest, CopiesOwnFreshEffectsAndLeaveHiddenItemsOut)
{
    SpecEffLink* templ = load("Fx\\test.sev", kSev);
    SpecEffLink copy;
    copy.Init();
    // The destination is passed as an argument too, so the copy appears on both sides of the call.
    copy.Clone(&copy, templ);
    EXPECT_STREQ(copy.GetName(), "test.sev");
    ASSERT_NE(copy.GetItem(0), nullptr);
    // Sharing the effect would let one handle's playback disturb the template or another copy.
    EXPECT_NE(copy.GetItem(0)->effect, templ->GetItem(0)->effect);
    EXPECT_FLOAT_EQ(copy.GetItem(0)->offset->pos.y, -2.0f);
    // A copied model item gets a matrix (identity) and keeps its start time.
    ASSERT_NE(copy.GetItem(1), nullptr);
    ASSERT_NE(copy.GetItem(1)->offset, nullptr);
    EXPECT_EQ(copy.GetItem(1)->offset->pos.x, 0.0f);
    EXPECT_FLOAT_EQ(static_cast<FakeModelEffect*>(copy.GetItem(1)->effect)->param, 0.2f);
    EXPECT_EQ(copy.GetItem(2), nullptr);
    // The particle copy starts at 0.
    EXPECT_EQ(static_cast<ParticleEffect*>(copy.GetItem(0)->effect)->GetStartTime(), 0.0f);

    // Playing: never restarted answers 0 without asking the effects.
    auto* model = static_cast<FakeModelEffect*>(copy.GetItem(1)->effect);
    EXPECT_EQ(copy.IsPlaying(), 0);
    EXPECT_EQ(model->playingAsks, 0);
    EXPECT_EQ(copy.Restart(), 1);
    EXPECT_EQ(model->restarts, 1);
    RwMatrix at = identity_;
    at.pos = RwV3d{5, 6, 7};
    copy.SetMatrix(&at);
    // The item's own matrix is the identity, so the effect lands exactly on the position given, 5,
    // 6, 7.
    EXPECT_EQ(model->position.y, 6.0f);
    EXPECT_EQ(copy.IsPlaying(), 1);
    copy.Stop();
    // The particle effect still fades; once both are done the flag clears.
    for (int i = 0; i < 60 && copy.IsPlaying(); ++i)
        prt.Update(1.0f / 30.0f);
    EXPECT_EQ(copy.IsPlaying(), 0);
    EXPECT_FALSE(copy.IsPlayingFlagSet());
    // Released by hand while the manager and the fake engine still exist.
    copy.Release();
}

TEST_F(LinkTest, ModelOfASingleItem)
{
    const std::string one = "*LINK_TYPE:2\n*SpecEffName:a.cse\n*Link_Frame:0\n*User_Data:x\n";
    const std::string cpsItem =
        "*LINK_TYPE:0\n*SpecEffName:spark.cps\n*Link_Frame:0\n*X_Y_Z:0,0,0\n";
    SpecEffLink* single = load("Fx\\one.sev", one);
    EXPECT_NE(single->GetModel(), nullptr);
    // The model is the clump of the one item's effect. Two items, or a single particle item, give
    // null, as the next lines show.
    EXPECT_EQ(single->GetModel(), single->GetItem(0)->effect->GetClump());
    EXPECT_EQ(load("Fx\\two.sev", one + one)->GetModel(), nullptr);
    EXPECT_EQ(load("Fx\\p.sev", cpsItem)->GetModel(), nullptr);
}

TEST_F(LinkTest, OutOfBoundsDataIsRefusedAndItemsWithoutEffectsArePassedBy)
{
    std::string text = "*User_Data:no item yet\n*X_Y_Z:1,2,3\n"; // before any item: ignored
    // A name of 16 characters does not fit its field; user data of 24 neither.
    text += "*LINK_TYPE:0\n*SpecEffName:sixteen_chars.cps\n*Link_Frame:0\n*X_Y_Z:0,0,0\n";
    text += "*LINK_TYPE:2\n*SpecEffName:spark.cps\n*Link_Frame:0\n"
            "*User_Data:twenty-four characters!!\n";
    // An extension of neither kind.
    text += "*LINK_TYPE:0\n*SpecEffName:notes.txt\n*Link_Frame:0\n*X_Y_Z:0,0,0\n";
    // Three items come before these, so 120 more run past the limit of 100.
    for (int i = 0; i < 120; ++i)
        text += "*LINK_TYPE:0\n*SpecEffName:smoke.cps\n*Link_Frame:" + std::to_string(i) +
                "\n*X_Y_Z:0,0,0\n";
    SpecEffLink* link = load("Fx\\bad.sev", text);
    EXPECT_EQ(link->GetCount(), kSpecEffLinkMaxItems);
    EXPECT_EQ(link->GetItem(0)->effect, nullptr);
    // A name that does not fit is dropped, not cut, and the item stays in place without an effect.
    // Items after it keep their numbers.
    EXPECT_STREQ(link->GetItem(0)->effectName, "");
    EXPECT_STREQ(link->GetItem(1)->userData, "");
    // The item says type 2 but names a ".cps" file and still gets an effect; only its user data
    // was refused.
    EXPECT_NE(link->GetItem(1)->effect, nullptr);
    EXPECT_EQ(link->GetItem(2)->effect, nullptr);
    // Index 99 is the last item kept: 99 less the three earlier items is frame 96.
    EXPECT_EQ(link->GetItem(99)->startFrame, 96);
    for (const char* text : {"effect name of item 0 too long", "user data of item 1 too long",
                             "item 2 (notes.txt) has no effect", "more than 100 effect items"})
        EXPECT_NE(debugText().find(text), std::string::npos) << text;
    // Every operation passes the empty items by, copies leave them out.
    SpecEffLink copy;
    copy.Init();
    copy.Clone(&copy, link);
    // The gaps stay gaps in the copy: items 0 and 2 answer null while the others keep their index.
    EXPECT_EQ(copy.GetItem(0), nullptr);
    EXPECT_EQ(copy.GetItem(2), nullptr);
    // The copied link has 97 smoke items and the manager just 50 emitters, so an answer of 1 does
    // not mean that each item is playing.
    EXPECT_EQ(copy.Restart(), 1);
    copy.SetMatrix(&identity_);
    copy.SetLoop();
    copy.Stop();
    EXPECT_EQ(copy.IsPlaying(), 1);
    copy.Release();
    // An unreadable file answers 0 and leaves the link empty.
    SpecEffLink none;
    none.Init();
    EXPECT_EQ(LoadSev(&none, "Fx\\absent.sev", -1), 0);
    EXPECT_EQ(none.GetCount(), 0);
    // An empty link restarts successfully but then reports that nothing is playing.
    EXPECT_EQ(none.Restart(), 1);
    EXPECT_EQ(none.IsPlaying(), 0);
}

TEST_F(LinkTest, TwoLinksShareOneParticleTemplate)
{
    const std::string item = "*LINK_TYPE:0\n*SpecEffName:spark.cps\n*Link_Frame:0\n*X_Y_Z:0,0,0\n";
    SpecEffLink* a = load("Fx\\a.sev", item);
    SpecEffLink* b = load("Fx\\b.sev", item);
    EXPECT_EQ(prt.GetTemplateCount(), 1);
    SpecEffLink copyA, copyB;
    copyA.Init();
    copyB.Init();
    copyA.Clone(&copyA, a);
    copyB.Clone(&copyB, b);
    EXPECT_NE(copyA.GetItem(0)->effect, copyB.GetItem(0)->effect);
    auto* pa = static_cast<ParticleEffect*>(copyA.GetItem(0)->effect);
    auto* t = prt.GetInstance(0, 0);
    // The copy's blocks are those of the template's first instance, although the two links were
    // loaded from different files.
    EXPECT_EQ(pa->GetSystem()->colourBlock, t->GetSystem()->colourBlock);
    copyA.Release();
    copyB.Release();
}

TEST_F(LinkTest, WriterWritesTheItemsTheReaderReads)
{
    SpecEffLink* link = load("Fx\\test.sev", kSev);
    std::FILE* f = std::fopen("items.txt", "w");
    ASSERT_NE(f, nullptr);
    // Runs one index past the three items; the extra call adds nothing to the file.
    for (int i = 0; i < 4; ++i)
        link->WriteSev(f, i);
    // Closed before reading back, so that buffered text has reached the file.
    std::fclose(f);
    // The type decides the last line of an item: type 0 writes its position, types 2 and 4 their
    // user data. Hidden items are written too, so saving a link does not lose them.
    EXPECT_EQ(slurp("items.txt"), "*LINK_TYPE:0\n*SpecEffName:spark.cps\n*Link_Frame:30\n"
                                  "*X_Y_Z: 1.50,-2.00, 3.25\n\n"
                                  "*LINK_TYPE:2\n*SpecEffName:ring.cse\n*Link_Frame:12\n"
                                  "*User_Data:Bone01\n\n"
                                  "*LINK_TYPE:4\n*SpecEffName:hidden.cse\n*Link_Frame:0\n"
                                  "*User_Data:tag\n\n");
    ASSERT_TRUE(SaveSev(link, "Fx/again.sev"));
    // load writes its text argument to the file first, so the saved text is read and passed back
    // in.
    SpecEffLink* again = load("Fx\\again.sev", slurp("Fx/again.sev"));
    ASSERT_EQ(again->GetCount(), 3);
    EXPECT_EQ(again->GetItem(0)->startFrame, 30);
    EXPECT_FLOAT_EQ(again->GetItem(0)->offset->pos.z, 3.25f);
    EXPECT_STREQ(again->GetItem(1)->userData, "Bone01");
    EXPECT_EQ(again->CountHiddenItems(), 1);
}

TEST_F(LinkTest, EditorOperations)
{
    writeText("Edit\\e.sev", kSev);
    // Opening a link switches the effect folder to the link's own, so spark.cps has to exist there
    // too.
    writeText("Edit\\spark.cps", cps(0.1f));
    SpecEffLink link;
    EXPECT_EQ(link.OpenSevFile("Edit\\missing.sev"), 0);
    ASSERT_EQ(link.OpenSevFile("Edit\\e.sev"), 1);
    EXPECT_STREQ(link.GetFolder(), "Edit\\");
    EXPECT_STREQ(GetEffectTextureFolder(), "Edit\\");
    EXPECT_EQ(link.GetCount(), 3);
    ASSERT_NE(link.GetItem(0)->effect, nullptr);
    EXPECT_TRUE(link.GetItem(0)->effect->IsParticleEffect());
    // The item's start time, frame 30 or 0.5 s, is set on the effect here, whereas a cloned
    // particle item starts at 0.
    EXPECT_FLOAT_EQ(static_cast<ParticleEffect*>(link.GetItem(0)->effect)->GetStartTime(), 0.5f);
    ASSERT_NE(link.GetItem(1)->effect, nullptr);
    EXPECT_EQ(link.FindItemByEffectName("ring.cse"), link.GetItem(1));
    EXPECT_EQ(link.FindItemByEffectName("none.cse"), nullptr);

    // A local that the link only points to. It is declared after link and so destroyed before it,
    // which is why the test calls Release while extra still exists.
    FakeModelEffect extra(nullptr);
    SpecEffLinkItem description;
    description.effect = &extra;
    description.linkType = 0;
    RwMatrix at = identity_;
    at.pos = RwV3d{1, 2, 3};
    description.offset = &at;
    std::snprintf(description.effectName, sizeof(description.effectName), "x.cse");
    description.startTime = 0.25f;
    link.AddItem(description);
    // The hidden item counts as well, so the new one is number 3.
    EXPECT_EQ(link.GetCount(), 4);
    EXPECT_FLOAT_EQ(link.GetItem(3)->offset->pos.z, 3.0f);
    // Adding an item also sets up its effect: it receives the start time and the position from the
    // item's matrix.
    EXPECT_FLOAT_EQ(extra.param, 0.25f);
    EXPECT_FLOAT_EQ(extra.position.y, 2.0f);
    link.Release();
}

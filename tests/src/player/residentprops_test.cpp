// The residents with props on a small stage with a fake clock: which props
// are read, kept and drawn in and outside the home stage, the clips the props
// play with the partner, and the greeting of the residents that refuse the
// greeting pose.
#include "src/player/ResidentProps.h"
#include "src/services/AnimController.h"
#include "tests/src/player/partnerworld.h"

#include <map>
#include <string>

namespace partnertest
{
namespace
{
std::string propClipTable()
{
    std::string text = "20\n";
    for (int n = 0; n < 20; ++n)
        text += "0 0\n";
    return text;
}

struct PropCase
{
    RwInt32 type;
    const char* folder;
    std::vector<const char*> props; // the prop files' stem, in reading order
};

const PropCase kCh08{108, "ch08", {"Twine", "chair"}};
const PropCase kCh06{106, "ch06", {"Book"}};
const PropCase kCh04{104, "ch04", {"Teddy"}};

class ResidentPropsTest : public PartnerWorld
{
protected:
    // The pack holds the body and, when withProps, each prop's model and
    // animation, then the marker. A prop named in tables gets that clip-table
    // text instead of its own, or no clip table when the text is empty.
    player::PropResident* make(const PropCase& c, bool withProps,
                               const std::map<std::string, std::string>& tables = {})
    {
        freshPack();
        Bytes objects;
        chunkbytes::append(objects, bodyBytes());
        chunkbytes::append(objects, walkChunk());
        std::vector<NamedFile> files{
            {std::string("models\\object\\") + c.folder + "\\" + c.folder + ".anc",
             playertest::bodyClipTable()}};
        if (withProps)
            for (const char* stem : c.props)
            {
                chunkbytes::append(objects, markedClump(5, nullptr));
                chunkbytes::append(objects, walkChunk());
                const auto table = tables.find(stem);
                const std::string text = table != tables.end() ? table->second : propClipTable();
                if (!text.empty())
                    files.push_back(
                        {std::string("models\\object\\") + c.folder + "\\" + stem + ".anc", text});
            }
        chunkbytes::append(objects, markedClump(99, nullptr));
        beginPack(objects, files);
        auto* partner = dynamic_cast<player::PropResident*>(player::CreatePartner(c.type));
        if (partner == nullptr) return nullptr;
        partnerStage.actor = partner;
        const RwMatrix m = facing({0, 0, 0}, {0, 0, 1});
        partner->Place(&m);
        return partner;
    }

    static int propCount(const player::PropResident& partner)
    {
        int n = 0;
        for (const auto& prop : partner.props)
            n += prop.clump != nullptr && prop.animation != nullptr ? 1 : 0;
        return n;
    }

    void drop()
    {
        partnerStage.actor->Release();
        delete partnerStage.actor;
        partnerStage.actor = nullptr;
    }

    int greetings() const
    {
        int n = 0;
        for (const auto& m : walker.messages)
            n += m.first == Message::PartnerNotice && m.second == 1 ? 1 : 0;
        return n;
    }
};

TEST_F(ResidentPropsTest, PropsAreReadKeptAndDrawnByStage)
{
    const struct
    {
        const PropCase& kind;
        RwInt32 stage;
        bool read; // the pack holds the props for this stage
        int kept;
        bool drawn;
    } cases[] = {
        {kCh08, 1, false, 0, true}, {kCh06, 1, false, 0, true}, {kCh04, 1, true, 1, false},
        {kCh08, 0, true, 2, true},  {kCh06, 0, true, 1, true},  {kCh04, 0, true, 1, true},
    };
    for (const auto& c : cases)
    {
        partnerStage.stage = c.stage;
        player::PropResident* partner = make(c.kind, c.read);
        ASSERT_NE(partner, nullptr) << c.kind.type;
        EXPECT_TRUE(streamAtMarker()) << c.kind.type << " stage " << c.stage;
        EXPECT_EQ(propCount(*partner), c.kept) << c.kind.type << " stage " << c.stage;
        if (c.kept > 0)
        {
            EXPECT_EQ(partner->DrawsProps(), c.drawn) << c.kind.type << " stage " << c.stage;
        }
        drop();
    }
}

// A prop whose clip table is missing or refused has no clips, and the
// partner's reads still end with the prop's own animation: the next object
// of the stream is the one after the props.
TEST_F(ResidentPropsTest, APropWithoutAUsableClipTableKeepsTheStreamInStep)
{
    partnerStage.stage = 0;
    const std::map<std::string, std::string> cases[] = {
        {{"Twine", ""}},
        {{"chair", ""}},
        {{"Twine", ""}, {"chair", ""}},
        {{"Twine", "none\n"}},
    };
    for (const auto& tables : cases)
    {
        player::PropResident* partner = make(kCh08, true, tables);
        ASSERT_NE(partner, nullptr);
        EXPECT_TRUE(streamAtMarker()) << tables.size() << " " << tables.begin()->first;
        for (std::size_t i = 0; i < partner->props.size(); ++i)
        {
            const bool withTable = tables.count(kCh08.props[i]) == 0;
            EXPECT_NE(partner->props[i].clump, nullptr) << i;
            EXPECT_EQ(partner->props[i].animation != nullptr, withTable) << kCh08.props[i];
        }
        drop();
    }
}

TEST_F(ResidentPropsTest, PropsPlayThePartnersClipUpToEachClassesLimit)
{
    partnerStage.stage = 0;
    walker.position = {0, 0, 500};
    const struct
    {
        const PropCase& kind;
        bool takes14;
    } cases[] = {{kCh08, false}, {kCh06, true}, {kCh04, true}};
    for (const auto& c : cases)
    {
        player::PropResident* partner = make(c.kind, true);
        ASSERT_NE(partner, nullptr);
        EXPECT_EQ(partner->motion, 12) << c.kind.type;
        EXPECT_EQ(partner->props[0].animation->GetClip(), 12) << c.kind.type;
        partner->SetMotion(5);
        EXPECT_EQ(partner->model->GetClip(), 5);
        for (const auto& prop : partner->props)
        {
            if (prop.animation != nullptr)
            {
                EXPECT_EQ(prop.animation->GetClip(), 5) << c.kind.type;
            }
        }
        partner->SetMotion(14);
        EXPECT_EQ(partner->motion, c.takes14 ? 14 : 5) << c.kind.type;
        EXPECT_EQ(partner->props[0].animation->GetClip(), c.takes14 ? 14 : 5) << c.kind.type;
        // Motion 13 is refused by every one of them.
        partner->SetMotion(13);
        EXPECT_NE(partner->motion, 13);
        drop();
    }
}

TEST_F(ResidentPropsTest, ResidentsThatRefuseTheGreetingPoseGreetEveryFrame)
{
    partnerStage.stage = 0;
    walker.position = {0, 0, 20};
    const struct
    {
        const PropCase& kind;
        int greetings;
    } cases[] = {{kCh04, 10}, {kCh08, 10}, {kCh06, 1}};
    for (const auto& c : cases)
    {
        walker.messages.clear();
        player::PropResident* partner = make(c.kind, true);
        ASSERT_NE(partner, nullptr);
        run(partner, 10.0f / 60.0f);
        EXPECT_EQ(greetings(), c.greetings) << c.kind.type;
        drop();
    }
}
} // namespace
} // namespace partnertest

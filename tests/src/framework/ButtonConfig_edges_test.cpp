// Pad-map entries at the edge of a pad's inputs: the last input is kept, an
// entry equal to the input count (one past the last input) is refused like
// any other value outside them, so that a record never reads past the pad's
// inputs.
#include "src/framework/ButtonConfig.h"
#include "src/framework/InputDevices.h"

#include "inputtestsupport.h"

#include <string>
#include <vector>

namespace
{
using inputtest::InputTest;
using inputtest::writeText;

TEST(PadMapEdges, EntriesMustLieBelowTheInputCount)
{
    struct Case
    {
        std::uint32_t inputs;
        std::int32_t value;
        std::int32_t kept; // what the entry holds afterwards
    };
    const Case cases[] = {
        {20, 19, 19}, {20, 20, 0}, {20, 21, 0}, {20, -1, 0}, {20, 0, 0},
        {16, 15, 15}, {16, 16, 0}, {1, 0, 0},   {1, 1, 0},   {0, 0, 0},
    };
    for (const Case& c : cases)
    {
        for (int word = kMapLeft; word <= kMapRightY; ++word)
        {
            SCOPED_TRACE(::testing::Message()
                         << c.inputs << " inputs, value " << c.value << " in word " << word);
            PadMap map{};
            map.word[kMapPresent] = 1;
            for (int w = kMapLeft; w <= kMapRightY; ++w)
                map.word[w] = w == word ? c.value : 0;
            ValidatePadMap(map, c.inputs);
            EXPECT_EQ(map.word[word], c.kept);
            EXPECT_EQ(map.word[kMapPresent], 1) << "the present flag is no entry";
        }
    }
}

class PadMapFromTheFile : public InputTest
{
protected:
    void TearDown() override
    {
        ShutdownInputDevices();
        InputTest::TearDown();
    }
};

// The file names inputs of a pad with 10 buttons, 2 axes and a hat: 16 inputs.
TEST_F(PadMapFromTheFile, AnEntryEqualToTheInputCountReadsInputZero)
{
    writeText(kButtonPrefsName,
              "GamePad = 0\nbtn_cross = 16\nbtn_circle = 15\nbtn_start = 17\nlax = 16\n"
              "lay = 11\n");
    const int p = script.addPad({.buttons = 10, .axes = 2, .hats = 1});
    ASSERT_EQ(InitInputDevices(window, std::malloc, std::free), S_OK);
    std::uint32_t inputs = 0;
    GetPadInputCount(0, &inputs);
    ASSERT_EQ(inputs, 16u);
    const PadMap& map = *InputPadMap(0);
    EXPECT_EQ(map.word[kMapCross], 0);
    EXPECT_EQ(map.word[kMapCircle], 15) << "the last input";
    EXPECT_EQ(map.word[kMapStart], 0);
    EXPECT_EQ(map.word[kMapLeftX], 0);
    EXPECT_EQ(map.word[kMapLeftY], 11) << "the second axis";

    std::uint32_t size = 0;
    GetPollBufferSize(&size);
    std::vector<std::uint8_t> buffer(size);
    LayoutPollBuffer(buffer.data());
    script.setHat(p, 0, 27000); // left: input 15
    script.setAxis(p, 1, 32767);
    PollPads(buffer.data());
    DeviceRecord record{};
    MapPadRecords(buffer.data(), &record);
    EXPECT_EQ(record.word[kDeviceValid], 1);
    EXPECT_EQ(record.word[kDeviceCircle], 1);
    EXPECT_EQ(record.word[kDeviceCross], 0) << "input 0, not held";
    EXPECT_EQ(record.word[kDeviceLeftY], 1000);
}

} // namespace

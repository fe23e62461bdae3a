// What the load-game and save-game screen suites share: loose files written
// byte by byte (the screen's text file, save files of the save manager's
// layout) and a fixture that opens the card screen on its slot list.
#pragma once

#include "tests/src/frontend/menutestsupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace memcardtest
{
using Bytes = std::vector<std::uint8_t>;

inline void putWord(Bytes& b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void writeBytes(const std::filesystem::path& p, const Bytes& b)
{
    std::filesystem::create_directories(p.parent_path().empty() ? "." : p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A screen's text file: the mark, then the prefix with 1 to count, one a
// line.
inline Bytes screenTextFile(char prefix, int count)
{
    Bytes b{0xFF, 0xFE};
    for (int n = 1; n <= count; ++n)
        for (char c : prefix + std::to_string(n) + "\n")
        {
            b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(0);
        }
    return b;
}

// A save file of 984 bytes: the 36-byte option block (levels 2 and 2), then
// three 316-byte slots, all empty.
inline Bytes emptySaveFile()
{
    Bytes b(984, 0);
    putWord(b, 4, 2);
    putWord(b, 8, 2);
    return b;
}

// Marks the slot used by a save of the second character (word 67 = 102)
// made on 3 July 2005; answers where the slot starts.
inline std::size_t useSlot(Bytes& file, int slot)
{
    const std::size_t at = 36 + 316 * static_cast<std::size_t>(slot);
    putWord(file, at + 4, 1);
    putWord(file, at + 12, 2005);
    putWord(file, at + 16, 7);
    putWord(file, at + 20, 3);
    putWord(file, at + 268, 102);
    return at;
}

// The card screen over the real save manager in the scratch folder, its
// text file written with lines of the prefix.
template <class Screen> class CardScreenTest : public MenuScreenTest
{
protected:
    void writeScreenText(const char* name, char prefix, int count)
    {
        writeBytes(name, screenTextFile(prefix, count));
        opening_ = {static_cast<char16_t>(prefix), u'3'};
    }

    std::u16string message() const { return screen.GetMessage(); }

    // Frames of dt until the state changes (at most n).
    int runUntilStateChanges(float dt, int n = 1000)
    {
        const std::int32_t state = screen.GetState();
        int frames = 0;
        while (screen.GetState() == state && frames < n)
        {
            screen.Update(dt);
            ++frames;
        }
        return frames;
    }

    // The card check shows line 3 until 1.0 s, reached on the tenth step.
    void openOnTheList()
    {
        screen.Init();
        EXPECT_EQ(message(), opening_);
        EXPECT_EQ(runUntilStateChanges(0.1f), 11);
        ASSERT_EQ(screen.GetState(), Screen::kSlotList);
    }

    Screen screen;

private:
    std::u16string opening_;
};
} // namespace memcardtest

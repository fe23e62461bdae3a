/*
 * Keeps the button configuration: text is split into lines and tokens, key names are looked up in
 * one table, and the numbers land in the maps owned by the input library. Reading runs in a fixed
 * order: clear the present flags, find or create the file, parse it, then validate. Parsing stores
 * numbers unchecked, so validation has to follow before a map is used as an index. Rebinding
 * changes the same maps in memory by swapping values, and the file follows when the maps are
 * written out.
 */
#include "src/framework/ButtonConfig.h"

#include "platform/win32/winpath.h"
#include "src/common/filereplace.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Ties a spelling in the file to its word in a ButtonMap. Reader and writer share the table, so a
// renamed key changes both at once.
struct KeyName
{
    const char* name;
    int word;
};

// The file's keys in the order they are written; the keyboard section adds the
// last four.
constexpr KeyName kKeys[] = {
    {"btn_cross", kMapCross},
    {"btn_circle", kMapCircle},
    {"btn_rect", kMapSquare},
    {"btn_triangle", kMapTriangle},
    {"btn_l1", kMapL1},
    {"btn_r1", kMapR1},
    {"btn_l2", kMapL2},
    {"btn_r2", kMapR2},
    {"btn_l3", kMapL3},
    {"btn_r3", kMapR3},
    {"btn_select", kMapSelect},
    {"btn_start", kMapStart},
    {"btn_up", kMapUp},
    {"btn_down", kMapDown},
    {"btn_left", kMapLeft},
    {"btn_right", kMapRight},
    {"lax", kMapLeftX},
    {"lay", kMapLeftY},
    {"rax", kMapRightX},
    {"ray", kMapRightY},
    {"laxnegative", kMapLeftXNegative},
    {"laynegative", kMapLeftYNegative},
    {"raxnegative", kMapRightXNegative},
    {"raynegative", kMapRightYNegative},
};
// The pad section uses the first 20 rows of kKeys and the keyboard section all 24. A new row in
// the middle of the table would shift a stick key out of the pad section.
constexpr int kPadKeys = 20;
constexpr int kKeyboardKeys = 24;

// All 24 words must lie within 1 to 255, because ValidateKeyboardMap copies them in place of bad
// values without checking them again. The present flag stays 0.
ButtonMap makeKeyboardDefaults()
{
    ButtonMap m{};
    m.word[kMapLeft] = 210;
    m.word[kMapRight] = 201;
    m.word[kMapUp] = 70;
    m.word[kMapDown] = 207;
    m.word[kMapStart] = 28;
    m.word[kMapSelect] = 1;
    m.word[kMapL1] = 17;
    m.word[kMapR1] = 46;
    m.word[kMapL2] = 71;
    m.word[kMapR2] = 44;
    m.word[kMapL3] = 82;
    m.word[kMapR3] = 76;
    m.word[kMapTriangle] = 31;
    m.word[kMapCircle] = 32;
    m.word[kMapCross] = 45;
    m.word[kMapSquare] = 30;
    m.word[kMapLeftX] = 205;
    m.word[kMapLeftY] = 208;
    m.word[kMapRightX] = 18;
    m.word[kMapRightY] = 78;
    m.word[kMapLeftXNegative] = 203;
    m.word[kMapLeftYNegative] = 200;
    m.word[kMapRightXNegative] = 16;
    m.word[kMapRightYNegative] = 74;
    return m;
}

// The values 0 to 19 are each used once. Words 21 to 24 stay 0, as a pad has no separate entries
// for the negative stick directions.
ButtonMap makePadDefaults()
{
    ButtonMap m{};
    m.word[kMapLeft] = 19;
    m.word[kMapRight] = 17;
    m.word[kMapUp] = 16;
    m.word[kMapDown] = 18;
    m.word[kMapStart] = 11;
    m.word[kMapSelect] = 10;
    m.word[kMapL1] = 4;
    m.word[kMapR1] = 5;
    m.word[kMapL2] = 6;
    m.word[kMapR2] = 7;
    m.word[kMapL3] = 8;
    m.word[kMapR3] = 9;
    m.word[kMapTriangle] = 3;
    m.word[kMapCircle] = 1;
    m.word[kMapCross] = 0;
    m.word[kMapSquare] = 2;
    m.word[kMapLeftX] = 15;
    m.word[kMapLeftY] = 14;
    m.word[kMapRightX] = 13;
    m.word[kMapRightY] = 12;
    return m;
}

// Folds only A to Z, so the result does not depend on the locale. This lets the written "GamePad"
// match "gamepad".
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The first two tokens of a line split at spaces and '=' (the line feed stays
// on the last token), and how many there are, counting at most two.
struct LineTokens
{
    std::string_view first;
    std::string_view second;
    int count = 0;
};

// "btn_l1 = 17\n" gives "btn_l1" and "17\n" with count 2. A line holding just a line feed gives
// count 1, not 0, which is still below the two tokens a key line needs. The views point into the
// caller's text and live no longer than it does.
LineTokens tokens(std::string_view line)
{
    LineTokens out;
    std::size_t i = 0;
    while (i < line.size() && out.count < 2)
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '='))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '=')
            ++i;
        // Only separators were left, so there is no further token to count.
        if (i == start) break;
        (out.count == 0 ? out.first : out.second) = line.substr(start, i - start);
        ++out.count;
    }
    return out;
}

// A decimal integer as the C library reads one: leading white space, a sign,
// digits up to the first other character; 0 without digits. Saturates instead
// of overflowing.
std::int32_t decimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t v = 0;
    // Once v reaches 0x80000000 further digits are skipped without being added. The largest value
    // v can reach is 2147483647 * 10 + 9, far inside 64 bits, and the clamps below bring it back
    // to 32 bits.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (v < 0x80000000LL) v = v * 10 + (text[i] - '0');
    if (negative) v = -v;
    if (v > 0x7fffffffLL) v = 0x7fffffffLL;
    if (v < -0x80000000LL) v = -0x80000000LL;
    return static_cast<std::int32_t>(v);
}

// The limit keyCount makes a keyboard-only name such as "laxnegative" unknown in a pad section.
// The result is -1 then, as for any name not in the table.
int keyWord(std::string_view key, int keyCount)
{
    for (int k = 0; k < keyCount; ++k)
        if (equalsNoCase(key, kKeys[k].name)) return kKeys[k].word;
    return -1;
}

// The configuration is a few hundred bytes; text beyond this is not read.
constexpr std::size_t kMostBytes = 1 << 20;

// Binary mode keeps the bytes as they are on disk. On a read error the text may hold a part of the
// file, so callers must not use it after false.
bool readFile(const std::string& path, std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    text.clear();
    char block[4096];
    bool ok = true;
    while (text.size() < kMostBytes)
    {
        const std::size_t n = std::fread(block, 1, sizeof block, f);
        text.append(block, n);
        // A short block means either the end of the file or an error, and ferror tells which. An
        // empty file is a success with empty text.
        if (n < sizeof block)
        {
            ok = std::ferror(f) == 0;
            break;
        }
    }
    std::fclose(f);
    if (text.size() > kMostBytes) text.resize(kMostBytes);
    return ok;
}

// The old file stays whole until the new one is.
bool writeFile(const std::string& path, const std::string& text)
{
    return ReplaceFileContents(path.c_str(), text.data(), text.size());
}

// The array index is the slot number of the key-configuration screen, so the order of kSlots must
// match the slot order given in the header.
struct Slot
{
    int keyboardWord;
    int padWord; // -1: none
};

constexpr Slot kSlots[9] = {
    {kMapSquare, kMapSquare}, {kMapCross, kMapCross},   {kMapTriangle, kMapTriangle},
    {kMapCircle, kMapCircle}, {kMapR1, kMapR1},         {kMapR2, kMapR2},
    {kMapRightX, -1},         {kMapRightXNegative, -1}, {kMapL1, kMapL1},
};

// The keys a slot can take, in the order they are tried.
constexpr std::uint8_t kBindableKeys[] = {
    2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,  13,  14,  30,  48,  46,  32,  18, 33, 34,
    35, 23, 36, 37, 38, 50, 49, 24, 25,  16,  19,  31,  20,  22,  47,  17,  45,  21, 44, 26,
    27, 29, 39, 40, 41, 42, 43, 51, 52,  53,  54,  55,  56,  57,  58,  79,  80,  81, 75, 76,
    77, 71, 72, 73, 82, 74, 78, 83, 157, 181, 184, 199, 201, 207, 209, 210, 211,
};
// Guards the key list against an entry lost or added by accident; a deliberate change must update
// the number too.
static_assert(sizeof kBindableKeys == 77);

// The pad words the pad rebinding swaps among.
constexpr int kPadButtonWords[] = {kMapCross, kMapTriangle, kMapCircle, kMapSquare, kMapR1,
                                   kMapR2,    kMapL1,       kMapL2,     kMapL3,     kMapR3};

void validateAll()
{
    ValidateKeyboardMap(InputKeyboardMap());
    ValidatePadMaps();
}

} // namespace

// Built on the first call and kept until the program ends, so the reference can be held.
const ButtonMap& DefaultKeyboardMap()
{
    static const ButtonMap m = makeKeyboardDefaults();
    return m;
}

const ButtonMap& DefaultPadMap()
{
    static const ButtonMap m = makePadDefaults();
    return m;
}

// Works as a two-state reader: outside a section it looks for a header, inside one it expects name
// and value pairs. Words the text does not mention keep their earlier values.
HRESULT ParseButtonPrefs(std::string_view text, KeyboardMap& keyboard, PadMap* const* pads,
                         std::uint32_t padCount)
{
    ButtonMap* section = nullptr;
    int sectionKeys = 0;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find('\n', pos);
        // The line feed stays part of the line, and the last line may lack one.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;
        const LineTokens t = tokens(line);
        if (section != nullptr)
        {
            // Any line with fewer than two tokens closes the section, normally the empty line.
            // Without it, a following "KeyBoard = 1" would be looked up as a key of the pad
            // section and end the parse as a foreign key.
            if (t.count < 2)
            {
                section = nullptr;
                continue;
            }
            const int word = keyWord(t.first, sectionKeys);
            if (word < 0) return kButtonPrefsForeignKey;
            section->word[word] = decimal(t.second);
            continue;
        }
        if (t.count == 0) continue;
        if (equalsNoCase(t.first, "gamepad"))
        {
            // A pad header needs its number, while the keyboard header is accepted without one.
            // When a pad header is skipped, section stays null and its key lines are passed over
            // like any unknown text.
            if (t.count < 2) continue;
            const std::int32_t n = decimal(t.second);
            // Pad numbers outside the pads found are sections of nobody.
            if (n < 0 || static_cast<std::uint32_t>(n) >= padCount || pads[n] == nullptr) continue;
            section = pads[n];
            sectionKeys = kPadKeys;
            section->word[kMapPresent] = 1;
        }
        else if (equalsNoCase(t.first, "keyboard"))
        {
            section = &keyboard;
            sectionKeys = kKeyboardKeys;
            section->word[kMapPresent] = 1;
        }
    }
    return S_OK;
}

void ValidateKeyboardMap(KeyboardMap& keyboard)
{
    // Scan codes index the 256 key states and the key names.
    const ButtonMap& defaults = DefaultKeyboardMap();
    // Starts at 1 because word 0 is the present flag, not a scan code.
    for (int w = 1; w < kButtonMapWords; ++w)
        if (keyboard.word[w] < 1 || keyboard.word[w] > 255) keyboard.word[w] = defaults.word[w];
}

// A pad with 12 inputs keeps 11 but turns 12 into 0, the first input. With an input count of 0
// every one of these words becomes 0. Words 21 to 24 are not touched.
void ValidatePadMap(PadMap& pad, std::uint32_t inputCount)
{
    for (int w = 1; w <= kPadKeys; ++w)
        if (pad.word[w] < 0 || static_cast<std::uint32_t>(pad.word[w]) >= inputCount)
            pad.word[w] = 0;
}

std::string FormatButtonPrefs(const KeyboardMap& keyboard, const PadMap* pad)
{
    const ButtonMap& padWords = pad != nullptr ? *pad : DefaultPadMap();
    std::string out;
    char line[64];
    // The section is labelled pad 0 whichever map was passed in, so ParseButtonPrefs will load it
    // into the first pad.
    std::snprintf(line, sizeof line, "GamePad = %d\n", 0);
    out += line;
    for (int k = 0; k < kPadKeys; ++k)
    {
        std::snprintf(line, sizeof line, "%s = %d\n", kKeys[k].name,
                      static_cast<int>(padWords.word[kKeys[k].word]));
        out += line;
    }
    // This empty line ends the pad section for the parser and must stay between the two.
    out += "\n";
    // The parser ignores this number; it only looks at the name.
    std::snprintf(line, sizeof line, "KeyBoard = %d\n", 1);
    out += line;
    for (int k = 0; k < kKeyboardKeys; ++k)
    {
        std::snprintf(line, sizeof line, "%s = %d\n", kKeys[k].name,
                      static_cast<int>(keyboard.word[kKeys[k].word]));
        out += line;
    }
    return out;
}

void ValidatePadMaps()
{
    for (std::uint32_t p = 0; p < GetInputDeviceCount(); ++p)
    {
        // Starting from 0 means that a count that is not filled in sends the pad's words to 0
        // instead of leaving them unchecked.
        std::uint32_t inputs = 0;
        GetPadInputCount(p, &inputs);
        ValidatePadMap(*InputPadMap(p), inputs);
    }
}

HRESULT ReadButtonPrefs()
{
    KeyboardMap& keyboard = InputKeyboardMap();
    const std::uint32_t padCount = GetInputDeviceCount();
    std::vector<PadMap*> pads(padCount);
    for (std::uint32_t p = 0; p < padCount; ++p)
        pads[p] = InputPadMap(p);
    // Cleared before parsing so that afterwards a flag of 1 means the section was found in this
    // text.
    keyboard.word[kMapPresent] = 0;
    for (PadMap* pad : pads)
        pad->word[kMapPresent] = 0;

    std::string path;
    std::string text;
    if (win32::ResolvePath(kButtonPrefsName, win32::PathUse::Existing, path) == 0)
    {
        // A file that is there but cannot be read is left alone.
        if (!readFile(path, text)) text = FormatButtonPrefs(DefaultKeyboardMap(), nullptr);
    }
    else
    {
        // One attempt to create it; when it cannot be made or read back, the
        // defaults hold in memory.
        text = FormatButtonPrefs(DefaultKeyboardMap(), nullptr);
        std::string back;
        if (win32::ResolvePath(kButtonPrefsName, win32::PathUse::Create, path) == 0 &&
            writeFile(path, text) && readFile(path, back))
            text = std::move(back);
    }
    // The result is held back until the maps are validated, since a foreign key stops the parse
    // after some unchecked values are already stored.
    const HRESULT hr = ParseButtonPrefs(text, keyboard, pads.data(), padCount);
    validateAll();
    return hr;
}

HRESULT WriteButtonPrefs()
{
    const std::string text = FormatButtonPrefs(InputKeyboardMap(), InputCurrentPadMap());
    std::string path;
    if (win32::ResolvePath(kButtonPrefsName, win32::PathUse::Create, path) != 0) return E_FAIL;
    return writeFile(path, text) ? S_OK : E_FAIL;
}

// The order of kBindableKeys decides, not the size of the code: with 16 and 30 both held the
// result is 30, which stands earlier in the list.
int FirstHeldRebindKey(const std::uint8_t keyStates[256])
{
    for (const std::uint8_t key : kBindableKeys)
        if (keyStates[key] == kInputHeld) return key;
    return -1;
}

int RebindKeyboardButton(int slot)
{
    std::uint8_t states[256] = {};
    ReadKeyboard(states);
    KeyboardMap& map = InputKeyboardMap();
    // Restoring needs no held key and covers just the nine words of the slots; the other words
    // keep their bindings. The result 300 cannot be mistaken for a scan code, which ends at 255.
    if (slot == 9)
    {
        map.word[kMapSquare] = 30;
        map.word[kMapCross] = 45;
        map.word[kMapTriangle] = 31;
        map.word[kMapCircle] = 32;
        map.word[kMapR1] = 46;
        map.word[kMapR2] = 44;
        map.word[kMapRightX] = 18;
        map.word[kMapRightXNegative] = 16;
        map.word[kMapL1] = 17;
        return 300;
    }
    if (slot < 0 || slot > 8) return -1;
    const int key = FirstHeldRebindKey(states);
    if (key < 0) return -1;
    const int word = kSlots[slot].keyboardWord;
    const std::int32_t old = map.word[word];
    map.word[word] = key;
    // The slot that had the key takes the old one, so the two swap. With the defaults, giving 45
    // to square (30) leaves cross with 30. Words outside the nine slots take no part.
    for (int other = 0; other < 9; ++other)
        if (other != slot && map.word[kSlots[other].keyboardWord] == key)
            map.word[kSlots[other].keyboardWord] = old;
    return key;
}

int RebindPadButton(int slot)
{
    PadMap* map = InputCurrentPadMap();
    std::uint32_t inputs = 0;
    GetPadInputCount(0, &inputs);
    if (slot == 9)
    {
        if (map == nullptr) return -1;
        map->word[kMapCross] = 0;
        map->word[kMapCircle] = 1;
        map->word[kMapSquare] = 2;
        map->word[kMapTriangle] = 3;
        map->word[kMapL1] = 4;
        map->word[kMapR1] = 5;
        map->word[kMapL2] = 6;
        map->word[kMapR2] = 7;
        map->word[kMapL3] = 8;
        map->word[kMapR3] = 9;
        // A pad with fewer inputs keeps its map inside them.
        ValidatePadMap(*map, inputs);
        return 400;
    }
    // Slots 6 and 7 are refused here because their padWord is -1.
    if (slot < 0 || slot > 8 || kSlots[slot].padWord < 0 || map == nullptr || inputs == 0)
        return -1;

    // The size must be known before the buffer is made, and the buffer is laid out before the poll
    // fills it. The header of pad 0 stands at its start.
    std::uint32_t size = 0;
    GetPollBufferSize(&size);
    std::vector<std::uint8_t> buffer(size);
    LayoutPollBuffer(buffer.data());
    PollPads(buffer.data());
    const PollInput* pad0 = reinterpret_cast<const PollHeader*>(buffer.data())->inputs;
    // Only inputs 0 to 9 can be chosen. In the default map the higher ones serve select, start,
    // the sticks and the directions. The lowest held input wins.
    for (std::uint32_t i = 0; i < 10 && i < inputs; ++i)
    {
        if (pad0[i].state != kInputHeld) continue;
        const int word = kSlots[slot].padWord;
        const std::int32_t old = map->word[word];
        const std::int32_t chosen = static_cast<std::int32_t>(i);
        map->word[word] = chosen;
        // Searches all ten button words, including L2, L3 and R3, which have no slot. With the
        // defaults, giving input 0 to square (2) leaves cross with 2.
        for (const int other : kPadButtonWords)
            if (other != word && map->word[other] == chosen) map->word[other] = old;
        return chosen;
    }
    return -1;
}

int GetKeyboardButtonKey(int slot)
{
    if (slot < 0 || slot > 8) return -1;
    return InputKeyboardMap().word[kSlots[slot].keyboardWord];
}

// Gives -1 for a slot without a pad word and also when there is no current pad.
int GetPadButtonIndex(int slot)
{
    if (slot < 0 || slot > 8 || kSlots[slot].padWord < 0) return -1;
    const PadMap* map = InputCurrentPadMap();
    return map != nullptr ? map->word[kSlots[slot].padWord] : -1;
}

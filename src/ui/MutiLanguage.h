// The current language (0 English, 1 Japanese, 2 Spanish, 3 French,
// 4 Italian, 5 German, 6 Chinese), its texture folder, and the rows of
// "global\MutiLang.csv" that give every screen picture's texture, rectangles
// and turn per language.
//
// The table is 8-bit text read whole. Lines end with a line feed; lines 0 and
// 1 are headings; line L holds row L - 2. Fields are separated by commas and
// carriage returns, runs of separators counting as one. Field 1 is the row
// number, fields 2 and 3 are not used, then seven groups of 13 fields, one
// per language: texture name, a 16-bit value, x, y, width, height, u, v,
// texel width, texel height, texture width, texture height, turn mode; all
// numbers decimal integers. Rows 0 to 350 are read.
#pragma once

#include <cstddef>
#include <cstdint>

class UISprite;

constexpr int kMutiLanguageCount = 7;
constexpr int kMutiRowCapacity = 400;
constexpr int kMutiRowsRead = 351;

// One language's record of a row.
struct MutiRecord
{
    char name[16]; // at most 15 characters
    std::uint16_t value;
    float x, y, width, height;
    float u, v, texelWidth, texelHeight;
    float textureWidth, textureHeight;
    std::uint16_t turn; // 0 none, 1 or 2 (UISprite::SetUVFlip)
};

struct MutiRow
{
    MutiRecord language[8]; // seven used; the row block keeps eight slots
};

// The folder of a language 0 to 6 ("IF_ENG\" to "IF_CHINE\"), null outside.
const char* MutiLanguageFolder(int language);

class MutiLanguage
{
public:
    MutiLanguage() = default;
    ~MutiLanguage() { Free(); }
    MutiLanguage(const MutiLanguage&) = delete;
    MutiLanguage& operator=(const MutiLanguage&) = delete;

    // Reads the table through the pack layer; 0 (rows left zeroed) when the
    // file has no data.
    int Load(const char* path);
    // The same on the file's bytes.
    int Parse(const char* text, std::size_t length);
    void Free();

    // Stores any value; only 0 to 6 change the folder.
    void SetLanguage(int language);
    int GetLanguage() const { return m_language; }
    const char* GetFolder() const { return m_folder; }

    // Places the sprite from the row for the current language; 0 and the
    // sprite untouched for a row outside the table, a language outside 0 to
    // 6, or a record without a texture size.
    int SetSprite(UISprite* sprite, int row);
    // The record of a row and language, or null outside the table.
    const MutiRecord* GetRecord(int row, int language) const;
    // Row-number warnings of the last parse.
    int GetWarningCount() const { return m_warnings; }

private:
    MutiRow* m_rows = nullptr; // kMutiRowCapacity rows
    std::int16_t m_language = 0;
    char m_folder[16] = "IF_ENG\\";
    int m_warnings = 0;
    int m_usedRows = 0;
};

// The UI's one language table, once the UI manager has made it (null before).
MutiLanguage* GetUILanguage();
void SetUILanguage(MutiLanguage* language);
// The texture folder of the UI's language; without a table, the folder of
// the program-wide language ("IF_ENG\" when that is out of range).
const char* GetUIFolder();

// The table's line and field rules, shared with UIRectangleInfo: calls
// `line` for each line from line 2 on with its number L and its fields (at
// most `maxFields`, the rest dropped); stops when `line` answers false.
struct MutiField
{
    const char* text;
    std::size_t length;
};
void MutiForEachLine(const char* text, std::size_t length, std::size_t maxFields,
                     bool (*line)(void* user, int L, const MutiField* fields, std::size_t count),
                     void* user);
// Copies a name into 16 bytes (at most 15 characters kept).
void MutiCopyName(char (&out)[16], const MutiField& field);
std::int32_t MutiFieldInt(const MutiField& field);

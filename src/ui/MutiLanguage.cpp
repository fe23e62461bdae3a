/*
 * Reads a comma-separated table of sprite placements, one row per picture with a group of fields
 * for each language, and applies a row to a sprite. Load fetches the file and hands it to Parse,
 * which walks the lines and stores each through a callback. SetLanguage then chooses which group
 * SetSprite uses and which folder textures come from. One global pointer makes a table available
 * to the screens, and without it the folder follows the global language number.
 */
#include "src/ui/MutiLanguage.h"

#include "engine/core/rwtexture.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/numparse.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/VPKlib.h"
#include "src/ui/UISprite.h"
#include "src/ui/uidraw.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Indexed by language number, in the same order as the groups in each table row.
const char* const kFolders[kMutiLanguageCount] = {"IF_ENG\\", "IF_JAP\\", "IF_SPAN\\", "IF_FREN\\",
                                                  "IF_ITA\\", "IF_GER\\", "IF_CHINE\\"};
// Every language's group of 13 after the three leading fields.
constexpr std::size_t kMutiFields = 3 + kMutiLanguageCount * 13;

MutiLanguage* g_uiLanguage = nullptr;

bool isSeparator(char c)
{
    return c == ',' || c == '\r';
}

struct ParseState
{
    MutiRow* rows;
    int warnings;
    int used; // rows written: one past the highest
};

bool storeLine(void* user, int L, const MutiField* fields, std::size_t count)
{
    auto* state = static_cast<ParseState*>(user);
    const int row = L - 2;
    if (row >= kMutiRowsRead) return false;
    if (count == 0 || MutiFieldInt(fields[0]) != row)
    {
        // A row out of step is reported and filled by position all the same.
        DebugPrintf("new MutiLanguage Row %d\n", L);
        ++state->warnings;
    }
    MutiRow& target = state->rows[row];
    state->used = row + 1;
    for (std::size_t f = 3; f < count; ++f)
    {
        // Field 30 gives i = 27, which is language 2 and item 1 of its group, its value. The three
        // leading fields are not stored.
        const std::size_t i = f - 3;
        const std::size_t language = i / 13;
        if (language >= kMutiLanguageCount) break;
        MutiRecord& r = target.language[language];
        const MutiField& field = fields[f];
        switch (i % 13)
        {
            case 0:
            {
                MutiCopyName(r.name, field);
                // The PC's button pictures carry a "P".
                static const char* const kButtons[] = {"Buy", "Close", "OkBack", "OkBut"};
                for (const char* button : kButtons)
                    if (std::strcmp(r.name, button) == 0)
                    {
                        // The longest of these names has 6 characters, so the added letter and the
                        // terminator fit in the 16 bytes.
                        std::strcat(r.name, "P");
                        break;
                    }
                break;
            }
            case 1:
                r.value = static_cast<std::uint16_t>(MutiFieldInt(field));
                break;
            case 2:
                r.x = static_cast<float>(MutiFieldInt(field));
                break;
            case 3:
                r.y = static_cast<float>(MutiFieldInt(field));
                break;
            case 4:
                r.width = static_cast<float>(MutiFieldInt(field));
                break;
            case 5:
                r.height = static_cast<float>(MutiFieldInt(field));
                break;
            case 6:
                r.u = static_cast<float>(MutiFieldInt(field));
                break;
            case 7:
                r.v = static_cast<float>(MutiFieldInt(field));
                break;
            case 8:
                r.texelWidth = static_cast<float>(MutiFieldInt(field));
                break;
            case 9:
                r.texelHeight = static_cast<float>(MutiFieldInt(field));
                break;
            case 10:
                r.textureWidth = static_cast<float>(MutiFieldInt(field));
                break;
            case 11:
                r.textureHeight = static_cast<float>(MutiFieldInt(field));
                break;
            case 12:
                r.turn = static_cast<std::uint16_t>(MutiFieldInt(field));
                break;
        }
    }
    // Returning false after the last row ends the walk without scanning the rest of the text.
    return row + 1 < kMutiRowsRead;
}
} // namespace

const char* MutiLanguageFolder(int language)
{
    return language >= 0 && language < kMutiLanguageCount ? kFolders[language] : nullptr;
}

void MutiForEachLine(const char* text, std::size_t length, std::size_t maxFields,
                     bool (*line)(void* user, int L, const MutiField* fields, std::size_t count),
                     void* user)
{
    if (text == nullptr) return;
    std::vector<MutiField> fields;
    fields.reserve(maxFields);
    std::size_t pos = 0;
    for (int L = 0; pos < length; ++L)
    {
        std::size_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        if (L >= 2)
        {
            // The vector is reused for each line and its entries point into the text without
            // terminators. A callback must copy whatever it wants to keep.
            fields.clear();
            std::size_t i = pos;
            // A 0 byte ends the line's text, as it would a copied string.
            std::size_t stop = pos;
            while (stop < end && text[stop] != 0)
                ++stop;
            while (i < stop && fields.size() < maxFields)
            {
                // A run of separators counts as one, so "a,,b" yields two fields and everything
                // after an empty field moves one place left. Treating the carriage return as a
                // separator keeps it out of the last field.
                while (i < stop && isSeparator(text[i]))
                    ++i;
                if (i >= stop) break;
                const std::size_t start = i;
                while (i < stop && !isSeparator(text[i]))
                    ++i;
                fields.push_back({text + start, i - start});
            }
            if (!line(user, L, fields.data(), fields.size())) return;
        }
        // Steps over the newline. A last line without one ends at length, so pos passes length and
        // the loop stops.
        pos = end + 1;
    }
}

void MutiCopyName(char (&out)[16], const MutiField& field)
{
    // Longer names are cut to 15 characters, leaving room for the terminator.
    const std::size_t n = field.length < 15 ? field.length : 15;
    std::memcpy(out, field.text, n);
    out[n] = 0;
}

std::int32_t MutiFieldInt(const MutiField& field)
{
    // The field is not terminated in the text, so it is copied to give the parser a string that
    // ends where the field does. Digits past the 31st character are dropped.
    char buffer[32];
    const std::size_t n = field.length < sizeof(buffer) - 1 ? field.length : sizeof(buffer) - 1;
    std::memcpy(buffer, field.text, n);
    buffer[n] = 0;
    return ParseIntC(buffer);
}

int MutiLanguage::Load(const char* path)
{
    PackBuffer* buffer = path != nullptr ? PackReadWhole(path) : nullptr;
    if (buffer == nullptr)
    {
        DebugPrintf("MutiLanguage: no data in %s\n", path != nullptr ? path : "(null)");
        // Parsing nothing still allocates or clears the rows, so after a failed load records can
        // be fetched but are all zero.
        Parse(nullptr, 0);
        return 0;
    }
    const int result = Parse(reinterpret_cast<const char*>(buffer->start), buffer->length);
    // The buffer can go now, because names and numbers have been copied into the rows.
    PackFreeWhole(buffer);
    return result;
}

int MutiLanguage::Parse(const char* text, std::size_t length)
{
    // A table read again keeps its block and clears the rows it had filled.
    if (m_rows == nullptr)
        m_rows = new MutiRow[kMutiRowCapacity]();
    else
        std::fill(m_rows, m_rows + m_usedRows, MutiRow{});
    ParseState state{m_rows, 0, 0};
    // A null text calls back for no line, which leaves both counts at 0. The used count is stored
    // afterwards, so the next Parse knows which rows to clear.
    MutiForEachLine(text, length, kMutiFields, storeLine, &state);
    m_warnings = state.warnings;
    m_usedRows = state.used;
    return 1;
}

void MutiLanguage::Free()
{
    delete[] m_rows;
    m_rows = nullptr;
    m_usedRows = 0;
}

void MutiLanguage::SetLanguage(int language)
{
    // A number outside the folder list is stored all the same. The folder then keeps its former
    // value, and GetRecord answers null for that language.
    m_language = static_cast<std::int16_t>(language);
    SetLanguageNumber(language);
    if (const char* folder = MutiLanguageFolder(language))
    {
        std::strncpy(m_folder, folder, sizeof(m_folder) - 1);
        m_folder[sizeof(m_folder) - 1] = 0;
    }
}

const MutiRecord* MutiLanguage::GetRecord(int row, int language) const
{
    if (m_rows == nullptr || row < 0 || row >= kMutiRowCapacity || language < 0 ||
        language >= kMutiLanguageCount)
        return nullptr;
    // The pointer leads into the table's own block: it is invalid after Free, and another Parse
    // changes what it shows. A row the file never filled gives a zeroed record, which SetSprite
    // rejects for its zero texture size.
    return &m_rows[row].language[language];
}

int MutiLanguage::SetSprite(UISprite* sprite, int row)
{
    const MutiRecord* r = GetRecord(row, m_language);
    // A record without a texture size would divide by zero in the sprite.
    if (sprite == nullptr || r == nullptr || r->textureWidth == 0.0f || r->textureHeight == 0.0f)
        return 0;
    const float rhw = UIMainCameraRhw();
    GameState* state = GetCurrentGameState();
    RwTexDictionary* previous = RwTexDictionaryGetCurrent();
    // The texture is looked up by name in the current dictionary, so the language dictionary must
    // be in place before SetTextureByName. Without a game state the current dictionary is used.
    if (state != nullptr) RwTexDictionarySetCurrent(state->languageDictionary);
    sprite->SetRect(r->x, r->y, r->width, r->height, r->u, r->v, r->texelWidth, r->texelHeight,
                    r->textureWidth, r->textureHeight, rhw);
    sprite->SetTextureByName(r->name);
    // Applied after SetRect, with the same cell, so that the turned coordinates replace the
    // upright ones.
    if (r->turn != 0)
        sprite->SetUVFlip(r->turn, r->u, r->v, r->texelWidth, r->texelHeight, r->textureWidth,
                          r->textureHeight, rhw);
    // Back to the dictionary that was current: a screen that sets a row's
    // sprite between its own texture reads (an overlay's screens read from
    // the overlay's pack) goes on reading from where it was.
    RwTexDictionarySetCurrent(previous);
    return 1;
}

MutiLanguage* GetUILanguage()
{
    return g_uiLanguage;
}

void SetUILanguage(MutiLanguage* language)
{
    // Only the pointer is kept. The previous table is not freed, and the caller must clear this
    // before destroying the table it set.
    g_uiLanguage = language;
}

const char* GetUIFolder()
{
    // The installed table's folder wins. Otherwise the global language number decides, and a
    // number outside the list falls back to the first folder, so this path never returns null.
    if (g_uiLanguage != nullptr) return g_uiLanguage->GetFolder();
    const char* folder = MutiLanguageFolder(GetLanguageNumber());
    return folder != nullptr ? folder : kFolders[0];
}

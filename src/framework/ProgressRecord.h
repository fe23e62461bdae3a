// The player's options and progress as the game keeps them: the option block
// (sound levels, vibration, button layout, the endings reached) and the
// progress record of one game (stage, money, clothes, partners, the unlocked
// movies and music). The live objects belong to the framework; the save file
// (MemCardData.h) keeps one option block and three progress records in their
// fixed 36- and 316-byte file images.
#pragma once

#include "src/common/gameglobals.h"

#include <cstddef>
#include <cstdint>

// Word 0 of each stored record: copied along, never interpreted.
constexpr std::uint32_t kOptionBlockTag = 0x0068FABC;
constexpr std::uint32_t kProgressRecordTag = 0x0068FAC0;

constexpr std::size_t kOptionBlockBytes = 36;
constexpr std::size_t kProgressRecordBytes = 316;

constexpr int kCharacterKind1 = 101;
constexpr int kCharacterKind2 = 102;
constexpr std::int32_t kMostMoney = 9999;

class OptionBlock
{
public:
    // The defaults of a first start.
    int SetDefaults();
    // Hands the layout, the vibration switch and both sound levels to the
    // pads and the sound manager that exist.
    int Apply();

    void Encode(std::uint8_t out[kOptionBlockBytes]) const;
    void Decode(const std::uint8_t in[kOptionBlockBytes]);

    std::uint32_t tag = kOptionBlockTag;
    std::int32_t bgmLevel = 2; // 0 to 4
    std::int32_t seLevel = 2;  // 0 to 4
    std::int32_t vibration = 1;
    std::int32_t buttonLayout = 1;
    std::int32_t controlSetting = 0; // the key configuration screen's; the title sets 1
    std::int32_t clearedCharacter1 = 0;
    std::int32_t specialEnding = 0;
    std::int32_t clearedCharacter2 = 0;
};

class ProgressRecord
{
public:
    static constexpr int kPartners = 8; // partners 109 to 115, then 124
    static constexpr int kItemFlags = 4;
    static constexpr int kGiftFlags = 6; // partner health gifts, from the item flags on
    static constexpr int kPartnerFlags = 21;
    static constexpr int kFlagsB = 32;
    static constexpr int kMovieFlags = 16;
    static constexpr int kMusicFlags = 9;
    static constexpr int kClothes = 22;
    static constexpr int kStageClearFlags = 7;
    static constexpr int kPartnerTypeFlags = 3; // partner types 106, 104, 108

    // A new game; the tag, the minute and the two spare bytes at 158 stay.
    int Reset();
    // After a slot was loaded into the live record: the selected character
    // follows the record, then the newly unlocked extras are counted.
    int ApplyToGame();
    // The unlock counters of the running game, counted afresh.
    void CountNewUnlocks();

    // The flag of a partner's health gift (0 to 5): the six flags run on
    // from the item flags into the two spare bytes after them. Null outside.
    std::uint8_t* GiftFlag(int index);

    // Set a flag from 0 to 1; 1 only when it was 0 (also 0 for an index
    // outside the flags).
    int UnlockMovie(int index);
    int UnlockMusic(int index);
    int UnlockPartner(int index);
    int UnlockFlagB(int index);
    // Set a flag to 2 when it is 0 or 1.
    void MarkMovie(int index);
    void MarkMusic(int index);
    void MarkPartner(int index);
    void MarkFlagB(int index);

    // The partners' friendship levels and steps, copied at every stage start.
    void GetPartnerValues(std::uint8_t levels[kPartners], std::uint8_t steps[kPartners]) const;

    void Encode(std::uint8_t out[kProgressRecordBytes]) const;
    // Saves written before the weapon moved to offset 40 kept the cloth there
    // and the weapon at 44: an image whose word at 40 names no weapon while
    // the one at 44 does is read in that order. (An old image whose cloth is
    // 0 to 2 cannot be told apart; it reads as a valid weapon and cloth.)
    void Decode(const std::uint8_t in[kProgressRecordBytes]);

    std::uint32_t tag = kProgressRecordTag;
    std::uint32_t used = 0;
    std::int32_t stageReached = 1;
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t money = 0;
    std::int32_t stagesOpened = 0;
    // The weapon in hand (0 to 2; 2 is always owned) and the cloth worn (0 to
    // 21; a new game's cloth 0 is the owned grid position 4).
    std::int32_t weapon = 2;
    std::int32_t clothesWorn = 0;
    std::int32_t itemNumber = 0;
    std::int32_t carriedValue = 0;
    std::uint8_t friendLevels[kPartners] = {};
    std::uint8_t partnerSteps[kPartners] = {};
    std::uint8_t itemFlags[kItemFlags] = {};
    std::uint8_t spare76[2] = {};
    std::uint8_t partnerFlags[kPartnerFlags] = {};
    std::uint8_t flagsB[kFlagsB] = {};
    std::uint8_t spare131[2] = {};
    std::uint8_t movieFlags[kMovieFlags] = {};
    std::uint8_t musicFlags[kMusicFlags] = {};
    std::uint8_t spare158[2] = {};
    std::uint32_t clothesOwned[kClothes] = {0, 0, 0, 0, 1};
    std::uint32_t clothesScreenFlags[2] = {};
    std::uint32_t word256 = 1;
    float totalSeconds = 0.0f;
    std::uint8_t counters[4] = {};
    std::int32_t characterKind = kCharacterKind1;
    std::uint32_t stageClearFlags[kStageClearFlags] = {};
    std::uint32_t partnerTypeFlags[kPartnerTypeFlags] = {};
    std::uint32_t specialFlag = 0;
};

// Indexes of partnerTypeFlags.
constexpr int kPartnerType106 = 0;
constexpr int kPartnerType104 = 1;
constexpr int kPartnerType108 = 2;

// Indexes of GameFlowData::unlockCounters.
constexpr int kUnlockCounterMusic = 2;
constexpr int kUnlockCounterMovies = 3;

// The live objects, installed by start-up (null until then).
ProgressRecord* GetProgressRecord();
void SetProgressRecord(ProgressRecord* record);
OptionBlock* GetOptionBlock();
void SetOptionBlock(OptionBlock* options);

// The running game's view of the live record (GameFlowData reads the partner
// values and writes the character kind through it); start-up installs it
// with SetProgressLink.
ProgressLink* LiveProgressLink();

/*
 * Keeps the player's progress and options, and converts both to and from fixed byte images. One
 * walk function per structure names the fields in file order, and an Image cursor either writes or
 * reads them, so Encode and Decode cannot disagree on an offset. Unlock flags move from 0 to 1
 * when earned and to 2 when marked, and CountNewUnlocks reports to the game flow how many were
 * newly earned. The live record and options are plain pointers set from outside; they may be null
 * and are not owned here.
 */
#include "src/framework/ProgressRecord.h"

#include "src/framework/GameFlowData.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace
{
ProgressRecord* liveRecord = nullptr;
OptionBlock* liveOptions = nullptr;

// Lowest byte first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* at)
{
    // Each byte is widened before the shift, so a top byte of 0x80 or more does not run into the
    // sign bit of an int.
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

// Walks the file image field by field, in one direction or the other, so the
// reader and the writer share the offsets.
class Image
{
public:
    // The cursor knows no end: the buffer must be at least as long as the fields walked over it.
    Image(std::uint8_t* bytes, bool writing) : bytes_(bytes), writing_(writing) {}

    void word(std::uint32_t& value)
    {
        if (writing_)
            put32(bytes_ + at_, value);
        else
            value = get32(bytes_ + at_);
        at_ += 4;
    }
    // Goes through the unsigned overload and stores back only when reading. Writing therefore
    // leaves the field untouched, which Encode relies on.
    void word(std::int32_t& value)
    {
        auto u = static_cast<std::uint32_t>(value);
        word(u);
        if (!writing_) value = static_cast<std::int32_t>(u);
    }
    // Moves the bit pattern and not the number: 1.0f travels as 0x3f800000.
    void word(float& value)
    {
        auto u = std::bit_cast<std::uint32_t>(value);
        word(u);
        if (!writing_) value = std::bit_cast<float>(u);
    }
    template <typename T, std::size_t N> void words(T (&values)[N])
    {
        for (T& v : values)
            word(v);
    }
    template <std::size_t N> void bytes(std::uint8_t (&values)[N])
    {
        if (writing_)
            std::memcpy(bytes_ + at_, values, N);
        else
            std::memcpy(values, bytes_ + at_, N);
        at_ += N;
    }

private:
    std::uint8_t* bytes_;
    bool writing_;
    std::size_t at_ = 0;
};

// The order of these calls is the file layout. Nine words of four bytes make 36 bytes; inserting
// or moving one shifts all that follow and makes existing images unreadable.
void walk(OptionBlock& o, Image& image)
{
    image.word(o.tag);
    image.word(o.bgmLevel);
    image.word(o.seLevel);
    image.word(o.vibration);
    image.word(o.buttonLayout);
    image.word(o.controlSetting);
    image.word(o.clearedCharacter1);
    image.word(o.specialEnding);
    image.word(o.clearedCharacter2);
}

// The order is the file layout here as well. The fourteen leading words take 56 bytes, so
// friendLevels starts at byte 56. Spare fields are walked too, which keeps the later offsets and
// carries their contents through a load and save.
void walk(ProgressRecord& r, Image& image)
{
    image.word(r.tag);
    image.word(r.used);
    image.word(r.stageReached);
    image.word(r.year);
    image.word(r.month);
    image.word(r.day);
    image.word(r.hour);
    image.word(r.minute);
    image.word(r.money);
    image.word(r.stagesOpened);
    image.word(r.weapon);
    image.word(r.clothesWorn);
    image.word(r.itemNumber);
    image.word(r.carriedValue);
    image.bytes(r.friendLevels);
    image.bytes(r.partnerSteps);
    image.bytes(r.itemFlags);
    image.bytes(r.spare76);
    image.bytes(r.partnerFlags);
    image.bytes(r.flagsB);
    image.bytes(r.spare131);
    image.bytes(r.movieFlags);
    image.bytes(r.musicFlags);
    image.bytes(r.spare158);
    image.words(r.clothesOwned);
    image.words(r.clothesScreenFlags);
    image.word(r.word256);
    image.word(r.totalSeconds);
    image.bytes(r.counters);
    image.word(r.characterKind);
    image.words(r.stageClearFlags);
    image.words(r.partnerTypeFlags);
    image.word(r.specialFlag);
}

// Answers 1 only for a change from 0 to 1, so callers can add up the results to count new unlocks.
// A flag already at 1 or 2 stays as it is and gives 0.
template <std::size_t N> int unlock(std::uint8_t (&flags)[N], int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= N || flags[index] != 0) return 0;
    flags[index] = 1;
    return 1;
}

// A flag still at 0 becomes 2 as well, after which unlock no longer counts it as new. Values above
// 2 are kept.
template <std::size_t N> void mark(std::uint8_t (&flags)[N], int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= N) return;
    if (flags[index] == 0 || flags[index] == 1) flags[index] = 2;
}

class LiveLink final : public ProgressLink
{
public:
    void GetPartnerValues(std::uint8_t levels[8], std::uint8_t steps[8]) override
    {
        // Without a live record the caller's arrays stay unwritten, so they need contents of their
        // own beforehand.
        if (liveRecord != nullptr) liveRecord->GetPartnerValues(levels, steps);
    }
    void SetCharacterKind(std::int32_t kind) override
    {
        if (liveRecord != nullptr) liveRecord->characterKind = kind;
    }
};
} // namespace

// Leaves tag and controlSetting as they are. The new values reach the pads and the sound only
// through Apply.
int OptionBlock::SetDefaults()
{
    bgmLevel = 2;
    seLevel = 2;
    vibration = 1;
    buttonLayout = 1;
    clearedCharacter1 = 0;
    specialEnding = 0;
    clearedCharacter2 = 0;
    return 1;
}

// The pad service and the audio player may each be absent, and their settings are then skipped.
// The button layout is set in any case.
int OptionBlock::Apply()
{
    SetButtonLayout(buttonLayout);
    if (PadService* pads = GetPadService()) pads->EnableVibration(vibration != 0);
    if (AudioPlayer* audio = GetAudioPlayer())
    {
        audio->SetBGMLevel(bgmLevel, 1);
        audio->SetSELevel(seLevel);
    }
    return 1;
}

void OptionBlock::Encode(std::uint8_t out[kOptionBlockBytes]) const
{
    Image image(out, true);
    // The cast is sound because an Image in writing mode only reads the fields.
    walk(const_cast<OptionBlock&>(*this), image);
}

void OptionBlock::Decode(const std::uint8_t in[kOptionBlockBytes])
{
    // Here the cast concerns the bytes, which an Image in reading mode does not write.
    Image image(const_cast<std::uint8_t*>(in), false);
    walk(*this, image);
}

// The tag, the minute and the first two bytes of spare158 survive; everything else returns to the
// defaults of a new record.
int ProgressRecord::Reset()
{
    const std::uint32_t keptTag = tag;
    const std::int32_t keptMinute = minute;
    std::uint8_t keptSpare[2] = {spare158[0], spare158[1]};
    *this = ProgressRecord{};
    tag = keptTag;
    minute = keptMinute;
    spare158[0] = keptSpare[0];
    spare158[1] = keptSpare[1];
    return 1;
}

int ProgressRecord::ApplyToGame()
{
    if (GameFlowData* flow = GetGameFlowData())
        flow->selectedCharacter = characterKind == kCharacterKind1 ? 1 : 2;
    CountNewUnlocks();
    return 1;
}

// The counters describe this call alone: they are zeroed first, and a second call finds the flags
// set and counts 0. Without a game flow the unlocks still happen but are not reported. Without
// options neither character counts as having cleared the game, so nothing is unlocked.
void ProgressRecord::CountNewUnlocks()
{
    GameFlowData* flow = GetGameFlowData();
    if (flow != nullptr) std::memset(flow->unlockCounters, 0, sizeof(flow->unlockCounters));
    const OptionBlock* options = GetOptionBlock();
    const bool clearedWith1 = options != nullptr && options->clearedCharacter1 != 0;
    const bool clearedWith2 = options != nullptr && options->clearedCharacter2 != 0;
    // The partner flags come from this record but the character kind from the live one, with this
    // record standing in when there is none.
    const ProgressRecord* live = GetProgressRecord() != nullptr ? GetProgressRecord() : this;

    std::uint32_t music = 0;
    std::uint32_t movies = 0;
    if (partnerTypeFlags[kPartnerType108] != 0 && clearedWith1)
    {
        // If music flag 8 is 0 and flag 0 is already 2, the two calls give 1 and 0, and the
        // counter ends at 1.
        music += static_cast<std::uint32_t>(UnlockMusic(8));
        music += static_cast<std::uint32_t>(UnlockMusic(0));
    }
    if (partnerTypeFlags[kPartnerType106] != 0)
    {
        if (clearedWith1 && live->characterKind == kCharacterKind1)
            movies += static_cast<std::uint32_t>(UnlockMovie(13));
        if (clearedWith2 && live->characterKind == kCharacterKind2)
            movies += static_cast<std::uint32_t>(UnlockMovie(15));
    }
    if (flow != nullptr)
    {
        flow->unlockCounters[kUnlockCounterMusic] += music;
        flow->unlockCounters[kUnlockCounterMovies] += movies;
    }
}

// The flags run on from itemFlags into spare76, so index kItemFlags is spare76[0]. The assertion
// keeps the two fields adjacent in memory. An index outside the range gives null, which callers
// have to check.
std::uint8_t* ProgressRecord::GiftFlag(int index)
{
    static_assert(offsetof(ProgressRecord, spare76) ==
                  offsetof(ProgressRecord, itemFlags) + kItemFlags);
    if (index < 0 || index >= kGiftFlags) return nullptr;
    return index < kItemFlags ? &itemFlags[index] : &spare76[index - kItemFlags];
}

int ProgressRecord::UnlockMovie(int index)
{
    return unlock(movieFlags, index);
}
int ProgressRecord::UnlockMusic(int index)
{
    return unlock(musicFlags, index);
}
int ProgressRecord::UnlockPartner(int index)
{
    return unlock(partnerFlags, index);
}
int ProgressRecord::UnlockFlagB(int index)
{
    return unlock(flagsB, index);
}
void ProgressRecord::MarkMovie(int index)
{
    mark(movieFlags, index);
}
void ProgressRecord::MarkMusic(int index)
{
    mark(musicFlags, index);
}
void ProgressRecord::MarkPartner(int index)
{
    mark(partnerFlags, index);
}
void ProgressRecord::MarkFlagB(int index)
{
    mark(flagsB, index);
}

// Both arrays must have room for kPartners bytes.
void ProgressRecord::GetPartnerValues(std::uint8_t levels[kPartners],
                                      std::uint8_t steps[kPartners]) const
{
    std::memcpy(levels, friendLevels, kPartners);
    std::memcpy(steps, partnerSteps, kPartners);
}

void ProgressRecord::Encode(std::uint8_t out[kProgressRecordBytes]) const
{
    Image image(out, true);
    walk(const_cast<ProgressRecord&>(*this), image);
}

void ProgressRecord::Decode(const std::uint8_t in[kProgressRecordBytes])
{
    Image image(const_cast<std::uint8_t*>(in), false);
    walk(*this, image);
    const auto isWeapon = [](std::int32_t n) { return n >= 0 && n <= 2; };
    // Exchanges the two fields when only the second holds a valid weapon number: weapon 7 with
    // clothesWorn 1 becomes weapon 1 with clothesWorn 7. If both lie in 0 to 2 nothing tells them
    // apart, and they stay as read.
    if (!isWeapon(weapon) && isWeapon(clothesWorn)) std::swap(weapon, clothesWorn);
}

ProgressRecord* GetProgressRecord()
{
    return liveRecord;
}
// Stores the pointer without taking ownership, so it has to be replaced or set to null before the
// record is destroyed.
void SetProgressRecord(ProgressRecord* record)
{
    liveRecord = record;
}
OptionBlock* GetOptionBlock()
{
    return liveOptions;
}
void SetOptionBlock(OptionBlock* options)
{
    liveOptions = options;
}

// The link is created on the first call and lives until the program ends; callers must not delete
// it. It looks up the live record on each use, so it stays valid when that record is replaced.
ProgressLink* LiveProgressLink()
{
    static LiveLink link;
    return &link;
}

// Material colour animation: the stage's list of colour animations ("MA"
// folder), players that run one of them on a clump, and the render callback
// that draws an animated atomic in the current colour and gives every
// material its own colour back afterwards.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/visualservices.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct RwAtomic;
struct RwClump;

constexpr const char* kMaterialAnimFolder = "MA\\";
constexpr const char* kMaterialAnimList = "MA\\FILELIST.TXT";
// Longest line of the list and of an animation file; longer lines are read
// in pieces of this length, each piece a line of its own.
constexpr std::size_t kMaterialAnimLineLength = 255;
// The key count of an animation is a byte.
constexpr std::size_t kMaterialAnimMaxKeys = 255;
// How many atomics can be animated at once.
constexpr int kMaterialAnimMaxAtomics = 50;

struct MaterialAnimKey
{
    std::int16_t frame = 0; // 1/60 s
    RwColorRGBA colour{0, 0, 0, 0};
};

struct MaterialAnim
{
    std::vector<MaterialAnimKey> keys; // in file order
    std::int16_t maxFrame = 0;         // the largest key frame, at least 0
    std::string name;                  // the listed name, without folder
};

struct MaterialAnimPlayer
{
    const MaterialAnim* animation = nullptr;
    RwClump* clump = nullptr; // null while free
    RwReal time = 0;
    RwReal stopTime = 0; // 0: no limit
    RwColorRGBA colour{0, 0, 0, 0};
    RwUInt8 changed = 0;
    RwUInt8 loop = 0;
    RwUInt8 active = 0;
    RwUInt8 paused = 0;
};

// Reading and writing the files (the data builder writes them). Lines are
// taken as a text-mode read gives them: CR LF is one line end, and a line
// longer than kMaterialAnimLineLength is read in pieces.
void ForEachMaterialAnimLine(const char* text, std::size_t size,
                             void (*handler)(std::string_view line, void* data), void* data);
// The listed names in order, empty lines skipped.
std::vector<std::string> ParseMaterialAnimList(const char* text, std::size_t size);
// The keys of an animation file. Lines other than "KeyFrame" and "Selfloop"
// are ignored; a "KeyFrame" line without its five numbers is skipped (and
// said in the debug text), as are keys beyond kMaterialAnimMaxKeys.
MaterialAnim ParseMaterialAnim(const char* text, std::size_t size);
std::string WriteMaterialAnimList(const std::vector<std::string>& names);
std::string WriteMaterialAnim(const MaterialAnim& animation);

// The colour of the animation at t seconds: 1 and the colour when there is
// one, 0 when there is none (fewer than two keys, or t beyond the last key
// on a list out of order).
RwInt32 SampleMaterialAnim(const MaterialAnim& animation, RwReal t, bool loop, RwColorRGBA& colour);

namespace effects
{

class MaterialAnimManager final : public ::MaterialAnimManager
{
public:
    MaterialAnimManager() = default;
    ~MaterialAnimManager() override;
    MaterialAnimManager(const MaterialAnimManager&) = delete;
    MaterialAnimManager& operator=(const MaterialAnimManager&) = delete;

    // Clears the manager and reads the list and every file it names through
    // the pack layer. A missing list leaves it empty; a missing file gives an
    // empty animation so that the later ones keep their indexes.
    void Load();
    MaterialAnimPlayer* Start(RwClump* clump, RwUInt16 index, RwUInt8 loop,
                              RwReal stopTime) override;
    void Stop(RwClump* clump) override;
    void UpdateAll(RwReal dt);
    // Detaches and frees every player and every animation.
    void Release();

    // Also offered: stop every player, and pause one.
    void StopAll();
    void Pause(MaterialAnimPlayer* player, bool paused);

    std::size_t GetAnimationCount() const { return animations_.size(); }
    const MaterialAnim* GetAnimation(std::size_t index) const
    {
        return index < animations_.size() ? &animations_[index] : nullptr;
    }
    std::size_t GetPlayerCount() const { return players_.size(); }
    // The player of the clump, or null.
    MaterialAnimPlayer* FindPlayer(const RwClump* clump) const;
    // Adds an animation at the end of the list (tools and tests).
    void AddAnimation(MaterialAnim animation) { animations_.push_back(std::move(animation)); }

private:
    MaterialAnimPlayer* takeFreePlayer();
    void detach(MaterialAnimPlayer& player);
    void update(MaterialAnimPlayer& player, RwReal dt);

    std::vector<std::unique_ptr<MaterialAnimPlayer>> players_;
    std::deque<MaterialAnim> animations_; // players point into it
};

} // namespace effects

// The atomics being animated: how many, and whether one is.
int CountAnimatedAtomics();
bool IsAtomicAnimated(const RwAtomic* atomic);

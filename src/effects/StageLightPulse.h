// The alarm pulse: four stage lights throb between a bright and a dark red
// while a looping sound follows the player and the music is turned down.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/effectservices.h"
#include "src/framework/audioplay.h"

#include <memory>

struct RwLight;

// Pulse light order: world ambient, atomic ambient, world directional,
// atomic directional (stage lights 1 to 4).
struct PulseColourRecord
{
    RwLight* lights[4] = {};
    RwRGBAReal saved[4] = {};
    RwRGBAReal current = {};
    RwRGBAReal speed = {}; // per second
    RwRGBAReal colourA = {1.0f, 0.3f, 0.3f, 1.0f};
    RwRGBAReal colourB = {0.3f, 0.2f, 0.2f, 1.0f};
    RwInt32 direction = 0; // 0 toward B, 1 toward A
};

constexpr std::int32_t kPulseSound = 300;
// The music level while the pulse runs (when the options have music on).
constexpr int kPulseMusicLevel = 1;

class StageLightPulser : public StageLightPulse
{
public:
    StageLightPulser() = default;
    ~StageLightPulser() override;
    StageLightPulser(const StageLightPulser&) = delete;
    StageLightPulser& operator=(const StageLightPulser&) = delete;

    void SetActive(RwInt32 on) override;
    void Update(RwReal frameTime);
    // Stage leave: the sound stopped and the music level back.
    void Release();

    const PulseColourRecord* GetRecord() const { return record_.get(); }
    const SoundHandle& GetSound() const { return sound_; }

private:
    void stopSound();
    void restoreMusic();

    std::unique_ptr<PulseColourRecord> record_;
    SoundHandle sound_;
};

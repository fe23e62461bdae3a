// Where a device's mix goes: one SDL audio device at 44100 Hz, 16-bit
// stereo, whose thread pulls the mix.
#pragma once

#include "platform/dsound8/dsound8mixer.h"

#include <memory>

namespace dsound8
{
class Output
{
public:
    virtual ~Output() = default;
    // Starts pulling the mix; the output keeps the mixer until it is closed.
    virtual void Start(std::shared_ptr<Mixer> mixer) = 0;
};

// The SDL audio output, or null when no audio device opens.
std::unique_ptr<Output> OpenAudioOutput();
} // namespace dsound8

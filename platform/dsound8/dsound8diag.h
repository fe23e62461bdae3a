// Test and tool hooks of the sound layer: which output a device mixes into,
// and mixing by hand into a caller's array.
#pragma once

#include "platform/dsound8/dsound.h"

#include <cstddef>
#include <cstdint>

namespace dsound8
{
enum class OutputKind
{
    AudioDevice,  // an SDL audio device pulls the mix
    SilentClock,  // no audio device opened: cursors follow the wall clock
    SilentManual, // cursors move only through Render
};

// Devices created from now on use the manual silent output (true) or try the
// audio device first (false, the default).
void UseManualOutput(bool manual);

// The output of a device made by DirectSoundCreate8; SilentManual for
// anything else.
OutputKind GetOutputKind(IDirectSound8* device);

// Mixes frames of output (44100 Hz, 16-bit stereo, interleaved; out may be
// null) and advances every playing buffer of the device, as the output does.
// False for an object that is not such a device.
bool Render(IDirectSound8* device, std::int16_t* out, std::size_t frames);
} // namespace dsound8

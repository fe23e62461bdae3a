/*
 * Opens an SDL audio device whose callback pulls the mix from a Mixer. SDL wants the callback's
 * user data before an SdlOutput exists, so OpenAudioOutput allocates a slot on the heap, empty at
 * first, and passes it to both. Start fills the slot and unpauses the device; each later callback
 * holds the mixer's mutex while it renders straight into SDL's buffer.
 */
#include "platform/dsound8/dsound8output.h"

#include <SDL.h>

namespace dsound8
{
namespace
{
class SdlOutput final : public Output
{
public:
    SdlOutput(SDL_AudioDeviceID device, std::shared_ptr<Mixer>* slot) : device_(device), slot_(slot)
    {
    }
    ~SdlOutput() override
    {
        // The device closes before the slot is deleted, because the callback reads the slot.
        SDL_CloseAudioDevice(device_); // waits for a running callback
        delete slot_;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void Start(std::shared_ptr<Mixer> mixer) override
    {
        // Keeps the callback out while the shared pointer is being replaced.
        SDL_LockAudioDevice(device_);
        *slot_ = std::move(mixer);
        SDL_UnlockAudioDevice(device_);
        SDL_PauseAudioDevice(device_, 0);
    }

    static void Callback(void* user, Uint8* stream, int length)
    {
        auto* slot = static_cast<std::shared_ptr<Mixer>*>(user);
        // A frame is two 16-bit samples, 4 bytes.
        const std::size_t frames = static_cast<std::size_t>(length) / 4;
        if (!*slot)
        {
            SDL_memset(stream, 0, static_cast<std::size_t>(length));
            return;
        }
        Mixer& mixer = **slot;
        std::lock_guard<std::mutex> lock(mixer.mutex);
        mixer.Render(reinterpret_cast<std::int16_t*>(stream), frames);
    }

private:
    SDL_AudioDeviceID device_;
    std::shared_ptr<Mixer>* slot_;
};
} // namespace

std::unique_ptr<Output> OpenAudioOutput()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* slot = new std::shared_ptr<Mixer>();
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlOutput::Callback;
    want.userdata = slot;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0)
    {
        delete slot;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlOutput>(device, slot);
}
} // namespace dsound8

// Scripted input sources for tests.
#include "platform/dinput8/dinput8script.h"

#include "platform/dinput8/dinput8source.h"

#include <algorithm>
#include <vector>

namespace dinput8
{

// One pad as both sides see it: ScriptedInput writes the fields and an open ScriptedPad reads
// them, so a change made by the test shows at the next read without any notification.
struct ScriptedPadState
{
    ScriptedPadDesc desc;
    detail::Sample sample;
    bool attached = true;
    bool open = false; // held by a device
    DWORD force = 0;
};

// Held jointly by the ScriptedInput, the backend and each open source, so a device that outlives
// the ScriptedInput still reads valid memory. Pads are appended and not removed, which keeps an
// index, and the GUID made from it, tied to the same pad.
struct ScriptedState
{
    std::vector<std::shared_ptr<ScriptedPadState>> pads;
    std::vector<bool> keys = std::vector<bool>(256, false);
    bool keyboardAttached = true;
    bool keyboardPresent = true;
    bool createFails = false;
};

namespace
{

// Weak, so that being current does not keep the state alive.
std::weak_ptr<ScriptedState>& current()
{
    static std::weak_ptr<ScriptedState> state;
    return state;
}

// The pad's index is its identity: pad 2 has Data1 = 2. The two tags differ from those of the SDL
// backend's GUIDs.
GUID scriptedGuid(std::size_t index)
{
    GUID g{};
    g.Data1 = static_cast<DWORD>(index);
    g.Data2 = 0x5343; // "SC"
    g.Data3 = 0x5250; // "RP"
    return g;
}

class ScriptedPad final : public detail::Source
{
public:
    ScriptedPad(std::shared_ptr<ScriptedState> owner, std::shared_ptr<ScriptedPadState> pad)
        : owner_(std::move(owner)), pad_(std::move(pad))
    {
        const ScriptedPadDesc& d = pad_->desc;
        buttonCount = d.buttons;
        axisCount = d.axes;
        hatCount = d.hats;
        actuators.assign(d.axes, false);
        // Bounded by both counts: 4 axes with forceAxes 2 give true, true, false, false, and a
        // forceAxes above the axis count marks all axes without writing past the end.
        for (int i = 0; i < d.forceAxes && i < d.axes; ++i)
            actuators[i] = true;
        forceResolution = d.forceAxes > 0 ? d.forceResolution : 0;
        name = d.name;
        pad_->open = true;
    }
    ~ScriptedPad() override
    {
        pad_->open = false;
        pad_->force = 0;
    }
    bool attached() override { return pad_->attached; }
    bool reattach() override { return pad_->attached; }
    bool read(detail::Sample& s) override
    {
        // On loss the caller's sample is left as it was; otherwise the whole sample is replaced,
        // vector sizes included.
        if (!pad_->attached) return false;
        s = pad_->sample;
        return true;
    }
    // A force set while the pad is unplugged is dropped, not kept for its return.
    void setForce(DWORD level) override { pad_->force = pad_->attached ? level : 0; }

private:
    std::shared_ptr<ScriptedState> owner_;
    std::shared_ptr<ScriptedPadState> pad_;
};

class ScriptedKeyboard final : public detail::Source
{
public:
    explicit ScriptedKeyboard(std::shared_ptr<ScriptedState> owner) : owner_(std::move(owner))
    {
        buttonCount = 256;
        keyboard = true;
        name = "Scripted keyboard";
    }
    bool attached() override { return owner_->keyboardAttached; }
    bool reattach() override { return owner_->keyboardAttached; }
    bool read(detail::Sample& s) override
    {
        if (!owner_->keyboardAttached) return false;
        s.buttons = owner_->keys;
        return true;
    }

private:
    std::shared_ptr<ScriptedState> owner_;
};

class ScriptedBackend final : public detail::Backend
{
public:
    explicit ScriptedBackend(std::shared_ptr<ScriptedState> state) : state_(std::move(state)) {}

    // A detached pad is skipped but keeps its index: with pad 1 of three unplugged, the GUIDs
    // listed are those of 0 and 2.
    std::vector<detail::PadListing> listPads() override
    {
        std::vector<detail::PadListing> pads;
        for (std::size_t i = 0; i < state_->pads.size(); ++i)
        {
            const ScriptedPadState& p = *state_->pads[i];
            if (!p.attached) continue;
            pads.push_back({scriptedGuid(i), scriptedGuid(i), p.desc.name, p.desc.forceAxes > 0});
        }
        return pads;
    }

    std::unique_ptr<detail::Source> openPad(const GUID& instance) override
    {
        for (std::size_t i = 0; i < state_->pads.size(); ++i)
            if (scriptedGuid(i) == instance && state_->pads[i]->attached)
                return std::make_unique<ScriptedPad>(state_, state_->pads[i]);
        return nullptr;
    }

    std::unique_ptr<detail::Source> openKeyboard() override
    {
        if (!state_->keyboardPresent) return nullptr;
        return std::make_unique<ScriptedKeyboard>(state_);
    }

private:
    std::shared_ptr<ScriptedState> state_;
};

} // namespace

ScriptedInput::ScriptedInput() : state_(std::make_shared<ScriptedState>())
{
    // The newest ScriptedInput takes over from one still alive. Input objects created earlier keep
    // the state they were given.
    current() = state_;
}

ScriptedInput::~ScriptedInput()
{
    // Clears the entry only if it is still this object's, so destroying an older ScriptedInput
    // leaves a newer one current.
    if (current().lock() == state_) current().reset();
}

int ScriptedInput::addPad(const ScriptedPadDesc& desc)
{
    auto pad = std::make_shared<ScriptedPadState>();
    pad->desc = desc;
    // Negative counts become 0 before they size the vectors below, where a negative value would
    // convert to a huge unsigned size.
    pad->desc.buttons = std::max(desc.buttons, 0);
    pad->desc.axes = std::max(desc.axes, 0);
    pad->desc.hats = std::max(desc.hats, 0);
    pad->sample.buttons.assign(pad->desc.buttons, false);
    pad->sample.axes.assign(pad->desc.axes, 0);
    // Hats start centred, since 0 would mean held up.
    pad->sample.hats.assign(pad->desc.hats, 0xFFFFFFFFu);
    state_->pads.push_back(std::move(pad));
    return static_cast<int>(state_->pads.size()) - 1;
}

void ScriptedInput::setButton(int pad, int button, bool down)
{
    // Both lookups use at(), so a wrong pad or button index, negative ones included, throws
    // std::out_of_range.
    state_->pads.at(pad)->sample.buttons.at(button) = down;
}

void ScriptedInput::setAxis(int pad, int axis, LONG value)
{
    state_->pads.at(pad)->sample.axes.at(axis) = std::clamp<LONG>(value, -32768, 32767);
}

void ScriptedInput::setHat(int pad, int hat, DWORD angle)
{
    state_->pads.at(pad)->sample.hats.at(hat) = angle;
}

void ScriptedInput::setAttached(int pad, bool attached)
{
    ScriptedPadState& p = *state_->pads.at(pad);
    p.attached = attached;
    // The force is cleared here because unplugging does not call setForce. Plugging in again
    // leaves it at 0 until a new level is set.
    if (!attached) p.force = 0;
}

DWORD ScriptedInput::force(int pad) const
{
    return state_->pads.at(pad)->force;
}

void ScriptedInput::setKey(int scanCode, bool down)
{
    state_->keys.at(scanCode) = down;
}

void ScriptedInput::setKeyboardAttached(bool attached)
{
    state_->keyboardAttached = attached;
}

void ScriptedInput::setKeyboardPresent(bool present)
{
    state_->keyboardPresent = present;
}

void ScriptedInput::setCreateFails(bool fails)
{
    // Read when a backend is made, so input objects that already exist are unaffected.
    state_->createFails = fails;
}

namespace detail
{
// Null has two meanings, told apart by failed: false says no ScriptedInput is alive, true says one
// is alive and wants creation to fail.
std::unique_ptr<Backend> makeScriptedBackend(bool& failed)
{
    failed = false;
    std::shared_ptr<ScriptedState> state = current().lock();
    if (state == nullptr) return nullptr;
    if (state->createFails)
    {
        failed = true;
        return nullptr;
    }
    return std::make_unique<ScriptedBackend>(state);
}
} // namespace detail

} // namespace dinput8

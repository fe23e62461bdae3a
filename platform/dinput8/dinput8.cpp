// The input object, devices and effects over a backend's sources.
#include "platform/dinput8/dinput8.h"

#include "platform/dinput8/dinput8source.h"
#include "platform/win32/winuser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

const GUID GUID_SysKeyboard = {
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse = {
    0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_ConstantForce = {
    0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
const IID IID_IDirectInput8A = {
    0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};

namespace
{

// Answered by SetCooperativeLevel for a window that does not exist, or for a missing one where the
// level needs it.
constexpr HRESULT E_HANDLE_ = static_cast<HRESULT>(0x80070006u);

// Fills one entry per key: entry i asks for button instance i at byte offset i, so key 30 lands in
// byte 30 of the state. The entries are optional, so SetDataFormat skips those the keyboard has no
// button for. The table is static because c_dfDIKeyboard keeps a pointer to it.
const DIOBJECTDATAFORMAT* keyboardObjects()
{
    static DIOBJECTDATAFORMAT objects[256];
    for (DWORD i = 0; i < 256; ++i)
        objects[i] = {nullptr, i, DIDFT_BUTTON | DIDFT_MAKEINSTANCE(i) | DIDFT_OPTIONAL, 0};
    return objects;
}

} // namespace

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 256, 256,
                                     keyboardObjects()};

namespace
{

using dinput8::detail::Backend;
using dinput8::detail::Sample;
using dinput8::detail::Source;

enum class Kind
{
    Axis,
    Button,
    Hat,
};

// One control of a device. Its place in Device::objects_ and its index differ: with 2 axes, button
// 0 is objects_[2]. mapping_ holds places, while object ids are made from index.
struct Object
{
    Kind kind;
    int index; // among the objects of its kind: button n, axis n, hat n
    // Can be true for an axis only; the Device constructor passes false for buttons and hats.
    bool actuator;
    // Axes only.
    LONG rangeMin = 0;
    LONG rangeMax = 65535;
    // Dead zone and saturation are in ten-thousandths of the travel from the centre to either end,
    // so 10000 is full deflection.
    DWORD deadZone = 0;
    DWORD saturation = 10000;
};

// The one exact type bit reported for a kind. kindMatches goes the other way and accepts the wider
// masks, where DIDFT_AXIS and DIDFT_BUTTON each cover two sorts.
DWORD kindBits(Kind k)
{
    switch (k)
    {
        case Kind::Axis:
            return DIDFT_ABSAXIS;
        case Kind::Button:
            return DIDFT_PSHBUTTON;
        case Kind::Hat:
            return DIDFT_POV;
    }
    return 0;
}

// True when type shares a bit with the kind. A type of 0 matches nothing, so callers that take 0
// as "any kind" test for it before calling.
bool kindMatches(Kind k, DWORD type)
{
    switch (k)
    {
        case Kind::Axis:
            return (type & DIDFT_AXIS) != 0;
        case Kind::Button:
            return (type & DIDFT_BUTTON) != 0;
        case Kind::Hat:
            return (type & DIDFT_POV) != 0;
    }
    return false;
}

// An axis position as the device reports it: inside the dead zone the centre of
// the range, beyond the saturation its end, linear in between.
LONG scaleAxis(LONG raw, const Object& o)
{
    // The two divisors differ because the raw range is lopsided: -32768 and 32767 must both come
    // out as exactly full deflection.
    double f = raw < 0 ? raw / 32768.0 : raw / 32767.0;
    const double dead = o.deadZone / 10000.0;
    // Saturation is never taken below the dead zone, so the ramp between them cannot have a
    // negative width.
    const double sat = std::max(o.saturation / 10000.0, dead);
    const double mag = std::fabs(f);
    double g = 0.0;
    // With a dead zone of 1000 and a saturation of 9000, half deflection gives (0.5 - 0.1) / (0.9
    // - 0.1) = 0.5. When both are equal the ramp has no width, and all beyond the dead zone goes
    // to the end without a division by zero.
    if (mag > dead) g = mag >= sat || sat <= dead ? 1.0 : (mag - dead) / (sat - dead);
    if (f < 0) g = -g;
    // Worked out in double, as the sum or difference of two extreme LONG limits would overflow.
    // For the default 0 to 65535 the centre is 32767.5, which a resting axis reports rounded as
    // 32768.
    const double centre = (static_cast<double>(o.rangeMin) + o.rangeMax) / 2.0;
    const double half = (static_cast<double>(o.rangeMax) - o.rangeMin) / 2.0;
    return static_cast<LONG>(std::lround(centre + g * half));
}

class Device;

// A constant force on one device. It only records magnitude, gain and whether it plays; after a
// change it asks Device::pushForce to work out the device's force anew. It holds a reference to
// the device, and the device holds a plain pointer back.
class Effect final : public IDirectInputEffect
{
public:
    // Takes over a device reference that the caller must add: CreateEffect does so, and the
    // destructor gives it back.
    Effect(Device* device, LONG magnitude, DWORD gain)
        : device_(device), magnitude_(magnitude), gain_(gain)
    {
    }
    ~Effect() override;

    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // Kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Start(DWORD iterations, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT SetParameters(const DIEFFECT* effect, DWORD flags) override;

    bool playing() const { return playing_; }
    DWORD level() const;

private:
    Device* device_;
    ULONG refs_ = 1;
    LONG magnitude_;
    DWORD gain_;
    // Survives Unacquire: the device falls silent then, and the next Acquire sends the force of
    // the effects still marked as playing.
    bool playing_ = false;
};

// A keyboard or pad over one source. SetDataFormat has to come before Acquire, and Acquire before
// GetDeviceState. The format, the properties and the cooperative level can be changed only while
// the device is not acquired, so the layout stays fixed during reading.
class Device final : public IDirectInputDevice8A
{
public:
    explicit Device(std::unique_ptr<Source> source) : source_(std::move(source))
    {
        // Read through source_, since the parameter has been moved from. The actuator list may be
        // shorter than the axis count; axes past its end count as having no actuator.
        const Source& s = *source_;
        // Axes first, then buttons, then hats, as the interface enumerates them.
        for (int i = 0; i < s.axisCount; ++i)
            objects_.push_back(
                {Kind::Axis, i, i < static_cast<int>(s.actuators.size()) && s.actuators[i]});
        for (int i = 0; i < s.buttonCount; ++i)
            objects_.push_back({Kind::Button, i, false});
        for (int i = 0; i < s.hatCount; ++i)
            objects_.push_back({Kind::Hat, i, false});
        // Sized to the counts that gave the objects their indexes, with every control at rest:
        // buttons up, axes centred and hats at the value that means no direction.
        sample_.buttons.assign(s.buttonCount, false);
        sample_.axes.assign(s.axisCount, 0);
        sample_.hats.assign(s.hatCount, 0xFFFFFFFFu);
    }

    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID context,
                        DWORD flags) override
    {
        if (callback == nullptr) return DIERR_INVALIDPARAM;
        // Without a kind bit every kind is listed. DIDFT_FFACTUATOR narrows further: together with
        // DIDFT_AXIS it leaves only the axes that can produce force.
        const DWORD kinds = flags & (DIDFT_AXIS | DIDFT_BUTTON | DIDFT_POV);
        for (std::size_t i = 0; i < objects_.size(); ++i)
        {
            const Object& o = objects_[i];
            if (kinds != 0 && !kindMatches(o.kind, kinds)) continue;
            if ((flags & DIDFT_FFACTUATOR) && !o.actuator) continue;
            DIDEVICEOBJECTINSTANCEA info{};
            info.dwSize = sizeof info;
            // Follows the data format in force, so the same object can report another offset after
            // SetDataFormat.
            info.dwOfs = offsetOf(i);
            info.dwType = typeOf(o);
            info.dwFlags = o.actuator ? DIDOI_FFACTUATOR : 0;
            const char* kindName = o.kind == Kind::Axis     ? "Axis"
                                   : o.kind == Kind::Button ? (source_->keyboard ? "Key" : "Button")
                                                            : "Hat";
            std::snprintf(info.tszName, sizeof info.tszName, "%s %d", kindName, o.index);
            if (o.actuator)
            {
                info.dwFFMaxForce = DI_FFNOMINALMAX;
                info.dwFFForceResolution = source_->forceResolution;
            }
            if (callback(&info, context) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

    // Checks everything before it writes anything, so a refused call leaves all axes as they were.
    HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) override
    {
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        if (property == DIPROP_AUTOCENTER)
        {
            // The header's stated size is compared before the cast, because the value lies behind
            // the header in the larger structure.
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
                return DIERR_INVALIDPARAM;
            const DWORD v = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (v > DIPROPAUTOCENTER_ON) return DIERR_INVALIDPARAM;
            if (acquired_) return DIERR_ACQUIRED;
            autoCenter_ = v;
            return DI_OK;
        }
        if (property != DIPROP_RANGE && property != DIPROP_DEADZONE &&
            property != DIPROP_SATURATION)
            return DIERR_UNSUPPORTED;
        const bool range = property == DIPROP_RANGE;
        if (header->dwSize != (range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD)))
            return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        LONG lo = 0, hi = 0;
        DWORD value = 0;
        if (range)
        {
            lo = reinterpret_cast<const DIPROPRANGE*>(header)->lMin;
            hi = reinterpret_cast<const DIPROPRANGE*>(header)->lMax;
            // An empty or reversed range is refused, which lets scaleAxis rely on the minimum
            // being below the maximum.
            if (lo >= hi) return DIERR_INVALIDPARAM;
        }
        else
        {
            value = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            if (value > 10000) return DIERR_INVALIDPARAM;
        }
        // Pointers into objects_ stay good here, as the list does not change after construction.
        // Addressing the whole device selects every axis; on a device without axes the call
        // succeeds and changes nothing.
        std::vector<Object*> targets;
        if (header->dwHow == DIPH_DEVICE)
        {
            if (header->dwObj != 0) return DIERR_INVALIDPARAM;
            for (Object& o : objects_)
                if (o.kind == Kind::Axis) targets.push_back(&o);
        }
        else
        {
            Object* o = find(header->dwHow, header->dwObj);
            if (o == nullptr) return DIERR_OBJECTNOTFOUND;
            if (o->kind != Kind::Axis) return DIERR_UNSUPPORTED;
            targets.push_back(o);
        }
        for (Object* o : targets)
        {
            if (range)
            {
                o->rangeMin = lo;
                o->rangeMax = hi;
            }
            else if (property == DIPROP_DEADZONE)
                o->deadZone = value;
            else
                o->saturation = value;
        }
        return DI_OK;
    }

    // Unlike SetProperty this works while acquired. The axis properties must name one object,
    // since each axis may hold its own values; auto-centre belongs to the device as a whole.
    HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) override
    {
        if (header == nullptr || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        if (property == DIPROP_AUTOCENTER)
        {
            if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE)
                return DIERR_INVALIDPARAM;
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = autoCenter_;
            return DI_OK;
        }
        if (property != DIPROP_RANGE && property != DIPROP_DEADZONE &&
            property != DIPROP_SATURATION)
            return DIERR_UNSUPPORTED;
        const bool range = property == DIPROP_RANGE;
        if (header->dwSize != (range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD)) ||
            header->dwHow == DIPH_DEVICE)
            return DIERR_INVALIDPARAM;
        const Object* o = find(header->dwHow, header->dwObj);
        if (o == nullptr) return DIERR_OBJECTNOTFOUND;
        if (o->kind != Kind::Axis) return DIERR_UNSUPPORTED;
        if (range)
        {
            reinterpret_cast<DIPROPRANGE*>(header)->lMin = o->rangeMin;
            reinterpret_cast<DIPROPRANGE*>(header)->lMax = o->rangeMax;
        }
        else
            reinterpret_cast<DIPROPDWORD*>(header)->dwData =
                property == DIPROP_DEADZONE ? o->deadZone : o->saturation;
        return DI_OK;
    }

    // An acquired device whose source has gone is treated as not acquired and goes on to the
    // reattach attempt, so a caller can repeat Acquire until the device is back.
    HRESULT Acquire() override
    {
        if (!hasFormat_) return DIERR_INVALIDPARAM;
        if (acquired_)
        {
            if (source_->attached()) return DI_NOEFFECT;
            acquired_ = false;
        }
        if (!source_->attached() && !source_->reattach()) return DIERR_INPUTLOST;
        acquired_ = true;
        // Restores the force of effects that were playing when the device was let go.
        pushForce();
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        if (!acquired_) return DI_NOEFFECT;
        acquired_ = false;
        // Silences the device without touching the effects' own playing state.
        source_->setForce(0);
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override
    {
        // The size must equal the format's data size exactly: the offsets in mapping_ were checked
        // against that size, and the writes below rely on it.
        if (data == nullptr || !hasFormat_ || size != dataSize_) return DIERR_INVALIDPARAM;
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (!source_->read(sample_))
        {
            // The loss is reported once as DIERR_INPUTLOST; calls after it get DIERR_NOTACQUIRED
            // until Acquire succeeds.
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        auto* out = static_cast<BYTE*>(data);
        // Bytes that no object maps to, such as those of optional entries that found no match,
        // read as 0.
        std::memset(out, 0, size);
        for (const auto& [objectIndex, offset] : mapping_)
        {
            const Object& o = objects_[objectIndex];
            switch (o.kind)
            {
                case Kind::Button:
                    // A pressed button sets the high bit of its byte, the bit DirectInput callers
                    // test.
                    out[offset] = sample_.buttons[o.index] ? 0x80 : 0;
                    break;
                case Kind::Axis:
                {
                    const LONG v = scaleAxis(sample_.axes[o.index], o);
                    std::memcpy(out + offset, &v, sizeof v);
                    break;
                }
                case Kind::Hat:
                {
                    const DWORD v = sample_.hats[o.index];
                    std::memcpy(out + offset, &v, sizeof v);
                    break;
                }
            }
        }
        return DI_OK;
    }

    // Gives each format entry the first unused object that fits, in objects_ order: two entries
    // for any axis get axis 0, then axis 1. The mapping is built aside and stored only when the
    // whole format has passed, so a refused format leaves the previous one in force.
    HRESULT SetDataFormat(const DIDATAFORMAT* format) override
    {
        // A data size that is a nonzero multiple of 4 is at least 4, so the subtraction of the
        // width further down cannot wrap around.
        if (format == nullptr || format->dwSize != sizeof(DIDATAFORMAT) ||
            format->dwObjSize != sizeof(DIOBJECTDATAFORMAT) || format->dwDataSize == 0 ||
            format->dwDataSize % 4 != 0 || (format->dwNumObjs != 0 && format->rgodf == nullptr))
            return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        std::vector<std::pair<std::size_t, DWORD>> mapping;
        std::vector<bool> used(objects_.size(), false);
        for (DWORD f = 0; f < format->dwNumObjs; ++f)
        {
            const DIOBJECTDATAFORMAT& od = format->rgodf[f];
            const DWORD kinds = od.dwType & (DIDFT_AXIS | DIDFT_BUTTON | DIDFT_POV);
            const bool any = (od.dwType & DIDFT_INSTANCEMASK) == DIDFT_ANYINSTANCE;
            const DWORD instance = DIDFT_GETINSTANCE(od.dwType);
            // One past the last object stands for "no match".
            std::size_t match = objects_.size();
            for (std::size_t i = 0; i < objects_.size(); ++i)
            {
                const Object& o = objects_[i];
                if (used[i] || (kinds != 0 && !kindMatches(o.kind, kinds))) continue;
                if ((od.dwType & DIDFT_FFACTUATOR) && !o.actuator) continue;
                if (!any && static_cast<DWORD>(o.index) != instance) continue;
                match = i;
                break;
            }
            if (match == objects_.size())
            {
                if (od.dwType & DIDFT_OPTIONAL) continue;
                return DIERR_INVALIDPARAM;
            }
            const Kind k = objects_[match].kind;
            const DWORD width = k == Kind::Button ? 1 : 4;
            // In 16 bytes an axis may start at 12 at the latest, a button at 15. Axes and hats are
            // 4 bytes wide and must also start on a multiple of 4.
            if (od.dwOfs > format->dwDataSize - width || (width == 4 && od.dwOfs % 4 != 0))
                return DIERR_INVALIDPARAM;
            used[match] = true;
            mapping.emplace_back(match, od.dwOfs);
        }
        mapping_ = std::move(mapping);
        dataSize_ = format->dwDataSize;
        hasFormat_ = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        // Exactly one flag of each pair is required: neither and both are refused alike.
        const DWORD excl = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if (excl == 0 || excl == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || ground == 0 ||
            ground == (DISCL_FOREGROUND | DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        // Reading the keyboard exclusively from the background would take it
        // from every other program.
        if (source_->keyboard && excl == DISCL_EXCLUSIVE && ground == DISCL_BACKGROUND)
            return DIERR_UNSUPPORTED;
        if (window != nullptr && !IsWindow(window)) return E_HANDLE_;
        // Only a non-exclusive background device can do without a window.
        if (window == nullptr && (excl == DISCL_EXCLUSIVE || ground == DISCL_FOREGROUND))
            return E_HANDLE_;
        // Effects depend on this: canPlay asks for exclusive access as well as an acquired device.
        exclusive_ = excl == DISCL_EXCLUSIVE;
        return DI_OK;
    }

    HRESULT CreateEffect(REFGUID effectType, const DIEFFECT* effect, IDirectInputEffect** out,
                         IUnknown* outer) override
    {
        if (out == nullptr) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer != nullptr) return E_NOINTERFACE;
        if (!(effectType == GUID_ConstantForce)) return DIERR_UNSUPPORTED;
        if (std::none_of(objects_.begin(), objects_.end(),
                         [](const Object& o) { return o.actuator; }))
            return DIERR_UNSUPPORTED;
        // Without a description the effect starts out with no force at full gain, to be filled in
        // later through SetParameters.
        LONG magnitude = 0;
        DWORD gain = DI_FFNOMINALMAX;
        if (effect != nullptr)
        {
            const HRESULT hr = checkEffect(*effect, magnitude, gain);
            if (FAILED(hr)) return hr;
        }
        Effect* e = new Effect(this, magnitude, gain);
        // The reference the effect's destructor releases. It keeps the device alive for as long as
        // any of its effects, even after the caller has released the device.
        AddRef();
        effects_.push_back(e);
        *out = e;
        return DI_OK;
    }

    // Only checks that the source is still there; the reading itself happens in GetDeviceState.
    // DI_NOEFFECT is a success code.
    HRESULT Poll() override
    {
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (!source_->attached())
        {
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        return DI_NOEFFECT;
    }

    // Effects.
    HRESULT checkEffect(const DIEFFECT& e, LONG& magnitude, DWORD& gain) const
    {
        // magnitude and gain are written only after every check has passed, so a failure leaves
        // both as the caller set them. Without type-specific parameters magnitude keeps the
        // caller's value, which SetParameters uses to leave it unchanged.
        if (e.dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
        if (e.cAxes != 0)
        {
            if (e.rgdwAxes == nullptr) return DIERR_INVALIDPARAM;
            for (DWORD i = 0; i < e.cAxes; ++i)
            {
                // Axes named by offset are found through the data format, so they are refused
                // until SetDataFormat has mapped them.
                const Object* o = find(
                    (e.dwFlags & DIEFF_OBJECTOFFSETS) ? DIPH_BYOFFSET : DIPH_BYID, e.rgdwAxes[i]);
                if (o == nullptr || !o->actuator) return DIERR_INVALIDPARAM;
            }
        }
        if (e.dwGain > DI_FFNOMINALMAX) return DIERR_INVALIDPARAM;
        if (e.lpvTypeSpecificParams != nullptr)
        {
            if (e.cbTypeSpecificParams != sizeof(DICONSTANTFORCE)) return DIERR_INVALIDPARAM;
            magnitude = static_cast<const DICONSTANTFORCE*>(e.lpvTypeSpecificParams)->lMagnitude;
        }
        gain = e.dwGain;
        return DI_OK;
    }

    bool canPlay() const { return acquired_ && exclusive_; }
    void forgetEffect(Effect* e)
    {
        // Must come before pushForce, which would otherwise still count the effect that is being
        // destroyed.
        effects_.erase(std::remove(effects_.begin(), effects_.end(), e), effects_.end());
        pushForce();
    }
    // The strongest playing effect sets the force; levels are not added up, so 3000 and 7000 give
    // 7000. It is worked out afresh from all effects each time, so stopping the stronger one falls
    // back to 3000. A device that is not acquired gets 0.
    void pushForce()
    {
        DWORD level = 0;
        if (acquired_)
            for (const Effect* e : effects_)
                if (e->playing()) level = std::max(level, e->level());
        source_->setForce(level);
    }

private:
    // Private, so that only Release can destroy a device. Every effect holds a reference, hence
    // none is left by now, and source_ still exists while this body runs.
    ~Device() override { source_->setForce(0); }

    // The id that find accepts with DIPH_BYID: the kind in the low bits, the index above it.
    // Button 3 gives 0x304.
    DWORD typeOf(const Object& o) const
    {
        return kindBits(o.kind) | DIDFT_MAKEINSTANCE(static_cast<DWORD>(o.index)) |
               (o.actuator ? DIDFT_FFACTUATOR : 0);
    }

    // An object outside the data format also gives 0, so 0 alone does not show that it is mapped
    // there.
    DWORD offsetOf(std::size_t objectIndex) const
    {
        for (const auto& [i, offset] : mapping_)
            if (i == objectIndex) return offset;
        return 0;
    }

    // Looks an object up by id or by its offset in the data format. Offsets go through mapping_
    // and find nothing before SetDataFormat; any other way of addressing gives null.
    Object* find(DWORD how, DWORD which)
    {
        for (std::size_t i = 0; i < objects_.size(); ++i)
        {
            Object& o = objects_[i];
            if (how == DIPH_BYID)
            {
                if (kindMatches(o.kind, DIDFT_GETTYPE(which)) &&
                    DIDFT_GETINSTANCE(which) == static_cast<DWORD>(o.index))
                    return &o;
            }
            else if (how == DIPH_BYOFFSET)
            {
                for (const auto& [mi, offset] : mapping_)
                    if (mi == i && offset == which) return &o;
            }
        }
        return nullptr;
    }
    const Object* find(DWORD how, DWORD which) const
    {
        // The cast is sound because the other overload changes nothing itself; the result is const
        // again for the caller.
        return const_cast<Device*>(this)->find(how, which);
    }

    std::unique_ptr<Source> source_;
    std::vector<Object> objects_;
    std::vector<std::pair<std::size_t, DWORD>> mapping_; // object, offset
    // Not owned: each effect takes itself off the list when it is destroyed.
    std::vector<Effect*> effects_;
    Sample sample_;
    // One for the creator and one for each living effect.
    ULONG refs_ = 1;
    DWORD dataSize_ = 0;
    DWORD autoCenter_ = DIPROPAUTOCENTER_ON;
    bool hasFormat_ = false;
    bool exclusive_ = false;
    bool acquired_ = false;
};

Effect::~Effect()
{
    // The order matters: the Release below may delete the device, so the effect has to leave its
    // list first.
    device_->forgetEffect(this);
    device_->Release();
}

DWORD Effect::level() const
{
    // Converted to double before taking the absolute value, since the lowest LONG has no positive
    // counterpart. The sign is dropped and the size capped: a magnitude of -5000 at a gain of 8000
    // gives a level of 4000.
    const double m = std::min<double>(std::abs(static_cast<double>(magnitude_)), DI_FFNOMINALMAX);
    return static_cast<DWORD>(m * gain_ / DI_FFNOMINALMAX);
}

// Starting an effect that already plays just sends the force again; it plays on until Stop or its
// destruction.
HRESULT Effect::Start(DWORD iterations, DWORD)
{
    if (iterations == 0) return DIERR_INVALIDPARAM;
    if (!device_->canPlay()) return DIERR_NOTACQUIRED;
    playing_ = true;
    device_->pushForce();
    return DI_OK;
}

HRESULT Effect::Stop()
{
    if (!device_->canPlay()) return DIERR_NOTACQUIRED;
    playing_ = false;
    device_->pushForce();
    return DI_OK;
}

HRESULT Effect::SetParameters(const DIEFFECT* effect, DWORD flags)
{
    if (effect == nullptr || effect->dwSize != sizeof(DIEFFECT)) return DIERR_INVALIDPARAM;
    // Works on a copy in which the parts that flags does not select are made harmless: no axes, no
    // type-specific parameters and the present gain. checkEffect then ignores whatever the caller
    // left in those fields, and with DIEP_GAIN alone the magnitude stays as it was.
    DIEFFECT checked = *effect;
    if (!(flags & DIEP_AXES)) checked.cAxes = 0;
    if (!(flags & DIEP_TYPESPECIFICPARAMS)) checked.lpvTypeSpecificParams = nullptr;
    if (!(flags & DIEP_GAIN)) checked.dwGain = gain_;
    LONG magnitude = magnitude_;
    DWORD gain = gain_;
    const HRESULT hr = device_->checkEffect(checked, magnitude, gain);
    if (FAILED(hr)) return hr;
    magnitude_ = magnitude;
    gain_ = gain;
    // The new values are already stored here and stay so even when the start is refused.
    if (flags & DIEP_START)
    {
        if (!device_->canPlay()) return DIERR_NOTACQUIRED;
        playing_ = true;
    }
    // Lets a change to an effect that is already playing take hold at once.
    device_->pushForce();
    return DI_OK;
}

// The object DirectInput8Create hands out. It owns the backend, lists what the backend offers and
// wraps each source it opens in a Device; it keeps no list of the devices it made.
class Input final : public IDirectInput8A
{
public:
    explicit Input(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateDevice(REFGUID instance, IDirectInputDevice8A** out, IUnknown* outer) override
    {
        if (out == nullptr) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer != nullptr) return E_NOINTERFACE;
        // Stays null for the mouse, which is never opened, and so gives the same answer as a
        // device the backend cannot open.
        std::unique_ptr<Source> source;
        if (instance == GUID_SysKeyboard)
            source = backend_->openKeyboard();
        else if (!(instance == GUID_SysMouse))
            source = backend_->openPad(instance);
        if (source == nullptr) return DIERR_DEVICENOTREG;
        *out = new Device(std::move(source));
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, LPVOID context,
                        DWORD flags) override
    {
        if (callback == nullptr) return DIERR_INVALIDPARAM;
        if (deviceType == DI8DEVCLASS_ALL || deviceType == DI8DEVCLASS_KEYBOARD)
        {
            // The keyboard is opened only to see whether there is one; the source is closed again
            // at once. It is left out when only force-feedback devices are asked for.
            if (!(flags & DIEDFL_FORCEFEEDBACK) && backend_->openKeyboard() != nullptr)
            {
                DIDEVICEINSTANCEA info{};
                info.dwSize = sizeof info;
                info.guidInstance = GUID_SysKeyboard;
                info.guidProduct = GUID_SysKeyboard;
                info.dwDevType = DI8DEVTYPE_KEYBOARD;
                std::snprintf(info.tszInstanceName, sizeof info.tszInstanceName, "Keyboard");
                std::snprintf(info.tszProductName, sizeof info.tszProductName, "Keyboard");
                // Stopping at the keyboard ends the whole enumeration, so the pads are not listed
                // at all.
                if (callback(&info, context) == DIENUM_STOP) return DI_OK;
            }
        }
        if (deviceType == DI8DEVCLASS_ALL || deviceType == DI8DEVCLASS_GAMECTRL)
        {
            for (const dinput8::detail::PadListing& pad : backend_->listPads())
            {
                if ((flags & DIEDFL_FORCEFEEDBACK) && !pad.forceFeedback) continue;
                DIDEVICEINSTANCEA info{};
                info.dwSize = sizeof info;
                info.guidInstance = pad.instance;
                info.guidProduct = pad.product;
                info.dwDevType = DI8DEVTYPE_GAMEPAD;
                // The name goes through "%s" so that a percent sign in it is taken literally; a
                // name too long for the field is cut short.
                std::snprintf(info.tszInstanceName, sizeof info.tszInstanceName, "%s",
                              pad.name.c_str());
                std::snprintf(info.tszProductName, sizeof info.tszProductName, "%s",
                              pad.name.c_str());
                if (callback(&info, context) == DIENUM_STOP) break;
            }
        }
        return DI_OK;
    }

private:
    std::unique_ptr<Backend> backend_;
    ULONG refs_ = 1;
};

} // namespace

HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, IUnknown* outer)
{
    if (out == nullptr) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer != nullptr) return E_NOINTERFACE;
    if (version != DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (!(iid == IID_IDirectInput8A)) return E_NOINTERFACE;
    // Tells two null results apart: with failed set creation ends in an error, without it the SDL
    // backend is used instead.
    bool failed = false;
    std::unique_ptr<Backend> backend = dinput8::detail::makeScriptedBackend(failed);
    if (failed) return DIERR_GENERIC;
    if (backend == nullptr) backend = dinput8::detail::makeSdlBackend();
    if (backend == nullptr) return DIERR_GENERIC;
    *out = static_cast<IDirectInput8A*>(new Input(std::move(backend)));
    return DI_OK;
}

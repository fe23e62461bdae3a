/*
 * Turns the bytes of a model effect's description into tracks and parts, and writes such bytes
 * back from plain records. ParseCse puts a Reader over a bounds-checked Cursor, which takes the
 * tag, the parts, the tracks with their key records and the blend pair index strictly in that
 * order. The key records of a track are sorted into separate colour, morph, string and texture
 * lists, and durations and colour rates are worked out once the last record is known. The first
 * failed check ends the read with a text in the error string. WriteCse follows the same field
 * order, so the two must change together.
 */
#include "src/effects/CseFile.h"

#include <algorithm>
#include <cstring>

namespace
{

// Smallest sizes of the variable records, for checking counts against the
// bytes left before anything is allocated.
constexpr std::size_t kMinPartBytes = 4 + 1 + 1 + 4 + 4;
// 33 bytes, without the extra integer of the old layout, so the bound holds for both layouts.
constexpr std::size_t kMinTrackBytes = 4 * 3 + 1 + 4 * 5;
// 32 bytes: the frame, four colour channels, the morph target and two text lengths, with both
// texts empty.
constexpr std::size_t kMinKeyBytes = 4 + 16 + 4 + 4 + 4;

// Forward-only reader over bytes it borrows, which must outlive it. A read that does not fit
// returns false and leaves the position where it was.
class Cursor
{
public:
    Cursor(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    // Cannot wrap below zero, because every read checks the remaining size before it moves pos_.
    std::size_t left() const { return size_ - pos_; }

    bool i32(std::int32_t& out)
    {
        if (left() < 4) return false;
        std::uint32_t v = 0;
        // Low byte first whatever the host's byte order: 01 02 00 00 gives 513.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        out = static_cast<std::int32_t>(v);
        return true;
    }

    bool u8(std::uint8_t& out)
    {
        if (left() < 1) return false;
        out = bytes_[pos_++];
        return true;
    }

    bool text(std::size_t length, std::string& out)
    {
        // Compares with what is left instead of adding to pos_, so a huge length cannot wrap round
        // and pass.
        if (left() < length) return false;
        out.assign(reinterpret_cast<const char*>(bytes_ + pos_), length);
        pos_ += length;
        return true;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A key's frame: its low 16 bits as a signed number.
float keyTime(std::int32_t frame)
{
    // Frame 65535 becomes -1 and 70000 becomes 4464 before scaling. The start and end frames of a
    // track do not go through here and keep their full range.
    return static_cast<float>(static_cast<std::int16_t>(frame & 0xFFFF)) * kCseFrameTime;
}

// A count read from the file, checked against what the bytes left can hold.
bool countFits(std::int32_t count, std::size_t each, std::size_t left)
{
    // The sign is tested before the cast, and the cap of 65535 keeps the product small. 40 parts
    // of at least 14 bytes need 560 bytes left.
    return count >= 0 && count <= 0xFFFF && static_cast<std::size_t>(count) * each <= left;
}

// Keeps the low byte, so 256 becomes 0. Callers filter out -1, which means that the channel is not
// set.
std::uint8_t channel(std::int32_t v)
{
    return static_cast<std::uint8_t>(v & 0xFF);
}

struct Reader
{
    Cursor in;
    std::string& error;

    bool fail(const char* what)
    {
        error = what;
        return false;
    }

    // Reads the fixed fields, sizes the key lists from the announced counts, fills them in one
    // pass over the records, then derives durations in a second pass, since a key lasts until the
    // next one of its kind.
    bool readTrack(bool newLayout, CseTrack& track)
    {
        std::int32_t id = 0, startFrame = 0, endFrame = 0, records = 0;
        std::int32_t morphs = 0, strings = 0, colours = 0, textures = 0;
        std::uint8_t loop = 0;
        if (!in.i32(id) || !in.i32(startFrame) || !in.i32(endFrame) || !in.u8(loop) ||
            !in.i32(records) || !in.i32(morphs) || !in.i32(strings) || !in.i32(colours) ||
            !in.i32(textures))
            return fail("cse: track cut short");
        // The old layout has one more integer here. It must be consumed, or the records after it
        // would be read four bytes off.
        if (!newLayout && !in.i32(track.extra)) return fail("cse: track cut short");
        track.trackId = static_cast<std::uint16_t>(id);
        // Both frames count from the same origin: start 30 and end 90 give a duration of 60
        // frames.
        track.startTime = static_cast<float>(startFrame) * kCseFrameTime;
        track.duration = static_cast<float>(endFrame) * kCseFrameTime - track.startTime;
        track.loop = loop;
        if (!countFits(records, kMinKeyBytes, in.left()))
            return fail("cse: key record count does not fit the file");
        // Each record gives at most one key of each kind, so no count can
        // exceed the records; more would leave keys that nothing fills.
        for (std::int32_t c : {morphs, strings, colours, textures})
            if (c < 0 || c > records) return fail("cse: key count beyond the key records");
        track.morphKeys.resize(static_cast<std::size_t>(morphs));
        track.stringKeys.resize(static_cast<std::size_t>(strings));
        track.colourKeys.resize(static_cast<std::size_t>(colours));
        track.textureKeys.resize(static_cast<std::size_t>(textures));

        // Next free slot in each list. They advance separately, because one record may carry
        // several kinds of key or none.
        std::size_t morph = 0, string = 0, colour = 0, texture = 0;
        std::int32_t lastFrame = 0;
        for (std::int32_t r = 0; r < records; ++r)
        {
            std::int32_t frame = 0, rgba[4] = {}, target = 0, length = 0;
            if (!in.i32(frame) || !in.i32(rgba[0]) || !in.i32(rgba[1]) || !in.i32(rgba[2]) ||
                !in.i32(rgba[3]) || !in.i32(target))
                return fail("cse: key record cut short");
            // Kept even for a record without keys, since the last record's frame ends the final
            // key of each kind.
            lastFrame = frame;
            const float time = keyTime(frame);

            // With no colour keys announced, colour values in the records are ignored. For the
            // other kinds an unannounced key is an error.
            if (colours > 0)
            {
                bool any = false;
                for (std::int32_t v : rgba)
                    any = any || v != -1;
                if (any)
                {
                    if (colour >= track.colourKeys.size())
                        return fail("cse: more colour keys than the track announces");
                    CseColourKey& key = track.colourKeys[colour];
                    // A channel of -1 keeps the key's initial value; it does not take over the
                    // value of the previous key.
                    if (rgba[0] != -1) key.red = channel(rgba[0]);
                    if (rgba[1] != -1) key.green = channel(rgba[1]);
                    if (rgba[2] != -1) key.blue = channel(rgba[2]);
                    if (rgba[3] != -1) key.alpha = channel(rgba[3]);
                    key.time = time;
                    if (colour == 0) track.firstColourTime = time;
                    ++colour;
                }
            }
            if (target != -1)
            {
                if (morph >= track.morphKeys.size())
                    return fail("cse: more morph keys than the track announces");
                track.morphKeys[morph].target = target;
                track.morphKeys[morph].time = time;
                ++morph;
            }

            std::string text;
            if (!in.i32(length)) return fail("cse: key record cut short");
            // Zero or a negative length means no string key, and no bytes follow. The test also
            // makes the cast below sound.
            if (length > 0)
            {
                if (!in.text(static_cast<std::size_t>(length), text))
                    return fail("cse: string key longer than the file");
                if (string >= track.stringKeys.size())
                    return fail("cse: more string keys than the track announces");
                CseStringKey& key = track.stringKeys[string];
                // The field keeps 15 characters and its terminator.
                std::memcpy(key.name, text.data(), std::min(text.size(), kCseNameField - 1));
                key.time = time;
                ++string;
            }

            if (!in.i32(length)) return fail("cse: key record cut short");
            if (length > 0)
            {
                if (!in.text(static_cast<std::size_t>(length), text))
                    return fail("cse: texture name longer than the file");
                if (texture >= track.textureKeys.size())
                    return fail("cse: more texture keys than the track announces");
                // The last four characters are the file's extension.
                text.resize(text.size() > 4 ? text.size() - 4 : 0);
                // The limit applies to the shortened name: "stone.bmp" is checked as "stone". A
                // name of four characters or fewer becomes empty but still takes a key slot.
                if (text.size() > kCseMaxTextureName) return fail("cse: texture name too long");
                CseTextureKey& key = track.textureKeys[texture];
                key.name = text;
                key.time = time;
                if (texture == 0) track.firstTextureTime = time;
                ++texture;
            }
        }

        // For a track without records this is time 0, which no key uses, as all lists are empty
        // then.
        const float end = keyTime(lastFrame);
        const std::size_t nc = track.colourKeys.size();
        for (std::size_t i = 0; i < nc; ++i)
        {
            CseColourKey& key = track.colourKeys[i];
            if (i + 1 == nc)
            {
                // The last key has no successor to blend towards: it lasts until the last record,
                // or 0 if it sits on it, and its deltas are a fixed 1, not a rate.
                key.duration = end - key.time;
                key.deltaRed = key.deltaGreen = key.deltaBlue = key.deltaAlpha = 1.0f;
                continue;
            }
            const CseColourKey& next = track.colourKeys[i + 1];
            key.duration = next.time - key.time;
            // Two keys on one frame jump at once: a rate over no time would
            // turn every channel into infinity or NaN.
            const float steps = key.duration * 59.999996f;
            // Change per step as a fraction of full intensity, negative when the channel falls. A
            // duration of 0.5 gives about 30 steps, so 0 to 255 yields about 0.033. Keys that run
            // backwards in time also get 0.
            auto rate = [steps](std::uint8_t from, std::uint8_t to)
            {
                if (!(steps > 0.0f)) return 0.0f;
                return (static_cast<float>(to) - static_cast<float>(from)) / 255.0f / steps;
            };
            key.deltaRed = rate(key.red, next.red);
            key.deltaGreen = rate(key.green, next.green);
            key.deltaBlue = rate(key.blue, next.blue);
            key.deltaAlpha = rate(key.alpha, next.alpha);
        }
        // Texture keys at 0, 1 and 2.5 with the end at 4 last 1, 1.5 and 1.5.
        for (std::size_t i = 0; i < track.textureKeys.size(); ++i)
            track.textureKeys[i].duration =
                (i + 1 < track.textureKeys.size() ? track.textureKeys[i + 1].time : end) -
                track.textureKeys[i].time;
        for (std::size_t i = 0; i < track.morphKeys.size(); ++i)
            track.morphKeys[i].duration =
                (i + 1 < track.morphKeys.size() ? track.morphKeys[i + 1].time : end) -
                track.morphKeys[i].time;
        return true;
    }

    // Stops at the first error and may leave data half filled; ParseCse clears it.
    bool read(CseFileData& data)
    {
        std::string tag;
        if (!in.text(kCseTagSize, tag)) return fail("cse: file shorter than its tag");
        // The layout tag may stand anywhere in the tag block. This must be settled before the
        // tracks, whose size depends on it.
        data.newLayout = tag.find(kCseLayoutTag) != std::string::npos;

        std::int32_t count = 0;
        if (!in.i32(count)) return fail("cse: no part count");
        if (!countFits(count, kMinPartBytes, in.left()))
            return fail("cse: part count does not fit the file");
        data.parts.resize(static_cast<std::size_t>(count));
        for (CsePartDesc& part : data.parts)
        {
            std::int32_t length = 0, mode = 0, track = 0;
            std::string name;
            if (!in.i32(length)) return fail("cse: part cut short");
            if (length < 0 || static_cast<std::size_t>(length) > in.left())
                return fail("cse: part name longer than the file");
            // Equal length is refused too, to leave room for the terminator. Unlike string keys,
            // part names are not cut to fit.
            if (static_cast<std::size_t>(length) >= kCseNameField)
                return fail("cse: part name longer than its field");
            // The result needs no check, as the length was compared with the bytes left above.
            in.text(static_cast<std::size_t>(length), name);
            std::memcpy(part.name, name.data(), name.size());
            std::uint8_t billboard = 0, depthWrite = 0;
            if (!in.u8(billboard) || !in.u8(depthWrite) || !in.i32(mode) || !in.i32(track))
                return fail("cse: part cut short");
            part.billboardFlag = billboard;
            part.depthWriteFlag = depthWrite;
            part.billboardMode = static_cast<std::uint16_t>(mode);
            // Narrowed just like the track's own id, so the two still match in the check at the
            // end: 65537 is 1 on both sides.
            part.trackId = static_cast<std::uint16_t>(track);
        }

        if (!in.i32(count)) return fail("cse: no track count");
        if (!countFits(count, kMinTrackBytes, in.left()))
            return fail("cse: track count does not fit the file");
        data.tracks.resize(static_cast<std::size_t>(count));
        for (CseTrack& track : data.tracks)
            if (!readTrack(data.newLayout, track)) return false;

        std::int32_t blend = 0;
        if (!in.i32(blend)) return fail("cse: no blend pair index");
        data.blendPairIndex = static_cast<std::uint16_t>(blend);

        // Playback steps every part's track: a part without one cannot play.
        for (const CsePartDesc& part : data.parts)
        {
            // Parts may share a track, so one match is enough.
            bool found = false;
            for (const CseTrack& track : data.tracks)
                found = found || track.trackId == part.trackId;
            if (!found) return fail("cse: a part names a track id that no track has");
        }
        return true;
    }
};

// Counterpart of Cursor::i32, low byte first; the unsigned copy keeps the shifts free of sign
// bits.
void putI32(std::vector<std::uint8_t>& out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// The length leaves out any terminator. An empty text is just a zero length, which the reader
// takes as no key.
void putText(std::vector<std::uint8_t>& out, const std::string& text)
{
    putI32(out, static_cast<std::int32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

// For a parsed track the durations join up, so the sum is the last record's time minus the first
// morph key's: keys at 1 and 2 with the end at 4 give 1 + 2 = 3. Without morph keys it is 0.
float CseTrack::MorphLength() const
{
    float sum = 0.0f;
    for (const CseMorphKey& key : morphKeys)
        sum += key.duration;
    return sum;
}

bool ParseCse(const std::uint8_t* bytes, std::size_t size, CseFileData& data, std::string& error)
{
    data = CseFileData{};
    error.clear();
    // Null counts as empty input, whatever size was passed.
    if (bytes == nullptr) size = 0;
    Reader reader{Cursor(bytes, size), error};
    if (reader.read(data)) return true;
    // Drops what was read before the error, so a caller gets a whole description or an empty one.
    data = CseFileData{};
    return false;
}

std::vector<std::uint8_t> WriteCse(const CseFileRecord& file)
{
    std::vector<std::uint8_t> out;
    std::string tag = file.newLayout ? kCseLayoutTag : "OLD_CSE_FORMAT";
    // Pads with zeros or cuts to the fixed size, because the reader expects the part count right
    // after it.
    tag.resize(kCseTagSize, '\0');
    out.insert(out.end(), tag.begin(), tag.end());
    putI32(out, static_cast<std::int32_t>(file.parts.size()));
    for (const CsePartRecord& part : file.parts)
    {
        putText(out, part.name);
        out.push_back(part.billboardFlag);
        out.push_back(part.depthWriteFlag);
        putI32(out, part.billboardMode);
        putI32(out, part.trackId);
    }
    putI32(out, static_cast<std::int32_t>(file.tracks.size()));
    for (const CseTrackRecord& track : file.tracks)
    {
        // The counts come before the records in the file, so the keys are gone through once here
        // and again for writing.
        std::int32_t morphs = 0, strings = 0, colours = 0, textures = 0;
        for (const CseKeyRecord& key : track.keys)
        {
            // Uses the reader's own tests for a key, so each true comparison adds 1 to the count
            // the reader will need.
            morphs += key.morphTarget != -1;
            strings += !key.text.empty();
            colours += key.red != -1 || key.green != -1 || key.blue != -1 || key.alpha != -1;
            textures += !key.textureFile.empty();
        }
        putI32(out, track.trackId);
        putI32(out, track.startFrame);
        putI32(out, track.endFrame);
        out.push_back(track.loop);
        putI32(out, static_cast<std::int32_t>(track.keys.size()));
        // A count set in the record replaces the computed one, so a file can be written whose
        // counts disagree with its keys.
        putI32(out, track.morphCount.value_or(morphs));
        putI32(out, track.stringCount.value_or(strings));
        putI32(out, track.colourCount.value_or(colours));
        putI32(out, track.textureCount.value_or(textures));
        if (!file.newLayout) putI32(out, track.extra);
        for (const CseKeyRecord& key : track.keys)
        {
            putI32(out, key.frame);
            putI32(out, key.red);
            putI32(out, key.green);
            putI32(out, key.blue);
            putI32(out, key.alpha);
            putI32(out, key.morphTarget);
            putText(out, key.text);
            // Written with its extension, since the reader drops the last four characters.
            putText(out, key.textureFile);
        }
    }
    putI32(out, file.blendPairIndex);
    return out;
}

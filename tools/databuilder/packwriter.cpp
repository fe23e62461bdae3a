/*
 * Lays out texture dictionaries, object streams and named files as bytes in memory, then writes
 * them out as one index and a set of pack files. WritePackSet hands each pack to AppendPack, which
 * puts its sections end to end in the buffer for its pack number and notes offsets and sizes in a
 * record. Packs with the same number share one file, and the records go into the index in the
 * order of the packs. Dictionary and object streams are built beforehand, with
 * ImageDictionaryBytes, AppendChunk and AppendPlaceholder, and arrive finished in PackContents.
 */
#include "tools/databuilder/packwriter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace databuilder {

namespace {

constexpr std::uint32_t stamp = 0x1c020065u; // version 0x37002, build 101

// Appends exactly `size` bytes: a short name is padded with zeros, a longer one is cut and then
// has no closing zero. "ab" at size 4 gives 61 62 00 00.
void putName(Bytes& b, const std::string& s, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        b.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}

// Twelve bytes. `size` counts only what follows the header, so a chunk that holds another must add
// 12 for the inner header.
void chunkHeader(Bytes& b, std::uint32_t type, std::uint32_t size)
{
    PutLe32(b, type);
    PutLe32(b, size);
    PutLe32(b, stamp);
}

// The sum ignores case for A to Z only, and the order of the letters does not change it: "Ab" and
// "BA" both give 97 + 98 = 195.
std::uint32_t nameSum(const std::string& name)
{
    std::uint32_t sum = 0;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Going through signed char gives the same sum whether plain char is signed or not. A byte
        // from 0x80 up counts as negative: 0xE9 adds -23, wrapping modulo 2^32.
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    return sum;
}

// Appends a section and answers its offset; false when the file would pass
// 4 GB.
bool appendSection(Bytes& file, const Bytes& section, std::uint32_t& offset, std::string& error)
{
    // Offsets in the record are 32 bits wide. The test comes before the insert, so a refused
    // section leaves the file as it was.
    if (file.size() + section.size() > 0xffffffffu) {
        error = "pack file larger than 4 GB";
        return false;
    }
    offset = static_cast<std::uint32_t>(file.size());
    // Packs of hundreds of megabytes grow by doubling rather than by each
    // section's size; each growth copies the whole file so far.
    if (file.capacity() < file.size() + section.size())
        file.reserve(std::max(file.size() + section.size(), 2 * file.capacity()));
    file.insert(file.end(), section.begin(), section.end());
    return true;
}

} // namespace

Bytes TextBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// Each byte becomes one 16-bit unit with a zero high half, so "A" is 41 00. A character stored as
// several bytes would come out as several units. No lines at all still gives the two-byte mark.
Bytes WideLines(const std::vector<std::string>& lines)
{
    Bytes out = {0xFF, 0xFE};
    for (const std::string& line : lines)
        for (char c : line + "\r\n") {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(0);
        }
    return out;
}

Bytes PackRecordBytes(const PackRecord& r)
{
    Bytes b;
    // This order is the layout on disk: ten numbers fill bytes 0 to 39 and the language pairs
    // start at 40, size before offset.
    for (std::uint32_t v : {r.key, r.regionSize, r.regionOffset, r.commonDictSize,
                            r.commonDictOffset, r.spare20, r.objectStreamOffset, r.spare28,
                            r.spare32, r.packNumber})
        PutLe32(b, v);
    for (const auto& language : r.language) {
        PutLe32(b, language.size);
        PutLe32(b, language.offset);
    }
    PutLe32(b, r.spare96);
    PutLe32(b, r.spare100);
    return b;
}

Bytes PackIndexBytes(const std::vector<PackRecord>& records)
{
    Bytes b;
    // Records past kPackRecordCount would be dropped here without a word; WritePackSet refuses
    // such a set before it gets this far.
    for (int i = 0; i < kPackRecordCount; ++i) {
        const Bytes record =
            i < static_cast<int>(records.size()) ? PackRecordBytes(records[i]) : Bytes(kPackRecordSize, 0);
        b.insert(b.end(), record.begin(), record.end());
    }
    b.resize(kPackIndexSize, 0);
    return b;
}

// The directory comes after the data, and its entries have a fixed size, so it can be found from
// the region's end: the trailer holds the file count eight bytes before the end.
bool FileRegionBytes(const std::vector<PackNamedFile>& files, Bytes& out, std::string& error)
{
    out.clear();
    // 16 for the trailer; each file adds its data, its name field and four 32-bit numbers.
    std::size_t total = 16;
    for (const PackNamedFile& f : files) total += f.data.size() + kMemFileNameSize + 16;
    out.reserve(total);
    std::vector<std::uint32_t> offsets;
    for (const PackNamedFile& f : files) {
        // A name must leave room for at least one zero in its field, so a name of exactly the
        // field's size is refused too.
        if (f.name.size() >= kMemFileNameSize) {
            error = "file name too long for a pack: ";
            error += f.name;
            return false;
        }
        // Counted from the start of the region, not of the pack file: files of 10 and 5 bytes get
        // offsets 0 and 10.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        putName(out, files[i].name, kMemFileNameSize);
        PutLe32(out, offsets[i]);
        PutLe32(out, static_cast<std::uint32_t>(files[i].data.size()));
        PutLe32(out, nameSum(files[i].name));
        PutLe32(out, 0);
    }
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, static_cast<std::uint32_t>(files.size()));
    PutLe32(out, 0);
    return true;
}

// An absent dictionary keeps size and offset 0 in the record. The object stream and the file
// region are appended even when empty, the region then being its trailer alone. On failure the
// sections already appended stay in packFile, so the caller has to drop it.
bool AppendPack(Bytes& packFile, const PackContents& pack, PackRecord& record, std::string& error)
{
    record = PackRecord{};
    record.key = pack.key;
    record.packNumber = pack.packNumber;
    if (!pack.commonDictionary.empty()) {
        if (!appendSection(packFile, pack.commonDictionary, record.commonDictOffset, error)) return false;
        record.commonDictSize = static_cast<std::uint32_t>(pack.commonDictionary.size());
    }
    for (int l = 0; l < kPackLanguageCount; ++l) {
        const Bytes& dict = pack.languageDictionaries[l];
        if (dict.empty()) continue;
        if (!appendSection(packFile, dict, record.language[l].offset, error)) return false;
        record.language[l].size = static_cast<std::uint32_t>(dict.size());
    }
    if (!appendSection(packFile, pack.objectStream, record.objectStreamOffset, error)) return false;
    Bytes region;
    if (!FileRegionBytes(pack.files, region, error)) return false;
    if (!appendSection(packFile, region, record.regionOffset, error)) return false;
    record.regionSize = static_cast<std::uint32_t>(region.size());
    return true;
}

bool WritePackSet(const std::filesystem::path& folder, const std::vector<PackContents>& packs,
                  std::string& error)
{
    if (packs.size() > static_cast<std::size_t>(kPackRecordCount)) {
        error = "more than 85 packs for one index";
        return false;
    }
    // Keyed by pack number; the first use of a number makes an empty buffer. A second pack with
    // the same number starts where the first one's region ends.
    std::map<std::uint32_t, Bytes> files;
    std::vector<PackRecord> records;
    for (const PackContents& pack : packs) {
        PackRecord record;
        if (!AppendPack(files[pack.packNumber], pack, record, error)) return false;
        records.push_back(record);
    }
    auto write = [&](const std::filesystem::path& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            error = "cannot write " + path.string();
            return false;
        }
        return true;
    };
    // The error code is not looked at: if the folder cannot be made, the first write fails and
    // reports its path.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Every pack has been assembled by now, so a name too long or a file too large stops the job
    // before the disk is touched.
    if (!write(folder / "HEADER.OSK", PackIndexBytes(records))) return false;
    for (const auto& [number, bytes] : files)
        if (!write(folder / ('V' + std::to_string(number).append(".OSK")), bytes)) return false;
    return true;
}

void AppendPlaceholder(Bytes& objectStream)
{
    chunkHeader(objectStream, 2, 0);
}

void AppendChunk(Bytes& objectStream, std::uint32_t type, const Bytes& payload)
{
    chunkHeader(objectStream, type, static_cast<std::uint32_t>(payload.size()));
    objectStream.insert(objectStream.end(), payload.begin(), payload.end());
}

namespace
{

// One image chunk (0x18): its struct, the pixels, and a palette of 256
// entries for an 8-bit image.
void imageChunk(Bytes& body, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                const Bytes& pixels, const Bytes& palette)
{
    // Bytes in a row, without padding: width at depth 8, four times the width at depth 32.
    const std::uint32_t stride = depth / 8 * width;
    // The inner header (12), its four numbers (16), the pixels and the palette. A 4x4 image at
    // depth 32 has stride 16, so 12 + 16 + 64 + 0 = 92.
    chunkHeader(body, 0x18,
                12 + 16 + stride * height + static_cast<std::uint32_t>(palette.size()));
    chunkHeader(body, 0x01, 16);
    PutLe32(body, width);
    PutLe32(body, height);
    PutLe32(body, depth);
    PutLe32(body, stride);
    Bytes rows = pixels;
    // The pixel bytes must match the size declared above: missing ones become 0xff, extra ones are
    // cut.
    rows.resize(stride * height, 0xff);
    body.insert(body.end(), rows.begin(), rows.end());
    body.insert(body.end(), palette.begin(), palette.end());
}

// The texture's colours as 8-bit indices and a 256-entry palette; false when
// it has more colours than that.
bool palettise(const DictionaryTexture& t, Bytes& indices, Bytes& palette)
{
    std::vector<std::uint32_t> colours;
    indices.clear();
    const std::size_t texels = static_cast<std::size_t>(t.width) * t.height;
    for (std::size_t i = 0; i < texels; ++i)
    {
        // A texel beyond the end of the pixels counts as opaque black; alpha sits in the top byte
        // and red in the lowest.
        std::uint32_t c = 0xff000000u;
        if (4 * i + 3 < t.pixels.size())
            c = static_cast<std::uint32_t>(t.pixels[4 * i] | t.pixels[4 * i + 1] << 8 |
                                           t.pixels[4 * i + 2] << 16 | t.pixels[4 * i + 3] << 24);
        auto at = std::find(colours.begin(), colours.end(), c);
        if (at == colours.end())
        {
            // The 257th colour ends the attempt with `indices` partly filled; the caller then
            // takes the 32-bit path and uses neither output.
            if (colours.size() == 256) return false;
            colours.push_back(c);
            at = colours.end() - 1;
        }
        indices.push_back(static_cast<std::uint8_t>(at - colours.begin()));
    }
    // The palette is 1024 bytes however few colours there are; entries not used stay zero. Colours
    // stand in order of first appearance.
    palette.assign(256 * 4, 0);
    for (std::size_t k = 0; k < colours.size(); ++k)
        for (int b = 0; b < 4; ++b)
            palette[4 * k + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(colours[k] >> (8 * b));
    return true;
}

// The level below: each texel the average of the 2x2 above it (a side of 1
// stays 1).
Bytes halve(const Bytes& pixels, std::uint32_t width, std::uint32_t height)
{
    // Sides round down, so a width of 5 gives 2 and the fifth column is not sampled.
    const std::uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
    Bytes out(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 4; ++c)
            {
                unsigned sum = 0, n = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx)
                    {
                        // The clamp matters only for a side of 1, where the single row or column
                        // is taken twice.
                        const std::uint32_t sx = std::min(width - 1, 2 * x + dx);
                        const std::uint32_t sy = std::min(height - 1, 2 * y + dy);
                        const std::size_t i = (static_cast<std::size_t>(sy) * width + sx) * 4 + c;
                        sum += i < pixels.size() ? pixels[i] : 0xffu;
                        ++n;
                    }
                // Adding half of n rounds to nearest: a sum of 10 over 4 samples gives 12 / 4 = 3.
                out[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
                    static_cast<std::uint8_t>((sum + n / 2) / n);
            }
    return out;
}

} // namespace

Bytes ImageDictionaryBytes(const std::vector<DictionaryTexture>& textures)
{
    Bytes body;
    PutLe16(body, static_cast<std::uint16_t>(textures.size()));
    PutLe16(body, 0); // record form
    for (const DictionaryTexture& t : textures) {
        putName(body, t.name, 32);
        putName(body, "", 32);
        Bytes indices, palette;
        // A palettised texture is written as a single level whatever `levels` asks for. One with
        // too many colours falls through to the 32-bit path, mip levels included.
        if (t.palettised && palettise(t, indices, palette)) {
            PutLe32(body, 1);
            PutLe32(body, t.filterWord);
            imageChunk(body, t.width, t.height, 8, indices, palette);
            continue;
        }
        // Down to 1x1 at most.
        std::uint32_t levels = 1;
        // The count goes out ahead of the images, so it is worked out first. An 8x2 texture asking
        // for 10 gets 4: 8x2, 4x1, 2x1, 1x1. Asking for 0 still gives 1.
        for (std::uint32_t w = t.width, h = t.height; levels < t.levels && (w > 1 || h > 1);
             w = std::max(1u, w / 2), h = std::max(1u, h / 2))
            ++levels;
        PutLe32(body, levels);
        PutLe32(body, t.filterWord);
        Bytes pixels = t.pixels;
        std::uint32_t w = t.width, h = t.height;
        for (std::uint32_t k = 0; k < levels; ++k) {
            imageChunk(body, w, h, 32, pixels, {});
            pixels = halve(pixels, w, h);
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    // The header needs the body's size, so the body is built on its own and joined on afterwards.
    Bytes b;
    chunkHeader(b, 0x23, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

} // namespace databuilder

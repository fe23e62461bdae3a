/*
 * Finds the format record and the sample range of a RIFF WAVE, whether it lies in a file or in
 * memory. Both are wrapped in a Source, WalkChunks walks it into a local Walk, and the calling
 * method copies the result into the reader's fields after the walk has succeeded. Open can also
 * load the samples, ParseMemory borrows them from the image, and ParseMemoryCopy turns that loan
 * into an owned block. ReadAt keeps no file open: it reopens the file by the stored name and
 * relies on the dataOffset and dataSize left by an earlier Open.
 */
#include "src/framework/WavReader.h"

#include "platform/win32/winfile.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Kept apart from E_FAIL so that Open can recognise this one failure and hand back the format it
// read.
constexpr HRESULT kNotPcm = E_UNEXPECTED; // 0x8000FFFF

// Each byte is widened before its shift: as an int, a top byte of 0x80 or more would run into the
// sign bit. The bytes 24 08 00 00 give 0x0824, which is 2084.
DWORD Le32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

WORD Le16(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

// Compares exactly four bytes, case and trailing blank included, so "fmt " needs its space and p
// needs no terminator.
bool IsId(const BYTE* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// Random access to the bytes being walked: a file or an image.
class Source
{
public:
    virtual ~Source() = default;
    // Reads exactly n bytes at offset; false when they are not all there.
    virtual bool Read(DWORD offset, void* destination, DWORD n) = 0;
    DWORD size = 0;
};

class MemorySource final : public Source
{
public:
    MemorySource(const BYTE* image, DWORD imageSize) : image_(image) { size = imageSize; }
    bool Read(DWORD offset, void* destination, DWORD n) override
    {
        // Written as a subtraction because offset + n could wrap in 32 bits. With size 100, offset
        // 96 and n 8, only 4 bytes remain and the read is refused.
        if (offset > size || n > size - offset) return false;
        std::memcpy(destination, image_ + offset, n);
        return true;
    }

private:
    const BYTE* image_;
};

// 0xFFFFFFFF is both the failure value and a possible low half of a valid position. The last error
// is therefore cleared first and decides between the two.
bool SeekTo(HANDLE file, std::uint64_t offset)
{
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(ERROR_SUCCESS);
    const DWORD low =
        SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

// Borrows the handle; Open closes it after its last use.
class FileSource final : public Source
{
public:
    explicit FileSource(HANDLE file) : file_(file)
    {
        DWORD high = 0;
        const DWORD low = GetFileSize(file, &high);
        // A failed query gives size 0, which makes the first header read fail. A file of 4 GiB or
        // more is capped, as offsets here are 32 bits wide.
        size = (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) ? 0
               : high != 0                                                   ? 0xFFFFFFFFu
                                                                             : low;
    }
    bool Read(DWORD offset, void* destination, DWORD n) override
    {
        if (offset > size || n > size - offset) return false;
        if (!SeekTo(file_, offset)) return false;
        DWORD got = 0;
        return ReadFile(file_, destination, n, &got, nullptr) && got == n;
    }

private:
    HANDLE file_;
};

// Collects the findings away from the reader, so a walk that fails halfway leaves no partial
// values in it.
struct Walk
{
    WAVEFORMATEX format{};
    bool haveFormat = false;
    DWORD dataSize = 0;
    DWORD dataOffset = 0;
    bool haveData = false;
};

// Walks the chunks; records the format and the last "data" chunk, cut to the
// bytes present.
HRESULT WalkChunks(Source& source, Walk& walk)
{
    BYTE header[12];
    // Bytes 4 to 7, the RIFF size, are not consulted; the limit is the real size of the source.
    if (!source.Read(0, header, 12) || !IsId(header, "RIFF") || !IsId(header + 8, "WAVE"))
        return E_FAIL;
    DWORD pos = 12;
    // pos cannot pass size, since it advances by chunkSize only when that many bytes are
    // available; the subtraction therefore never wraps. Fewer than 8 bytes left over end the walk
    // quietly.
    while (source.size - pos >= 8)
    {
        BYTE chunk[8];
        if (!source.Read(pos, chunk, 8)) return E_FAIL;
        pos += 8;
        const DWORD chunkSize = Le32(chunk + 4);
        const DWORD available = source.size - pos;
        if (IsId(chunk, "fmt "))
        {
            // The 16-byte PCM record, or the 18-byte one with its extra size.
            if (chunkSize < 16 || chunkSize > available) return E_FAIL;
            BYTE record[18] = {};
            if (!source.Read(pos, record, std::min<DWORD>(chunkSize, 18))) return E_FAIL;
            WAVEFORMATEX& f = walk.format;
            f.wFormatTag = Le16(record);
            f.nChannels = Le16(record + 2);
            f.nSamplesPerSec = Le32(record + 4);
            f.nAvgBytesPerSec = Le32(record + 8);
            f.nBlockAlign = Le16(record + 12);
            f.wBitsPerSample = Le16(record + 14);
            f.cbSize = 0;
            // Tested after the record has been filled in, because Open copies walk.format for this
            // result.
            if (f.wFormatTag != WAVE_FORMAT_PCM) return kNotPcm;
            if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0) return E_FAIL;
            walk.haveFormat = true;
        }
        else if (IsId(chunk, "data"))
        {
            // With 956 bytes available and a chunk claiming 2000, dataSize becomes 956 and the
            // test below then ends the walk.
            walk.dataSize = std::min(chunkSize, available);
            walk.dataOffset = pos;
            walk.haveData = true;
        }
        if (chunkSize > available) break;
        pos += chunkSize;
    }
    // A missing "data" chunk is no failure: the walk succeeds with dataSize 0.
    if (!walk.haveFormat) return E_FAIL;
    return S_OK;
}
} // namespace

WavReader::~WavReader()
{
    FreeData();
}

// The sizes, format and name stay, so ReadAt still works on an opened file after its block has
// been dropped.
void WavReader::FreeData()
{
    if (ownsData) delete[] data;
    data = nullptr;
    ownsData = false;
}

// The name is left alone, but dataSize 0 makes ReadAt fail before it would open anything.
void WavReader::Reset()
{
    FreeData();
    dataSize = 0;
    dataOffset = 0;
    format = {};
}

HRESULT WavReader::Open(const char* path, bool load)
{
    if (path == nullptr) return E_FAIL;
    Reset();
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return E_FAIL;
    FileSource source(file);
    Walk walk;
    HRESULT result = WalkChunks(source, walk);
    if (SUCCEEDED(result) && load && walk.dataSize > 0)
    {
        // The non-throwing form turns a failed allocation into a result, so control still reaches
        // CloseHandle below.
        BYTE* block = new (std::nothrow) BYTE[walk.dataSize]();
        if (block == nullptr)
            result = E_OUTOFMEMORY;
        else if (!SeekTo(file, walk.dataOffset))
        {
            delete[] block;
            result = E_FAIL;
        }
        else
        {
            // A file that shrinks under us ends the loop; the data is then
            // what was read.
            DWORD total = 0;
            while (total < walk.dataSize)
            {
                DWORD got = 0;
                if (!ReadFile(file, block + total, walk.dataSize - total, &got, nullptr))
                {
                    result = E_FAIL;
                    break;
                }
                if (got == 0) break;
                total += got;
            }
            if (FAILED(result))
                delete[] block;
            else
            {
                data = block;
                ownsData = true;
                walk.dataSize = total;
            }
        }
    }
    CloseHandle(file);
    if (FAILED(result))
    {
        Reset();
        if (result == kNotPcm) format = walk.format; // so that a caller can say what it is
        return result;
    }
    format = walk.format;
    dataSize = walk.dataSize;
    dataOffset = walk.dataOffset;
    // ReadAt opens this path again, so a relative one must still resolve to the same file then.
    name = path;
    return S_OK;
}

// The reader is cleared before image is looked at, so a null image empties it too. The image must
// not be the block this reader owns, because Reset frees that.
HRESULT WavReader::ParseMemory(const char* imageName, const void* image, DWORD size)
{
    Reset();
    if (image == nullptr) return E_FAIL;
    MemorySource source(static_cast<const BYTE*>(image), size);
    Walk walk;
    const HRESULT result = WalkChunks(source, walk);
    if (FAILED(result)) return result;
    format = walk.format;
    dataSize = walk.dataSize;
    dataOffset = walk.dataOffset;
    // The cast is needed because data also serves owned blocks; ownsData false keeps FreeData from
    // deleting the image.
    data = walk.haveData ? const_cast<BYTE*>(static_cast<const BYTE*>(image)) + walk.dataOffset
                         : nullptr;
    ownsData = false;
    name = imageName != nullptr ? imageName : "";
    return S_OK;
}

HRESULT WavReader::ParseMemoryCopy(const char* imageName, const void* image, DWORD size)
{
    const HRESULT result = ParseMemory(imageName, image, size);
    if (FAILED(result) || dataSize == 0) return result;
    BYTE* block = new (std::nothrow) BYTE[dataSize];
    if (block == nullptr)
    {
        // Without this the reader would go on pointing into the caller's image after reporting
        // failure.
        Reset();
        return E_OUTOFMEMORY;
    }
    std::memcpy(block, data, dataSize);
    data = block;
    ownsData = true;
    return S_OK;
}

HRESULT WavReader::ReadAt(DWORD position, DWORD count, void* destination, DWORD* delivered) const
{
    DWORD done = 0;
    if (delivered != nullptr) *delivered = 0;
    BYTE* out = static_cast<BYTE*>(destination);
    if (count > 0 && out == nullptr) return E_INVALIDARG;
    // An empty circle has nothing to deliver.
    if (dataSize == 0)
    {
        if (count > 0) std::memset(out, 0, count);
        return E_FAIL;
    }
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        if (count > 0) std::memset(out, 0, count);
        return E_FAIL;
    }
    // With dataSize 1000, position 2300 starts at 300. A count of 900 then reads 700 bytes up to
    // the end, seeks back to dataOffset and reads 200 more.
    DWORD p = position >= dataSize ? position % dataSize : position;
    HRESULT result = S_OK;
    if (count > 0 && !SeekTo(file, static_cast<std::uint64_t>(dataOffset) + p)) result = E_FAIL;
    while (SUCCEEDED(result) && done < count)
    {
        const DWORD want = std::min(count - done, dataSize - p);
        DWORD got = 0;
        if (!ReadFile(file, out + done, want, &got, nullptr) || got < want)
        {
            // The bytes of a short read are counted first, so the zero fill below starts behind
            // them and does not overwrite them.
            done += got;
            result = E_FAIL; // the file ends before its data does
            break;
        }
        done += got;
        p += got;
        if (p == dataSize)
        {
            p = 0;
            if (!SeekTo(file, dataOffset)) result = E_FAIL;
        }
    }
    if (FAILED(result)) std::memset(out + done, 0, count - done);
    CloseHandle(file);
    if (delivered != nullptr) *delivered = done;
    return result;
}

// 16-bit message files from arbitrary bytes, read through the pack layer as a
// loose file of the current language folder (kept in memory by a file system
// of the engine's kind, so an input costs no system calls), then shown with
// a small font in every display mode, paged and scrolled, and read again as a
// mission list.
#include "engine/core/rwfile.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/ui/uifuzzengine.h"
#include "src/ui/textMsg.h"
#include "src/ui/vidur/voskbitmapfont/VoskBitmapFont.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// One file: the input.
std::vector<std::uint8_t> file;

constexpr RwInt32 kRecords = 4;
RwFile records[kRecords];

RwFile* diskRecord(RwFileSystem*, RwInt32 index)
{
    return index >= 0 && index < kRecords ? &records[index] : nullptr;
}

RwInt32 diskOpen(RwFileSystem* fs, RwFile* f, const RwChar*, RwUInt32 flags)
{
    if (flags != rwFILEOPENREAD) return rwFILEOPENOSREFUSED;
    f->handle = &file;
    f->fileSystem = fs;
    f->size = file.size();
    f->position = 0;
    return rwFILEOPENOK;
}

void diskClose(RwFile* f)
{
    f->handle = nullptr;
}

RwUInt32 diskRead(RwFile* f, void* buffer, RwUInt32 bytes)
{
    if (f->position >= file.size()) return 0;
    const std::uint64_t left = file.size() - f->position;
    const RwUInt32 n = bytes < left ? bytes : static_cast<RwUInt32>(left);
    std::memcpy(buffer, file.data() + f->position, n);
    f->position += n;
    return n;
}

RwUInt32 diskWrite(RwFile*, const void*, RwUInt32)
{
    return 0;
}

void diskSeek(RwFile* f, RwInt32 offset, RwInt32 method)
{
    const std::int64_t base = method == rwFILESEEKBEGIN     ? 0
                              : method == rwFILESEEKCURRENT ? static_cast<std::int64_t>(f->position)
                                                            : static_cast<std::int64_t>(f->size);
    const std::int64_t target = base + offset;
    f->position = target < 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(target);
}

RwBool diskAtEnd(RwFile* f)
{
    return f->position >= f->size;
}

RwBool diskExists(RwFileSystem*, const RwChar*)
{
    return 1;
}

RwFileSystem* memoryFileSystem()
{
    static RwChar prefix[] = "M:";
    static RwFileSystem fs{};
    fs.numFiles = kRecords;
    fs.devicePrefix = prefix;
    fs.fsFunctions = {diskRecord, diskOpen, diskClose, diskRead,
                      diskWrite,  diskSeek, diskAtEnd, diskExists};
    std::strcpy(fs.name, "mem");
    fs.files = records;
    for (RwFile& r : records)
    {
        r = RwFile{};
        r.status = rwFILESTATUSFREE;
        r.fileSystem = &fs;
    }
    return &fs;
}

// 'a' to 'z', '#' and the space; 'a' is the default character.
std::vector<std::uint8_t> smallFont()
{
    return uiFuzzSmallFont(u"abcdefghijklmnopqrstuvwxyz# ");
}

VoskBitmapFont font;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    uiFuzzStartEngine();
    if (!RwFileSystemManagerOpen(-1)) std::abort();
    RwFileSystem* fs = memoryFileSystem();
    if (!RwFileSystemManagerAdd(fs)) std::abort();
    RwFileSystemManagerSetDefault(fs);
    const std::vector<std::uint8_t> bytes = smallFont();
    if (!font.ParseImage(bytes.data(), bytes.size())) std::abort();
    SetFrameworkFonts(&font, &font);
    // The cached rasters go back to the engine before the leak check at exit.
    std::atexit([] { font.Release(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    file.assign(data, data + size);
    const std::int32_t mode = size > 0 ? data[0] % 3 : 0;
    {
        textMsg text;
        text.Load("msg.txt", static_cast<int>(size & 1), size % 7 == 0 ? 320 : 0,
                  static_cast<std::int32_t>(size % 5) - 2);
        const std::int32_t count = text.GetMessageCount();
        for (std::uint32_t m = 0; m <= static_cast<std::uint32_t>(count) + 1 && m < 6; ++m)
        {
            text.Add(m, 10, 20, 255, 255, 255, static_cast<std::int32_t>(m % 3), mode, 0, 0, 0,
                     static_cast<std::uint8_t>(m * 7));
            text.GetLineCount(m);
        }
        if (size % 3 == 0) text.SetFormatArgs(2, 0, 12, 3, u"ab");
        for (int page = 0; page < 3; ++page)
        {
            text.Render();
            for (std::uint32_t m = 0; m < 4; ++m)
            {
                text.PageDown(m);
                text.IsLastPage(m);
                text.ScrollDown(m);
            }
        }
        text.PageUp(1);
        text.ScrollUp(1);
        text.RemoveMessage(1);
        text.Free();
    }
    MissionText missions;
    missions.LoadFile("msg.txt", 135);
    for (std::int32_t n = -1; n <= missions.GetCount() + 1 && n < 12; ++n)
    {
        missions.Select(n);
        missions.MarkDone(n);
        missions.SelectFirstOpen();
        missions.GetLineCount(n);
    }
    missions.Render();
    missions.Free();
    // The font's rasters stay cached between inputs (one per code drawn);
    // the driver's call log is emptied, keeping its storage.
    testdriver::log.requests.clear();
    testdriver::log.standardCalls.clear();
    return 0;
}

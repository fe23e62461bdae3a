// The pack layer on arbitrary packs. An input is one 104-byte index record
// followed by the bytes of its pack file; the record's pack number is taken
// as 1. Each input is written as HEADER.OSK and V1.OSK in a private folder
// and read the way a game state reads its pack: the record, every texture
// dictionary, the file region with every named file read whole, by lines and
// by characters, and the object stream with and without discarding. The same
// bytes are also read as a loose text file.
#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"
#include "tests/support/testdriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
void quiet(const char*) {}

void writeFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

void readFile(const char* name)
{
    PackFile* f = PackOpen(name, "rb");
    if (f == nullptr) return;
    const std::uint32_t size = PackGetSize(f);
    std::vector<std::uint8_t> bytes(size < 65536 ? size : 65536);
    PackRead(bytes.data(), 1, static_cast<std::uint32_t>(bytes.size()), f);
    PackSeek(f, 0, 0);
    char line[48];
    for (int i = 0; i < 64 && PackGets(line, sizeof(line), f) != nullptr; ++i)
        if (std::memchr(line, '\0', sizeof(line)) == nullptr) __builtin_trap();
    PackSeek(f, 0, 0);
    char16_t wide[12];
    for (int i = 0; i < 64 && PackGetws(wide, 12, f) != nullptr; ++i)
    {
        bool terminated = false;
        for (char16_t c : wide)
            terminated = terminated || c == 0;
        if (!terminated) __builtin_trap();
    }
    PackSeek(f, -1, 2);
    PackGetwc(f);
    PackTell(f);
    PackEof(f);
    PackClose(f);
    if (PackBuffer* whole = PackReadWhole(name)) PackFreeWhole(whole);
}

void readObjects()
{
    VpkReader& reader = VpkReader::Instance();
    for (int i = 0; i < 12; ++i)
    {
        reader.SetDiscard(i % 3 == 2);
        if (i % 4 == 3)
        {
            if (RwWorld* world = reader.ReadWorld()) RwWorldDestroy(world);
        }
        else if (RwClump* clump = reader.ReadClump("object"))
            RwClumpDestroy(clump);
        RwError error;
        RwErrorGet(&error);
    }
    reader.SetDiscard(false);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetDebugOutputHook(quiet);
    char folder[] = "/tmp/pomel_pack_fuzz_XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
    testdriver::reset();
    RwEngineSetDriver(testdriver::entry());
    static int window = 0;
    if (!RwEngineInit(nullptr, rwENGINEINITNOFREELISTS, 0) || !RwWorldPluginRegister() ||
        !RwEngineOpen(&window) || !RwEngineStart())
        std::abort();
    if (!RwFileSystemManagerOpen(-1)) std::abort();
    RwFileSystem* fs = RwWin32FileSystemCreate(8, "C:", "C");
    if (fs == nullptr || !RwFileSystemManagerAdd(fs)) std::abort();
    RwFileSystemManagerSetDefault(fs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kPackRecordSize) return 0;
    std::vector<std::uint8_t> index(kPackIndexSize, 0);
    std::memcpy(index.data(), data, kPackRecordSize);
    index[36] = 1;
    index[37] = index[38] = index[39] = 0;
    writeFile("HEADER.OSK", index.data(), index.size());
    writeFile("V1.OSK", data + kPackRecordSize, size - kPackRecordSize);

    // The pack file as a loose text file.
    readFile("V1.OSK");

    if (!ReadPackHeader("HEADER.OSK")) std::abort();
    const int record = FindPackRecord(DecodePackRecord(data).key);
    if (record != 0 || !OpenPackFile(PackRecordFile(record))) std::abort();
    if (RwTexDictionary* dict = ReadPackCommonTexDict(record)) RwTexDictionaryDestroy(dict);
    for (int l = 0; l < kPackLanguageCount; ++l)
        if (RwTexDictionary* dict = ReadPackLanguageTexDict(record, l)) RwTexDictionaryDestroy(dict);
    if (BeginPack(record) != nullptr)
    {
        std::vector<std::string> names;
        const MemFile* files = PackMemFiles();
        for (int r = 0; r < files->RegionCount(); ++r)
            for (int e = 0; e < files->EntryCount(r) && e < 16; ++e)
                names.emplace_back(files->Entry(r, e)->name);
        for (const std::string& name : names)
            readFile(name.c_str());
        readObjects();
        EndPack();
    }
    ClosePackFiles();
    RwError error;
    RwErrorGet(&error);
    return 0;
}

// The pack layer on arbitrary packs. An input is one 104-byte index record
// followed by the bytes of its pack file; the record's pack number is taken
// as 1. Each input is handed over as HEADER.OSK and V1.OSK and read the way a
// game state reads its pack: the record, every texture dictionary, the file
// region with every named file read whole, by lines and by characters, and
// the object stream with and without discarding, each object peeked at before
// it is read. The same bytes are also read as a loose text file. The files
// live in a file system of the engine's kind that keeps them in memory
// (fuzz/memorydisk.h), so that an input costs no system calls.
#include "engine/core/rwengine.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzzengine.h"
#include "fuzz/memorydisk.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwfile.h"
#include "engine/core/rwstream.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/plugins/rpprtbatch.h"
#include "engine/plugins/rpprtsys.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpcollis.h"
#include "engine/world/rpuserdata.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpworld.h"
#include "engine/world/rpworldplugin.h"
#include "src/framework/VPKlib.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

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

// The next object's type by a peek, which must move nothing: a second peek
// sees the same. False when no whole chunk header is left.
bool peek(std::uint32_t& type)
{
    VpkReader& reader = VpkReader::Instance();
    std::uint32_t again = 0;
    const bool seen = reader.PeekObjectType(type);
    if (seen != reader.PeekObjectType(again) || (seen && again != type)) __builtin_trap();
    return seen;
}

void readObjects()
{
    VpkReader& reader = VpkReader::Instance();
    for (int i = 0; i < 12; ++i)
    {
        reader.SetDiscard(i % 3 == 2);
        std::uint32_t type = 0;
        const bool seen = peek(type);
        // Only an object of the kind asked for, where the peek saw one, may
        // come back.
        auto check = [&](auto* object, auto destroy, std::uint32_t wanted)
        {
            if (object == nullptr) return;
            destroy(object);
            if (!seen || type != wanted) __builtin_trap();
        };
        if (i % 4 == 3)
            check(reader.ReadWorld(), RwWorldDestroy, rwID_WORLD);
        else if (i % 4 == 1)
            check(reader.ReadAnimation("animation"), RwAnimationDestroy, rwID_ANIMANIMATION);
        else
            check(reader.ReadClump("object"), RwClumpDestroy, rwID_CLUMP);
        fuzzengine::clearError();
    }
    reader.SetDiscard(false);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzengine::silence();
    // The game's plugins in the game's order, so that the models of real
    // packs are read with their skins, hierarchies, effects and emitters.
    fuzzengine::start({RwWorldPluginRegister, RwUserDataPluginRegister, RwCollisionPluginRegister,
                       RwAnimationToolkitRegister, RwHierarchyPluginRegister, RwSkinPluginRegister,
                       RwMorphPluginRegister, RwParticleBatchPluginRegister,
                       RwParticleSystemPluginRegister, RwMaterialEffectsPluginRegister},
                      rwENGINEINITNOFREELISTS);
    memorydisk::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kPackRecordSize) return 0;
    std::vector<std::uint8_t> index(kPackIndexSize, 0);
    std::memcpy(index.data(), data, kPackRecordSize);
    index[36] = 1;
    index[37] = index[38] = index[39] = 0;
    memorydisk::write("HEADER.OSK", index.data(), index.size());
    memorydisk::write("V1.OSK", data + kPackRecordSize, size - kPackRecordSize);

    // The pack file as a loose text file.
    readFile("V1.OSK");

    if (!ReadPackHeader("HEADER.OSK")) std::abort();
    const int record = FindPackRecord(DecodePackRecord(data).key);
    if (record != 0 || !OpenPackFile(PackRecordFile(record))) std::abort();
    // Bit 0 of the record's unread word at 20 asks for the dictionaries (the
    // common one and the language of the next bits): their contents can make
    // the image reader build pictures of millions of pixels from a few bytes,
    // which would slow every input down; fuzz_image_dict covers the reader.
    if (data[20] & 1)
    {
        if (RwTexDictionary* dict = ReadPackCommonTexDict(record)) RwTexDictionaryDestroy(dict);
        if (RwTexDictionary* dict = ReadPackLanguageTexDict(record, (data[20] >> 1) % 7))
            RwTexDictionaryDestroy(dict);
    }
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
    fuzzengine::clearError();
    return 0;
}

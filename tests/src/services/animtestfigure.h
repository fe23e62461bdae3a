// What the clip-table, animated-model and clip-controller suites share: a
// started engine with the animation plugins, the file systems on a fresh
// folder, a pack whose object stream holds a test animation, and a small
// figure whose pose shows the animation time: its root frame stands at
// x = time, the "Right_Foot" frame at (0.3, 0, -time) from it and the
// "Left_Foot" frame at (-0.3, 0, time).
#pragma once

#include "engine/core/rwframe.h"
#include "engine/core/rwstream.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/plugins/morphtargets.h"
#include "engine/plugins/rpskin.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "engine/world/rpuserdata.h"
#include "tests/src/framework/packtestfixture.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/modelparts.h"
#include "tests/support/streambytes.h"

#include <cctype>
#include <cstring>
#include <vector>
#include <string>

namespace animfigure
{
using chunkbytes::Bytes;

constexpr RwReal walkDuration = 2.0f;

using modelparts::addAtomic;
using modelparts::nameFrame;

inline RwClump* buildFigure(bool withFeet = true)
{
    RwClump* clump = RwClumpCreate();
    RwFrame* right = nullptr;
    RwFrame* left = nullptr;
    RwFrame* root = modelparts::threeNodeFrames(right, left);
    if (withFeet)
    {
        nameFrame(right, "Right_Foot");
        nameFrame(left, "Left_Foot");
    }
    RwClumpSetFrame(clump, root);
    addAtomic(clump, root);
    modelparts::attachThreeNodeHierarchy(root);
    return clump;
}

// Two keys per node, at 0 and at the duration; translations change linearly.
inline RwAnimation* buildWalk()
{
    RwAnimation* a = RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, 6, 0, walkDuration);
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    const RwReal d = walkDuration;
    const RwV3d start[3] = {{0, 0, 0}, {0.3f, 0, 0}, {-0.3f, 0, 0}};
    const RwV3d end[3] = {{d, 0, 0}, {0.3f, 0, -d}, {-0.3f, 0, d}};
    for (int key = 0; key < 2; ++key)
        for (int n = 0; n < 3; ++n)
        {
            RwHierarchyKeyframe& f = k[key * 3 + n];
            f.time = key == 0 ? 0.0f : d;
            f.q = {0, 0, 0, 1};
            f.t = key == 0 ? start[n] : end[n];
            f.prevFrame = key == 0 ? &f : &k[n];
        }
    return a;
}

inline RwReal poseTime(RwClump* clump)
{
    return RwFrameGetMatrix(RwClumpGetFrame(clump))->pos.x;
}

// An atomic of the clump: where there are several, the last one reached.
inline RwAtomic* firstAtomic(RwClump* clump)
{
    RwAtomic* atomic = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* d)
        {
            *static_cast<RwAtomic**>(d) = a;
            return a;
        },
        &atomic);
    return atomic;
}

// The engine with every plugin the players use, and a loose-file folder.
class FigureEngine : public PackFolder
{
protected:
    void attachPlugins() override
    {
        ASSERT_TRUE(RwWorldPluginRegister());
        ASSERT_TRUE(RwUserDataPluginRegister());
        ASSERT_TRUE(RwAnimationToolkitRegister());
        ASSERT_TRUE(RwHierarchyPluginRegister());
        ASSERT_TRUE(RwSkinPluginRegister());
        ASSERT_TRUE(RwMorphPluginRegister());
    }
    RwUInt32 arenaSize() const override { return 1024 * 1024; }

    struct NamedFile
    {
        std::string name; // as the game asks for it
        std::string text;
    };

    // V1.OSK holding the object stream at 0 and then a region of the named
    // files (data, 272-byte directory entries, 16-byte trailer); HEADER.OSK
    // with its record under key 030001; the pack is begun.
    void beginPack(const Bytes& objects, const std::vector<NamedFile>& files = {})
    {
        Bytes region;
        Bytes directory;
        for (const NamedFile& f : files)
        {
            RwUInt32 sum = 0;
            for (char c : f.name)
                sum += static_cast<RwUInt8>(std::tolower(static_cast<unsigned char>(c)));
            for (std::size_t i = 0; i < 256; ++i)
                directory.push_back(i < f.name.size() ? static_cast<RwUInt8>(f.name[i]) : 0);
            chunkbytes::put32(directory, static_cast<RwUInt32>(region.size()));
            chunkbytes::put32(directory, static_cast<RwUInt32>(f.text.size()));
            chunkbytes::put32(directory, sum);
            chunkbytes::put32(directory, 0);
            region.insert(region.end(), f.text.begin(), f.text.end());
        }
        chunkbytes::append(region, directory);
        chunkbytes::put32(region, 0);
        chunkbytes::put32(region, 0);
        chunkbytes::put32(region, static_cast<RwUInt32>(files.size()));
        chunkbytes::put32(region, 0);
        Bytes pack = objects;
        const RwUInt32 regionOffset = static_cast<RwUInt32>(pack.size());
        chunkbytes::append(pack, region);
        writeFile("V1.OSK", pack);
        Bytes index;
        chunkbytes::put32(index, 30001);
        chunkbytes::put32(index, static_cast<RwUInt32>(region.size()));
        chunkbytes::put32(index, regionOffset);
        for (int i = 0; i < 6; ++i)
            chunkbytes::put32(index, 0); // no dictionaries, stream at 0
        chunkbytes::put32(index, 1);     // V1.OSK
        index.resize(8844, 0);
        writeFile("HEADER.OSK", index);
        ASSERT_TRUE(ReadPackHeader("HEADER.OSK"));
        const int record = FindPackRecord(30001);
        ASSERT_TRUE(OpenPackFile(PackRecordFile(record)));
        ASSERT_NE(BeginPack(record), nullptr);
    }

    static Bytes animationChunk(RwAnimation* animation)
    {
        return streambytes::writtenBy([&](RwStream* s)
                                      { return RwAnimationStreamWrite(animation, s) != 0; });
    }
};

// The figure walking under a clip player (an animated model or a clip
// controller): the walk and the figure made, the clip table written as a
// loose file and the player loaded with the three; undone in reverse.
template <class Player> class WalkingFigure : public FigureEngine
{
protected:
    // What the player's load answers.
    RwInt32 loadWalkingFigure(const char* clipFile, const char* clips)
    {
        writeText(clipFile, clips);
        walk_ = buildWalk();
        clump_ = buildFigure();
        return player_.LoadWithAnimation(clump_, walk_, clipFile);
    }
    void TearDown() override
    {
        player_.Release();
        RwClumpDestroy(clump_);
        RwAnimationDestroy(walk_);
        FigureEngine::TearDown();
    }

    RwAnimation* walk_ = nullptr;
    RwClump* clump_ = nullptr;
    Player player_;
};

} // namespace animfigure

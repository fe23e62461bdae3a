// Material effects: records, slots and accessors, bump textures, and the
// material, atomic and world-sector extensions in streams.
#include "engine/plugins/rpmatfx.h"

#include "engine/core/rwerror.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwplugin.h"
#include "engine/world/rpclumpstream.h"
#include "matfxfixture.h"
#include "tests/support/chunkbytes.h"

#include <cmath>
#include <cstring>

namespace
{
using chunkbytes::Bytes;
using chunkbytes::chunk;
using chunkbytes::put32;
using chunkbytes::putReal;

// A texture chunk naming a texture: struct (linear filter, wrap, levels
// stored), name and mask strings, extension.
Bytes textureChunk(const char* name)
{
    Bytes p;
    // The first two bytes are 0x1102 in little-endian order, the filter and addressing word that
    // the fixtures below give their textures.
    chunkbytes::append(p, chunk(rwID_STRUCT, {0x02, 0x11, 0x01, 0}));
    Bytes s(name, name + std::strlen(name));
    // Rounds up to a multiple of four and always leaves room for a terminating zero: "dirt", 4
    // letters, becomes 8 bytes, and "chrome", 6 letters, also 8.
    s.resize((s.size() + 4) & ~std::size_t{3}, 0);
    chunkbytes::append(p, chunk(rwID_STRING, s));
    // The mask name is empty but still takes four zero bytes.
    chunkbytes::append(p, chunk(rwID_STRING, {0, 0, 0, 0}));
    chunkbytes::append(p, chunk(rwID_EXTENSION, {}));
    return chunk(rwID_TEXTURE, p);
}

// Writes a texture field of a slot: a word 0 when there is none, or a word 1 followed by the
// texture chunk.
void hasTexture(Bytes& b, const char* name)
{
    if (name == nullptr)
        put32(b, 0);
    else
    {
        put32(b, 1);
        chunkbytes::append(b, textureChunk(name));
    }
}

// Adds ownership of loose materials and a way to run the material reader and writer directly on
// payload bytes, without the chunk header around them. Materials made by a test go through keep,
// while clumps and frames stay with the base fixture.
class MaterialEffectsData : public MaterialEffectsTest
{
protected:
    void TearDown() override
    {
        // Materials hold references to textures and may point at frames, so they go before the
        // base class destroys the frames and shuts the engine down.
        for (RwMaterial* m : materials_)
            RwMaterialDestroy(m);
        MaterialEffectsTest::TearDown();
    }

    RwMaterial* keep(RwMaterial* m)
    {
        materials_.push_back(m);
        return m;
    }

    // The material extension payload read onto a fresh material (with the
    // given base texture), or null when the read fails.
    RwMaterial* readExtension(const Bytes& payload, RwTexture* base = nullptr)
    {
        RwMaterial* m = RwMaterialCreate();
        // The base texture must be in place before the read, because a bump slot with only a
        // height texture builds its bump texture from the base during the read.
        if (base != nullptr) RwMaterialSetTexture(m, base);
        RwMemory memory{const_cast<RwUInt8*>(payload.data()),
                        static_cast<RwUInt32>(payload.size())};
        RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        // Sets the payload's length as the stream's limit for the time of the read; the saved
        // limit is put back before the stream is closed.
        const RwUInt64 saved = _rwStreamLimitPush(s, static_cast<RwUInt32>(payload.size()));
        RwStream* ok = RwMaterialEffectsStreamRead(s, static_cast<RwInt32>(payload.size()), m,
                                                   RwMaterialGetPluginOffset(0x120), 4);
        _rwStreamLimitPop(s, saved);
        RwStreamClose(s, &memory);
        if (ok == nullptr)
        {
            // Destroying the material releases whatever the failed read had already attached,
            // which the reference counts in the truncation test depend on.
            RwMaterialDestroy(m);
            return nullptr;
        }
        return keep(m);
    }

    Bytes writeExtension(const RwMaterial* m)
    {
        const RwInt32 offset = RwMaterialGetPluginOffset(0x120);
        // The size is asked for first and compared with the bytes really written, so the two
        // callbacks cannot drift apart unnoticed.
        const RwInt32 size = RwMaterialEffectsStreamGetSize(m, offset, 4);
        RwMemory memory{nullptr, 0};
        RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
        EXPECT_NE(RwMaterialEffectsStreamWrite(s, size, m, offset, 4), nullptr);
        // Closing a memory stream opened for writing leaves its buffer in memory, and the caller
        // owns it. It is copied out before it is freed.
        RwStreamClose(s, &memory);
        Bytes out(memory.start, memory.start + memory.length);
        RwFree(memory.start);
        EXPECT_EQ(out.size(), static_cast<std::size_t>(size));
        return out;
    }

    std::vector<RwMaterial*> materials_;
};

TEST_F(MaterialEffectsData, EachTypeLaysOutItsSlots)
{
    struct Case
    {
        RwUInt32 type;
        RwUInt32 first, second;
    };
    // Each row gives a type and the kinds its two slots must get. Type 3 combines bump (1) and
    // environment (2), type 6 a transform (5) and a dual texture (4). Type 7 is accepted but fills
    // no slot.
    const Case cases[] = {
        {0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 1, 2}, {4, 4, 0}, {5, 5, 0}, {6, 5, 4}, {7, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        RwMaterial* m = keep(material(nullptr, c.type));
        const RwMaterialEffects* fx = RwMaterialGetEffects(m);
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->type, c.type);
        EXPECT_EQ(fx->slots[0].kind, c.first);
        EXPECT_EQ(fx->slots[1].kind, c.second);
        EXPECT_EQ(RwMaterialGetEffectType(m), c.type);
        EXPECT_EQ(RwMaterialEffectsNeedsBumpMap(m), c.type == 1 || c.type == 3 ? 1 : 0);
        // Types with a dual slot start with blend modes 5 and 6 as soon as the type is set; for
        // the others both values must come out as 0.
        RwInt32 src = 0, dst = 0;
        RwMaterialGetDualTextureBlendModes(m, &src, &dst);
        const bool dual = c.type == 4 || c.type == 6;
        EXPECT_EQ(src, dual ? 5 : 0);
        EXPECT_EQ(dst, dual ? 6 : 0);
    }
    RwMaterial* plain = keep(RwMaterialCreate());
    // A material that never had a type set has no record at all, whereas type 0 in the table above
    // does have one. Both report type 0.
    EXPECT_EQ(RwMaterialGetEffects(plain), nullptr);
    EXPECT_EQ(RwMaterialGetEffectType(plain), 0u);
    EXPECT_EQ(RwMaterialEffectsNeedsBumpMap(plain), 0);
    // Setters without their slot change nothing; getters answer 0.
    RwMaterial* env = keep(material(nullptr, rwMATFXEFFECTENVMAP));
    RwMaterialSetBumpMapBumpiness(env, 3.0f);
    RwMaterialSetDualTextureBlendModes(env, 9, 1);
    EXPECT_EQ(RwMaterialGetBumpMapBumpiness(env), 0.0f);
    EXPECT_EQ(RwMaterialGetDualTextureTexture(env), nullptr);
    // Setting the blend modes must not have turned the empty second slot into a dual one.
    EXPECT_EQ(RwMaterialGetEffects(env)->slots[1].kind, 0u);
}

TEST_F(MaterialEffectsData, ChangingTheTypeReleasesTheSlotsTextures)
{
    RwTexture* height = texture("rocks", {10, 20, 30, 255});
    RwTexture* env = texture("chrome", {200, 200, 200, 255});
    RwMaterial* m = keep(material(nullptr, rwMATFXEFFECTBUMPENVMAP));
    ASSERT_NE(RwMaterialSetBumpMapTexture(m, height), nullptr);
    RwMaterialSetEnvMapTexture(m, env);
    RwMaterialSetEnvMapCoefficient(m, 0.75f);
    RwTexture* bump = RwMaterialGetBumpMapTexture(m);
    ASSERT_NE(bump, nullptr);
    // One reference belongs to the dictionary and one to the slot.
    EXPECT_EQ(height->refCount, 2);
    EXPECT_EQ(env->refCount, 2);
    // The same type again keeps everything.
    RwMaterialSetEffectType(m, rwMATFXEFFECTBUMPENVMAP);
    EXPECT_EQ(RwMaterialGetEnvMapTexture(m), env);
    EXPECT_EQ(RwMaterialGetBumpMapHeightTexture(m), height);
    EXPECT_EQ(RwMaterialGetEnvMapCoefficient(m), 0.75f);
    // Another type clears the record first.
    const RwInt32 bumpRefs = bump->refCount;
    // Both the old and the new type have an environment slot, yet nothing is carried over: the
    // texture is released and the coefficient returns to 0.
    RwMaterialSetEffectType(m, rwMATFXEFFECTENVMAP);
    EXPECT_EQ(height->refCount, 1);
    EXPECT_EQ(env->refCount, 1);
    // Compared with the count noted before the change, so only the reference the slot gave up is
    // measured.
    EXPECT_EQ(bump->refCount, bumpRefs - 1);
    EXPECT_EQ(RwMaterialGetEnvMapTexture(m), nullptr);
    EXPECT_EQ(RwMaterialGetEnvMapCoefficient(m), 0.0f);
    // A replaced environment texture gains its reference before the old one
    // is released, so setting the same one again keeps it.
    RwMaterialSetEnvMapTexture(m, env);
    RwMaterialSetEnvMapTexture(m, env);
    EXPECT_EQ(env->refCount, 2);
    RwMaterialSetEffectType(m, rwMATFXEFFECTNULL);
    EXPECT_EQ(env->refCount, 1);
    EXPECT_EQ(RwMaterialGetEffectType(m), 0u);
}

TEST_F(MaterialEffectsData, BumpTextureNameTakesLettersAlternately)
{
    struct Case
    {
        const char* base;
        const char* height;
        const char* name;
    };
    // Letters are taken in turn, base first, and when one name runs out the rest of the other
    // follows: w-r, a-o, l-c, l-k, then s. Swapping the names gives a different result. The last
    // row stops after fifteen pairs, 30 letters, although both names go on.
    const Case cases[] = {
        {"wall", "rocks", "wraolclks"},
        {"rocks", "wall", "rwoaclkls"},
        {"", "abc", "abc"},
        {"abcdefghijklmnopqrstuvwxyz01234", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
         "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoO"},
    };
    for (const Case& c : cases)
    {
        RwChar name[rwTEXTUREBASENAMELENGTH];
        RwMaterialEffectsBumpTextureName(c.base, c.height, name);
        EXPECT_STREQ(name, c.name);
    }
}

// The bump texture: the base colour with the height's brightest channel as
// alpha, found in the current dictionary by its name when it is there.
TEST_F(MaterialEffectsData, BumpTextureIsBuiltOrFoundByName)
{
    // The two sizes differ on purpose of the checks below: the bump texture must be 4 wide like
    // the base, and the inverse width 1 / 4 = 0.25, where the height texture's 2 would give 0.5.
    RwTexture* wall = texture("wall", {100, 150, 200, 255}, false, 4);
    RwTexture* rocks = texture("rocks", {30, 90, 60, 255}, false, 2);
    // Set before the bump texture is built, since the new texture is expected to have the base's
    // filter mode.
    RwTextureSetFilterMode(wall, rwFILTERLINEAR);
    RwMaterial* m = keep(material(wall, rwMATFXEFFECTBUMPMAP));
    ASSERT_NE(RwMaterialSetBumpMapTexture(m, rocks), nullptr);
    RwTexture* bump = RwMaterialGetBumpMapTexture(m);
    ASSERT_NE(bump, nullptr);
    EXPECT_STREQ(bump->name, "wraolclks");
    EXPECT_EQ(RwTexDictionaryFindTexture(dictionary(), "wraolclks"), bump);
    EXPECT_EQ(RwTextureGetFilterMode(bump), rwFILTERLINEAR);
    EXPECT_EQ(RwMaterialGetEffects(m)->slots[0].bumpMap.invBumpWidth, 0.25f);
    ASSERT_EQ(RwRasterGetWidth(bump->raster), 4);
    RwUInt8* p = RwRasterLock(bump->raster, 0, rwRASTERLOCKREAD);
    ASSERT_NE(p, nullptr);
    // The locked pixels are stored blue, green, red, alpha, so the base colour 100, 150, 200 reads
    // back in reverse. Alpha is the largest of 30, 90 and 60.
    EXPECT_EQ(p[0], 200); // blue
    EXPECT_EQ(p[1], 150);
    EXPECT_EQ(p[2], 100);
    EXPECT_EQ(p[3], 90); // the height's brightest channel
    RwRasterUnlock(bump->raster);

    // A second material finds the same texture.
    RwMaterial* other = keep(material(wall, rwMATFXEFFECTBUMPMAP));
    RwMaterialSetBumpMapTexture(other, rocks);
    // The same pointer shows that the dictionary was searched first and no second texture was
    // built.
    EXPECT_EQ(RwMaterialGetBumpMapTexture(other), bump);
    // Without a height texture the width comes from the base texture.
    RwMaterialSetBumpMapTexture(other, nullptr);
    EXPECT_EQ(RwMaterialGetBumpMapTexture(other), nullptr);
    // The bump texture is gone, yet the slot still has a usable inverse width: 1 / 4 from "wall".
    EXPECT_EQ(RwMaterialGetEffects(other)->slots[0].bumpMap.invBumpWidth, 0.25f);
}

TEST_F(MaterialEffectsData, CoefficientBecomesAByteClampedFirst)
{
    struct Case
    {
        RwReal coefficient;
        RwUInt8 byte;
    };
    // The product with 255 is rounded, not cut off: 0.25 gives 63.75 and so 64. Halves go to the
    // even number, 127.5 to 128 but 126.5 to 126. Values outside 0 to 1 are clamped before the
    // conversion, and NaN must give 0.
    const Case cases[] = {
        {0.5f, 128}, {1.0f, 255},     {0.0f, 0},          {127.5f / 255.0f, 128},
        {1.5f, 255}, {-0.1f, 0},      {100.0f, 255},      {126.5f / 255.0f, 126},
        {0.25f, 64}, {1.0f / 255, 1}, {std::nanf(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_rwMaterialEffectsCoefficientByte(c.coefficient), c.byte) << c.coefficient;
}

TEST_F(MaterialEffectsData, UVMatrixBecomesATextureTransform)
{
    // The nines stand where a two-dimensional transform has no use for a value, so one that leaked
    // into the result would show.
    RwMatrix m{};
    m.right = {0.5f, 0.25f, 9};
    m.up = {-0.25f, 2.0f, 9};
    m.at = {9, 9, 9};
    m.pos = {0.125f, 0.75f, 9};
    D3DMATRIX t;
    ASSERT_TRUE(_rwMaterialEffectsUVTransform(&m, &t));
    // The x and y of right, up and pos fill the first three rows. The offset belongs in the third
    // row, not the fourth, because Direct3D transforms two texture coordinates as (u, v, 1).
    const float want[16] = {0.5f, 0.25f, 0, 0, -0.25f, 2.0f, 0, 0, 0.125f, 0.75f, 1, 0, 0, 0, 0, 0};
    // The target matrix starts uninitialised and all 64 bytes are compared, so the function has to
    // write each element, the zeros included.
    EXPECT_EQ(std::memcmp(&t, want, sizeof want), 0);
    // The flag alone decides: the values are still not those of an identity, but the result is
    // false, as it is for a null matrix.
    m.flags = rwMATRIXINTERNALIDENTITY;
    EXPECT_FALSE(_rwMaterialEffectsUVTransform(&m, &t));
    EXPECT_FALSE(_rwMaterialEffectsUVTransform(nullptr, &t));
}

// The material extension written byte by byte from its description.
TEST_F(MaterialEffectsData, MaterialExtensionFixtures)
{
    // The extension stores only texture names, so both textures must be in the current dictionary
    // before anything is read.
    RwTexture* chrome = texture("chrome", {1, 2, 3, 255});
    RwTexture* dirt = texture("dirt", {4, 5, 6, 255});
    // As the fixture's texture chunks say: linear filter, wrap.
    chrome->filterAddressing = dirt->filterAddressing = 0x1102;
    {
        // Environment map: type 2; slot env with coefficient, switch, texture;
        // slot 1 empty.
        Bytes b;
        put32(b, 2);
        put32(b, 2);
        putReal(b, 0.5f);
        put32(b, 1);
        hasTexture(b, "chrome");
        put32(b, 0);
        RwMaterial* m = readExtension(b);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(RwMaterialGetEnvMapTexture(m), chrome);
        // The dictionary's reference and the slot's; the lookup during the read must not leave a
        // third.
        EXPECT_EQ(chrome->refCount, 2);
        EXPECT_EQ(RwMaterialGetEnvMapCoefficient(m), 0.5f);
        EXPECT_EQ(RwMaterialGetEnvMapFrameBufferAlpha(m), 1);
        // Comparing the written bytes with the input covers the order of the fields, the texture
        // chunk and the closing empty kind at once.
        EXPECT_EQ(writeExtension(m), b);
    }
    {
        // Dual texture with a transform: type 6, slot 0 transform (kind only),
        // slot 1 dual with blend modes and texture.
        Bytes b;
        put32(b, 6);
        put32(b, 5);
        put32(b, 4);
        // Blend modes 9 and 1 differ from the 5 and 6 that the type starts with, so the getters
        // below show that the stream's values were taken.
        put32(b, 9);
        put32(b, 1);
        hasTexture(b, "dirt");
        RwMaterial* m = readExtension(b);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(RwMaterialGetDualTextureTexture(m), dirt);
        RwInt32 src = 0, dst = 0;
        RwMaterialGetDualTextureBlendModes(m, &src, &dst);
        EXPECT_EQ(src, 9);
        EXPECT_EQ(dst, 1);
        EXPECT_EQ(writeExtension(m), b);
    }
    {
        // Bump map with a bump texture and no height texture; bumpiness kept
        // negated and written back positive.
        Bytes b;
        put32(b, 1);
        put32(b, 1);
        putReal(b, 0.25f);
        hasTexture(b, "dirt");
        hasTexture(b, nullptr);
        put32(b, 0);
        RwMaterial* m = readExtension(b);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(RwMaterialGetEffects(m)->slots[0].bumpMap.bumpiness, -0.25f);
        EXPECT_EQ(RwMaterialGetBumpMapBumpiness(m), 0.25f);
        EXPECT_EQ(RwMaterialGetBumpMapTexture(m), dirt);
        // This material has no base texture, so the width comes from the bump texture itself:
        // "dirt" is 4 wide, hence 0.25.
        EXPECT_EQ(RwMaterialGetEffects(m)->slots[0].bumpMap.invBumpWidth, 0.25f);
        EXPECT_EQ(writeExtension(m), b);
    }
    {
        // A type without slots: the type and two empty kinds.
        Bytes b;
        put32(b, 5);
        // Slot 0 has kind 5 and no data after it, so the whole payload is twelve bytes.
        put32(b, 5);
        put32(b, 0);
        RwMaterial* m = readExtension(b);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(writeExtension(m), b);
    }
    // No record, or type 0: nothing at all.
    EXPECT_TRUE(writeExtension(keep(RwMaterialCreate())).empty());
    EXPECT_TRUE(writeExtension(keep(material(nullptr, 0))).empty());
}

TEST_F(MaterialEffectsData, BumpSlotWithOnlyAHeightTextureBuildsTheBumpTexture)
{
    RwTexture* wall = texture("wall", {100, 150, 200, 255});
    RwTexture* rocks = texture("rocks", {30, 90, 60, 255});
    Bytes b;
    put32(b, 1);
    put32(b, 1);
    putReal(b, 0.5f);
    // The field for the bump texture says none and the one for the height texture names "rocks".
    // The read then has to build the bump texture from the base passed to readExtension, under the
    // same name as a direct call gives.
    hasTexture(b, nullptr);
    hasTexture(b, "rocks");
    put32(b, 0);
    RwMaterial* m = readExtension(b, wall);
    ASSERT_NE(m, nullptr);
    RwTexture* bump = RwMaterialGetBumpMapTexture(m);
    ASSERT_NE(bump, nullptr);
    EXPECT_STREQ(bump->name, "wraolclks");
    EXPECT_EQ(RwMaterialGetBumpMapHeightTexture(m), rocks);
    // The read's own reference to the height texture was dropped.
    EXPECT_EQ(rocks->refCount, 2);
    EXPECT_EQ(RwMaterialGetBumpMapBumpiness(m), 0.5f);
}

TEST_F(MaterialEffectsData, MissingTexturesLoadAsAbsent)
{
    Bytes b;
    put32(b, 4);
    put32(b, 4);
    put32(b, 2);
    put32(b, 2);
    // No such texture is in the dictionary. The read must still get past the whole chunk, or the
    // kind word after it would be taken from the wrong place.
    hasTexture(b, "nowhere");
    put32(b, 0);
    RwMaterial* m = readExtension(b);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(RwMaterialGetDualTextureTexture(m), nullptr);
    RwError e{};
    RwErrorGet(&e);
    // A texture that is not found counts as absent, so the failed lookup must not leave an error
    // pending for the caller.
    EXPECT_EQ(static_cast<RwUInt32>(e.errorCode), rwERRNOERROR);
}

TEST_F(MaterialEffectsData, MalformedExtensionsAreRefused)
{
    texture("chrome", {1, 2, 3, 255});
    // Type 3 fills both slots: bump with a bump and a height texture, then environment with its
    // own. Three texture chunks give the truncations below many places to stop with references
    // already taken.
    Bytes good;
    put32(good, 3);
    put32(good, 1);
    putReal(good, 1.0f);
    hasTexture(good, "chrome");
    hasTexture(good, "chrome");
    put32(good, 2);
    putReal(good, 0.5f);
    put32(good, 0);
    hasTexture(good, "chrome");
    ASSERT_NE(readExtension(good), nullptr);
    RwTexture* chrome = RwTexDictionaryFindTexture(dictionary(), "chrome");
    // Taken after the good read, whose material stays alive in materials_, so its references are
    // part of the baseline.
    const RwInt32 refs = chrome->refCount;
    // Every truncation fails and gives back what it had taken.
    for (std::size_t len = 0; len < good.size(); ++len)
    {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        EXPECT_EQ(readExtension(cut), nullptr) << len;
        EXPECT_EQ(chrome->refCount, refs) << len;
        // Reading the error clears it, so one cut does not leave its error for the next.
        RwError e{};
        RwErrorGet(&e);
    }
    // A chunk other than a texture where a texture must stand.
    Bytes wrong;
    put32(wrong, 2);
    put32(wrong, 2);
    putReal(wrong, 0.5f);
    put32(wrong, 0);
    // Says that a texture follows, but the chunk after it is a struct.
    put32(wrong, 1);
    chunkbytes::append(wrong, chunk(rwID_STRUCT, {0, 0, 0, 0}));
    put32(wrong, 0);
    EXPECT_EQ(readExtension(wrong), nullptr);
    // A texture chunk longer than what follows.
    Bytes longer = good;
    // Byte 20 is the low byte of the first texture chunk's length, after four words of type, kind,
    // bumpiness and presence and the chunk's ID. It raises the length from 64 to 255, while only
    // 236 bytes follow the header.
    longer[20] = 0xff;
    EXPECT_EQ(readExtension(longer), nullptr);
}

TEST_F(MaterialEffectsData, CopiedMaterialsShareTexturesAndFrames)
{
    RwTexture* env = texture("chrome", {1, 2, 3, 255});
    RwFrame* f = frameAt({1, 2, 3});
    RwMaterial* m = keep(material(nullptr, rwMATFXEFFECTENVMAP));
    RwMaterialSetEnvMap(m, env, f, 1, 0.5f);
    RwMaterial* copy = keep(RwMaterialCreate());
    // Copying through the registry runs the plugin's own copy callback, as copying a material's
    // plugin data does elsewhere.
    ASSERT_NE(RwPluginRegistryCopyObject(_rwMaterialGetRegistry(), copy, m), nullptr);
    EXPECT_EQ(RwMaterialGetEffectType(copy), 2u);
    EXPECT_EQ(RwMaterialGetEnvMapTexture(copy), env);
    // The frame is shared by pointer, not cloned. It stays with the fixture's frames_, which are
    // destroyed after the materials.
    EXPECT_EQ(RwMaterialGetEnvMapFrame(copy), f);
    EXPECT_EQ(RwMaterialGetEnvMapCoefficient(copy), 0.5f);
    EXPECT_EQ(RwMaterialGetEnvMapFrameBufferAlpha(copy), 1);
    // One reference each for the dictionary, the original and the copy.
    EXPECT_EQ(env->refCount, 3);
}

// The atomic flag: written only when set, read back with the effects
// pipeline; the world-sector flag has the same form.
TEST_F(MaterialEffectsData, AtomicExtensionCarriesTheFlag)
{
    RwTexture* env = texture("chrome", {1, 2, 3, 255});
    RwMaterial* m = keep(material(nullptr, rwMATFXEFFECTENVMAP));
    RwMaterialSetEnvMapTexture(m, env);
    RwAtomic* a = quad(m);
    EXPECT_EQ(RwAtomicGetPipeline(a), RwMaterialEffectsGetPipeline(1));
    EXPECT_TRUE(RwAtomicGetMaterialEffectsEnabled(a));

    const RwInt32 offset = RwAtomicGetPluginOffset(0x120);
    const RwPluginRegistryEntry* entry = nullptr;
    // The stream callbacks are reached through the atomic's registry entry for plugin 0x120.
    for (auto* e = _rwAtomicGetRegistry()->firstRegEntry; e != nullptr; e = e->nextRegEntry)
        if (e->pluginID == 0x120) entry = e;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getSizeCB(a, offset, 4), 4);
    RwAtomic* plain = RwAtomicCreate();
    // A size of 0 for an atomic without the flag means that no extension is written for it.
    EXPECT_EQ(entry->getSizeCB(plain, offset, 4), 0);
    const Bytes one = {1, 0, 0, 0};
    RwMemory memory{const_cast<RwUInt8*>(one.data()), 4};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    // The atomic has no geometry yet; reading the flag must still switch the effects on and set
    // the pipeline.
    EXPECT_NE(entry->readCB(s, 4, plain, offset, 4), nullptr);
    RwStreamClose(s, &memory);
    EXPECT_TRUE(RwAtomicGetMaterialEffectsEnabled(plain));
    EXPECT_EQ(RwAtomicGetPipeline(plain), RwMaterialEffectsGetPipeline(1));
    RwAtomicDestroy(plain);

    // Through a whole model file the flag and the material survive.
    RwClump* clump = clumps_.back();
    RwMemory out{nullptr, 0};
    RwStream* w = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &out);
    ASSERT_NE(RwClumpStreamWrite(clump, w), nullptr);
    RwStreamClose(w, &out);
    // The reading stream borrows the buffer the writing one produced, so the buffer is freed only
    // after the reader is closed.
    RwMemory in{out.start, out.length};
    RwStream* r = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
    RwClump* read = nullptr;
    // RwClumpStreamRead starts inside the clump chunk, so the chunk's header has to be found and
    // passed first.
    if (RwStreamFindChunk(r, rwID_CLUMP, nullptr, nullptr)) read = RwClumpStreamRead(r);
    RwStreamClose(r, &in);
    RwFree(out.start);
    ASSERT_NE(read, nullptr);
    // Handed to the fixture at once, so TearDown destroys the clump even when a later assertion
    // ends the test.
    clumps_.push_back(read);
    RwAtomic* ra = nullptr;
    RwClumpForAllAtomics(
        read,
        [](RwAtomic* x, void* data) -> RwAtomic*
        {
            *static_cast<RwAtomic**>(data) = x;
            // Null ends the walk after the first atomic.
            return nullptr;
        },
        &ra);
    ASSERT_NE(ra, nullptr);
    EXPECT_TRUE(RwAtomicGetMaterialEffectsEnabled(ra));
    EXPECT_EQ(RwAtomicGetPipeline(ra), RwMaterialEffectsGetPipeline(1));
    const RwMaterial* rm = RwMaterialListGetMaterial(&ra->geometry->matList, 0);
    // The same pointer as before: the name in the file was resolved through the dictionary and no
    // second texture was made.
    EXPECT_EQ(RwMaterialGetEnvMapTexture(rm), env);
}

} // namespace

namespace
{
// The record free list takes its block size and advance blocks at open.
class MaterialEffectsFreeList : public DriverTest
{
};

TEST_F(MaterialEffectsFreeList, ParametersApplyAtTheNextOpen)
{
    ASSERT_TRUE(RwWorldPluginRegister());
    ASSERT_TRUE(RwMaterialEffectsPluginRegister());
    // Set between registration and the start of the engine, because the list takes its parameters
    // when it opens. With one record to a block and no block in advance, the three materials below
    // make the list grow each time.
    RwMaterialEffectsSetFreeListParams(1, 0);
    ASSERT_NO_FATAL_FAILURE(startGameMode());
    std::vector<RwMaterial*> materials;
    for (int i = 0; i < 3; ++i)
    {
        RwMaterial* m = RwMaterialCreate();
        EXPECT_NE(RwMaterialSetEffectType(m, rwMATFXEFFECTENVMAP), nullptr);
        materials.push_back(m);
    }
    // Checked only after all three records exist, so a record handed out twice or overwritten by a
    // later one could show.
    for (RwMaterial* m : materials)
        EXPECT_EQ(RwMaterialGetEffectType(m), static_cast<RwUInt32>(rwMATFXEFFECTENVMAP));
    for (RwMaterial* m : materials)
        RwMaterialDestroy(m);
    // The parameters outlive this engine, so they are set to 128 and 1 for the next open, or later
    // tests would run with blocks of one record.
    RwMaterialEffectsSetFreeListParams(128, 1);
}
} // namespace

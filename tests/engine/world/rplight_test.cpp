/*
 * Checks lights from creation to release, and the chunk that stores them, against bytes laid out
 * by hand. Most tests run on a fixture that registers only the light module and a small plugin,
 * whose global counters show whether each light built was also taken down. Chunk bytes are put
 * together by header, lightStruct and body, go through readBody into a light, and come back
 * through written. The value the plugin adds to each light travels in the extension chunk, and a
 * flag makes its reader fail on demand. A second fixture registers the whole world plugin to check
 * where the light module ends up in it.
 */
#include "engine/world/rplight.h"
#include "engine/world/rpworldplugin.h"

#include "engine/core/rwengine.h"
#include "engine/core/rwerror.h"
#include "engine/core/rwstream.h"
#include "tests/support/enginefixture.h"
#include "tests/support/chunkbytes.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace rplight_test {

namespace
{
// A light plugin that counts its constructions and destructions and carries a
// 4-byte value in the light's extension chunk.
constexpr RwUInt32 testPluginID = 0x7f0;
int constructed = 0;
int destructed = 0;
// Makes readValue refuse its data. Like the counters, it is global and outlives a test, so
// attachPlugins resets all three.
bool failPluginRead = false;

// Starts the value at zero, which valueSize reads as nothing to store. A light that no test has
// touched is therefore written with an empty extension.
void* construct(void* object, RwInt32 offset, RwInt32)
{
    ++constructed;
    *reinterpret_cast<RwUInt32*>(static_cast<char*>(object) + offset) = 0;
    return object;
}

void* destruct(void* object, RwInt32, RwInt32)
{
    ++destructed;
    return object;
}

// Accepts exactly four bytes, the size reserved for the value in each light. Null makes the whole
// light read fail, which the refused-chunk test relies on.
RwStream* readValue(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32)
{
    if (failPluginRead || length != 4) return nullptr;
    auto* value = reinterpret_cast<RwInt32*>(static_cast<char*>(object) + offset);
    return RwStreamReadInt32(stream, value, 4);
}

RwStream* writeValue(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32)
{
    const auto* value = reinterpret_cast<const RwInt32*>(static_cast<const char*>(object) + offset);
    return RwStreamWriteInt32(stream, value, 4);
}

// A size of 0 keeps the plugin's sub-chunk, header included, out of the extension. This is why a
// light takes 48 bytes with the value at zero and 64 otherwise.
RwInt32 valueSize(const void* object, RwInt32 offset, RwInt32)
{
    return *reinterpret_cast<const RwUInt32*>(static_cast<const char*>(object) + offset) != 0 ? 4
                                                                                              : 0;
}

// Finds the plugin's value inside the light by the offset given out at registration. The reference
// is valid only as long as the light is.
RwUInt32& valueOf(RwLight* light)
{
    return *reinterpret_cast<RwUInt32*>(reinterpret_cast<char*>(light) +
                                        RwLightGetPluginOffset(testPluginID));
}

// Registers the light module without the rest of the world plugin, so a failure here points at the
// lights themselves.
class Lights : public StartedEngine
{
protected:
    void attachPlugins() override
    {
        constructed = destructed = 0;
        failPluginRead = false;
        ASSERT_GE(RwEngineAddPlugin(sizeof(RwLightGlobals), rwID_LIGHTMODULE, RwLightModuleOpen,
                                    RwLightModuleClose),
                  0);
        // The plugin has to be added before its stream callbacks, which are attached to it by ID.
        // Both calls report failure with a negative number.
        ASSERT_GE(RwLightAddPlugin(4, testPluginID, construct, destruct, nullptr), 0);
        ASSERT_GE(RwLightAddPluginStream(testPluginID, readValue, writeValue, valueSize), 0);
    }

    static RwError error()
    {
        RwError e;
        RwErrorGet(&e);
        return e;
    }
};

// Writes the three words low byte first. The stamp can be chosen, so that a test can pass off a
// struct as coming from an older library.
std::vector<RwUInt8> header(RwUInt32 type, RwUInt32 size, RwUInt32 stamp = 0x1c020065)
{
    std::vector<RwUInt8> h;
    for (RwUInt32 word : {type, size, stamp})
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<RwUInt8>(word >> (8 * i)));
    return h;
}

using chunkbytes::append;
using chunkbytes::putReal;

// A 24-byte light struct.
std::vector<RwUInt8> lightStruct(float radius, float r, float g, float b, float minusCos,
                                 RwUInt8 flags, RwUInt8 type)
{
    // Five floats and four single bytes. Flags and type each take the low byte of a 16-bit half,
    // with a zero after them. There is no room for alpha, which is why lights read back have it at
    // 1.
    std::vector<RwUInt8> s;
    for (float v : {radius, r, g, b, minusCos})
        putReal(s, v);
    append(s, {flags, 0, type, 0});
    return s;
}

// The body of a light chunk (what follows its header).
std::vector<RwUInt8> body(const std::vector<RwUInt8>& structBytes,
                          const std::vector<RwUInt8>& extension = {},
                          RwUInt32 structStamp = 0x1c020065)
{
    // With a 24-byte struct and no extension data this gives 12 + 24 + 12 = 48 bytes. The
    // extension's header is written even when it is empty, since the reader refuses a light
    // without one.
    std::vector<RwUInt8> b = header(0x01, static_cast<RwUInt32>(structBytes.size()), structStamp);
    append(b, structBytes);
    append(b, header(0x03, static_cast<RwUInt32>(extension.size())));
    append(b, extension);
    return b;
}

// Takes the bytes by value, which gives the stream a buffer it may point into without a const_cast
// and keeps it alive until the close. The payload starts after the light chunk's own header.
RwLight* readBody(std::vector<RwUInt8> bytes)
{
    RwMemory memory{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwLight* light = RwLightStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return light;
}

std::vector<RwUInt8> written(const RwLight* light)
{
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    EXPECT_EQ(RwLightStreamWrite(light, stream), light);
    // The close reports the buffer that the stream allocated, so the copy has to come after it and
    // the buffer is then freed here.
    RwStreamClose(stream, &memory);
    std::vector<RwUInt8> bytes(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return bytes;
}
} // namespace

TEST_F(Lights, NewLightHasTheDocumentedState)
{
    // A new light is stamped with the count before the current one, 6 for 7, so that it does not
    // look as if this pass had already dealt with it.
    RwEngineInstancePtr->lightFrame = 7;
    RwLight* light = RwLightCreate(rwLIGHTSPOT);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->object.object.type, rwOBJTYPELIGHT);
    EXPECT_EQ(RwLightGetType(light), rwLIGHTSPOT);
    EXPECT_EQ(RwLightGetFlags(light), rwLIGHTLIGHTATOMICS | rwLIGHTLIGHTWORLD);
    EXPECT_EQ(light->object.object.privateFlags, rwLIGHTPRIVATENOCHROMA);
    EXPECT_EQ(RwLightGetFrame(light), nullptr);
    ASSERT_NE(light->object.sync, nullptr);
    // The sync callback must be callable on a light that has no frame yet.
    EXPECT_EQ(light->object.sync(&light->object), &light->object);
    EXPECT_EQ(light->radius, 0.0f);
    EXPECT_EQ(light->color.red, 1.0f);
    EXPECT_EQ(light->color.green, 1.0f);
    EXPECT_EQ(light->color.blue, 1.0f);
    EXPECT_EQ(light->color.alpha, 1.0f);
    EXPECT_EQ(light->minusCosAngle, 0.0f);
    EXPECT_FLOAT_EQ(RwLightGetConeAngle(light), std::numbers::pi_v<float> / 2);
    EXPECT_TRUE(rwLinkListEmpty(&light->sectorTies));
    // Null links mark a light that is in no world.
    EXPECT_EQ(light->inWorldLink.next, nullptr);
    EXPECT_EQ(light->inWorldLink.prev, nullptr);
    EXPECT_EQ(light->lightFrame, 6);
    EXPECT_EQ(constructed, 1);
    RwLightDestroy(light);
    EXPECT_EQ(destructed, 1);

    // The counter wraps: a light made at count 0 was last taken at 0xffff.
    RwEngineInstancePtr->lightFrame = 0;
    light = RwLightCreate(0xff); // any type byte is taken as it is
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->lightFrame, 0xffff);
    EXPECT_EQ(RwLightGetType(light), 0xff);
    RwLightDestroy(light);
}

TEST_F(Lights, SetColorMarksGreyColoursOnly)
{
    struct Case
    {
        RwRGBAReal color;
        RwUInt8 privateFlags;
    };
    // The three middle rows change one channel each, so a test that compared only two of them
    // would let one through. The last row shows that alpha does not count: black with alpha 0.25
    // is still grey.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f, 1.0f}, rwLIGHTPRIVATENOCHROMA},
        {{0.5f, 0.5f, 0.4f, 1.0f}, 0},
        {{0.5f, 0.4f, 0.5f, 1.0f}, 0},
        {{0.4f, 0.5f, 0.5f, 1.0f}, 0},
        {{0.0f, 0.0f, 0.0f, 0.25f}, rwLIGHTPRIVATENOCHROMA},
    };
    RwLight* light = RwLightCreate(rwLIGHTAMBIENT);
    for (const Case& c : cases)
    {
        light->object.object.privateFlags = 0xfe; // the whole byte is replaced
        EXPECT_EQ(RwLightSetColor(light, &c.color), light);
        EXPECT_EQ(light->object.object.privateFlags, c.privateFlags)
            << c.color.red << " " << c.color.green << " " << c.color.blue;
        // Compares all four floats, so alpha has to be stored even though it plays no part in the
        // mark.
        EXPECT_EQ(std::memcmp(&light->color, &c.color, sizeof c.color), 0);
    }
    RwLightDestroy(light);
}

TEST_F(Lights, ConeAngleIsTheArcCosineClampedToItsDomain)
{
    const float pi = std::numbers::pi_v<float>;
    // The angle is acos(-minusCosAngle): -0.5 gives acos(0.5) = pi/3, and 0.5 gives acos(-0.5) =
    // 2pi/3. The last two values lie outside the domain, where acos alone would return NaN; they
    // are clamped to -1 and 1.
    const struct
    {
        float minusCos;
        float angle;
    } cases[] = {{0.0f, pi / 2}, {-0.5f, pi / 3}, {0.5f, 2 * pi / 3}, {-1.0f, 0.0f},
                 {1.0f, pi},     {-3.0f, 0.0f},   {3.0f, pi}};
    RwLight* light = RwLightCreate(rwLIGHTSPOT);
    for (const auto& c : cases)
    {
        // Set directly in the field, so that values no angle could produce reach the getter.
        light->minusCosAngle = c.minusCos;
        EXPECT_NEAR(RwLightGetConeAngle(light), c.angle, 1e-6f) << c.minusCos;
    }
    RwLightDestroy(light);
}

TEST_F(Lights, DestroyLeavesTheFrameWithoutTheLight)
{
    RwFrame* frame = RwFrameCreate();
    RwLight* onFrame = RwLightCreate(rwLIGHTDIRECTIONAL);
    RwLight* free = RwLightCreate(rwLIGHTDIRECTIONAL);
    RwLightSetFrame(onFrame, frame);
    EXPECT_EQ(RwLightGetFrame(onFrame), frame);
    // The frame's list runs through a link inside the light itself. A light freed without being
    // unlinked would leave the frame pointing into released memory.
    EXPECT_EQ(rwLinkListGetFirstLLLink(&frame->objectList), &onFrame->object.inFrameLink);

    RwLightDestroy(free); // no frame: nothing to unlink
    EXPECT_EQ(rwLinkListGetFirstLLLink(&frame->objectList), &onFrame->object.inFrameLink);
    RwLightDestroy(onFrame);
    EXPECT_TRUE(rwLinkListEmpty(&frame->objectList));
    RwFrameDestroy(frame);
}

// Light chunk ---------------------------------------------------------------------------

TEST_F(Lights, ChunkWrittenByteByByte)
{
    RwLight* light = RwLightCreate(rwLIGHTSPOT);
    RwLightSetFlags(light, rwLIGHTLIGHTWORLD);
    RwLightSetRadius(light, 10.0f);
    // The cosine is stored negated: -0.5 stands for a half angle of pi/3.
    light->minusCosAngle = -0.5f;
    const RwRGBAReal color = {0.25f, 0.5f, 0.75f, 0.125f};
    RwLightSetColor(light, &color);

    // The size 48 covers the struct's header and payload (12 + 24) and the empty extension's
    // header (12), but not the light chunk's own 12 bytes.
    std::vector<RwUInt8> expected = header(0x12, 48);
    append(expected, header(0x01, 24));
    append(expected, {0x00, 0x00, 0x20, 0x41,   // radius 10
                      0x00, 0x00, 0x80, 0x3e,   // red 0.25
                      0x00, 0x00, 0x00, 0x3f,   // green 0.5
                      0x00, 0x00, 0x40, 0x3f,   // blue 0.75
                      0x00, 0x00, 0x00, 0xbf,   // minusCosAngle -0.5
                      0x02, 0x00, 0x81, 0x00}); // flags, type; no alpha
    append(expected, header(0x03, 0));
    EXPECT_EQ(RwLightStreamGetSize(light), 48u);
    EXPECT_EQ(written(light), expected);

    // The plugin's sub-chunk goes into the extension and into the size.
    valueOf(light) = 0x11223344;
    // The 16 bytes added are the sub-chunk's header and its 4-byte value.
    EXPECT_EQ(RwLightStreamGetSize(light), 48u + 16u);
    std::vector<RwUInt8> withPlugin = written(light);
    ASSERT_EQ(withPlugin.size(), 12u + 64u);
    EXPECT_EQ(std::vector<RwUInt8>(withPlugin.begin() + 4, withPlugin.begin() + 8),
              (std::vector<RwUInt8>{64, 0, 0, 0}));
    std::vector<RwUInt8> extension = header(testPluginID, 4);
    append(extension, {0x44, 0x33, 0x22, 0x11});
    // The extension starts at byte 48: the light's header, the struct's header and the 24 bytes of
    // the struct come before it.
    EXPECT_EQ(std::vector<RwUInt8>(withPlugin.begin() + 48, withPlugin.end()),
              [&]
              {
                  std::vector<RwUInt8> e = header(0x03, 16);
                  append(e, extension);
                  return e;
              }());
    RwLightDestroy(light);
}

TEST_F(Lights, ChunkReadTakesEveryStoredField)
{
    std::vector<RwUInt8> extension = header(testPluginID, 4);
    append(extension, {0x78, 0x56, 0x34, 0x12});
    RwLight* light =
        readBody(body(lightStruct(10.0f, 0.25f, 0.5f, 0.75f, -0.5f, 0x02, 0x81), extension));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(RwLightGetType(light), 0x81);
    EXPECT_EQ(RwLightGetFlags(light), 0x02);
    // Red, green and blue differ, so the mark for grey has to be worked out from the colour read;
    // a new light would still carry it.
    EXPECT_EQ(light->object.object.privateFlags, 0);
    EXPECT_EQ(RwLightGetRadius(light), 10.0f);
    EXPECT_EQ(light->color.red, 0.25f);
    EXPECT_EQ(light->color.green, 0.5f);
    EXPECT_EQ(light->color.blue, 0.75f);
    // Alpha is not in the chunk and keeps the value a new light starts with.
    EXPECT_EQ(light->color.alpha, 1.0f);
    EXPECT_NEAR(RwLightGetConeAngle(light), std::numbers::pi_v<float> / 3, 1e-6f);
    EXPECT_EQ(valueOf(light), 0x12345678u);
    RwLightDestroy(light);

    // Grey colours are marked; flags 0 (lights nothing) is kept.
    light = readBody(body(lightStruct(0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0x00, 0x02)));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->object.object.privateFlags, rwLIGHTPRIVATENOCHROMA);
    EXPECT_EQ(RwLightGetFlags(light), 0);
    EXPECT_EQ(RwLightGetType(light), 0x02);
    RwLightDestroy(light);
}

TEST_F(Lights, WriteThenReadKeepsAllButAlpha)
{
    RwLight* light = RwLightCreate(rwLIGHTSPOTSOFT);
    RwLightSetFlags(light, rwLIGHTLIGHTATOMICS);
    RwLightSetRadius(light, 3.5f);
    light->minusCosAngle = -0.25f;
    // Alpha is set to something other than 1 so that its loss can be seen after the read.
    const RwRGBAReal color = {0.1f, 0.2f, 0.3f, 0.4f};
    RwLightSetColor(light, &color);
    valueOf(light) = 99;
    std::vector<RwUInt8> bytes = written(light);
    RwLightDestroy(light);

    // The written bytes begin with the light chunk's header, which the read expects to have been
    // consumed already.
    RwLight* back = readBody(std::vector<RwUInt8>(bytes.begin() + 12, bytes.end()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(RwLightGetType(back), rwLIGHTSPOTSOFT);
    EXPECT_EQ(RwLightGetFlags(back), rwLIGHTLIGHTATOMICS);
    EXPECT_EQ(back->radius, 3.5f);
    EXPECT_EQ(back->minusCosAngle, -0.25f);
    EXPECT_EQ(back->color.red, 0.1f);
    EXPECT_EQ(back->color.green, 0.2f);
    EXPECT_EQ(back->color.blue, 0.3f);
    EXPECT_EQ(back->color.alpha, 1.0f);
    EXPECT_EQ(valueOf(back), 99u);
    RwLightDestroy(back);
}

TEST_F(Lights, LongerStructIsReadToItsEnd)
{
    std::vector<RwUInt8> s = lightStruct(2.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0x01, 0x80);
    // Eight bytes beyond the 24 that are known, counted in the struct's size. If the reader did
    // not skip them, it would take them for the start of the extension's header and refuse the
    // light.
    append(s, {0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04});
    RwLight* light = readBody(body(s));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(RwLightGetType(light), rwLIGHTPOINT);
    EXPECT_EQ(light->radius, 2.0f);
    RwLightDestroy(light);
}

TEST_F(Lights, RefusedChunksLeaveNoLight)
{
    // 48 bytes in all: struct header at 0, struct at 12, extension header at 36. The cuts below
    // are counted from these offsets.
    const std::vector<RwUInt8> good = body(lightStruct(1, 1, 1, 1, 0, 3, 2));
    struct Case
    {
        const char* what;
        std::vector<RwUInt8> bytes;
        RwInt32 pluginID;
        RwInt32 code;
    };
    std::vector<Case> cases;
    // A struct stamped with a version older than the oldest accepted.
    cases.push_back(
        {"old version",
         body(lightStruct(1, 1, 1, 1, 0, 3, 2), {}, _rwStreamMakeStamp(0x34000, rwLIBRARYBUILD)), 0,
         static_cast<RwInt32>(rwERRBADVERSION)});
    // A struct declaring fewer bytes than the record, followed by a whole
    // extension: the type byte would come from the next chunk.
    {
        std::vector<RwUInt8> s = lightStruct(1, 1, 1, 1, 0, 3, 2);
        // Drops the last four bytes, which hold flags and type. The size in the header shrinks
        // with them, so the struct agrees with itself and only the check of its length can refuse
        // it.
        s.resize(20);
        cases.push_back({"short struct", body(s), 1, 5});
    }
    // The stream ends inside the struct.
    cases.push_back(
        {"cut in the struct", std::vector<RwUInt8>(good.begin(), good.begin() + 12 + 10), 1, 5});
    // The extension chunk is missing.
    cases.push_back(
        {"no extension", std::vector<RwUInt8>(good.begin(), good.begin() + 12 + 24), 1, 5});
    // The extension promises more than the stream holds.
    {
        std::vector<RwUInt8> b = good;
        // Byte 40 is the low byte of the extension's size. It now promises 16 bytes where none
        // follow.
        b[12 + 24 + 4] = 16;
        cases.push_back({"cut extension", b, 1, 5});
    }
    for (Case& c : cases)
    {
        constructed = destructed = 0;
        EXPECT_EQ(readBody(c.bytes), nullptr) << c.what;
        // Leaves open whether the light was made before the fault was found; if it was, it must be
        // gone again.
        EXPECT_EQ(constructed, destructed) << c.what;
        const RwError e = error();
        EXPECT_EQ(e.pluginID, c.pluginID) << c.what;
        EXPECT_EQ(e.errorCode, c.code) << c.what;
    }

    // A plugin that refuses its data makes the read fail and the light go.
    std::vector<RwUInt8> extension = header(testPluginID, 4);
    append(extension, {1, 0, 0, 0});
    failPluginRead = true;
    constructed = destructed = 0;
    EXPECT_EQ(readBody(body(lightStruct(1, 1, 1, 1, 0, 3, 2), extension)), nullptr);
    // Exactly one here, since the plugin can read its value only into a light that exists.
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(destructed, 1);
}

TEST_F(Lights, ModuleCloseDestroysLightsStillAlive)
{
    EXPECT_EQ(_rwLightModuleOpenCount(), 1);
    RwFrame* frame = RwFrameCreate();
    for (int i = 0; i < 40; ++i) // more than one block of the free list
        ASSERT_NE(RwLightCreate(rwLIGHTPOINT), nullptr);
    // The forty-first light hangs on a frame, so closing also has to cope with one that is linked
    // into another object's list.
    RwLightSetFrame(RwLightCreate(rwLIGHTDIRECTIONAL), frame);
    EXPECT_EQ(constructed, 41);
    // None of the lights has been destroyed by the test, so the destructions counted next all come
    // from the module closing.
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(destructed, 41);
    EXPECT_EQ(_rwLightModuleOpenCount(), 0);
    // The frame module closed too; the frame's memory went with it.
}

TEST_F(Lights, NoLightWithoutTheModule)
{
    // With the module closed, creation has to fail with null instead of using its free list.
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(RwLightCreate(rwLIGHTAMBIENT), nullptr);
}

namespace
{
class LightsThroughTheWorld : public StartedEngine
{
protected:
    void attachPlugins() override { ASSERT_TRUE(RwWorldPluginRegister()); }
};
} // namespace

TEST_F(LightsThroughTheWorld, ModuleComesAfterTheGeometryModule)
{
    const RwInt32 geometry = RwEngineGetPluginOffset(0x503);
    const RwInt32 light = RwEngineGetPluginOffset(rwID_LIGHTMODULE);
    // An unregistered module would give a negative offset, and the comparison below could then
    // pass without proving anything.
    ASSERT_GE(geometry, 0);
    // Offsets grow as modules are added, so a larger one means the light module was registered
    // later.
    EXPECT_GT(light, geometry);
    EXPECT_EQ(_rwLightModuleOpenCount(), 1);
    RwLight* made = RwLightCreate(rwLIGHTAMBIENT);
    ASSERT_NE(made, nullptr);
    RwLightDestroy(made);
}
}  // namespace rplight_test

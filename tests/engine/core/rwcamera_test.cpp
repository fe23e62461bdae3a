/*
 * Exercises the engine's camera against a started engine: defaults, clip-plane depth mapping,
 * frustum corners, view matrix, sphere tests, the update cycle and the stream chunk. Tests take a
 * camera from the fixture, change it through the setters, then run RwCameraBeginUpdate and
 * RwCameraEndUpdate, because the frustum and view matrix are only rebuilt there. Expected
 * positions are worked out by hand from the window and clip planes and compared within a
 * tolerance. The chunk tests build their bytes separately from the camera code, so reader and
 * writer are each checked against a fixed layout.
 */
#include "engine/core/rwcamera.h"
#include "engine/core/rwstream.h"
#include "tests/support/chunkbytes.h"
#include "tests/support/enginefixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Owns what the tests create: cameras and frames put in its two lists are destroyed after each
// test, even when an ASSERT ends the body early.
class Cameras : public StartedEngine
{
protected:
    void TearDown() override
    {
        // Cameras go before the frames they are attached to, and the base class's teardown comes
        // last because the destroy calls still need the engine.
        for (RwCamera* c : cameras)
            RwCameraDestroy(c);
        for (RwFrame* f : frames)
            RwFrameDestroy(f);
        StartedEngine::TearDown();
    }

    RwCamera* make()
    {
        RwCamera* camera = RwCameraCreate();
        cameras.push_back(camera);
        return camera;
    }

    // A camera on a frame at `position` looking down +z.
    RwCamera* placed(RwV3d position)
    {
        RwCamera* camera = make();
        RwFrame* frame = RwFrameCreate();
        frames.push_back(frame);
        RwFrameTranslate(frame, &position, 0);
        RwCameraSetFrame(camera, frame);
        return camera;
    }

    static RwError error()
    {
        RwError e;
        RwErrorGet(&e);
        return e;
    }

    std::vector<RwCamera*> cameras;
    std::vector<RwFrame*> frames;
};

// Compares per axis, so a failure names the component that is off. The tolerance is absolute, so
// callers widen it for larger coordinates such as far-plane corners.
void expectNear(const RwV3d& a, const RwV3d& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Transforms a point as a row vector, p.x * right + p.y * up + p.z * at + pos, without dividing by
// depth. Perspective callers divide x and y by z themselves; parallel ones use them as they are.
RwV3d viewOf(const RwMatrix& m, const RwV3d& p)
{
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}
} // namespace

TEST_F(Cameras, ANewCameraHasItsDefaults)
{
    RwCamera* camera = make();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->object.object.type, rwOBJTYPECAMERA);
    EXPECT_EQ(camera->projectionType, rwPERSPECTIVE);
    EXPECT_EQ(camera->viewWindow.x, 1.0f);
    EXPECT_EQ(camera->viewWindow.y, 1.0f);
    EXPECT_EQ(camera->viewOffset.x, 0.0f);
    EXPECT_EQ(camera->nearPlane, 0.05f);
    EXPECT_EQ(camera->farPlane, 10.0f);
    EXPECT_EQ(camera->fogPlane, 5.0f);
    EXPECT_EQ(RwCameraGetFrame(camera), nullptr);
    EXPECT_EQ(RwCameraGetRaster(camera), nullptr);
    EXPECT_EQ(RwCameraGetZRaster(camera), nullptr);
    // These two follow from the planes 0.05 and 10: -0.0502412 / 0.05 + 1.0049242 is about 0.0001
    // at the near plane, and dividing by 10 instead gives about 0.9999 at the far one.
    EXPECT_NEAR(camera->zScale, -0.0502412f, 1e-6f);
    EXPECT_NEAR(camera->zShift, 1.0049242f, 1e-6f);
}

TEST_F(Cameras, ZScaleMapsTheClipPlanesOntoTheDepthRange)
{
    RwCamera* camera = make();
    RwCameraSetNearClip(camera, 10.0f);
    RwCameraSetFarClip(camera, 2000.0f);
    // Perspective depth is linear in 1 / z. For planes 10 and 2000 the scale is 0.9998 / (1/2000 -
    // 1/10), about -10.048, and the shift about 1.0049.
    auto depth = [&](float z) { return camera->zScale / z + camera->zShift; };
    EXPECT_NEAR(depth(10.0f), 0.0001f, 1e-6f);
    EXPECT_NEAR(depth(2000.0f), 0.9999f, 1e-5f);
    // Changing the projection must recompute scale and shift at once, with no update in between:
    // parallel depth is linear in z itself, so the checks below multiply instead of dividing.
    ASSERT_EQ(RwCameraSetProjection(camera, rwPARALLEL), camera);
    EXPECT_NEAR(camera->zScale * 10.0f + camera->zShift, 0.0001f, 1e-5f);
    EXPECT_NEAR(camera->zScale * 2000.0f + camera->zShift, 0.9999f, 1e-5f);
}

TEST_F(Cameras, BadProjectionsAreRefusedAndChangeNothing)
{
    RwCamera* camera = make();
    // The accepted values are 1 for perspective and 2 for parallel, as the chunk tests show, so 0
    // and 3 are their direct neighbours.
    for (RwInt32 bad : {0, 3, -1})
    {
        EXPECT_EQ(RwCameraSetProjection(camera, bad), nullptr);
        EXPECT_EQ(static_cast<RwUInt32>(error().errorCode), rwERRBADTYPE);
        EXPECT_EQ(camera->projectionType, rwPERSPECTIVE);
    }
}

TEST_F(Cameras, PerspectiveFrustumCornersAndViewMatrix)
{
    RwCamera* camera = placed({1.0f, 2.0f, 3.0f});
    const RwV2d window = {0.5f, 0.375f};
    RwCameraSetViewWindow(camera, &window);
    RwCameraSetNearClip(camera, 10.0f);
    RwCameraSetFarClip(camera, 100.0f);
    ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
    RwCameraEndUpdate(camera);

    const RwV3d p = {1.0f, 2.0f, 3.0f};
    const float n = 10.0f, f = 100.0f, wx = 0.5f, wy = 0.375f;
    // Corner order as seen in the camera's own axes: (+x, +y), (-x, +y), (-x, -y), (+x, -y).
    // Entries 0 to 3 lie on the near plane and 4 to 7 repeat the order on the far one, which makes
    // 0 and 6 diagonal opposites.
    const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        // The window is a half extent at depth 1, so it grows with distance. Corner 0 is (1 + 10 *
        // 0.5, 2 + 10 * 0.375, 3 + 10) = (6, 5.75, 13), and corner 6 is (-49, -35.5, 103).
        expectNear(camera->frustumCorners[i],
                   {p.x + n * wx * signs[i][0], p.y + n * wy * signs[i][1], p.z + n}, 1e-4f);
        expectNear(camera->frustumCorners[i + 4],
                   {p.x + f * wx * signs[i][0], p.y + f * wy * signs[i][1], p.z + f}, 1e-3f);
    }

    // The view matrix maps the window's centre to (0.5, 0.5) and the camera's
    // right edge (+R) to 0, with z' the depth.
    const RwV3d centre = viewOf(camera->viewMatrix, {1.0f, 2.0f, 13.0f});
    EXPECT_NEAR(centre.x / centre.z, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y / centre.z, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.z, 10.0f, 1e-5f);
    const RwV3d corner = viewOf(camera->viewMatrix, camera->frustumCorners[0]);
    EXPECT_NEAR(corner.x / corner.z, 0.0f, 1e-5f);
    EXPECT_NEAR(corner.y / corner.z, 0.0f, 1e-5f);
    const RwV3d opposite = viewOf(camera->viewMatrix, camera->frustumCorners[6]);
    EXPECT_NEAR(opposite.x / opposite.z, 1.0f, 1e-5f);
    EXPECT_NEAR(opposite.y / opposite.z, 1.0f, 1e-5f);

    // The box is in world space: the camera stands at z = 3, so the planes at 10 and 100 give 13
    // and 103.
    EXPECT_NEAR(camera->frustumBoundBox.inf.z, 13.0f, 1e-4f);
    EXPECT_NEAR(camera->frustumBoundBox.sup.z, 103.0f, 1e-3f);
}

// Away from the origin and turned, a point given by its offsets along the
// camera's own axes lands where the offsets say: the view matrix maps the
// window onto 0..1 with x growing to the left, and z' is the depth.
TEST_F(Cameras, AMovedAndTurnedCameraMapsAPointByItsOffsets)
{
    struct Case
    {
        const char* name;
        RwReal yaw, pitch;
        RwV3d position;
    };
    const Case cases[] = {
        {"moved only", 0.0f, 0.0f, {7.0f, -3.0f, 11.0f}},
        {"turned a quarter", 90.0f, 0.0f, {-40.0f, 5.0f, 12.0f}},
        {"turned and pitched", 150.0f, -25.0f, {30.0f, 60.0f, -80.0f}},
    };
    // Offsets along right, up and at. With this window, every case must give x = 0.5 - 0.5 * 0.06
    // / 0.5 = 0.44 and y = 0.5 + 0.5 * 0.08 / 0.375, about 0.607, whatever the camera's pose.
    const RwReal a = 1.5f, b = -2.0f, c = 25.0f;
    const RwV2d window = {0.5f, 0.375f};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        RwCamera* camera = placed(k.position);
        RwFrame* frame = RwCameraGetFrame(camera);
        const RwV3d xAxis = {1, 0, 0}, yAxis = {0, 1, 0};
        // Replacing drops the translation that placed() put on the frame. Pitch, yaw and
        // translation are then applied in that order; translating before the rotations would swing
        // the position around the origin.
        RwFrameRotate(frame, &xAxis, k.pitch, rwCOMBINEREPLACE);
        RwFrameRotate(frame, &yAxis, k.yaw, rwCOMBINEPOSTCONCAT);
        RwFrameTranslate(frame, &k.position, rwCOMBINEPOSTCONCAT);
        RwCameraSetViewWindow(camera, &window);
        ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
        RwCameraEndUpdate(camera);

        // The world point is built from the frame's own axes rather than from the angles, so the
        // check does not depend on the sign convention of the rotations.
        const RwMatrix* m = RwFrameGetWorldMatrix(frame);
        const RwV3d w = {m->pos.x + a * m->right.x + b * m->up.x + c * m->at.x,
                         m->pos.y + a * m->right.y + b * m->up.y + c * m->at.y,
                         m->pos.z + a * m->right.z + b * m->up.z + c * m->at.z};
        const RwV3d s = viewOf(camera->viewMatrix, w);
        EXPECT_NEAR(s.z, c, 1e-3f);
        EXPECT_NEAR(s.x / s.z, 0.5f - 0.5f * (a / c) / window.x, 1e-5f);
        EXPECT_NEAR(s.y / s.z, 0.5f - 0.5f * (b / c) / window.y, 1e-5f);
    }
}

// The setter refreshes the depth scale immediately, while the corners keep the near plane of the
// last update, here the default 0.05, until the next RwCameraBeginUpdate moves them to 1.
TEST_F(Cameras, SettersMoveTheFrustumOnlyAtTheNextUpdate)
{
    RwCamera* camera = placed({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
    RwCameraEndUpdate(camera);
    const RwReal before = camera->frustumCorners[0].z;
    const RwReal scaleBefore = camera->zScale;
    RwCameraSetNearClip(camera, 1.0f);
    EXPECT_NE(camera->zScale, scaleBefore);
    EXPECT_EQ(camera->frustumCorners[0].z, before);
    ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
    RwCameraEndUpdate(camera);
    EXPECT_NEAR(camera->frustumCorners[0].z, 1.0f, 1e-6f);
}

TEST_F(Cameras, SphereTestAgainstThePlanes)
{
    RwCamera* camera = placed({0.0f, 0.0f, 0.0f});
    RwCameraSetNearClip(camera, 1.0f);
    RwCameraSetFarClip(camera, 100.0f);
    ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
    RwCameraEndUpdate(camera);
    struct Case
    {
        RwBoundingSphere sphere;
        RwFrustumTestResult expected;
    };
    // Expected results follow the signed distance to the planes: touching from outside counts as
    // boundary, touching from inside as inside. The last case is outside a side plane, since the
    // default window of 1 reaches only x = 50 at depth 50.
    const Case cases[] = {
        {{{0, 0, 50}, 2.0f}, rwSPHEREINSIDE},
        {{{0, 0, 102}, 2.0f}, rwSPHEREBOUNDARY}, // exactly its radius beyond the far plane
        {{{0, 0, 98}, 2.0f}, rwSPHEREINSIDE},    // exactly its radius inside
        {{{0, 0, 102.01f}, 2.0f}, rwSPHEREOUTSIDE},
        {{{0, 0, 0.5f}, 1.0f}, rwSPHEREBOUNDARY}, // crossing the near plane
        {{{0, 0, -5}, 1.0f}, rwSPHEREOUTSIDE},
        {{{200, 0, 50}, 1.0f}, rwSPHEREOUTSIDE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RwCameraTestSphere(camera, &c.sphere), c.expected)
            << c.sphere.center.x << "," << c.sphere.center.z;
}

// Without perspective the window is the half extent at every depth, so near and far corners share
// 4 and 3. The sphere at x = 3 reaches 3.5 and stays inside; the one at x = 5 starts at 4.5,
// beyond the side.
TEST_F(Cameras, ParallelFrustumIsABox)
{
    RwCamera* camera = placed({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(RwCameraSetProjection(camera, rwPARALLEL), camera);
    const RwV2d window = {4.0f, 3.0f};
    RwCameraSetViewWindow(camera, &window);
    RwCameraSetNearClip(camera, 1.0f);
    RwCameraSetFarClip(camera, 50.0f);
    ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
    RwCameraEndUpdate(camera);
    expectNear(camera->frustumCorners[0], {4.0f, 3.0f, 1.0f});
    expectNear(camera->frustumCorners[6], {-4.0f, -3.0f, 50.0f});
    RwBoundingSphere inside = {{3.0f, 2.0f, 25.0f}, 0.5f};
    RwBoundingSphere outside = {{5.0f, 0.0f, 25.0f}, 0.5f};
    EXPECT_EQ(RwCameraTestSphere(camera, &inside), rwSPHEREINSIDE);
    EXPECT_EQ(RwCameraTestSphere(camera, &outside), rwSPHEREOUTSIDE);
    // Window coordinates come out of the matrix directly here; dividing by the depth of 7 would be
    // wrong for a parallel camera.
    const RwV3d v = viewOf(camera->viewMatrix, {0.0f, 0.0f, 7.0f});
    EXPECT_NEAR(v.x, 0.5f, 1e-5f);
    EXPECT_NEAR(v.y, 0.5f, 1e-5f);
}

// A camera without a frame or rasters still goes through the cycle. It is current only between
// begin and end, and comparing the whole call list also catches extra or reordered device calls.
TEST_F(Cameras, UpdateCycleUsesTheDeviceAndTheCurrentCamera)
{
    RwCamera* camera = make();
    testdriver::log.standardCalls.clear();
    EXPECT_EQ(RwCameraBeginUpdate(camera), camera);
    EXPECT_EQ(RwEngineInstancePtr->curCamera, camera);
    EXPECT_EQ(RwCameraEndUpdate(camera), camera);
    EXPECT_EQ(RwEngineInstancePtr->curCamera, nullptr);
    RwColorRGBA colour = {1, 2, 3, 4};
    EXPECT_EQ(RwCameraClear(camera, &colour, rwCAMERACLEARCOLOR | rwCAMERACLEARZ), camera);
    EXPECT_EQ(testdriver::log.standardCalls,
              (std::vector<RwInt32>{rwSTDFUNCBEGINUPDATE, rwSTDFUNCENDUPDATE,
                                    rwSTDFUNCCAMERACLEAR}));
}

// Camera chunk -----------------------------------------------------------------

namespace
{
// The body of a camera chunk (after its header), struct of `structBytes`.
std::vector<RwUInt8> body(const std::vector<RwUInt8>& structBytes)
{
    // With a full 32-byte struct this makes 12 + 32 + 12 = 56 bytes: struct header, struct, and
    // the header of an empty 0x03 chunk.
    std::vector<RwUInt8> b = chunkbytes::chunk(0x01, structBytes);
    chunkbytes::append(b, chunkbytes::chunk(0x03, {}));
    return b;
}

// Eight 4-byte fields in stream order: view window x and y, view offset x and y, near, far and fog
// planes, then the projection.
std::vector<RwUInt8> fullStruct(RwInt32 projection)
{
    std::vector<RwUInt8> s;
    for (float v : {0.5f, 0.375f, 0.25f, -0.125f, 10.0f, 2000.0f, 1500.0f})
        chunkbytes::putReal(s, v);
    chunkbytes::put32(s, static_cast<RwUInt32>(projection));
    return s;
}

// Starts the stream at the struct, since RwCameraStreamRead expects the camera header to be
// consumed already. A length below the vector's size simulates a stream that ends early.
RwCamera* readBody(std::vector<RwUInt8>& bytes, RwUInt32 length)
{
    RwMemory memory{bytes.data(), length};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwCamera* camera = RwCameraStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return camera;
}
} // namespace

TEST_F(Cameras, ChunkWrittenByteByByte)
{
    RwCamera* camera = make();
    const RwV2d window = {0.5f, 0.375f}, offset = {0.25f, -0.125f};
    RwCameraSetViewWindow(camera, &window);
    RwCameraSetViewOffset(camera, &offset);
    RwCameraSetNearClip(camera, 10.0f);
    RwCameraSetFarClip(camera, 2000.0f);
    camera->fogPlane = 1500.0f;
    EXPECT_EQ(RwCameraStreamGetSize(camera), 56u);

    std::vector<RwUInt8> expected;
    chunkbytes::putHeader(expected, 0x05, 56);
    chunkbytes::append(expected, body(fullStruct(1)));

    // Starting from a null block lets the stream allocate its own buffer. Closing with &memory
    // hands that buffer and its length to the test, which must then release it with RwFree.
    RwMemory memory{nullptr, 0};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    ASSERT_EQ(RwCameraStreamWrite(camera, stream), camera);
    RwStreamClose(stream, &memory);
    EXPECT_EQ(std::vector<RwUInt8>(memory.start, memory.start + memory.length), expected);
    RwFree(memory.start);
}

TEST_F(Cameras, ChunkReadAppliesEveryField)
{
    std::vector<RwUInt8> bytes = body(fullStruct(2));
    RwCamera* camera = readBody(bytes, static_cast<RwUInt32>(bytes.size()));
    ASSERT_NE(camera, nullptr);
    // This camera did not come from make(), so it is listed by hand for TearDown to destroy.
    cameras.push_back(camera);
    EXPECT_EQ(camera->viewWindow.x, 0.5f);
    EXPECT_EQ(camera->recipViewWindow.y, 1.0f / 0.375f);
    EXPECT_EQ(camera->viewOffset.y, -0.125f);
    EXPECT_EQ(camera->nearPlane, 10.0f);
    EXPECT_EQ(camera->farPlane, 2000.0f);
    EXPECT_EQ(camera->fogPlane, 1500.0f);
    EXPECT_EQ(camera->projectionType, rwPARALLEL);
}

TEST_F(Cameras, ShortStructReadsMissingFieldsAsZeroAndLongOneIsSkipped)
{
    std::vector<RwUInt8> shortStruct = fullStruct(2);
    // Cutting 32 bytes to 28 removes just the projection. It reads as 0, which
    // RwCameraSetProjection refuses, so the camera keeps its perspective default and is still
    // returned, with the error left on record.
    shortStruct.resize(28); // no projection
    std::vector<RwUInt8> bytes = body(shortStruct);
    RwCamera* camera = readBody(bytes, static_cast<RwUInt32>(bytes.size()));
    ASSERT_NE(camera, nullptr);
    cameras.push_back(camera);
    EXPECT_EQ(camera->projectionType, rwPERSPECTIVE);
    EXPECT_EQ(static_cast<RwUInt32>(error().errorCode), rwERRBADTYPE);

    std::vector<RwUInt8> longStruct = fullStruct(1);
    // Surplus struct bytes must be stepped over by the chunk's stated size; otherwise the reader
    // would look for the following chunk header among the 0xEE bytes.
    for (int i = 0; i < 12; ++i)
        longStruct.push_back(0xEE);
    bytes = body(longStruct);
    camera = readBody(bytes, static_cast<RwUInt32>(bytes.size()));
    ASSERT_NE(camera, nullptr);
    cameras.push_back(camera);
    EXPECT_EQ(camera->farPlane, 2000.0f);
}

TEST_F(Cameras, TruncatedChunksFailWithoutLeaving)
{
    std::vector<RwUInt8> bytes = body(fullStruct(1));
    // Tries every length from 0 to 55, so the stream ends once at each byte of both headers and of
    // the struct.
    for (RwUInt32 cut = 0; cut < bytes.size(); ++cut)
    {
        RwCamera* camera = readBody(bytes, cut);
        EXPECT_EQ(camera, nullptr) << cut;
        error();
    }
    // Wrong version on the struct.
    bytes[8] = 0x10;
    // Bytes 8 to 11 are the third little-endian word of the struct's header, after type and size;
    // together they now read 0x310.
    bytes[9] = 0x03;
    bytes[10] = 0;
    bytes[11] = 0;
    EXPECT_EQ(readBody(bytes, static_cast<RwUInt32>(bytes.size())), nullptr);
    EXPECT_EQ(static_cast<RwUInt32>(error().errorCode), rwERRBADVERSION);
}

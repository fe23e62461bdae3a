/*
 * Draws blob shadows by laying one texture over the real triangles beneath each caster. Update
 * finds every caster's ground point and builds visible_, a list sorted by distance that Render
 * then walks. For each caster ProjectCaster fills a Projection and visits the shadow receivers,
 * whose triangles come back through callbacks into AddTriangle. That method clips them to the
 * texture's square and collects vertices in buffer_, which flush draws. Casters are owned by
 * casters_, while visible_ only points at them, so an entry must leave visible_ before its caster
 * is freed.
 */
#include "src/effects/ShadowManager.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/core/rwvector.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpcollis.h"
#include "engine/world/rpworld.h"
#include "src/effects/BlendModePairs.h"
#include "src/services/collisionregistry.h"
#include "src/services/linkedlist.h"

#include <algorithm>
#include <cmath>

namespace
{
RwV3d sub(const RwV3d& a, const RwV3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

RwReal length(const RwV3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The registry's world ground under a segment: true with the hit point.
bool groundBelow(const RwV3d& from, const RwV3d& to, RwUInt32 mask, GameObject* skip, RwV3d& hit)
{
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry == nullptr || registry->LineTest(skip, &from, &to, mask, nullptr) == 0)
        return false;
    hit = registry->hitPoint;
    return true;
}

RwV3d cross(const RwV3d& a, const RwV3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A model-space normal in the world: the inverse transpose of the frame's
// turn and scale, made of the cofactors (no inversion), then unit length, so
// that a scaled model's faces keep their true slope for the sky test.
RwV3d worldNormal(const RwMatrix& m, const RwV3d& n)
{
    const RwV3d a = cross(m.up, m.at), b = cross(m.at, m.right), c = cross(m.right, m.up);
    RwV3d w{n.x * a.x + n.y * b.x + n.z * c.x, n.x * a.y + n.y * b.y + n.z * c.y,
            n.x * a.z + n.y * b.z + n.z * c.z};
    // A mirrored matrix has a negative determinant and turns the cofactor result around: with
    // right at (-1, 0, 0) the normal (0, 1, 0) comes out as (0, -1, 0). The sign restores it. A
    // degenerate matrix yields a zero normal, which AddTriangle rejects as not facing the sky.
    const RwReal det = m.right.x * a.x + m.right.y * a.y + m.right.z * a.z;
    const RwReal l = length(w);
    if (l == 0.0f || det == 0.0f) return {0, 0, 0};
    const RwReal k = (det < 0.0f ? -1.0f : 1.0f) / l;
    return {w.x * k, w.y * k, w.z * k};
}

using Projection = effects::ShadowManager::Projection;

// World triangles are used as they come, without a transform. Returning the triangle lets the walk
// go on to the next one.
RwCollisionTriangle* addWorldTriangle(RwIntersection*, RwWorldSector*, RwCollisionTriangle* t,
                                      RwReal, void* data)
{
    const auto& p = *static_cast<const Projection*>(data);
    const RwV3d v[3] = {*t->vertices[0], *t->vertices[1], *t->vertices[2]};
    p.manager->AddTriangle(p, v, t->normal, true);
    return t;
}

// A clump's triangles are in model space, so corners and normal are taken to world space with the
// matrix that projectOntoAtomic stored just before starting this walk.
RwCollisionTriangle* addAtomicTriangle(RwIntersection*, RwCollisionTriangle* t, RwReal, void* data)
{
    const auto& p = *static_cast<const Projection*>(data);
    RwV3d v[3];
    for (int i = 0; i < 3; ++i)
        RwV3dTransformPoint(&v[i], t->vertices[i], &p.atomicMatrix);
    p.manager->AddTriangle(p, v, worldNormal(p.atomicMatrix, t->normal), false);
    return t;
}

// The reach test compares the distance between the atomic's bounding sphere and the ground point
// with the sum of both radii; a receiver whose extra is set bypasses it.
RwAtomic* projectOntoAtomic(RwAtomic* atomic, void* data)
{
    auto& p = *static_cast<Projection*>(data);
    const RwBoundingSphere* sphere = RwAtomicGetWorldBoundingSphere(atomic);
    if (!p.skipReach && sphere != nullptr &&
        sphere->radius + p.size < length(sub(sphere->center, p.ground)))
        return nullptr; // ends the walk over this clump's remaining atomics
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (frame == nullptr) return atomic;
    // Stored in the shared Projection because the triangle callback receives nothing else that
    // would tell it the atomic's placement.
    p.atomicMatrix = *RwFrameGetWorldMatrix(frame);
    RwIntersection is{};
    is.type = rwINTERSECTSPHERE;
    is.t.sphere.center = p.ground;
    is.t.sphere.radius = p.size;
    RwAtomicForAllTriangleHits(atomic, &is, addAtomicTriangle, &p);
    return atomic;
}
} // namespace

// Returns the corner count of the convex piece left, with fewer than 3 meaning nothing to draw.
// Each of the four cuts can add one corner at most, so a triangle grows to 7 at most and both
// arrays must hold that many.
int ClipShadowTriangle(const ShadowCorner (&triangle)[3], ShadowCorner (&piece)[kShadowPieceCorners])
{
    // One edge of the square after the other: keeps the side where
    // side(corner) >= 0, cutting the edges that cross.
    ShadowCorner scratch[kShadowPieceCorners];
    ShadowCorner* from = piece;
    ShadowCorner* to = scratch;
    int count = 3;
    std::copy(std::begin(triangle), std::end(triangle), from);
    const auto cut = [&](auto side)
    {
        int kept = 0;
        for (int i = 0; i < count; ++i)
        {
            const ShadowCorner& a = from[i];
            const ShadowCorner& b = from[(i + 1) % count];
            const RwReal sa = side(a), sb = side(b);
            if (sa >= 0.0f) to[kept++] = a;
            // A corner on the edge is kept as it is, not cut again.
            if ((sa > 0.0f && sb < 0.0f) || (sa < 0.0f && sb > 0.0f))
            {
                // The signed distances give the crossing point: from u = 0.25 to u = -0.75, t is
                // 0.25 / 1.0 = 0.25 and the new corner lands on u = 0. Position and both
                // coordinates use the same t, so the texture does not slip.
                const RwReal t = sa / (sa - sb);
                to[kept++] = {{a.position.x + (b.position.x - a.position.x) * t,
                               a.position.y + (b.position.y - a.position.y) * t,
                               a.position.z + (b.position.z - a.position.z) * t},
                              a.u + (b.u - a.u) * t,
                              a.v + (b.v - a.v) * t};
            }
        }
        count = kept;
        std::swap(from, to);
    };
    cut([](const ShadowCorner& c) { return c.u; });
    cut([](const ShadowCorner& c) { return 1.0f - c.u; });
    cut([](const ShadowCorner& c) { return c.v; });
    cut([](const ShadowCorner& c) { return 1.0f - c.v; });
    // Four cuts: the result is back in piece.
    return count;
}

// The search path is a global setting of the image library and stays on the shadow folder after
// this call.
RwTexture* ReadShadowTexture()
{
    RwImageSetSearchPath(kShadowTextureFolder);
    return RwTextureRead(kShadowTextureName, nullptr);
}

namespace effects
{

ShadowManager::~ShadowManager()
{
    Release();
}

// Starts from an empty caster list, so casters have to be added after this call. The camera is
// only borrowed.
void ShadowManager::Load(RwCamera* camera)
{
    Release();
    texture_ = ReadShadowTexture();
    camera_ = camera;
    casters_.reserve(MaxCasters);
    visible_.reserve(MaxCasters);
    fill_ = 0;
    loaded_ = true;
}

// The position pointer is both the caster's identity and its live source: Update reads through it
// each time, so it must stay valid until RemoveCaster. Adding the same pointer again changes
// nothing, not even the radius. The exclusion pointer is likewise read later, while drawing.
void ShadowManager::AddCaster(const RwV3d* position, RwReal radius, RwInt32 viewTest,
                              RwInt32 farCut, const RwInt32* exclusion)
{
    if (position == nullptr || GetCasterCount() >= MaxCasters) return;
    for (const auto& c : casters_)
        if (c->position == position) return;
    // Each caster is allocated on its own, so the raw pointers in visible_ stay good when casters_
    // moves its elements.
    auto c = std::make_unique<ShadowCaster>();
    c->position = position;
    // Until the first ground hit a view-tested caster stands on its own
    // position.
    c->ground = *position;
    c->radius = radius;
    c->viewTest = viewTest;
    c->farCut = farCut;
    c->exclusion = exclusion;
    // Drawn from the next update on.
    casters_.push_back(std::move(c));
}

void ShadowManager::RemoveCaster(const RwV3d* position)
{
    for (std::size_t i = 0; i < casters_.size(); ++i)
        if (casters_[i]->position == position)
        {
            // Only this caster leaves this frame's list; the others still draw.
            std::erase(visible_, casters_[i].get());
            // The last caster moves into its place.
            casters_[i] = std::move(casters_.back());
            casters_.pop_back();
            return;
        }
}

// A view-tested caster outside the camera is skipped with its old ground kept, and a probe that
// misses also leaves the old ground in use. A caster without the view test is dropped for this
// frame when no ground is found.
void ShadowManager::Update()
{
    visible_.clear();
    RwFrame* cameraFrame = camera_ != nullptr ? RwCameraGetFrame(camera_) : nullptr;
    const RwV3d eye = cameraFrame != nullptr ? RwFrameGetMatrix(cameraFrame)->pos : RwV3d{0, 0, 0};
    for (const auto& owned : casters_)
    {
        ShadowCaster& c = *owned;
        const RwV3d at = *c.position;
        RwV3d hit;
        if (c.viewTest != 0)
        {
            const RwBoundingSphere sphere{at, c.radius};
            if (camera_ != nullptr && RwCameraTestSphere(camera_, &sphere) == rwSPHEREOUTSIDE)
                continue;
            // Both probes are 200 long but placed differently: this one starts 20 above the
            // caster, the other 50 above.
            if (groundBelow({at.x, at.y + 20.0f, at.z}, {at.x, at.y - 180.0f, at.z},
                            CollisionMask::World, nullptr, hit))
                c.ground = hit;
        }
        else
        {
            if (!groundBelow({at.x, at.y + 50.0f, at.z}, {at.x, at.y - 150.0f, at.z},
                             CollisionMask::World, nullptr, hit))
                continue;
            c.ground = hit;
        }
        // Height is left out, so the far cut and the sorting depend on horizontal distance alone.
        const RwV3d d{eye.x - c.ground.x, 0.0f, eye.z - c.ground.z};
        c.distance = length(d);
        if (c.farCut != 0 && c.distance >= 500.0f) continue;
        // Inserting before the first greater distance keeps the list nearest first, and casters at
        // equal distance keep the order they were added in.
        const auto after = std::upper_bound(visible_.begin(), visible_.end(), c.distance,
                                            [](RwReal d0, const ShadowCaster* other)
                                            { return d0 < other->distance; });
        visible_.insert(after, &c);
    }
}

void ShadowManager::Render()
{
    batches_ = 0;
    if (!loaded_) return;
    SetEffectRenderState(rwRENDERSTATETEXTURERASTER,
                         reinterpret_cast<std::intptr_t>(
                             texture_ != nullptr ? RwTextureGetRaster(texture_) : nullptr));
    SetEffectRenderState(rwRENDERSTATETEXTUREADDRESS, 3);
    SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetEffectRenderState(rwRENDERSTATETEXTUREFILTER, 2);
    // Shadows test against depth but do not write it, so overlapping shadows do not hide one
    // another or later drawing. Depth writing is turned back on at the end.
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    for (const ShadowCaster* c : visible_)
        ProjectCaster(*c);
    SetEffectRenderState(rwRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
    SetEffectRenderState(rwRENDERSTATESRCBLEND, kBlendSrcAlpha);
    SetEffectRenderState(rwRENDERSTATETEXTURERASTER, 0);
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 1);
}

void ShadowManager::ProjectCaster(const ShadowCaster& caster)
{
    Projection p{};
    p.manager = this;
    p.ground = caster.ground;
    // The size is the full width of the texture's square on the ground: a radius of 10 gives 30,
    // reaching 15 to each side.
    p.size = 3.0f * caster.radius;
    const RwReal h = length(sub(*caster.position, caster.ground));
    // The shadow fades linearly with height: 75 above the ground gives 0.75.
    p.fade = 1.0f - std::min(h / 300.0f, 1.0f);
    // A caster 300 or more above its ground draws fully transparent, and its
    // texture coordinates would divide by a fade of 0: nothing to draw.
    if (!(p.fade > 0.0f) || !(p.size > 0.0f)) return;
    RwFrame* cameraFrame = camera_ != nullptr ? RwCameraGetFrame(camera_) : nullptr;
    const RwV3d eye =
        cameraFrame != nullptr ? RwFrameGetWorldMatrix(cameraFrame)->pos : RwV3d{0, 0, 0};
    const RwV3d toGround = sub(p.ground, eye);
    const RwReal l = length(toGround);
    // A step of 0.4 along the line from eye to ground. AddTriangle subtracts it, which brings the
    // shadow nearer the eye than the surface it copies and keeps the two from fighting over the
    // same depth.
    p.offset = l > 0.0f ? RwV3d{toGround.x / l * 0.4f, toGround.y / l * 0.4f, toGround.z / l * 0.4f}
                        : RwV3d{0, 0, 0};

    // The receiver list is walked through a shared cursor, so nothing called inside the loop may
    // rewind or advance it.
    for (RewindShadowReceivers(); GetShadowReceiver() != nullptr; NextShadowReceiver())
    {
        const ShadowReceiver* r = GetShadowReceiver();
        fill_ = 0;
        if (r->isWorld == 1)
        {
            RwIntersection is{};
            is.type = rwINTERSECTBOX;
            // The box reaches a full size to each side, twice as far as the texture's square, so
            // it also returns triangles that AddTriangle will discard.
            is.t.box.inf = {p.ground.x - p.size, p.ground.y - p.size, p.ground.z - p.size};
            is.t.box.sup = {p.ground.x + p.size, p.ground.y + p.size, p.ground.z + p.size};
            if (r->object != nullptr)
                RwWorldForAllTriangleHits(static_cast<RwWorld*>(r->object), &is, addWorldTriangle,
                                          &p);
        }
        else if (caster.exclusion == nullptr || *caster.exclusion == 0)
        {
            p.skipReach = r->extra != 0;
            if (r->object != nullptr)
                RwClumpForAllAtomics(static_cast<RwClump*>(r->object), projectOntoAtomic, &p);
        }
        // Flushing per receiver means a batch does not mix triangles of two receivers.
        flush();
    }
}

void ShadowManager::AddTriangle(const Projection& p, const RwV3d (&v)[3], const RwV3d& normal,
                                bool world)
{
    if (normal.y < 0.1f) return; // faces away from the sky
    RwReal u[3], w[3];
    for (int i = 0; i < 3; ++i)
    {
        // Maps world x and z to the square, with the ground point at 0.5. For a ground x of 100
        // and a size of 30, x = 85 gives 0 and x = 115 gives 1.
        u[i] = (v[i].x - p.ground.x) / p.size + 0.5f;
        w[i] = (v[i].z - p.ground.z) / p.size + 0.5f;
    }
    auto allAbove = [](const RwReal(&c)[3], RwReal edge)
    { return c[0] > edge && c[1] > edge && c[2] > edge; };
    auto allBelow = [](const RwReal(&c)[3], RwReal edge)
    { return c[0] < edge && c[1] < edge && c[2] < edge; };
    // A cheap rejection of triangles lying wholly beyond one edge. Others can still miss the
    // square and come out of the clipping with fewer than 3 corners.
    if (allAbove(u, 1) || allBelow(u, 0) || allAbove(w, 1) || allBelow(w, 0)) return;

    // At a fade of 0.5, a is 127 and g is 88, so the world's colour is 0x7f7f5858, while an atomic
    // gets an even 0x7f7f7f7f.
    const auto a = static_cast<RwUInt32>(static_cast<RwInt32>(p.fade * 255.0f) & 0xff);
    const RwUInt32 g = static_cast<RwUInt32>(static_cast<RwInt32>(static_cast<RwReal>(a) * 0.7f));
    const RwUInt32 colour =
        world ? (a << 24 | a << 16 | g << 8 | g) : (a << 24 | a << 16 | a << 8 | a);
    ShadowCorner corner[3];
    for (int i = 0; i < 3; ++i)
        corner[i] = {sub(v[i], p.offset), world ? u[i] / p.fade : u[i] * p.fade,
                     world ? w[i] / p.fade : w[i] * p.fade};
    // A receiving triangle is often far larger than the shadow (a floor of a
    // few triangles): only its part over the texture's square is drawn, since
    // beyond it the clamped rim would be smeared over the whole triangle.
    ShadowCorner piece[kShadowPieceCorners];
    const int corners = ClipShadowTriangle(corner, piece);
    if (corners < 3) return;
    // Room is made for the whole piece before any of it is written: 7 corners need 15 vertices.
    // The buffer must be at least that large, since put does no check of its own.
    if (fill_ + 3 * (corners - 2) > BufferVertices) flush();
    auto put = [&](const ShadowCorner& c)
    {
        RwIm3DVertex& out = buffer_[fill_++];
        out.objVertex = c.position;
        out.color = colour;
        out.u = c.u;
        out.v = c.v;
    };
    // The piece is convex, so a fan from corner 0 covers it: 5 corners give the triangles 0 1 2, 0
    // 2 3 and 0 3 4.
    for (int k = 1; k + 1 < corners; ++k)
    {
        put(piece[0]);
        put(piece[k]);
        put(piece[k + 1]);
    }
    if (fill_ + 3 > BufferVertices) flush();
}

// RwIm3DEnd is called only after a successful transform. When the transform fails the vertices are
// dropped, since the fill count returns to 0 either way.
void ShadowManager::flush()
{
    if (fill_ > 0 &&
        RwIm3DTransform(buffer_, static_cast<RwUInt32>(fill_), nullptr,
                        rwIM3D_VERTEXUV | rwIM3D_VERTEXXYZ | rwIM3D_VERTEXRGBA) != nullptr)
    {
        RwIm3DRenderPrimitive(rwPRIMTYPETRILIST);
        RwIm3DEnd();
        ++batches_;
    }
    fill_ = 0;
}

// Safe to repeat, as Load and the destructor both rely on it: the texture pointer is nulled after
// its destruction. Clearing loaded_ makes Render return before it touches any render state.
void ShadowManager::Release()
{
    casters_.clear();
    visible_.clear();
    if (texture_ != nullptr) RwTextureDestroy(texture_);
    texture_ = nullptr;
    fill_ = 0;
    loaded_ = false;
}

} // namespace effects

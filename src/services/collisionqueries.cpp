// The queries of the collision registry: every query walks the lists in index
// order and, within a list, the live entries in index order, skipping lists
// whose mask shares no bit with the caller's, entries equal to either object
// the caller names, and the rest of a list after an empty entry.
#include "src/services/collisionregistry.h"

#include "engine/core/rwmatrix.h"
#include "engine/world/rpclump.h"
#include "src/common/cameraview.h"
#include "src/services/vec3.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace vec3;

// Entries of lists with this bit are tested as the boxes in list.boxes, whatever the list's shape
// kind.
constexpr RwUInt32 triggerBit = 4096;
// A box list with this bit gives no floor in SweepSphere, unless it is a trigger list too.
constexpr RwUInt32 groundEnemyBit = 256;
// The surface attribute a clump contact gives the world proxy.
constexpr RwInt32 clumpSurfaceAttribute = 20;

// Calls f(list index, list, entry index, object, position) for every entry a
// query visits. The world lists have one entry without an object.
template <typename F>
void forEachEntry(CollisionList* lists, RwUInt32 mask, GameObject* skipA, GameObject* skipB, F f)
{
    for (RwInt32 l = 0; l < CollisionRegistry::ListCount; ++l)
    {
        CollisionList& list = lists[l];
        if ((list.mask & mask) == 0) continue;
        // The world entry has no object, so the loop below would stop at it; it is passed on here
        // with null object and position, which callbacks must expect.
        if (list.shape.kind == collSHAPEWORLD && list.count > 0 && (list.mask & triggerBit) == 0)
        {
            if (list.shape.world != nullptr) f(l, list, 0, nullptr, nullptr);
            continue;
        }
        for (RwInt32 i = 0; i < list.count; ++i)
        {
            GameObject* object = list.objects[i];
            // Live entries must therefore be packed at the front: of A, empty, B only A is
            // visited.
            if (object == nullptr) break;
            if (object == skipA || object == skipB) continue;
            f(l, list, i, object, list.positions[i]);
        }
    }
}

RwBBox boxAt(const RwBBox& box, const RwV3d& at)
{
    return {add(box.sup, at), add(box.inf, at)};
}

// The records can be fewer than the entries; an index past them gives null, which the mesh tests
// receive as it is. The list keeps ownership.
const MeshRecord* recordOf(const CollisionList& list, RwInt32 i)
{
    return i < static_cast<RwInt32>(list.records.size()) ? list.records[i].get() : nullptr;
}
} // namespace

// Finds the nearest contact of a moving or resting sphere and, separately, the nearest contact
// that can be stood on. Returns 0 for none, 1 for an object, 2 for the world, and 3 when the last
// contact recorded was taken as a floor. The nearest contact goes to hit 0 and the hit members,
// the floor to floorObject. These are written only on a find, so after a 0 they still hold an
// earlier sweep's answer.
RwInt32 CollisionRegistry::SweepSphere(GameObject* skipA, const RwV3d* centre,
                                       const RwV3d* displacement, RwReal radius, RwUInt32 mask,
                                       RwInt32 raise, GameObject* skipB)
{
    sweepCentre = *centre;
    sweepRadius = radius;
    // With raise set, the caller's point is the bottom of the sphere, not its centre.
    if (raise) sweepCentre.y += radius;
    // A zero move becomes a test at rest, so the shape tests get either null or a displacement
    // with a length.
    if (displacement != nullptr && dot(*displacement, *displacement) <= 0.0f) displacement = nullptr;
    const RwV3d c = sweepCentre;
    const RwV3d moved = displacement != nullptr ? add(c, *displacement) : c;
    RwReal nearest = collNOHIT;
    RwReal nearestFloor = collNOHIT;
    RwInt32 result = 0;
    // A sphere on its way up does not land on objects. World contacts are not held to this.
    const bool downOrStill = displacement == nullptr || displacement->y <= 0.0f;

    forEachEntry(
        lists, mask, skipA, skipB,
        [&](RwInt32, CollisionList& list, RwInt32 i, GameObject* object, RwV3d* position)
        {
            const CollisionShape& shape = list.shape;
            const bool trigger = (list.mask & triggerBit) != 0;
            // These shapes are placed by the entry's position and cannot be tested without one;
            // triggers, meshes, clumps and the world do not read it here.
            if (!trigger && shape.kind != collSHAPEWORLD && shape.kind != collSHAPEMESH &&
                shape.kind != collSHAPECLUMP && position == nullptr)
                return;
            RwReal d = collNOHIT;
            RwV3d v{0, 0, 0};
            RwV3d point{0, 0, 0};
            RwV3d otherCentre{0, 0, 0};
            SweepContact contact;
            RwUInt32 kind = trigger ? collSHAPEBOX : shape.kind;
            switch (kind)
            {
                case collSHAPEBOX:
                {
                    // Trigger boxes are used as stored, without a position added; other boxes are
                    // relative to their entry's position.
                    const RwBBox b = trigger ? *list.boxes[i] : boxAt(shape.box, *position);
                    d = SweepSphereBox(&c, radius, displacement, &b, &v);
                    // v runs from the sphere's final centre to the contact, so adding it gives the
                    // contact point.
                    point = add(moved, v);
                    break;
                }
                case collSHAPECYLINDER:
                {
                    const RwV3d base = add(shape.cylinderBase, *position);
                    d = SweepSphereCylinder(&c, radius, displacement, &base, shape.cylinderRadius,
                                            shape.cylinderHeight, &v);
                    point = add(moved, v);
                    break;
                }
                case collSHAPESPHERE:
                    otherCentre = add(shape.sphereOffset, *position);
                    d = SweepSphereSphere(&c, radius, displacement, &otherCentre,
                                          shape.sphereRadius, &point, &v);
                    // A move that ends heading away from the other centre is no hit, which lets
                    // overlapping spheres part. With the other at the origin, ending at x 4 after
                    // moving +1 gives a dot product of 4, and the hit is dropped.
                    if (d != collNOHIT && displacement != nullptr &&
                        dot(*displacement, sub(moved, otherCentre)) > 0.0f)
                        d = collNOHIT;
                    break;
                case collSHAPECLUMP:
                    // Only the world's entry comes without an object.
                    if (object != nullptr)
                        d = SweepSphereClump(object->GetClump(), &c, radius, displacement, &contact);
                    break;
                case collSHAPEMESH:
                    d = SweepSphereMesh(recordOf(list, i), &c, radius, displacement, &contact);
                    break;
                case collSHAPEWORLD:
                    d = SweepSphereWorld(shape.world, &c, radius, displacement, &contact);
                    break;
                default:
                    return;
            }
            if (d == collNOHIT) return;
            const bool triangles =
                kind == collSHAPECLUMP || kind == collSHAPEMESH || kind == collSHAPEWORLD;
            if (triangles)
            {
                point = contact.point;
                v = contact.direction;
            }

            // On equal distances the earlier entry wins. A tunnelling hit has d at or below 0 and
            // so comes before any contact at a positive distance.
            if (d < nearest)
            {
                nearest = d;
                // ComputeSlide works from hitShape, hitVector and hitDistance, so they must be set
                // together. hitShape points into the list itself.
                hitShape = &shape;
                hitVector = v;
                hitDistance = d;
                hitPoint = point;
                if (kind == collSHAPESPHERE) fraction = d;
                if (triangles) hitNormal_ = contact.triangle.normal;
                if (kind == collSHAPEWORLD)
                {
                    worldHit.SetTriangle(&contact.triangle,
                                         GetSectorTriangleAttribute(contact.sector,
                                                                    contact.triangle.index));
                    // The world has no object of its own, so the worldHit proxy stands in hit 0
                    // and carries the triangle and its attribute.
                    SetHit(0, &worldHit);
                    result = 2;
                }
                else
                {
                    if (kind == collSHAPECLUMP) worldHit.attribute = clumpSurfaceAttribute;
                    SetHit(0, object);
                    result = 1;
                }
            }

            // The same contact as a floor.
            if (kind == collSHAPEWORLD)
            {
                // The floor triangle may differ from the nearest one, so it has its own proxy: a
                // wall in worldHit and a floor in floorHit can be held at once.
                if (d < radius && d < nearestFloor && contact.floorFound)
                {
                    const RwInt32 attribute = GetSectorTriangleAttribute(
                        contact.floorSector, contact.floorTriangle.index);
                    // World triangles with attribute 0 are not accepted as floor.
                    if (attribute != 0)
                    {
                        floorHit.SetTriangle(&contact.floorTriangle, attribute);
                        floorObject = &floorHit;
                        nearestFloor = d;
                        result = 3;
                    }
                }
                return;
            }
            if (!(d < radius && d < nearestFloor && downOrStill)) return;
            bool floor = false;
            switch (kind)
            {
                case collSHAPEBOX:
                    // v has length d here, so this asks for a contact within about 37 degrees of
                    // straight down: at d 5, v.y must be -4 or lower.
                    floor = (trigger || (list.mask & groundEnemyBit) == 0) && v.y <= -0.8f * d;
                    break;
                case collSHAPECLUMP:
                    floor = v.y <= -0.8f * d;
                    break;
                case collSHAPESPHERE:
                    // For spheres the test is on the centres: at d 10 the moving one must end at
                    // least 8 above the other.
                    floor = (moved.y - otherCentre.y) >= 0.8f * d;
                    break;
                case collSHAPEMESH:
                {
                    const RwInt32 type = object != nullptr ? object->GetObjectType() : 0;
                    // The direction is compared as a unit vector, without d. Objects of types 1 to
                    // 99 are not floors; an entry without an object counts as type 0 and can be.
                    floor = v.y <= -0.8f && !(type >= 1 && type <= 99);
                    break;
                }
                // Cylinders end up here: they block but are not stood on.
                default:
                    break;
            }
            if (floor)
            {
                floorObject = object;
                nearestFloor = d;
                result = 3;
            }
        });
    return result;
}

// Gives the correction to add to the displacement after a hit. It reads what the last sweep left
// behind, so it must run before another sweep replaces that.
void CollisionRegistry::ComputeSlide(RwV3d* out, RwReal radius)
{
    *out = {0, 0, 0};
    if (hitShape == nullptr) return;
    const RwV3d v = hitVector;
    const RwReal d = hitDistance;
    switch (hitShape->kind)
    {
        case collSHAPECYLINDER:
        case collSHAPEBOX:
            // Dividing by d makes v a unit vector, and the push is 1.1 times the overlap, away
            // from the contact: radius 5 and d 3 give 2.2. At d 0 there is no direction, so no
            // push.
            if (d != 0.0f) *out = scale(v, (radius - d) * -1.1f / d);
            break;
        case collSHAPECLUMP:
        case collSHAPEMESH:
        case collSHAPEWORLD:
            // For d of -0.25 this takes away three quarters of the displacement; the quarter up to
            // the face remains, plus one radius along the normal.
            if (d <= 0.0f)
            {
                // A tunnelling hit: v is the displacement and -d the fraction
                // reached; stand off the face by the radius.
                const RwV3d n = hitShape->kind == collSHAPEWORLD ? worldHit.normal : hitNormal_;
                *out = sub(scale(n, radius), scale(v, 1.0f + d));
            }
            else
                *out = scale(v, (radius - d) * -1.1f);
            break;
        case collSHAPESPHERE:
        {
            // c is the distance between the centres. Radii adding up to 12 with c 10 overlap by 2,
            // and for v of length 10 the push is 3, one and a half times that.
            const RwReal c = fraction;
            *out = scale(v, radius + hitShape->sphereRadius - c);
            if (c != 0.0f) *out = scale(*out, -1.5f / c);
            // A downward push would press the mover into the ground, so only the sideways part is
            // kept.
            if (out->y < 0.0f) out->y = 0;
            break;
        }
        default:
            break;
    }
}

// Turns the wanted displacement into one that can be made, written back in place. It tries the
// full move, then the move plus slide, then the vertical part alone. With groundFollow, a level
// move is also led down onto the ground. The code returned is SweepSphere's, from whichever sweep
// decided the outcome.
RwInt32 CollisionRegistry::MoveAndSlide(GameObject* skipA, const RwV3d* centre,
                                        RwV3d* displacement, RwReal radius, RwUInt32 mask,
                                        RwInt32 groundFollow, RwInt32 raise, GameObject* skipB)
{
    const RwV3d wanted = *displacement;
    const RwInt32 r1 = SweepSphere(skipA, centre, displacement, radius, mask, raise, skipB);
    const bool level = wanted.y == 0.0f;
    // The drop is at least as long as the horizontal move, so slopes down to 45 degrees are
    // followed: a move of 3 and 4 probes 7 down.
    const RwV3d probe{0, -(std::fabs(wanted.x) + std::fabs(wanted.z)), 0};
    if (r1 == 0)
    {
        if (groundFollow && level && (wanted.x != 0.0f || wanted.z != 0.0f))
        {
            const RwV3d start = add(*centre, wanted);
            RwV3d step = probe;
            // groundFollow is 0 in this call, so the recursion goes one level deep. The call cuts
            // the step to what the ground allows; with nothing below, the whole drop is added.
            const RwInt32 code = MoveAndSlide(skipA, &start, &step, radius, mask, 0, raise, skipB);
            *displacement = add(wanted, step);
            return code;
        }
        return 0;
    }

    RwV3d slide;
    // The sweep after this may overwrite the hit, so the slide is taken from the first one now.
    ComputeSlide(&slide, radius);
    const RwV3d slid = add(wanted, slide);
    // The corrected move is swept again, since a push off one obstacle can lead into another.
    if (SweepSphere(skipA, centre, &slid, radius, mask, raise, skipB) != 0)
    {
        // A level move has no vertical part left to try, so the mover stays where it is.
        if (level)
        {
            *displacement = {0, 0, 0};
            return r1;
        }
        *displacement = {0, wanted.y, 0};
        // Blocked sideways, a falling or rising mover may still go straight up or down, so walls
        // do not hold it in the air.
        const RwInt32 r3 = SweepSphere(skipA, centre, displacement, radius, mask, raise, skipB);
        if (r3 != 0)
        {
            displacement->y = 0;
            // The vertical try found ground that the first sweep did not report, so the caller is
            // told of the landing.
            if (r1 != 3 && r3 == 3) return 3;
        }
        return r1;
    }

    // No probe is made if the first hit was already a floor or the slide lifts the mover by more
    // than 0.1, as the drop would undo that lift.
    if (groundFollow && r1 != 3 && slide.y <= 0.1f && level)
    {
        // The probe below puts the ground into hit 0. The obstacle is put back afterwards, so the
        // caller finds what it ran into there, while the code returned is the probe's.
        GameObject* kept = GetHit(0);
        const RwV3d start = add(*centre, slid);
        RwV3d step = probe;
        const RwInt32 code = MoveAndSlide(skipA, &start, &step, radius, mask, 0, raise, skipB);
        SetHit(0, kept);
        *displacement = add(slid, step);
        return code;
    }
    *displacement = slid;
    return r1;
}

// Collects every overlapping entry, not just the nearest, into the hit array in visiting order and
// returns how many. The nearest-contact members that ComputeSlide reads are not updated.
RwInt32 CollisionRegistry::QuerySphere(GameObject* skipA, const RwV3d* centre,
                                       const RwV3d* motion, RwReal radius, RwUInt32 mask,
                                       RwInt32 raise, GameObject* skipB)
{
    sweepCentre = *centre;
    sweepRadius = radius;
    if (raise) sweepCentre.y += radius;
    if (motion != nullptr && dot(*motion, *motion) <= 0.0f) motion = nullptr;
    const RwV3d c = sweepCentre;
    RwInt32 n = 0;
    forEachEntry(lists, mask, skipA, skipB,
                 [&](RwInt32, CollisionList& list, RwInt32 i, GameObject* object, RwV3d* position)
                 {
                     const CollisionShape& shape = list.shape;
                     const bool trigger = (list.mask & triggerBit) != 0;
                     bool overlap = false;
                     if (trigger)
                         overlap = OverlapSphereBox(&c, radius, motion, list.boxes[i]);
                     else if (shape.kind == collSHAPEWORLD)
                     {
                         SweepContact contact;
                         if (OverlapSphereWorld(shape.world, &c, radius, motion, &contact))
                         {
                             worldHit.SetTriangle(&contact.triangle,
                                                  GetSectorTriangleAttribute(
                                                      contact.sector, contact.triangle.index));
                             // However many world triangles overlap, each world list adds one hit,
                             // the worldHit proxy.
                             SetHit(n++, &worldHit);
                         }
                         return;
                     }
                     else if (shape.kind == collSHAPEMESH)
                     {
                         SweepContact contact;
                         SweepSphereMesh(recordOf(list, i), &c, radius, motion, &contact);
                         // The sweep's return value is not used: an overlap is any triangle nearer
                         // than the radius.
                         overlap = contact.nearest < radius;
                     }
                     else if (position == nullptr)
                         return;
                     else if (shape.kind == collSHAPEBOX)
                     {
                         const RwBBox b = boxAt(shape.box, *position);
                         overlap = OverlapSphereBox(&c, radius, motion, &b);
                     }
                     else if (shape.kind == collSHAPECYLINDER)
                     {
                         const RwV3d base = add(shape.cylinderBase, *position);
                         overlap = OverlapSphereCylinder(&c, radius, motion, &base,
                                                         shape.cylinderRadius,
                                                         shape.cylinderHeight);
                     }
                     else if (shape.kind == collSHAPESPHERE || shape.kind == collSHAPECLUMP)
                     {
                         // A clump is tested by its list's sphere here, not by its triangles as in
                         // SweepSphere.
                         const RwV3d other = add(shape.sphereOffset, *position);
                         overlap = OverlapSphereSphere(&c, radius, motion, &other,
                                                       shape.sphereRadius);
                     }
                     if (overlap) SetHit(n++, object);
                 });
    // Callers take the array whole: an earlier query's longer answer goes.
    hits.resize(static_cast<std::size_t>(n));
    return n;
}

// Finds the first entry crossed on the way from start to end. Returns 1 with the entry in hit 0,
// the crossing in hitPoint and its place along the line in fraction. On a miss it returns 0 and
// hitPoint keeps its old value.
RwInt32 CollisionRegistry::LineTest(GameObject* skipA, const RwV3d* start, const RwV3d* end,
                                    RwUInt32 mask, GameObject* skipB)
{
    RwReal best = collNOHIT;
    forEachEntry(
        lists, mask, skipA, skipB,
        [&](RwInt32, CollisionList& list, RwInt32 i, GameObject* object, RwV3d* position)
        {
            const CollisionShape& shape = list.shape;
            const bool trigger = (list.mask & triggerBit) != 0;
            RwReal t = collNOHIT;
            RwV3d point{0, 0, 0};
            SweepContact contact;
            bool world = false;
            if (trigger)
                t = IntersectLineBox(start, end, list.boxes[i], &point);
            else if (shape.kind == collSHAPEWORLD)
            {
                t = IntersectLineWorld(shape.world, start, end, &contact);
                point = contact.linePoint;
                world = true;
            }
            else if (shape.kind == collSHAPEMESH)
            {
                t = IntersectLineMesh(recordOf(list, i), start, end, &contact);
                point = contact.linePoint;
            }
            else if (position == nullptr)
                return;
            else if (shape.kind == collSHAPEBOX || shape.kind == collSHAPECYLINDER)
            {
                // Cylinders are tested by the shape's box, so a line can hit at a corner outside
                // the round body.
                const RwBBox b = boxAt(shape.box, *position);
                t = IntersectLineBox(start, end, &b, &point);
            }
            else if (shape.kind == collSHAPESPHERE || shape.kind == collSHAPECLUMP)
            {
                const RwV3d other = add(shape.sphereOffset, *position);
                t = IntersectLineSphere(start, end, &other, shape.sphereRadius, &point);
            }
            // This turns away misses as well, since collNOHIT is not below the starting best. On a
            // tie the earlier entry stays.
            if (!(t < best)) return;
            best = t;
            hitPoint = point;
            fraction = t;
            if (world)
            {
                worldHit.SetTriangle(&contact.lineTriangle,
                                     GetSectorTriangleAttribute(contact.lineSector,
                                                                contact.lineTriangle.index));
                hitShape = &shape;
                SetHit(0, &worldHit);
            }
            else
                SetHit(0, object);
        });
    if (best == collNOHIT)
    {
        // A fraction of 1 tells callers the whole line is free.
        fraction = 1;
        return 0;
    }
    return 1;
}

RwReal CollisionRegistry::ProbeCamera(GameObject* camera, RwV3d* eye, const RwV3d* target)
{
    // The main camera is made with a near plane of 10; that stands in while
    // no camera is installed.
    MainCameraView* view = GetMainCameraView();
    return ProbeCamera(camera, eye, target, view != nullptr ? view->GetNearClip() : 10.0f);
}

// Pulls the eye towards the target until a sphere in front of it touches nothing. A return of 1
// leaves the eye as it was; 0 means no place was found and the eye sits one unit from the target.
RwReal CollisionRegistry::ProbeCamera(GameObject* camera, RwV3d* eye, const RwV3d* target,
                                      RwReal nearClip)
{
    const RwV3d back = sub(*eye, *target);
    const RwReal l = length(back);
    // An eye on the target has no direction to probe along.
    if (!(l > 0.0f)) return 1;
    const RwV3d u = scale(back, 1.0f / l);
    const RwV3d eyeAt = *eye;
    const bool blocked = LineTest(camera, target, &eyeAt, CollisionMask::CameraWorld, nullptr) != 0;
    // The sphere is a little larger than the near distance, 11.5 for 10, so that nearby walls are
    // met before the near plane cuts into them.
    const RwReal r = nearClip + 1.5f;
    // The sphere's centre lies r ahead of the eye, which puts the eye on the sphere's far side;
    // adding r along u later turns a centre back into an eye.
    RwV3d p = sub(blocked ? hitPoint : eyeAt, scale(u, r));
    if (SweepSphere(camera, &p, nullptr, r, CollisionMask::CameraWorld, 0, nullptr) == 0)
    {
        if (!blocked) return 1;
        *eye = add(p, scale(u, r));
        return 1.0f / l;
    }
    for (int tries = 0; tries < 5; ++tries)
    {
        // hitPoint comes from the sweep that just failed, so each try backs away from the newest
        // contact.
        const RwV3d s = sub(hitPoint, *target);
        const RwReal t = dot(s, u);
        // t is the contact's place along the line. q is how far before it a centre must lie for
        // the sphere just to touch the contact; the absolute values keep the root real.
        const RwReal q = std::sqrt(std::fabs(r * r - std::fabs(dot(s, s) - t * t)));
        // One unit more leaves a gap. With r 11.5 and a contact on the line at 60, q is 11.5, the
        // centre goes to 47.5 and the eye to 59.
        const RwReal candidate = t - q - 1;
        // Any lower and the eye, r beyond the centre, would pass behind the target.
        if (candidate < -r) break;
        p = add(*target, scale(u, candidate));
        if (SweepSphere(camera, &p, nullptr, r, CollisionMask::CameraWorld, 0, nullptr) == 0)
        {
            *eye = add(p, scale(u, r));
            return (t - q) / l;
        }
    }
    *eye = add(*target, u);
    return 0;
}

// Adds to the caller's steering a push away from each blocked side, probing right, left, above and
// below the character. It moves nothing itself, and repeated calls add up.
void CollisionRegistry::SteerAroundObstacles(const RwMatrix* character, const RwV3d* displacement,
                                             const RwV3d* target, RwV2d* steering)
{
    (void)displacement;
    const RwV3d pos = character->pos;
    // Targets more than 500 away and characters below a height of 20 are left alone.
    if (length(sub(*target, pos)) > 500.0f || pos.y < 20.0f) return;
    // The size of the first playable character's list.
    const CollisionShape& body = lists[ListForType(ObjectType::Character1)].shape;
    // A list without a cylinder size gives 0, which would put the probes at the character's own
    // position; 7 and 20 are used instead.
    const RwReal side = body.cylinderRadius > 0.0f ? body.cylinderRadius : 7.0f;
    const RwReal height = body.cylinderHeight > 0.0f ? body.cylinderHeight : 20.0f;
    const RwV3d offsets[4] = {scale(character->right, side), scale(character->right, -side),
                              scale(character->up, height), scale(character->up, -height)};
    // Entry k answers offsets[k], so the orders must match: blocked on the right pushes x by -10.
    // Blocked on both sides, the pushes cancel out.
    const RwReal pushX[4] = {-10, 10, 0, 0};
    const RwReal pushY[4] = {0, 0, -10, 10};
    for (int k = 0; k < 4; ++k)
    {
        const RwV3d probe = add(pos, offsets[k]);
        bool blocked = QuerySphere(nullptr, &probe, nullptr, 3, CollisionMask::AllButCamera, 0,
                                   nullptr) > 0;
        // A side that is clear close by still counts as blocked when the line from it to the
        // target is cut.
        if (!blocked)
            blocked = LineTest(nullptr, &probe, target, CollisionMask::CameraWorld, nullptr) != 0;
        if (!blocked) continue;
        // The limit stops the pushes of many calls from growing without end: from 0, a side
        // blocked all the time reaches it after 100 calls.
        steering->x = std::clamp(steering->x + pushX[k], -1000.0f, 1000.0f);
        steering->y = std::clamp(steering->y + pushY[k], -1000.0f, 1000.0f);
    }
}

#include "tools/databuilder/stageone.h"
#include "tools/databuilder/clothesscreens.h"
#include "tools/databuilder/optionscreens.h"

#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "src/common/enemyproperties.h"
#include "src/enemies/EnemyFsm.h"
#include "src/enemies/smallenemyarray.h"
#include "src/framework/VPKlib.h"
#include "src/stage/StageData.h"
#include "src/stage/StageEvent.h"
#include "tests/support/worldbytes.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/cameramodel.h"
#include "tools/databuilder/countdowndigits.h"
#include "tools/databuilder/dataset.h"
#include "tools/databuilder/datasetpacks.h"
#include "tools/databuilder/enemyfiles.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/figurecast.h"
#include "tools/databuilder/figureitem.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/hudpictures.h"
#include "tools/databuilder/menumodel.h"
#include "tools/databuilder/menupictures.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/stagebackdrop.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/materialanims.h"
#include "tools/databuilder/stageeffects.h"
#include "tools/databuilder/stagemissions.h"
#include "tools/databuilder/stageonefollower.h"
#include "tools/databuilder/stageonescript.h"
#include "tools/databuilder/soundeffects.h"
#include "tools/databuilder/uiscreens.h"
#include "tools/databuilder/vbfwriter.h"
#include "tools/databuilder/worldfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string_view>

namespace databuilder
{

namespace
{

using K = StreamKind;
using O = StreamObject;

// The reads of StageModule::Enter for stage 1, in the order of its steps,
// in three stretches: before the player, the player of each character, and
// after it. Names are those the loaders pass.
const StreamEntry beforePlayer[] = {
    // The projectile manager's preload, by projectile type: 22 models, two of
    // them with an animation. Every stage preloads them all, whatever it
    // throws, so each is a box of its own colour; the animated two are the
    // jointed figure with its loop, so that their clip tables load.
    {"models\\object\\ammo\\bomb\\bomb.dff", K::clump, O::projectile, false, 0x202020},
    {"models\\object\\ammo\\dish.dff", K::clump, O::projectile, false, 0xf0f0f0},
    {"models\\object\\ammo\\cannonball.dff", K::clump, O::projectile, false, 0x303030},
    {"models\\object\\ammo\\Pudding.dff", K::clump, O::projectile, false, 0xf0d060},
    {"models\\object\\ammo\\Torpedo.dff", K::clump, O::propFigure, false},
    {"models\\object\\ammo\\Torpedo.anm", K::animation, O::figureWalk, false},
    {"models\\object\\ammo\\Bullet.dff", K::clump, O::projectile, false, 0xc0a040},
    {"models\\object\\ammo\\Board\\Board.dff", K::clump, O::projectile, false, 0xa06030},
    {"models\\object\\me09\\Missle.dff", K::clump, O::projectile, false, 0x808890},
    {"models\\object\\me09\\Tornado.dff", K::clump, O::projectile, false, 0x80c0ff},
    {"models\\object\\ammo\\Punch.dff", K::clump, O::projectile, false, 0xe03030},
    {"models\\object\\ammo\\Star.dff", K::clump, O::projectile, false, 0xffe040},
    {"models\\object\\ammo\\banana.dff", K::clump, O::propFigure, false},
    {"models\\object\\ammo\\banana.anm", K::animation, O::figureWalk, false},
    {"models\\object\\ammo\\GBomb.dff", K::clump, O::projectile, false, 0x40a040},
    {"models\\object\\ammo\\baseball.dff", K::clump, O::projectile, false, 0xffffff},
    {"models\\object\\ammo\\ananas.dff", K::clump, O::projectile, false, 0xe0c020},
    {"models\\object\\ch12\\cake.dff", K::clump, O::projectile, false, 0xe04080},
    {"models\\object\\ammo\\ball_b.dff", K::clump, O::projectile, false, 0x2040ff},
    {"models\\object\\ammo\\ball_r.dff", K::clump, O::projectile, false, 0xff2020},
    {"models\\object\\ammo\\ball_y.dff", K::clump, O::projectile, false, 0xffe020},
    {"models\\object\\ammo\\cork.dff", K::clump, O::projectile, false, 0xc09060},
    {"models\\object\\ammo\\BoundingBall.dff", K::clump, O::projectile, false, 0x60e060},
    {"models\\object\\ammo\\RBomb.dff", K::clump, O::projectile, false, 0xc02020},
    // The description file, line by line: WORLD_BSP, WORLD_COLLISION_BSP.
    {"", K::world, O::stageWorld, false},
    {"", K::world, O::collisionWorld, false},
};

const StreamEntry followerPreload[] = {
    // The followers' preload, 109 to 115: every partner the player may take
    // along has its body, clips and carried models here, since the choice is
    // made after the pack is built. Those the stage does not take along are
    // read and dropped; ch11 is the stage's own (stageonefollower.h).
    {"models\\object\\ch09\\ch09.dff", K::clump, O::followerFigure, true},
    {"models\\object\\ch09\\ch09.anm", K::animation, O::figureWalk, true},
    {"models\\object\\ch09\\Pudding.anm", K::animation, O::figureWalk, true},
    {"models\\object\\ch10\\ch10.dff", K::clump, O::followerFigure, true},
    {"models\\object\\ch10\\ch10.anm", K::animation, O::figureWalk, true},
    {"models\\object\\ch11\\ch11.dff", K::clump, O::followerFigure, false},
    {"models\\object\\ch11\\ch11.anm", K::animation, O::figureWalk, false},
    {"models\\object\\ch12\\ch12.dff", K::clump, O::followerFigure, true},
    {"models\\object\\ch12\\ch12.anm", K::animation, O::figureWalk, true},
    {"models\\object\\ch13\\ch13.dff", K::clump, O::followerFigure, true},
    {"models\\object\\ch13\\ch13.anm", K::animation, O::figureWalk, true},
    // ch13's bananas: the one it holds and eats, the one it throws, the peel.
    {"models\\object\\ch13\\banana_p.dff", K::clump, O::propFigure, true},
    {"models\\object\\ch13\\banana_p.anm", K::animation, O::figureWalk, true},
    {"models\\object\\ch13\\banana_a.dff", K::clump, O::projectile, true, 0xf0e040},
    {"models\\object\\ch13\\banana_b.dff", K::clump, O::propFigure, true},
    {"models\\object\\ch13\\banana_b.anm", K::animation, O::figureWalk, true},
    {"models\\object\\ch14\\ch14.dff", K::clump, O::followerFigure, true},
    {"models\\object\\ch14\\ch14.anm", K::animation, O::figureWalk, true},
    {"models\\object\\ch15\\ch15.dff", K::clump, O::followerFigure, true},
    {"models\\object\\ch15\\ch15.anm", K::animation, O::figureWalk, true},
};

// The player, ch01 (its body comes from the character pack): its
// animation, the shoes and its three items, of which the chosen one (item 3
// of a new game) is kept and the two others read and dropped.
const StreamEntry playerCh01[] = {
    {"models\\object\\ch01\\ch01.anm", K::animation, O::figureWalk, false},
    {"models\\object\\ch01\\shoel.dff", K::clump, O::shoe, false},
    {"models\\object\\ch01\\shoer.dff", K::clump, O::shoe, false},
    {"models\\object\\ch01\\it01\\it01.dff", K::clump, O::playerItem, true},
    {"models\\object\\ch01\\it01\\it01.anm", K::animation, O::itemSwing, true},
    {"models\\object\\ch01\\it02\\it02.dff", K::clump, O::playerItem, true},
    {"models\\object\\ch01\\it02\\it02.anm", K::animation, O::itemSwing, true},
    {"models\\object\\ch01\\it03\\it03.dff", K::clump, O::playerItem, false},
    {"models\\object\\ch01\\it03\\it03.anm", K::animation, O::itemSwing, false},
};

// The player, ch02: its animation and its one item.
const StreamEntry playerCh02[] = {
    {"models\\object\\ch02\\ch02.anm", K::animation, O::figureWalk, false},
    {"models\\object\\ch02\\it01\\it01.dff", K::clump, O::panItem, false},
    {"models\\object\\ch02\\it01\\it01.anm", K::animation, O::itemSwing, false},
};

const StreamEntry afterPlayer[] = {
    // The pickup items' preload, in its id order (305, 309, 311, 312, 303,
    // 304, 308, 306, 233, 234, 235, 313): a spawned item copies its model.
    {"models\\object\\items\\Battery\\it05.dff", K::clump, O::pickupItem, false, 0x40a0ff},
    {"models\\object\\items\\Coin\\coin.dff", K::clump, O::pickupItem, false, 0xffd020},
    {"models\\object\\items\\Coin\\coin5.dff", K::clump, O::pickupItem, false, 0xffb020},
    {"models\\object\\items\\Coin\\coin10.dff", K::clump, O::pickupItem, false, 0xff9020},
    {"models\\object\\items\\CreamCake\\fxi011.dff", K::clump, O::pickupItem, false, 0xfff0e0},
    {"models\\object\\items\\BerryCake\\fxi01102.dff", K::clump, O::pickupItem, false, 0xe04080},
    {"models\\object\\items\\glove\\it08.dff", K::clump, O::pickupItem, false, 0xe02020},
    {"models\\object\\items\\Helmet\\it06.dff", K::clump, O::pickupItem, false, 0x808080},
    {"models\\object\\items\\keys\\keyR.dff", K::clump, O::pickupItem, false, 0xff3030},
    {"models\\object\\items\\keys\\keyY.dff", K::clump, O::pickupItem, false, 0xffff30},
    {"models\\object\\items\\keys\\keyB.dff", K::clump, O::pickupItem, false, 0x3030ff},
    {"models\\object\\items\\powerStar\\powerStar.dff", K::clump, O::pickupItem, false, 0xffffa0},
    // Enemy kind 1, spawned from the stage data.
    {"models\\object\\en01\\en01.dff", K::clump, O::enemyFigure, false},
    {"models\\object\\en01\\en01.anm", K::animation, O::figureWalk, false},
    // Enemy kind 2, the fighter.
    {"models\\object\\en02\\en02.dff", K::clump, O::enemyFigure, false},
    {"models\\object\\en02\\en02.anm", K::animation, O::figureWalk, false},
    // The camera manager's stage-clear camera.
    {"models\\camera\\camera.dff", K::clump, O::cameraModel, false},
    {"models\\camera\\camera.anm", K::animation, O::cameraMove, false},
    // The interactive objects from the stage data: the wood box (type 211).
    {"models\\object\\inter\\WoodBox\\int11.dff", K::clump, O::woodBox, false},
};

// The floor: 1200 x 1200 units about the origin, in four textured sectors,
// with a low wall along the far edge so that the view has a horizon; walled,
// the wall runs round all four edges, so that nothing flying low leaves.
constexpr RwReal floorHalf = stageFloorHalf;

WorldDescription stageFloor(bool walled)
{
    WorldDescription w;
    w.flags = rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT | rwGEOMETRYNORMALS |
              rwGEOMETRYMODULATEMATERIALCOLOR;
    w.box = {{floorHalf, 120, floorHalf}, {-floorHalf, -1, -floorHalf}};
    w.materials = {{{255, 255, 255, 255}, "floor"}, {{255, 255, 255, 255}, "wall"}};
    // The projected shadows find the floor through the sectors' trees.
    w.collisionTrees = true;
    const RwColorRGBA lit{255, 255, 255, 255};
    const RwColorRGBA shade{200, 200, 200, 255};
    w.sectors.resize(4);
    for (int q = 0; q < 4; ++q)
    {
        WorldSectorData& s = w.sectors[static_cast<std::size_t>(q)];
        const RwReal x0 = q < 2 ? -floorHalf : 0, x1 = x0 + floorHalf;
        const RwReal z0 = (q & 1) ? 0 : -floorHalf, z1 = z0 + floorHalf;
        s.addQuad({x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, {0, 1, 0}, 0, lit, 12, 12);
        if (q & 1)
            s.addQuad({x1, 0, z1}, {x0, 0, z1}, {x0, 120, z1}, {x1, 120, z1}, {0, 0, -1}, 1, shade,
                      6, 1);
        if (!walled) continue;
        if (!(q & 1))
            s.addQuad({x0, 0, z0}, {x1, 0, z0}, {x1, 120, z0}, {x0, 120, z0}, {0, 0, 1}, 1, shade,
                      6, 1);
        if (q < 2)
            s.addQuad({x0, 0, z1}, {x0, 0, z0}, {x0, 120, z0}, {x0, 120, z1}, {1, 0, 0}, 1, shade,
                      6, 1);
        else
            s.addQuad({x1, 0, z0}, {x1, 0, z1}, {x1, 120, z1}, {x1, 120, z0}, {-1, 0, 0}, 1, shade,
                      6, 1);
    }
    w.nodes = {{false, 0, 0, 0, 1, 2},  {false, 0, 8, 0, 3, 4},  {false, 0, 8, 0, 5, 6},
               {true, 0, 0, 0, -1, -1}, {true, 1, 0, 0, -1, -1}, {true, 2, 0, 0, -1, -1},
               {true, 3, 0, 0, -1, -1}};
    return w;
}

} // namespace

WorldDescription StageOneFloor(bool walled)
{
    return stageFloor(walled);
}

WorldDescription StageOneFloorWithBackdrop()
{
    WorldDescription w = stageFloor(false);
    AddStageBackdrop(w);
    return w;
}

// The same floor and walls as collision triangles, each facing inward.
void AddStageOneFloorTriangles(std::vector<std::array<RwV3d, 3>>& t, bool walled)
{
    const RwReal across = 2 * floorHalf;
    worldbytes::quad(t, {-floorHalf, 0, -floorHalf}, {0, 0, across}, {across, 0, 0});
    worldbytes::quad(t, {-floorHalf, 0, floorHalf}, {0, 120, 0}, {across, 0, 0});
    if (walled)
    {
        worldbytes::quad(t, {-floorHalf, 0, -floorHalf}, {across, 0, 0}, {0, 120, 0});
        worldbytes::quad(t, {-floorHalf, 0, -floorHalf}, {0, 120, 0}, {0, 0, across});
        worldbytes::quad(t, {floorHalf, 0, -floorHalf}, {0, 0, across}, {0, 120, 0});
    }
}

Bytes StageOneCollisionWorld(const std::vector<std::array<RwV3d, 3>>& triangles)
{
    // The floor carries a surface attribute: characters stand only on that.
    return worldbytes::worldFile(triangles, 2, 1);
}

namespace
{
Bytes collisionFloor(bool walled)
{
    std::vector<worldbytes::Triangle> t;
    AddStageOneFloorTriangles(t, walled);
    return StageOneCollisionWorld(t);
}

// The benchmark's floor: the same 1200 x 1200 units in 16 strips along x,
// each 14 x 224 cells of two triangles with a gentle swell, 100,352
// triangles in all, pre-lit in a pattern so that every cell is drawn.
constexpr int benchStrips = 16;
constexpr int benchCellsAcross = 14;
constexpr int benchCellsDeep = 224;

WorldDescription benchFloor()
{
    WorldDescription w;
    w.flags = rwGEOMETRYPOSITIONS | rwGEOMETRYTEXTURED | rwGEOMETRYPRELIT | rwGEOMETRYNORMALS |
              rwGEOMETRYMODULATEMATERIALCOLOR;
    w.box = {{floorHalf, 10, floorHalf}, {-floorHalf, -10, -floorHalf}};
    w.materials = {{{255, 255, 255, 255}, "floor"}};
    const RwReal strip = 2 * floorHalf / benchStrips;
    const RwReal cellX = strip / benchCellsAcross, cellZ = 2 * floorHalf / benchCellsDeep;
    auto height = [](RwReal x, RwReal z) { return 2.0f * std::sin(x / 40) * std::cos(z / 40); };
    std::vector<RwReal> splits;
    for (int i = 0; i < benchStrips; ++i)
    {
        WorldSectorData s;
        const RwReal x0 = -floorHalf + strip * static_cast<RwReal>(i);
        for (int cz = 0; cz < benchCellsDeep; ++cz)
            for (int cx = 0; cx < benchCellsAcross; ++cx)
            {
                const RwReal ax = x0 + cellX * static_cast<RwReal>(cx), bx = ax + cellX;
                const RwReal az = -floorHalf + cellZ * static_cast<RwReal>(cz), bz = az + cellZ;
                const auto shade = static_cast<RwUInt8>(200 + 55 * ((cx + cz) & 1));
                s.addQuad({ax, height(ax, az), az}, {ax, height(ax, bz), bz},
                          {bx, height(bx, bz), bz}, {bx, height(bx, az), az}, {0, 1, 0}, 0,
                          {shade, shade, shade, 255}, 0.25f, 0.25f);
            }
        w.sectors.push_back(std::move(s));
        if (i > 0) splits.push_back(x0);
    }
    w.nodes = SplitAlong(0, splits);
    return w;
}

RwColorRGBA rgba(std::uint32_t rgb)
{
    return {static_cast<RwUInt8>(rgb >> 16), static_cast<RwUInt8>(rgb >> 8),
            static_cast<RwUInt8>(rgb), 255};
}

Bytes clumpBytes(RwClump* clump, std::string& error)
{
    if (clump == nullptr)
    {
        error = "cannot make a model";
        return {};
    }
    Bytes bytes = WriteModel(clump, error);
    RwClumpDestroy(clump);
    return bytes;
}

// The player's item: the jointed figure with its striking point (the frame a
// swing reaches to, named as the character looks it up) on the joint the
// item's swing turns across the front; at rest the point stands ahead,
// 28 units ahead of the player's middle and 7 above the ground, low enough
// for the hit shapes of the stage's boxes and small enemies. The item hangs
// at the player's hand, so the point is given from the hand.
constexpr RwV3d itemStrikePoint{0.4f, 6.8f, 28.2f};

RwClump* itemWithReach(const char* tipName)
{
    return BuildSwingingItem(tipName, {itemStrikePoint.x - actorHand.x,
                                       itemStrikePoint.y - actorHand.y,
                                       itemStrikePoint.z - actorHand.z});
}

Bytes objectBytes(const StreamEntry& e, bool bench, std::string& error)
{
    if (Bytes cast; CastObjectBytes(e, cast, error)) return cast;
    switch (e.object)
    {
        case O::placeholder:
        {
            Bytes b;
            AppendPlaceholder(b);
            return b;
        }
        case O::stageWorld:
            return WriteWorld(bench ? benchFloor() : StageOneFloorWithBackdrop(), error);
        case O::collisionWorld:
            return collisionFloor(false);
        case O::walledStageWorld:
            return WriteWorld(stageFloor(true), error);
        case O::walledCollisionWorld:
            return collisionFloor(true);
        case O::figureWalk:
            return AnimationBytes(BuildFigureWalk(), e.name, error);
        case O::itemSwing:
            return AnimationBytes(BuildItemSwing(), e.name, error);
        case O::shoe:
            return clumpBytes(BuildBoxModel({-2, 0, -3}, {2, 2, 3}, rgba(0x603010), nullptr),
                              error);
        case O::playerItem:
            return clumpBytes(itemWithReach("attack"), error);
        case O::panItem:
            return clumpBytes(itemWithReach("PanAttack"), error);
        case O::pickupItem:
            return clumpBytes(BuildBoxModel({-6, 0, -6}, {6, 12, 6}, rgba(e.colour), nullptr),
                              error);
        case O::projectile:
            return clumpBytes(BuildBoxModel({-3, -3, -3}, {3, 3, 3}, rgba(e.colour), nullptr),
                              error);
        case O::enemyFigure:
            return clumpBytes(BuildActorFigure(), error);
        case O::propFigure:
            return clumpBytes(BuildRootedFigure(), error);
        case O::followerFigure:
            return clumpBytes(BuildFollowerBody(), error);
        case O::cameraModel:
            return clumpBytes(BuildCameraModel(), error);
        case O::cameraMove:
            return AnimationBytes(BuildCameraMove(), e.name, error);
        case O::handBomb:
            // Lying, its centre is a body radius above the floor; the
            // countdown digit stands from 2 above the centre.
            return clumpBytes(BuildBoxModel({-6, -8, -6}, {6, 2, 6}, rgba(e.colour), nullptr),
                              error);
        case O::woodBox:
            return clumpBytes(BuildBoxModel({-woodBoxHalfWidth, 0, -woodBoxHalfWidth},
                                            {woodBoxHalfWidth, woodBoxHeight, woodBoxHalfWidth},
                                            rgba(0xffffff), "wood"),
                              error);
    }
    error = "unknown stream object";
    return {};
}

constexpr int benchEnemies = 30;

// The fighter's files: a melee enemy that waits until the player comes
// within its alert range, walks straight at it, tackles from close by, slides
// back when struck and is defeated by its fourth blow (four of the player's
// 20-point blows take its 80 hit points), sooner where the stage's follower
// has stomped it: each stomp takes 10.
constexpr RwV3d fighterStart{StageOneFighterStart[0], StageOneFighterStart[1],
                             StageOneFighterStart[2]};

void fighterProperties(EnemyProperties& p)
{
    p.SetDefaults();
    p.Int(EnemyWord::MaxHP) = 80;
    p.Int(EnemyWord::HP) = 80;
    p.Int(EnemyWord::Str) = 20;
    p.Real(EnemyWord::BoundingSphere) = 15.0f;
    p.Real(EnemyWord::CheckAlertArea) = StageOneFighterAlert;
    p.Real(EnemyWord::CheckAttack10Area) = 35.0f;
}

// States 201 wait (face the player), 202 walk at it, 203 tackle, 204 slide
// back from a blow, 205 defeat, 206 catch breath, 207 gone. Each state line
// is scale, minimum and maximum time, the action's parameter, a spare, id,
// default next state, state-code number and action; each condition line is
// type, parameter, next state and the operator that joins it.
//
// A partner's blow shoves it (208); the stage's follower stomps it (256,
// the squash) and a partner's pudding or banana makes it reel (237, the
// number the effect slots give the kind). Each takes the hit points the
// partner deals, so it falls there when none are left; a player's blow
// that lands meanwhile still slides it back. A squash only holds it up:
// it walks straight back at the player, so that the follower's stomps do
// not keep it from tackling. After its own tackle it catches a shorter
// breath (209) than after a blow, and its 80 hit points hold out for eight
// stomps: a player who only stands there is worn down well before the
// follower's stomps wear the fighter down.
const char fighterFsmText[] = "; en02: wait, walk up, tackle, slide back when struck\n"
                              "S\n1.0 min 1.0 max 1.0 0.0 0.0 201 201 6 20\n"
                              "T\n3 hit 1 to 204 0\n11 near 5 to 204 2\n11 near 2 to 202 0\n"
                              "S\n1.0 min 1.0 max 1.0 60.0 0.0 202 202 6 10\n"
                              "T\n3 hit 1 to 204 0\n11 near 5 to 204 2\n11 near 3 to 203 0\n"
                              "S\n1.0 min 0.8 max 0.8 0.0 0.0 203 203 6 7\n"
                              "T\n3 hit 1 to 204 0\n11 near 5 to 204 2\n0 time 0 to 209 0\n"
                              "S\n1.0 min 0.6 max 0.6 0.0 0.0 204 204 6 107\n"
                              "T\n10 out 0 to 205 0\n0 time 0 to 206 0\n"
                              "S\n1.0 min 5.0 max 5.0 0.0 0.0 205 205 6 23\n"
                              "T\n0 time 0 to 207 0\n"
                              "S\n1.0 min 2.5 max 2.5 0.0 0.0 206 206 6 20\n"
                              "T\n3 hit 1 to 204 0\n11 near 5 to 204 2\n0 time 0 to 202 0\n"
                              "S\n1.0 min 1.0 max 1.0 0.0 0.0 207 207 1 16\n"
                              "S\n1.0 min 0.6 max 0.6 0.0 0.0 208 208 6 113\n"
                              "T\n10 out 0 to 205 0\n0 time 0 to 206 0\n"
                              "S\n1.0 min 0.5 max 0.5 0.0 0.0 209 209 6 20\n"
                              "T\n3 hit 1 to 204 0\n11 near 5 to 204 2\n0 time 0 to 202 0\n"
                              "S\n1.0 min 1.0 max 1.0 0.0 0.0 237 237 6 115\n"
                              "T\n10 out 0 to 205 0\n3 hit 1 to 204 0\n11 near 5 to 204 2\n"
                              "0 time 0 to 206 0\n"
                              "S\n1.0 min 0.6 max 0.6 0.0 0.0 256 256 6 112\n"
                              "T\n10 out 0 to 205 0\n3 hit 1 to 204 0\n11 near 5 to 204 2\n"
                              "0 time 0 to 202 0\n";

// The kind-1 enemy's machine: it idles (101) and faces the player (102) in
// turn; the player's swing (or blow) within its reach staggers it (103), and
// every plain blow that lands while it staggers takes its hit points, flashes
// it red and shoves it back; the blow that takes its last hit points defeats
// it (104) and it goes (105). Two of the player's 20-point blows take its
// 30. A partner's blow shoves it (108), as it does the fighter (208); the
// follower's stomp squashes it (156) and a partner's pudding or banana makes
// it reel (168), each taking the partner's hit points; a player's blow that
// lands meanwhile staggers it as ever.
const char watcherFsmText[] = "; en01: idle, face the player, slide back when struck\n"
                              "S\n1.0 min 2.0 max 2.0 0.0 0.0 101 101 6 16\n"
                              "T\n3 hit 1 to 103 0\n11 near 5 to 103 2\n0 time 0 to 102 0\n"
                              "S\n1.0 min 1.0 max 1.0 0.0 0.0 102 102 6 20\n"
                              "T\n3 hit 1 to 103 0\n11 near 5 to 103 2\n0 time 0 to 101 0\n"
                              "S\n1.0 min 0.6 max 0.6 0.0 0.0 103 103 6 107\n"
                              "T\n10 out 0 to 104 0\n0 time 0 to 102 0\n"
                              "S\n1.0 min 5.0 max 5.0 0.0 0.0 104 104 6 23\n"
                              "T\n0 time 0 to 105 0\n"
                              "S\n1.0 min 1.0 max 1.0 0.0 0.0 105 105 1 16\n"
                              "S\n1.0 min 0.6 max 0.6 0.0 0.0 108 108 6 113\n"
                              "T\n10 out 0 to 104 0\n0 time 0 to 102 0\n"
                              "S\n1.0 min 0.6 max 0.6 0.0 0.0 156 156 6 112\n"
                              "T\n10 out 0 to 104 0\n3 hit 1 to 103 0\n11 near 5 to 103 2\n"
                              "0 time 0 to 102 0\n"
                              "S\n1.0 min 1.0 max 1.0 0.0 0.0 168 168 6 115\n"
                              "T\n10 out 0 to 104 0\n3 hit 1 to 103 0\n11 near 5 to 103 2\n"
                              "0 time 0 to 102 0\n";

// The stage's placement data: the player's start at the origin facing +z,
// the camera behind it, one enemy of kind 1 ahead, the fighter (kind 2)
// behind to the left, far enough that it stays put until the player comes
// near, the wood box to the right releasing a coin, and a coin to the left.
StageData stageData(bool bench)
{
    StageData d;
    d.hasPlayerStart = true;
    d.playerStart = {{0, 0, 0}, {0, 0, 1}};
    d.cameras.push_back({{{0, 80, -160}, {0, 20, 0}, {0, 80, 160}}});
    d.hasGoal = true;
    d.goalPose = {{StageOneGoal[0], StageOneGoal[1], StageOneGoal[2]}, {0, 0, 1}};
    StageEnemyRecord enemy{};
    enemy.pose = {{0, 0, 300}, {0, 0, -1}};
    enemy.kind = 1;
    d.enemies.push_back(enemy);
    StageEnemyRecord fighter{};
    fighter.pose = {fighterStart, {0, 0, 1}};
    fighter.kind = 2;
    d.enemies.push_back(fighter);
    d.objects211.push_back({{{150, 0, 150}, {0, 0, -1}}, 309});
    d.pickups.push_back({{-100, 10, 150}, 309});
    AddStageOneFollowerPose(d);
    // A partner the player takes along joins on the player's right, clear of
    // the stage's own follower on the left.
    d.partnerPoses.push_back({{30, 0, -10}, {0, 0, 1}});
    AddStageOneScriptPlaces(d);
    // The goal's box comes after the scripted sequences' two, then the
    // first message's.
    const auto box = [&d](const float(&centre)[3], const float(&size)[3], int event)
    {
        d.switchBoxes.push_back(
            {{centre[0], centre[1], centre[2]}, {size[0], size[1], size[2]}, event, 0});
    };
    box(StageOneGoalBoxCentre, StageOneGoalBoxSize, stageOneGoalEvent);
    box(StageOneMessageBoxCentre, StageOneMessageBoxSize, stageOneMessageEvent);
    if (bench)
    {
        // 30 enemies in six rows of five ahead, ten more boxes and nine more
        // coins across the floor: 20 objects and items.
        for (int i = 1; i < benchEnemies; ++i)
        {
            enemy.pose.position = {-250 + 125 * static_cast<RwReal>(i % 5), 0,
                                   200 + 60 * static_cast<RwReal>(i / 5)};
            d.enemies.push_back(enemy);
        }
        for (int i = 0; i < 10; ++i)
        {
            d.objects211.push_back(
                {{{-450 + 100 * static_cast<RwReal>(i), 0, -200}, {0, 0, 1}}, 309});
            if (i < 9) d.pickups.push_back({{-400 + 100 * static_cast<RwReal>(i), 10, 100}, 309});
        }
    }
    return d;
}

static_assert(stageOneTitleEvent == stageonescript::lastEvent + 1,
              "the title card follows the scripted sequences");

StageEventTable stageEvents()
{
    StageEventTable events;
    events.Resize(1);
    StageEvent start;
    start.keyA = 410; // the start event: the player command "partner call"
    start.type = 101; // which makes the player appear
    start.p[1] = 5;
    events.Set(1, start);
    AddStageOneFollowerEvents(events);
    AddStageOneScriptEvents(events);
    StageEvent title;
    title.type = 460; // the stage's title card, and the HUD once it is gone
    title.p[0] = 27;
    events.Set(stageOneTitleEvent, title);
    events.Find(1)->simultaneous = stageOneTitleEvent;

    StageEvent goal;
    goal.type = 101; // the stage-clear walk to the goal pose
    goal.p[1] = 1;
    goal.followUp = stageOneClearCameraEvent;
    events.Set(stageOneGoalEvent, goal);
    StageEvent camera;
    camera.type = 408; // the stage-clear camera (the music stops)
    camera.p[1] = 5;
    camera.followUp = stageOneClearEvent;
    events.Set(stageOneClearCameraEvent, camera);
    StageEvent clear;
    clear.type = 460; // the stage-clear screen, which hands over to the ranking
    clear.p[0] = 34;
    events.Set(stageOneClearEvent, clear);

    // Each unlock runs the next with it.
    const int unlocks = static_cast<int>(std::size(stageOneUnlockedPartners));
    // Grow only: a smaller count would empty the slots of events numbered
    // beyond it.
    events.Resize(std::max(events.GetCount(), stageOneFirstUnlockEvent + unlocks - 1));
    events.Find(stageOneGoalEvent)->simultaneous = stageOneFirstUnlockEvent;
    for (int i = 0; i < unlocks; ++i)
    {
        StageEvent unlock;
        unlock.type = 493;
        unlock.p[1] = stageOneUnlockedPartners[i];
        if (i + 1 < unlocks) unlock.simultaneous = stageOneFirstUnlockEvent + i + 1;
        events.Set(stageOneFirstUnlockEvent + i, unlock);
    }

    static_assert(stageOneMessageEvent ==
                      stageOneFirstUnlockEvent + int(std::size(stageOneUnlockedPartners)),
                  "the message follows the unlocks");
    events.Resize(std::max(events.GetCount(), stageOneMessageEvent));
    StageEvent message;
    message.type = 444; // a message of the stage's table, in its window
    message.p[1] = stageOneFirstMessage;
    events.Set(stageOneMessageEvent, message);

    // The jump hint once the title card is gone: a hint's seconds run on
    // under a screen, which hides it.
    StageEvent jumpHint;
    jumpHint.type = 499;
    jumpHint.p[0] = stageOneJumpHint;
    jumpHint.p[1] = stageOneJumpHintMs;
    events.Set(stageOneJumpHintEvent, jumpHint);
    events.Find(stageOneTitleEvent)->followUp = stageOneJumpHintEvent;
    return events;
}

// Clip tables of the animated-model layout over the one-second loop.
std::string modelClips(int count, const std::function<bool(int)>& loops)
{
    std::string t = std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i)
        t += loops(i) ? "2 0 60 1 0\n" : "2 0 30 0 0\n";
    return t;
}

Bytes solidPixels(int w, int h, std::uint32_t rgb, std::uint8_t alpha = 255)
{
    Bytes p;
    for (int i = 0; i < w * h; ++i)
        p.insert(p.end(),
                 {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                  static_cast<std::uint8_t>(rgb), alpha});
    return p;
}

DictionaryTexture solid(const std::string& name, int w, int h, std::uint32_t rgb)
{
    return {name, std::uint32_t(w), std::uint32_t(h), solidPixels(w, h, rgb)};
}

DictionaryTexture checker(const std::string& name, std::uint32_t a, std::uint32_t b)
{
    DictionaryTexture t{name, 32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const std::uint32_t c = ((x / 16) ^ (y / 16)) ? a : b;
            t.pixels.insert(t.pixels.end(),
                            {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c), 255});
        }
    return t;
}

// A soft round spot: opaque centre fading to clear at the rim.
DictionaryTexture spot(const std::string& name, std::uint32_t rgb)
{
    DictionaryTexture t{name, 32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / 16.0f);
            t.pixels.insert(t.pixels.end(),
                            {static_cast<std::uint8_t>(rgb >> 16),
                             static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
                             static_cast<std::uint8_t>(255 * (1 - r))});
        }
    return t;
}

std::vector<DictionaryTexture> modelTextures()
{
    std::vector<DictionaryTexture> out = {checker("floor", 0x4a8a3a, 0x5a9a48),
            checker("wall", 0x8a7a6a, 0x9a8a7a),
            checker("wood", 0xa0703a, 0x8a5a2a),
            spot("shadow", 0x000000),
            spot("circle", 0xffffff),
            spot("spark", 0xffe080),
            solid("ch01_01", 32, 32, 0x3c6edc),
            spot("target1", 0xff4040),
            spot("target2", 0xff8040),
            spot("target3", 0xffc040),
            spot("target4", 0xffff40),
            // The boss stages' lying bombs count down in these figures.
            CountdownDigits()};
    AddCastStageTextures(out);
    return out;
}

// The screens read most of their pictures while the pack is open, when only
// the common dictionary is searched.
std::vector<DictionaryTexture> commonTextures()
{
    std::vector<DictionaryTexture> out = modelTextures();
    for (DictionaryTexture& t : StageScreenPictures()) out.push_back(std::move(t));
    return out;
}

std::vector<DictionaryTexture> languageTextures()
{
    std::vector<DictionaryTexture> all = StageScreenPictures();
    // The options, key configuration, jukebox and clothes overlays open
    // over the home stage and find their rows' pictures here.
    all.push_back(OptionWordsPicture());
    all.push_back(ClothesWordsPicture());
    for (DictionaryTexture& t : MenuRowPictures())
        all.push_back(std::move(t));
    return all;
}

std::vector<std::string> namesOf(const std::vector<DictionaryTexture>& textures)
{
    std::vector<std::string> names;
    for (const DictionaryTexture& t : textures)
        names.push_back(t.name);
    return names;
}

} // namespace

std::span<const StreamEntry> StageOneManifest(int character)
{
    static const auto joined = [](std::span<const StreamEntry> player)
    {
        std::vector<StreamEntry> all(std::begin(beforePlayer), std::end(beforePlayer));
        all.insert(all.end(), std::begin(followerPreload), std::end(followerPreload));
        all.insert(all.end(), player.begin(), player.end());
        all.insert(all.end(), std::begin(afterPlayer), std::end(afterPlayer));
        return all;
    };
    static const std::vector<StreamEntry> first = joined(playerCh01);
    static const std::vector<StreamEntry> second = joined(playerCh02);
    return character == 2 ? std::span<const StreamEntry>(second)
                          : std::span<const StreamEntry>(first);
}

bool IsFollowerPreloadRead(std::string_view name)
{
    return std::any_of(std::begin(followerPreload), std::end(followerPreload),
                       [&](const StreamEntry& e) { return name == e.name; });
}

bool AsLaterStageRead(StreamEntry& entry)
{
    const std::string_view name = entry.name;
    if (name.starts_with("models\\object\\en02\\")) return false;
    // ch11 is stage 1's follower only; elsewhere it is preloaded like the
    // others, unless the player takes it along.
    if (name.starts_with("models\\object\\ch11\\")) entry.discard = true;
    return true;
}

std::vector<std::string> ManifestTraceLines(std::span<const StreamEntry> entries, int stateId)
{
    std::vector<std::string> lines;
    for (const StreamEntry& e : entries)
    {
        const bool real = e.object != O::placeholder;
        const char* what = !real                ? "placeholder"
                           : e.kind == K::clump ? "clump"
                           : e.kind == K::world ? "world"
                                                : "animation";
        lines.push_back(FormatPackTraceEntry(
            PackTraceEntry{PackTraceKind::object, what, e.name, e.discard, real, stateId}));
    }
    return lines;
}

bool ManifestObjectStream(std::span<const StreamEntry> entries, Bytes& stream, std::string& error,
                          bool benchWorld)
{
    if (SharedEngine(error) == nullptr) return false;
    for (const StreamEntry& e : entries)
    {
        const Bytes object = objectBytes(e, benchWorld, error);
        if (object.empty())
        {
            error = std::string(e.name[0] != '\0' ? e.name : "world") + ": " + error;
            return false;
        }
        stream.insert(stream.end(), object.begin(), object.end());
    }
    return true;
}

namespace
{

std::vector<PackNamedFile> regionFiles(int character, bool bench, std::string& error)
{
    std::vector<PackNamedFile> files;
    auto add = [&](const std::string& name, Bytes data) {
        files.push_back({name, std::move(data)});
    };

    // The second character's stage reads its own folders.
    const bool second = character == 2;
    const std::string level = second ? "LevelData2\\" : "LevelData\\";
    // The benchmark's two particle effects play from the start, looping.
    add(level + "stage01.txt", TextBytes(SampleStageDescription(1) + StageOneFollowerLine() +
                                         (bench ? "SE_OBJECT 0\r\nSE_OBJECT 1\r\n" : "")));
    AddFollowerClipFiles(files);
    add(level + "s01.stg", stageData(bench).Write());
    add(level + "s01.evt", stageEvents().Write());

    // The effects the stage's player, partners, objects and enemies ask for.
    if (!AddStageEffectFiles(bench, files, error)) return {};
    // The colour animations the stage's enemies, items and partners play.
    for (PackNamedFile& file : MaterialAnimFiles())
        files.push_back(std::move(file));

    EnemyProperties properties;
    SampleEnemyProperties(properties);
    add("models\\object\\en01\\en01.pro", TextBytes(WritePropertyText(properties)));
    add("models\\object\\en01\\en01.fsm", TextBytes(watcherFsmText));
    add("models\\object\\en01\\MOSpecEffPlay.txt", TextBytes("0\n"));
    add("models\\object\\en01\\en01.anc", TextBytes(modelClips(8, [](int) { return true; })));
    EnemyProperties fighter;
    fighterProperties(fighter);
    add("models\\object\\en02\\en02.pro", TextBytes(WritePropertyText(fighter)));
    add("models\\object\\en02\\en02.fsm", TextBytes(fighterFsmText));
    add("models\\object\\en02\\MOSpecEffPlay.txt", TextBytes("0\n"));
    add("models\\object\\en02\\en02.anc", TextBytes(modelClips(8, [](int) { return true; })));

    const std::string player = std::string("models\\object\\") + (second ? "ch02" : "ch01") + "\\";
    add(player + (second ? "ch02.anc" : "ch01.anc"),
        TextBytes(PlayerClipTable()));
    add(player + (second ? "ch02_screen.anc" : "ch01_screen.anc"),
        TextBytes(modelClips(6, [](int) { return true; })));
    // The items' clips, at rest and the swing (ch02 has one item, ch01 three).
    for (const char* item : {"it01", "it02", "it03"})
        if (!second || item == std::string_view("it01"))
            add(player + item + "\\" + item + ".anc", TextBytes(PlayerSwingClipTable()));
    add("models\\camera\\camera.anc", TextBytes(CameraModelClips()));
    // The animated projectiles' one clip each, in the clip controller's
    // layout (the manager loops the torpedo's and plays the banana's once).
    add("models\\object\\ammo\\Torpedo.anc", TextBytes("1\n1 0 60 0\n"));
    add("models\\object\\ammo\\banana.anc", TextBytes("1\n1 0 60 0\n"));

    // The stage's sounds: every effect the stage and its menus play.
    for (PackNamedFile& file : SoundListFiles("AUDIO01", StageSoundIds()))
        add(file.name, std::move(file.data));

    // The stage texts of every language folder alike.
    // The messages open the event window (kind 440) at the top of the
    // screen; each line is placed at (x + 50, y - 35), inside the window and
    // right of its emblem.
    const Bytes instructions = WideLines(
        {"2", "1,0,1,440", "100,95,Walk to the coin", "2,0,1,440", "100,95,Break the box"});
    // The control lines, by the numbers that ask for them: 1 while a bomb is
    // carried, 2 while a cannon or launcher is manned, 3 while a homing shot
    // is on its way to the player, 4 where a stage's events want the jump
    // named. "#0" names the attack's key as the key configuration has it,
    // "#1" the action's, "#3" the jump's.
    const Bytes control =
        WideLines({"4", "1,0,1,0", std::string("40,420,") + controlLineTexts[0], "2,0,1,0",
                   std::string("40,420,") + controlLineTexts[1], "3,0,1,0",
                   std::string("40,420,") + controlLineTexts[2], "4,0,1,0",
                   std::string("40,420,") + controlLineTexts[3]});
    // The second hint names the jump key, shown once the title card is
    // gone.
    const Bytes hints = WideLines({"2", "1,0,1,0", std::string("40,60,") + stageOneCoinHintText,
                                   "2,0,1,0", std::string("40,60,") + stageOneJumpHintText});
    const Bytes mission = StageMissionFile(1);
    const Bytes keys = ScreenTextFileBytes({u"Press the key for the action. ESC: back"});
    for (int language = 0; language < kPackLanguageCount; ++language)
    {
        const std::string folder = std::string(PackLanguageFolder(language)) + "\\";
        const std::string inp = folder + (second ? "inp2\\" : "inp\\");
        add(inp + "s01.inp", instructions);
        add(inp + "stageCtl.txt", control);
        add(inp + "stageHin.txt", hints);
        add(StageMissionFileName(folder, 1, second ? 2 : 1), mission);
        add(folder + "INP\\CONTROL.txt", keys);
    }
    return files;
}

} // namespace

std::vector<PackNamedFile> StageOneRegionFiles(int character, std::string& error)
{
    return regionFiles(character, false, error);
}

std::vector<DictionaryTexture> StageOneCommonTextures()
{
    return commonTextures();
}

std::vector<std::string> StageOneCommonTextureNames()
{
    return namesOf(commonTextures());
}

std::vector<std::string> StageOneLanguageTextureNames()
{
    return namesOf(languageTextures());
}

namespace
{

bool stagePack(int character, bool bench, PackContents& pack, std::string& error)
{
    pack.key = StageOnePackKey(character);
    pack.commonDictionary = ImageDictionaryBytes(commonTextures());
    // The screens' pictures in the English folder only: the others would
    // repeat the same megabytes, and a language without a dictionary falls
    // back to the loose pictures.
    pack.languageDictionaries[0] = ImageDictionaryBytes(languageTextures());
    if (!ManifestObjectStream(StageOneManifest(character), pack.objectStream, error, bench))
        return false;
    pack.files = regionFiles(character, bench, error);
    return !pack.files.empty();
}

} // namespace

bool AddStageOnePacks(std::vector<PackContents>& packs, std::string& error)
{
    for (int character = 1; character <= 2; ++character)
    {
        PackContents pack;
        if (!stagePack(character, false, pack, error)) return false;
        packs.push_back(std::move(pack));
    }
    return true;
}

bool WriteBenchmarkStage(const std::filesystem::path& out, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    for (const BuildStep& step : DataSetSteps())
        if (std::strcmp(step.name, "packs") != 0 && !step.run(out, error))
        {
            error = std::string(step.name) + ": " + error;
            return false;
        }
    std::vector<PackContents> packs;
    if (!CollectDataSetPacks(packs, error)) return false;
    for (PackContents& pack : packs)
        if (pack.key == StageOnePackKey(1))
        {
            const std::uint32_t number = pack.packNumber;
            pack = PackContents{};
            if (!stagePack(1, true, pack, error)) return false;
            pack.packNumber = number;
        }
    return WritePackSet(out, packs, error);
}

bool WriteStageOneLooseFiles(const std::filesystem::path& out, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories((out / stageOneMusicFile).parent_path(), ec);
    return WriteFileBytes(out / stageOneMusicFile, ToneWavBytes(2.0f, 330.0f), error);
}

} // namespace databuilder

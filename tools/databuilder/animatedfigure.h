#pragma once
// The data set's animated model: a small jointed figure (hips and two legs of
// thigh and shin) whose root frame carries a hierarchy of five nodes, and its
// walk-like loop of one second, written with the engine's writers. An engine
// session with the animation plugins must be running.

#include "engine/core/rwtypes.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

struct RwAnimation;
struct RwClump;

namespace databuilder {

constexpr const char* animatedFigureFile = "samples/walker.dff";
constexpr const char* animatedFigureAnimationFile = "samples/walker.anm";

// The joints in depth-first order: node ids 0..4, hierarchy node flags, and
// each joint's offset from its parent joint (the hips' from the root's parent:
// the figure stands beside the sample model, which is at the origin).
constexpr int figureJointCount = 5;
constexpr RwInt32 figureJointIds[figureJointCount] = {0, 1, 2, 3, 4};
constexpr RwUInt32 figureJointFlags[figureJointCount] = {0, 2, 1, 0, 1}; // push 2, pop 1
constexpr int figureJointParents[figureJointCount] = {-1, 0, 1, 0, 3};
constexpr float figureJointOffsets[figureJointCount][3] = {
    {-2.5f, 1.0f, 0}, {-0.3f, 0, 0}, {0, -0.5f, 0}, {0.3f, 0, 0}, {0, -0.5f, 0}};

// The loop: keys every quarter second from 0 to 1. Each joint turns about the
// x axis by the angle (degrees) of its key; the hips also rise by the bob.
constexpr float figureWalkDuration = 1.0f;
constexpr int figureWalkKeys = 5;
constexpr float figureWalkAngles[figureJointCount][figureWalkKeys] = {
    {0, 0, 0, 0, 0},
    {25, 0, -25, 0, 25},
    {0, 10, 40, 10, 0},
    {-25, 0, 25, 0, -25},
    {40, 10, 0, 10, 40},
};
constexpr float figureWalkBob[figureWalkKeys] = {0, 0.05f, 0, 0.05f, 0};

// The figure: one limb box per joint; the hierarchy writes the frames'
// modelling matrices.
RwClump* BuildAnimatedFigure();
// The figure's hips below a root frame that no joint moves: what an actor
// turns and moves is that root, the walk animates the joints below it.
RwClump* BuildRootedFigure();

// The figure stands 1.6 units tall, a scale that suits the model viewer's
// samples; the game's actors (players, partners, residents, enemies) stand
// in a world whose wood box is 40 units tall and whose cameras keep 80 and
// more units away, so their bodies are the figure enlarged by this factor.
constexpr float actorScale = 14.0f;
// The actor's height: the top of its hips box, its feet on the ground.
constexpr float actorHeight = 1.6f * actorScale;

// A point of the figure's own space as it lies on an actor's body.
constexpr RwV3d ActorPoint(float x, float y, float z)
{
    return {x * actorScale, y * actorScale, z * actorScale};
}

// The frames the player looks for among its body's root children.
struct CharacterFrame
{
    const char* name;
    RwV3d at;
};
// The player's hand, where its item is held.
constexpr RwV3d actorHand = ActorPoint(0.4f, 0.8f, 0.2f);
constexpr CharacterFrame characterFrames[] = {{"Center", ActorPoint(0, 1, 0)},
                                              {"hand", actorHand},
                                              {"Left Shoe", ActorPoint(-0.3f, 0, 0)},
                                              {"Right Shoe", ActorPoint(0.3f, 0, 0)},
                                              {"LeftFoot", ActorPoint(-0.3f, 0.1f, 0)}};

// The frames a follower's body holds: the hand its carried and thrown models
// sit in, and the mouth a biter bites with. The figure kit's followers add
// the players' "Center" (figurecast), which their view test follows.
constexpr CharacterFrame followerFrames[] = {{"Hand_Dummy", ActorPoint(0.4f, 0.8f, 0.2f)},
                                             {"mouth", ActorPoint(0, 1.2f, 0.4f)}};

// The rooted figure with the named frames as the root's children.
RwClump* BuildFramedFigure(std::span<const CharacterFrame> frames);
// An actor's body: below the root a frame that enlarges the figure by
// actorScale and stands its hips above the root (the sample figure's stand
// aside is taken back), so that the walk, which sets the joints' own
// matrices, moves the enlarged figure; the feet stay on the root's ground.
RwClump* BuildActorFigure();
// The actor's body with the named frames as the root's children (their
// places in the root's space, as ActorPoint gives them).
RwClump* BuildFramedActor(std::span<const CharacterFrame> frames);
// The character packs' body: the figure framed with characterFrames.
RwClump* BuildCharacterBody();
// A follower's body: the figure framed with followerFrames.
RwClump* BuildFollowerBody();
// The loop as a keyframe animation of scheme 1.
RwAnimation* BuildFigureWalk();

// A pack's figure: the model's clump chunk, then the loop; the clump is
// destroyed. Empty when either cannot be made or written, with `error` set
// (to "cannot make " and `what` unless the model's writer said why).
std::vector<std::uint8_t> FigureWithWalk(RwClump* clump, const char* what, std::string& error);

bool WriteAnimatedFigure(const std::filesystem::path& out, std::string& error);

} // namespace databuilder

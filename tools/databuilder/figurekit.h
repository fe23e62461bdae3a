#pragma once
// The figure kit: skinned actors that read apart at 640x480. Every figure has
// the same skeleton (hips, chest, head, two arms and two legs of two bones
// each) with one skinned, textured body over it, so that one set of clips
// moves them all; what tells them apart is the look: colours, size, girth,
// head and the body's shape. An engine session with the animation and skin
// plugins must be running.
//
// A figure is a drop-in body for BuildFramedActor(frames): the root is what an
// actor turns and moves, a frame below it enlarges the figure (actorScale,
// times the look's height), the hips below that carry the hierarchy, the feet
// stand on the root's ground, and the named frames are the root's children
// where the frames say.

#include "engine/core/rwtypes.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/packwriter.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct RwAnimation;
struct RwClump;

namespace databuilder
{

// The face texture every figure shares.
constexpr const char* figureFaceTexture = "figureface";
// The environment a shiny figure reflects (FigureShineTexture draws it).
constexpr const char* figureShineTexture = "figureshine";
// How much of the environment a shiny figure's plain parts add to their own
// colour.
constexpr float figureShineCoefficient = 0.6f;

// The body's free variants.
enum FigureShape : int
{
    figurePerson = 0, // square chest and hips
    figureRound = 1,  // a barrel of a body, a round head
    figureBoxy = 2,   // broad shoulders, a big square head, thick limbs
    figureLong = 3,   // a slim six-sided body and a long head
    figureShapeCount = 4,
};

struct FigureLook
{
    RwColorRGBA body{200, 60, 50, 255};
    RwColorRGBA head{240, 200, 160, 255};
    RwColorRGBA limbs{60, 90, 200, 255};
    RwColorRGBA accent{240, 200, 60, 255};
    float height = 1, girth = 1, headSize = 1; // relative to the standard actor
    // How far above its root the figure stands (root units): a figure seated
    // on a mount whose frame lies below the seat.
    float lift = 0;
    int shape = figurePerson;                  // taken modulo figureShapeCount
    bool strips = false;                       // the body's meshes as triangle strips
    // The textures the body's materials name, in the dictionary of the pack
    // the figure is read from: the cloth (first, as clothes replace it;
    // FigureTexture draws it) and the face (FigureFaceTexture).
    std::string texture = "figure";
    std::string face = figureFaceTexture;
    // The environment the plain parts (head, belt, limbs, hands and shoes)
    // reflect as polished metal: a texture of the same dictionary, drawn
    // through the material-effects pipeline; empty for a matt figure.
    std::string shine;
};

// The skeleton: node ids 0..10 in depth-first order.
enum FigureJoint : int
{
    jointHips,
    jointChest,
    jointHead,
    jointLeftUpperArm,
    jointLeftForearm,
    jointRightUpperArm,
    jointRightForearm,
    jointLeftThigh,
    jointLeftShin,
    jointRightThigh,
    jointRightShin,
    figureKitJointCount,
};
constexpr int figureKitJointParents[figureKitJointCount] = {-1, 0, 1, 1, 3, 1, 5, 0, 7, 0, 9};
// Push where a sibling's subtree follows, pop at the end of a branch.
constexpr RwUInt32 figureKitJointFlags[figureKitJointCount] = {0, 2, 3, 2, 1, 0, 1, 2, 1, 0, 1};
// Each joint's place below its parent in the figure's own units (the hips'
// below the enlarging frame); the figure faces +z, its right side is +x.
constexpr float figureKitJointOffsets[figureKitJointCount][3] = {
    {0, 0.8f, 0},   {0, 0.14f, 0},      {0, 0.38f, 0},  {-0.3f, 0.33f, 0},
    {0, -0.26f, 0}, {0.3f, 0.33f, 0},   {0, -0.26f, 0}, {-0.13f, -0.04f, 0},
    {0, -0.38f, 0}, {0.13f, -0.04f, 0}, {0, -0.38f, 0}};

// The clips every figure shares. Looping clips go on from their end to their
// start without a jump.
enum class FigureClip : int
{
    idle,
    walk,
    run,
    attack,
    hit,
    defeat,
    jump,
    throwing,
    cheer,
    crouch,
};
constexpr int figureClipCount = 10;

// The skinned figure of the look, with the named frames as the root's
// children. Null when it cannot be made.
RwClump* BuildFigure(const FigureLook& look, std::span<const CharacterFrame> frames);

// One clip alone, from time 0 to its length.
RwAnimation* BuildFigureClip(FigureClip clip);
// A clip's length in 60ths of a second, whether it loops, and where it starts
// in BuildFigureClips' animation (60ths).
int FigureClipFrames(FigureClip clip);
bool FigureClipLoops(FigureClip clip);
int FigureClipStartFrame(FigureClip clip);
// Every clip one after another in one animation, as a model's clip table
// addresses stretches of one animation; a frame's gap lies between clips.
RwAnimation* BuildFigureClips();

// The clip table (model layout) that gives clip number i the figure clip
// byNumber[i] of BuildFigureClips' animation.
std::string FigureClipTable(std::span<const FigureClip> byNumber);

// A clip as a table uses it: a stretch of a figure clip (from and to are
// fractions of its length) played in `frames` 60ths (0: the stretch's own
// length), looping or not. Stages keep the lengths their states are timed
// by and take the poses from the figure clips.
struct FigureClipUse
{
    FigureClip clip = FigureClip::idle;
    int frames = 0;
    bool loops = false;
    float from = 0, to = 1;
    // The earliest frame of the set its stretch may start at: a clip whose
    // frame events the game names by fixed frame numbers is placed about
    // them.
    int startAt = 0;
};
// One animation holding each distinct use once (first use first), and the
// clip table that gives clip number i the stretch of byNumber[i].
RwAnimation* BuildFigureClipSet(std::span<const FigureClipUse> byNumber);
std::string FigureClipSetTable(std::span<const FigureClipUse> byNumber);
// The clip table of `byNumber` over the animation made for `set`: each use
// takes the stretch of the set's like use (the same clip, stretch and
// length; its own loop flag), a use the set lacks the set's first.
std::string FigureClipSetTable(std::span<const FigureClipUse> set,
                               std::span<const FigureClipUse> byNumber);
// A pack's figure as FigureWithClips makes it, with BuildFigureClipSet's
// animation.
std::vector<std::uint8_t> FigureWithClipSet(const FigureLook& look,
                                            std::span<const CharacterFrame> frames,
                                            std::span<const FigureClipUse> byNumber,
                                            const char* what, std::string& error);
// BuildFigureClipSet's animation as a pack's object stream holds it; empty
// with `error` set when it cannot be made.
std::vector<std::uint8_t> FigureClipSetBytes(std::span<const FigureClipUse> byNumber,
                                             std::string& error);

// The look's cloth, named as the look names it: the body's colour with side
// seams and a badge in the accent colour (the torso's own colour is white:
// a figure read without its cloth shows a white torso, as one wearing a
// white cloth would).
DictionaryTexture FigureTexture(const FigureLook& look);
// The face every figure shares: eyes and a mouth on white, which the head's
// own colour tints.
DictionaryTexture FigureFaceTexture();
// The environment shiny figures reflect: a bright sky over a dark ground
// with a broad white highlight in the middle, named figureShineTexture.
DictionaryTexture FigureShineTexture();

// A pack's figure: the model's clump chunk, then BuildFigureClips' animation.
// Empty when either cannot be made or written, with `error` set.
std::vector<std::uint8_t> FigureWithClips(const FigureLook& look,
                                          std::span<const CharacterFrame> frames, const char* what,
                                          std::string& error);

} // namespace databuilder

#pragma once
// The small-enemy kinds the stages cast beside stage 1's watcher and
// fighter: per kind a look of its own (colours, size, shape), its property
// values, a behaviour machine of its own (how it waits, closes in, strikes
// and takes a blow), and the files the enemy manager reads for it: the
// model and its clips from the pack stream, the clip table, the property
// file and the machine by name.
//
// Every kind is a figure of the figure kit in a look of its own, and plays
// the kit's clips: it idles, walks, strikes, reels from a blow and falls,
// so that a blow shows on the body.

#include "engine/core/rwtypes.h"
#include "tools/databuilder/figurekit.h"
#include "tools/databuilder/packwriter.h"
#include "tools/databuilder/stagekit.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class EnemyProperties;
struct RwAnimation;
struct RwClump;

namespace databuilder
{

// The outline a look gives the figure: which of the kit's bodies it wears.
enum class EnemyShape
{
    stocky, // broad shoulders, a big square head, thick limbs
    tall,   // a slim body and a long head
    round,  // a barrel of a body, a round head
    horned, // a person's build
    crested // a person's build
};

// Colours, sizes and shape of a kind's figure, as the figure kit takes them
// (EnemyKindFigureLook): heights, girths and head sizes relative to the
// standard actor; the outline picks the kit's body.
struct EnemyLook
{
    RwColorRGBA body, head, limbs, accent;
    float height = 1.0f;
    float girth = 1.0f;
    float headSize = 1.0f;
    EnemyShape shape = EnemyShape::stocky;
};

// How a kind fights: the actions of its waiting, closing-in, striking and
// hit states (the machine's layout is the same for every kind), with the
// closing-in speed, the strike's length and the hit reaction's.
struct EnemyTactics
{
    RwInt32 wait = 20, approach = 10, strike = 7, struck = 25;
    RwReal approachSpeed = 60.0f;
    RwReal strikeSeconds = 0.8f;
    RwReal struckSeconds = 0.6f;
    // How far off it strikes from; 0 for a blow at arm's length (its size
    // decides). A kind that shoots stands and aims (17) instead of closing
    // in.
    RwReal strikeReach = 0.0f;
    // The condition that rouses it from waiting: 11, anyone (the player or
    // a partner) near on its level; 27, the player near.
    RwInt32 notice = 11;
    // How near a swing of the player's must start for the kind to take it
    // (0: blowReach beyond its size). A kind that takes the blade in a
    // shiver and is carried off after it notices only a swing whose blade
    // reaches its body (swingReach): one noticed further off sends it away
    // before any blade can land, and it never loses a hit point.
    RwReal swingNotice = 0.0f;
};

struct EnemyKind
{
    RwInt32 kind;
    const char* model;     // "models\object\enNN\enNN.dff"
    const char* clips;     // its ".anm"
    EnemyLook look;
    EnemyTactics tactics;
    RwInt32 hp;
    RwInt32 strength;
    // The model's named frames its actions use ("Attack", "Head_Gift", ...).
    std::vector<const char*> frames;
    // A state a formation puts the kind in (local number, 0 for none), with
    // its action; it leaves like the waiting state.
    RwInt32 formationState = 0;
    RwInt32 formationAction = 0;
    // Its machine has the state a respawning group brings a defeated member
    // back in (EnemyKindState::back): a stage may band its enemies of this
    // kind into such a group.
    bool regroups = false;
    // The formation state's action parameter (a patrol's pace).
    RwReal formationParam = 0.0f;
    // The local number of its striking state: an attachment that acts in a
    // state of its own (the balloon's drops) fixes it.
    RwInt32 strikeState = 3;
    // It starts out of play until its band drops it in where the camera
    // stands (kind 20 always does): it lands there and waits to be met.
    bool dropsIn = false;
    // Waiting, it walks over to the nearest wounded enemy within mendReach
    // and mends it.
    bool mends = false;
};

inline constexpr float mendReach = 150.0f;

inline constexpr const char* giftBoxFile = "models\\object\\en05\\GiftBox.dff";
// Kind 12's balloon: its model and clips, read when the first enemy of the
// kind is made, and its clip table (a clip per state of the kind).
inline constexpr const char* balloonFile = "models\\object\\en12\\balloon.dff";
inline constexpr const char* balloonClipsFile = "models\\object\\en12\\balloon.anm";
inline constexpr const char* balloonTableFile = "models\\object\\en12\\balloon.anc";
// The balloon's colour, and the state in which the kind drops its bombs.
inline constexpr std::uint32_t balloonColour = 0xff30c0;
inline constexpr RwInt32 balloonDropState = 27;

// Kind 14's cover and kind 20's parachute, read when the first enemy of the
// kind is made.
inline constexpr const char* coverFile = "models\\object\\en14\\Cover.dff";
inline constexpr const char* parachuteFile = "models\\object\\en20\\para.dff";
// The states in which kind 21 shows the ball in its hand and kind 25 throws
// from its right hand: their striking states.
inline constexpr RwInt32 hidingThrowState = 32;
inline constexpr RwInt32 throwingState = 39;

std::span<const EnemyKind> EnemyKinds();
// Whether its model has the "Head_Gift" frame, and its machine the states
// that carry a partner there (enemygift.h).
bool CarriesGift(const EnemyKind& kind);
// The kind's row, or null for a kind without one.
const EnemyKind* FindEnemyKind(RwInt32 kind);

// The kit's look of the kind (untextured: the colours are the body's own).
FigureLook EnemyKindFigureLook(const EnemyKind& kind);
// The kind's figure: the kit's figure in its look, its cloth in the body's
// colour, its named frames below the root. Null when it cannot be made.
RwClump* BuildEnemyKindFigure(const EnemyKind& kind);
// The kit's clips, one after another.
RwAnimation* BuildEnemyKindClips();

// The machine's states, as local numbers (the kind's state ids are
// 100 x kind + number); each plays the clip of its number less one.
namespace EnemyKindState
{
constexpr RwInt32 wait = 1, approach = 2, strike = 3, struck = 4, defeated = 5, breath = 6,
                  gone = 7;
// A kind whose strike ends pressed against the player then steps back,
// facing it, into the reach of the player's blade (which passes over an
// enemy that close): the carry stack's kinds.
inline constexpr float backOffSeconds = 0.4f, backOffSpeed = -40.0f;
// A respawning group's defeated member comes back in this one (the enemy
// manager's choice of number): it drops in where the camera stands and
// closes in again.
constexpr RwInt32 back = 99;
// A partner's blow sends the enemy straight to a state: the first whose
// action is the shove from the blow (113), where it loses the blow's hit
// points, reels and falls when none are left; kinds 7, 12, 16 and 25 are
// sent to a number of their own instead.
constexpr RwInt32 partnerShoveAction = 113;
constexpr RwInt32 PartnerStruck(RwInt32 kind)
{
    switch (kind)
    {
        case 7:
            return 52;
        case 12:
            return 30;
        case 16:
            return 40;
        case 25:
            return 46;
        // Kind 14 takes a partner's blow in local state 5 and kind 20 in 7,
        // where the others fall and lie gone: those two fall and lie in
        // states of their own (Defeated, Gone).
        case 14:
            return 5;
        case 20:
            return 7;
        default:
            return 8;
    }
}
constexpr RwInt32 Defeated(RwInt32 kind)
{
    return kind == 14 ? 10 : defeated;
}
constexpr RwInt32 Gone(RwInt32 kind)
{
    return kind == 20 ? 11 : gone;
}
// A partner's stomp sends the enemy to the first state whose action is the
// stomp's squash: this one, where it loses the stomp's hit points and falls
// when none are left.
constexpr RwInt32 stomped = 56;
constexpr RwInt32 stompSquashAction = 112;
// A partner's pudding or banana puts the enemy into the state of its kind's
// own number (the effect slots' choice), where it reels; the reel takes the
// hit points the throw carries.
constexpr RwInt32 partnerEffectAction = 115;
} // namespace EnemyKindState

// The state a partner's pudding or banana puts the kind's enemy into, when
// its machine has that state for the reel alone (local number), else 0: the
// number may be one of the kind's other states, which it then enters.
RwInt32 PartnerEffectState(const EnemyKind& kind);

// The kit's clip each state plays (index: local state - 1): clips 0-6 for
// the states above (and the attack for the kind's own striking state), and
// walks up to a formation's state and to the state a respawned member comes
// back in.
std::vector<FigureClip> EnemyKindStateClips(const EnemyKind& kind);
// The clip table that addresses them.
std::string EnemyKindClipTable(const EnemyKind& kind);
// The behaviour machine's text, ".fsm".
std::string EnemyKindFsmText(const EnemyKind& kind);
// The condition lines that take the enemy to state `next` when the player
// swings at it within reach (blowReach beyond its size): the player's
// block reports every swing, near or far, so a swing counts only together
// with the reach.
std::string PlayerBlowText(RwInt32 next, RwInt32 kind = 1);
// The condition lines that take the enemy to state `next` when it takes one
// of the player's other blows: the heavy swing, the air attack, the dive's
// landing, the spin and the special attack's blast. The heavy swing counts
// within reach as a swing does; the others are dealt to the enemy itself
// within their own reach, so no reach is added.
std::string SpecialBlowText(RwInt32 next);
inline constexpr float blowReach = 30.0f;
// How far from the player's centre a swing of the blade touches an enemy's
// body: the blade's length and the half width of the body's box.
inline constexpr float swingReach = 30.0f;
void EnemyKindProperties(const EnemyKind& kind, EnemyProperties& properties);

// The kind's files the manager reads by name: ".pro", ".fsm", ".anc".
void AddEnemyKindFiles(const EnemyKind& kind, std::vector<PackNamedFile>& files);
// The kind's reads of the pack stream, model then clips, in the order the
// first enemy of the kind is made; kind 5's chain then reads the gift box
// its first follower carries.
std::vector<StageRead> EnemyKindReads(const EnemyKind& kind);

} // namespace databuilder

#pragma once
// The cast as the figure kit makes it: a look for each character, partner
// and boss figure, and the clip tables that give the game's clip numbers
// (the player's states, a follower's motions) the kit's clips. The lengths
// of the clips are the ones the states have always been timed by: a second
// for a clip that loops, half a second for one that moves on.

#include "tools/databuilder/figurekit.h"
#include "tools/databuilder/stageone.h"

#include <string>
#include <vector>

namespace databuilder
{

// The look of character chNN (0 to 17): the players ch01 and ch02, the
// standby ch00, the partners and residents. Its texture is "chNN_01".
FigureLook CastLook(int character);

// The player's clips by state (0 to 126).
std::vector<FigureClipUse> PlayerClipUses();
// The player's table over its clips ("ch01.anc" of the stages).
std::string PlayerClipTable();
// The first six states (standing, the idle, walking, running), all looping:
// the character packs' display table and the home stage's.
std::string PlayerDisplayClipTable();

// A follower's clips by motion (0 to 28).
std::vector<FigureClipUse> FollowerClipUses();
std::string FollowerClipTable();
// The duo's: a follower's, with the pair's scene clips in place of the
// fight's: a cheer together (12, then its end held, 13), a crouch to
// gather (14), the rise (15, two seconds of a jump's take-off), the walk
// they come down by (16) and a cheer that goes on (17).
std::vector<FigureClipUse> DuoClipUses();

// A resident's clips by motion (0 to 17): each a second long, standing (0),
// the home stage's idle (12) and the two command walks (6, 10) looping.
std::vector<FigureClipUse> ResidentClipUses();
// The residents' body table ("chNN.anc" of ch04, ch05, ch06 and ch08).
std::string ResidentClipTable();

// The standby character's clips by state (0 to 11) and their table
// ("ch00.anc" of the stages that bring it along).
std::vector<FigureClipUse> StandbyClipUses();
std::string StandbyClipTable();

// The bosses' pilots, on the figure kit: the figure seated on the boss of
// stage 6, 9, 12, 15 or 16, its clips by the numbers the pilot plays (each
// as long as the boss's states are timed by) and their table. Empty for any
// other stage; CastObjectBytes answers the pilot's model and clips
// ("models\object\meNN\boss.dff", ".anm", either case).
bool HasPilot(int stage);
FigureLook PilotLook(int stage);
std::vector<FigureClipUse> PilotClipUses(int stage);
std::string PilotClipTable(int stage);
// A character pack's figure: the character's body with the character
// frames, then the player's clips.
std::vector<std::uint8_t> CharacterFigureBytes(int character, std::string& error);
// The character's cloth for its pack's dictionary (which also holds
// FigureFaceTexture).
DictionaryTexture CastTexture(int character);

// The followers' cloths (ch09 to ch15, ch02, the duo), the standby's (ch00),
// the residents' (ch04 to ch06, ch08), the pilots', the environment the
// shiny ones reflect, the face every head names and the textures of the
// players' item heads (figureitem.h), added to a stage's dictionary.
void AddCastStageTextures(std::vector<DictionaryTexture>& textures);

// Adds the followers' cloths and the face to an image dictionary the data
// builder wrote (a pack that reads the followers' bodies without stage 1's
// dictionary); false, leaving it as it was, when the bytes are no such
// dictionary.
bool AddCastTexturesToDictionary(Bytes& dictionary);

// The stage reads the kit answers: the players' clips ("chNN.anm" of ch01
// and ch02), the followers' bodies and clips (ch09 to ch15, ch02's body as
// a follower, with its hand, and the duo ch16 and ch17), the residents'
// bodies and clips (ch04, ch05, ch06, ch08, each body with the frame that
// holds its prop), the pilots' and the standby character's body and clips
// (ch00). False for any other read, which the stage makes as
// before.
bool CastObjectBytes(const StreamEntry& entry, Bytes& out, std::string& error);

} // namespace databuilder

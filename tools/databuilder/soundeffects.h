// The data set's sound effects: one short synthesised sound for every effect
// id the game plays, and the sound lists that name them. A state's list
// ("SD_PC\NAME.TXT") loads the effects into its table; an id that no list of
// the running state names is not heard.
#pragma once

#include "tools/databuilder/packwriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder
{
// The menus' effects: the cursor, decide, cancel, refused and buying sounds
// of every menu, prompt and overlay.
const std::vector<int>& MenuSoundIds();
// What plays in a stage besides the menus: the player's steps, swings and
// hits, the partners, enemies, objects, projectiles, items and the HUD.
const std::vector<int>& PlaySoundIds();
// The menus' and the stage's together, each once, in rising order.
std::vector<int> StageSoundIds();

// A mono 16-bit PCM WAV file of the samples at the rate.
Bytes MonoWavBytes(const std::vector<std::int16_t>& samples, std::uint32_t rate);

// "SD_PC\VSE%05d.WAV" of the id.
std::string SoundEffectFileName(int id);
// A short mono 16-bit WAV of the id's own: a click, a chime, a thud or a
// whoosh, chosen and pitched by the id, so that two ids never sound alike.
Bytes SoundEffectWav(int id);
// The sound list naming the ids, one line, space-separated.
std::string SoundListText(const std::vector<int>& ids);
// The list "SD_PC\<listName>.TXT" naming the ids and one WAV per id.
std::vector<PackNamedFile> SoundListFiles(const std::string& listName, const std::vector<int>& ids);
} // namespace databuilder

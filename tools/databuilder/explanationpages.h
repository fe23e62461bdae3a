#pragma once
// Stage 16's explanation pages: the four page pictures "ExplnEB0" to
// "ExplnEB3" the in-game screens read from the language folder, and the
// events that show them one after another once the stage's title card is
// gone, then hide them.

#include "tools/databuilder/packwriter.h"
#include "src/stage/StageEvent.h"

#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int explanationPageCount = 4;
// When the first page shows after the title card is gone, and how long
// each stays.
inline constexpr int explanationFirstMs = 500;
inline constexpr int explanationPageMs = 4000;
// The page's picture on its 256 x 256 sheet (shown at its own size).
inline constexpr int explanationPageWidth = 256;
inline constexpr int explanationPageHeight = 178;
// The page's colours (0xRRGGBB): its translucent paper, its heading and
// its words.
inline constexpr std::uint32_t explanationPaperColour = 0x183c78;
inline constexpr std::uint32_t explanationHeadingColour = 0xfad25a;
inline constexpr std::uint32_t explanationWordsColour = 0xfafafa;

// The page's lines, a heading first.
std::vector<std::string> ExplanationPageLines(int page);
std::vector<DictionaryTexture> ExplanationPagePictures();
// Puts the pages into the common dictionary of packs[first] on: the stage's
// screens read them while its pack is open.
void AddExplanationPagePictures(std::vector<PackContents>& packs, std::size_t first);
// Adds the pages' events to a stage's table as the follow-up of its title
// card's event, which the card queues when it is gone (nothing when that
// event has a follow-up of its own).
void AddExplanationPageEvents(StageEventTable& events, RwInt32 titleEvent);

} // namespace databuilder

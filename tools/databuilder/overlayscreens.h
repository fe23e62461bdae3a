#pragma once
// The packs of the screens over the home stage: the doctor's talk, the
// partner gallery, the clothes screen and the movie gallery (one pack each,
// with their pictures and their text files in every language folder), and
// the partner gallery's 21 preview packs, each holding the figure model its
// page shows.
//
// The pictures the screens read are drawn (the galleries' panels,
// thumbnails and heads, the doctor's room, the clothes); the rest are one
// opaque colour each (OverlayPictureColour).

#include "tools/databuilder/packwriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder
{

struct OverlayPack
{
    std::uint32_t key;
    std::vector<std::string> textures;
    std::vector<std::string> files; // in the file region, as the game names them
    int streamObjects;
};
std::vector<OverlayPack> OverlayScreenPacks();

// 0xRRGGBB of the picture of that name (every picture is opaque).
std::uint32_t OverlayPictureColour(const std::string& name);
// That picture as a 16 x 16 dictionary texture; the clothes screen's, the
// doctor's and the galleries' pictures are drawn instead.
DictionaryTexture OverlayPicture(const std::string& name);
// The doctor's talk window (0xRRGGBB): its dark panel and its light rim.
constexpr std::uint32_t doctorTalkPanel = 0x1c2450, doctorTalkRim = 0x96b4ff;
// The movie gallery's description panel and the partner gallery's page
// paper (0xRRGGBB): the screens' own text colours (a light grey and a
// blue) read on them.
constexpr std::uint32_t galleryTextPanel = 0x141c3c, partnerPagePaper = 0xf4f0e0;
// A 16 x 16 opaque picture of one colour (0xRRGGBB).
DictionaryTexture SolidPicture(const std::string& name, std::uint32_t colour);
// The figure models' clip table: six looping one-second clips.
std::string FigureClipTable();

// The texts' message counts: the partner pages, the movie descriptions and
// the doctor's messages (one per stage progress 0 to 16).
constexpr int overlayPartnerPages = 21;
constexpr int overlayMovieTexts = 16;
constexpr int overlayDoctorMessages = 17;

// What the partner gallery's page of partner i says: the name, its place
// in the gallery, an empty line and three lines about the partner.
std::vector<std::string> PartnerPageLines(int i);
// The movie gallery's description of entry i: the movie's title and the
// line below it, as the movie itself shows them.
std::vector<std::string> MovieDescriptionLines(int i);

// The key of a screen state's pack, as the game makes it.
std::uint32_t ScreenPackKey(int stateId);
// A screens' pack: the pictures in the common and every language
// dictionary, the placeholder stream, and each text below every language
// folder with the messages made for it.
using ScreenMessages = std::vector<std::vector<std::u16string>> (*)(const std::string& file);
PackContents ScreenPack(std::uint32_t key, const std::vector<DictionaryTexture>& pictures,
                        const std::vector<std::string>& texts, ScreenMessages messages);

bool AddOverlayScreenPacks(std::vector<PackContents>& packs, std::string& error);

} // namespace databuilder

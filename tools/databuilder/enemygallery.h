#pragma once
// The enemy gallery's pack: its pictures (each one opaque colour,
// OverlayPictureColour), "intro\IntroEmy.txt" in every language folder, and
// in its object stream the models the gallery reads in order: the 20 enemy
// kinds (model and loop each; the kind-99 carrier with its three "char"
// frames), then the six bosses. No state of the game opens it: the gallery
// stands in the screen library without a screen set, and tests build it.

#include "tools/databuilder/packwriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace databuilder
{

std::vector<std::string> EnemyGalleryPictures();
// One message per grid entry.
constexpr int enemyGalleryMessages = 12;
// Where the carrier's "char 01" to "char 03" frames stand on its root.
constexpr float enemyCarrierSeatX[3] = {-1.0f, 0.0f, 1.0f};
constexpr float enemyCarrierSeatY = 1.5f;

// The pack under the key given; false (with the reason) when a model
// cannot be made. An engine session must be running.
bool MakeEnemyGalleryPack(std::uint32_t key, PackContents& pack, std::string& error);

} // namespace databuilder

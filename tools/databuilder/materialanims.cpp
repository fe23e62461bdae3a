/*
 * Turns a fixed table of colour keys into the text files of the packs, all in memory. Each table
 * entry is serialised on its own while its name is collected, and the list file made from those
 * names is then put in front.
 */
#include "tools/databuilder/materialanims.h"

#include "src/effects/MaterialAnimManager.h"

#include <string>

namespace databuilder
{

namespace
{
MaterialAnim keyed(std::vector<MaterialAnimKey> keys)
{
    MaterialAnim a;
    a.keys = std::move(keys);
    // The length is taken from the highest key frame, so keys at 0, 30 and 60 give 60; without
    // keys it stays at its default.
    for (const MaterialAnimKey& k : a.keys)
        a.maxFrame = std::max(a.maxFrame, k.frame);
    return a;
}

// A hit flash: the colour at once, back to white within the fifth of a second
// the enemies give it.
MaterialAnim flash(unsigned char r, unsigned char g, unsigned char b)
{
    return keyed({{0, {r, g, b, 255}}, {12, {255, 255, 255, 255}}});
}
} // namespace

std::vector<PackNamedFile> MaterialAnimFiles()
{
    const RwUInt8 r = hitFlashStart[0], g = hitFlashStart[1], b = hitFlashStart[2];
    // The position here becomes the index in the list file. Four entries stand before hit_a.ma,
    // which puts it at firstHitFlashAnimation (4), so a new entry belongs at the end.
    const struct
    {
        const char* name;
        MaterialAnim animation;
    } list[] = {
        {"pulse.ma",
         keyed({{0, {255, 255, 255, 255}}, {30, {255, 0, 0, 255}}, {60, {255, 255, 255, 255}}})},
        {"blink.ma",
         keyed({{0, {255, 255, 255, 255}}, {6, {255, 255, 255, 128}}, {12, {255, 255, 255, 255}}})},
        {"vanish.ma", keyed({{0, {255, 255, 255, 255}}, {60, {255, 255, 255, 0}}})},
        {"appear.ma", keyed({{0, {255, 255, 255, 0}}, {60, {255, 255, 255, 255}}})},
        {"hit_a.ma", flash(r, g, b)},
        {"hit_b.ma", flash(255, 160, 32)},
        {"hit_c.ma", flash(255, 240, 64)},
        {"hit_d.ma", flash(64, 160, 255)},
        {"item_blink.ma",
         keyed({{0, {255, 255, 255, 255}}, {8, {255, 255, 255, 64}}, {16, {255, 255, 255, 255}}})},
    };
    std::vector<std::string> names;
    std::vector<PackNamedFile> files;
    for (const auto& entry : list)
    {
        names.push_back(entry.name);
        const std::string text = WriteMaterialAnim(entry.animation);
        files.push_back(
            {std::string(kMaterialAnimFolder) + entry.name, Bytes(text.begin(), text.end())});
    }
    const std::string text = WriteMaterialAnimList(names);
    // The list can be written only once the loop has gathered the names, hence the insertion at
    // the front.
    files.insert(files.begin(), {kMaterialAnimList, Bytes(text.begin(), text.end())});
    return files;
}

} // namespace databuilder

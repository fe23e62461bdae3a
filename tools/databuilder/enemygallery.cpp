/*
 * Assembles one pack in memory: a picture dictionary, a stream of models each followed by a loop,
 * clip tables under the names the enemies use, and message files for the languages. Every model is
 * the same rooted figure, apart from one kind that gets three extra frames, and one walk animation
 * is serialised once and repeated after each model. The stream carries no names here, so the order
 * of the two tables at the top decides which model belongs to which enemy.
 */
#include "tools/databuilder/enemygallery.h"

#include "engine/core/rwframe.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"
#include "tools/databuilder/overlayscreens.h"
#include "src/framework/VPKlib.h"
#include "tools/databuilder/vbfwriter.h"

#include <cstdio>

namespace databuilder
{

namespace
{
// The kinds in the order the gallery reads them.
constexpr int kinds[20] = {1,  6,  99, 2,  7,  10, 11, 12, 13, 14,
                           16, 19, 20, 21, 23, 24, 25, 30, 39, 40};
constexpr int carrierKind = 99;

// The bosses in the order the gallery makes them, with the clip table each
// names.
constexpr const char* bossClipTables[6] = {
    "models\\object\\me03\\BossBox_s.anc", "models\\object\\me06\\Boss_s.anc",
    "models\\object\\me12\\Boss_s.anc",    "models\\object\\me09\\Boss_s.anc",
    "models\\object\\me15\\Boss_s.anc",    "models\\object\\me16\\Boss_s.anc",
};

// Kinds below ten are padded to two digits: 6 gives "models\object\en06\en06.anc".
std::string kindClipTable(int kind)
{
    char name[64];
    std::snprintf(name, sizeof name, "models\\object\\en%02d\\en%02d.anc", kind, kind);
    return name;
}

// The rooted figure; the carrier's root also holds the three seats.
RwClump* figureOf(int kind)
{
    RwClump* clump = BuildRootedFigure();
    if (clump == nullptr || kind != carrierKind) return clump;
    static const char* const seats[3] = {"char 01", "char 02", "char 03"};
    for (int k = 0; k < 3; ++k)
    {
        RwFrame* seat = RwFrameCreate();
        if (seat == nullptr)
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
        const RwV3d at{enemyCarrierSeatX[k], enemyCarrierSeatY, 0.0f};
        RwFrameTranslate(seat, &at, rwCOMBINEREPLACE);
        // The seat joins the root before it is named, so that destroying the clump also frees the
        // seat if naming fails.
        RwFrameAddChild(RwClumpGetFrame(clump), seat);
        if (!NameFrame(seat, seats[k]))
        {
            RwClumpDestroy(clump);
            return nullptr;
        }
    }
    return clump;
}

// Takes over the clump and destroys it whether or not writing works. Null is accepted, so a
// builder's result can be passed straight in; an empty result means failure.
Bytes modelBytes(RwClump* clump, std::string& error)
{
    if (clump == nullptr)
    {
        error = "cannot make an enemy gallery model";
        return {};
    }
    Bytes bytes = WriteModel(clump, error);
    RwClumpDestroy(clump);
    return bytes;
}
} // namespace

std::vector<std::string> EnemyGalleryPictures()
{
    return {"IntrEnmy", "IntrMainBG", "IntrMainFrm", "EnmyHead", "Option", "IEmyMask", "ItrEmyIn"};
}

bool MakeEnemyGalleryPack(std::uint32_t key, PackContents& pack, std::string& error)
{
    // Anything the caller left in the pack is cleared. After a false result it may be partly
    // filled.
    pack = PackContents{};
    pack.key = key;
    std::vector<DictionaryTexture> textures;
    for (const std::string& name : EnemyGalleryPictures())
        textures.push_back(OverlayPicture(name));
    pack.commonDictionary = ImageDictionaryBytes(textures);
    // The pictures do not differ by language, so each language gets a copy of the common
    // dictionary.
    for (Bytes& language : pack.languageDictionaries)
        language = pack.commonDictionary;

    RwAnimation* walk = BuildFigureWalk();
    const Bytes animation =
        walk != nullptr
            ? WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(walk, s) != 0; })
            : Bytes{};
    if (walk != nullptr) RwAnimationDestroy(walk);
    // Empty bytes cover both a walk that was not made and one that could not be written.
    if (animation.empty())
    {
        error = "cannot make the enemy gallery's loop";
        return false;
    }
    // One model and then its loop, always as a pair: 20 kinds and 6 bosses give 26 pairs. A model
    // without its loop would shift everything read after it.
    const auto append = [&](const Bytes& model)
    {
        pack.objectStream.insert(pack.objectStream.end(), model.begin(), model.end());
        pack.objectStream.insert(pack.objectStream.end(), animation.begin(), animation.end());
    };
    // One table serves all 26 names, since every figure plays the same clips.
    const std::string table = FigureClipTable();
    for (int kind : kinds)
    {
        // The order of `kinds` becomes the order in the stream, so a new kind has to go where the
        // reader expects it.
        const Bytes model = modelBytes(figureOf(kind), error);
        if (model.empty()) return false;
        append(model);
        pack.files.push_back({kindClipTable(kind), Bytes(table.begin(), table.end())});
    }
    for (const char* clips : bossClipTables)
    {
        // Bosses follow the kinds in the same stream and use the plain figure without seats.
        const Bytes model = modelBytes(BuildRootedFigure(), error);
        if (model.empty()) return false;
        append(model);
        pack.files.push_back({clips, Bytes(table.begin(), table.end())});
    }

    // One line per entry, in the list's order: the screen queues every
    // message a row below the one before.
    static const char* const names[enemyGalleryMessages] = {
        "Hopper",  "Snapper", "Roller",  "Stinger", "The trio", "The box king",
        "Diver",   "Sparker", "Grunt",   "Floater", "Bruiser",  "The guardian"};
    std::vector<std::vector<std::u16string>> messages;
    for (const char* name : names)
    {
        // Each char is widened to one UTF-16 unit, which is right only while the names are plain
        // ASCII.
        const std::string line = name;
        messages.push_back({std::u16string(line.begin(), line.end())});
    }
    const Bytes text = WriteMessageFile(messages);
    // The same English text goes under every language's folder.
    for (int language = 0; language < kPackLanguageCount; ++language)
        pack.files.push_back(
            {std::string(PackLanguageFolder(language)) + "\\intro\\IntroEmy.txt", text});
    return true;
}

} // namespace databuilder

/*
 * Turns a fixed table of area makers into one numbered set of packs. CollectDataSetPacks lets the
 * makers append to one shared vector in table order and numbers the packs once the last maker is
 * done; WriteDataSetPacks hands that vector to the pack writer. A pack's place in the vector is
 * its number, so moving a row, or changing how many packs a maker adds, renumbers the packs that
 * follow.
 */
#include "tools/databuilder/datasetpacks.h"

#include "tools/databuilder/endingpacks.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/menupacks.h"
#include "tools/databuilder/overlayscreens.h"
#include "tools/databuilder/partnerselection.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stagefifteen.h"
#include "tools/databuilder/stagenine.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stagesix.h"
#include "tools/databuilder/stagesixteen.h"
#include "tools/databuilder/stagethree.h"
#include "tools/databuilder/stagetwelve.h"
#include "tools/databuilder/stagezero.h"

namespace databuilder {

namespace {

// One line per area; the stage areas add theirs after the front end's.
constexpr PackMaker makers[] = {
    {"front-end road", AddFrontEndPacks},
    {"stage 1", AddStageOnePacks},
    {"stage 3", AddStageThreePacks},
    {"stage 12", AddStageTwelvePacks},
    {"stage 16", AddStageSixteenPacks},
    {"screens over the home stage", AddOverlayScreenPacks},
    {"stage 6", AddStageSixPacks},
    {"home-stage menus", AddMenuScreenPacks},
    {"the partner selection's partners", AddPartnerSelectionModels},
    {"stage 15", AddStageFifteenPacks},
    {"stage 0", AddStageZeroPacks},
    {"stage 9", AddStageNinePacks},
    {"ordinary stages", AddOrdinaryStagePacks},
    {"stage end", AddStageEndPacks},
};

} // namespace

std::span<const PackMaker> DataSetPackMakers()
{
    return makers;
}

bool CollectDataSetPacks(std::vector<PackContents>& packs, std::string& error)
{
    // The first maker that fails ends the run; `packs` then keeps what the earlier makers
    // appended, not yet renumbered.
    for (const PackMaker& maker : makers)
        if (!maker.add(packs, error)) {
            error = std::string(maker.name) + ": " + error;
            return false;
        }
    // Numbers count from the start of the vector, not from the first maker's pack: if the caller
    // passes two packs in, the first one added here becomes number 2.
    for (std::size_t i = 0; i < packs.size(); ++i) packs[i].packNumber = static_cast<std::uint32_t>(i);
    return true;
}

bool WriteDataSetPacks(const std::filesystem::path& out, std::string& error)
{
    std::vector<PackContents> packs;
    return CollectDataSetPacks(packs, error) && WritePackSet(out, packs, error);
}

} // namespace databuilder

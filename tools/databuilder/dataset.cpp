/*
 * Holds the ordered table of build steps and runs it, either whole or by chosen names. Both ways
 * go through the same view of the table, call a step with the output directory, and stop at the
 * first one that returns false. The failing step's name is then put in front of the message it
 * left in `error`. Nothing here removes what earlier steps wrote, so a failed run can leave part
 * of the data set behind.
 */
#include "tools/databuilder/dataset.h"

#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/cameramodel.h"
#include "tools/databuilder/datasetpacks.h"
#include "tools/databuilder/effectsmodel.h"
#include "tools/databuilder/emittermodel.h"
#include "tools/databuilder/enemyfiles.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/hudpictures.h"
#include "tools/databuilder/menumodel.h"
#include "tools/databuilder/menupictures.h"
#include "tools/databuilder/moviefiles.h"
#include "tools/databuilder/partnerselection.h"
#include "tools/databuilder/samples.h"
#include "tools/databuilder/skinnedfigure.h"
#include "tools/databuilder/specialeffects.h"
#include "tools/databuilder/stagedescription.h"
#include "tools/databuilder/stagefiles.h"
#include "tools/databuilder/stageone.h"
#include "tools/databuilder/stagefifteen.h"
#include "tools/databuilder/stagesix.h"
#include "tools/databuilder/stagesixteen.h"
#include "tools/databuilder/stagenine.h"
#include "tools/databuilder/stageordinary.h"
#include "tools/databuilder/stagethree.h"
#include "tools/databuilder/stagetwelve.h"
#include "tools/databuilder/stagezero.h"
#include "tools/databuilder/uifonts.h"
#include "tools/databuilder/uiscreens.h"

#include <algorithm>
#include <cstring>

namespace databuilder {

namespace {

// One line per part of the data set; areas add their writer here.
constexpr BuildStep steps[] = {
    {"sample textures", WriteSampleTextures},
    {"sample model", WriteSampleModel},
    {"sample world", WriteSampleWorld},
    {"animated figure", WriteAnimatedFigure},
    {"skinned figure", WriteSkinnedFigure},
    {"material-effects model", WriteEffectsModel},
    {"particle model", WriteEmitterModel},
    {"fonts and texts", WriteUiData},
    {"HUD pictures", WriteHudPictures},
    {"pause menu pictures", WritePauseScreenPictures},
    {"menu pictures", WriteMenuPictures},
    {"stage data and events", WriteStageFiles},
    {"stage description and navigation mesh", WriteStageDescriptionSamples},
    {"enemy kind 1 files", WriteEnemyFiles},
    {"stage-clear camera model", WriteCameraModel},
    {"menu figure", WriteMenuFigure},
    {"front-end road files", WriteFrontEndLooseFiles},
    {"movies", WriteMovies},
    {"partner selection's music", WritePartnerSelectionLooseFiles},
    {"special effects", WriteSpecialEffects},
    {"stage 1 loose files", WriteStageOneLooseFiles},
    {"stage 3 loose files", WriteStageThreeLooseFiles},
    {"stage 12 loose files", WriteStageTwelveLooseFiles},
    {"stage 6 loose files", WriteStageSixLooseFiles},
    {"stage 15 loose files", WriteStageFifteenLooseFiles},
    {"stage 0 loose files", WriteStageZeroLooseFiles},
    {"stage 16 loose files", WriteStageSixteenLooseFiles},
    {"stage 9 loose files", WriteStageNineLooseFiles},
    {"ordinary stages' loose files", WriteOrdinaryStageLooseFiles},
    {"packs", WriteDataSetPacks},
    {nullptr, nullptr},
};

} // namespace

// The view leaves out the closing null entry by its position, so that entry must stay last: a step
// added after it would be dropped and the null one handed out, whose name would reach strcmp and
// whose function would be called. The span points into the constant table and stays valid for the
// whole run.
std::span<const BuildStep> DataSetSteps()
{
    return std::span<const BuildStep>(steps, sizeof(steps) / sizeof(steps[0]) - 1);
}

// Lets a caller write the names in braces. The list's storage lasts until the call ends, which is
// enough because the span made from it is not kept.
bool RunDataSetSteps(std::initializer_list<const char*> names, const std::filesystem::path& out,
                     std::string& error)
{
    return RunDataSetSteps(std::span<const char* const>(names.begin(), names.size()), out, error);
}

// Steps run in the order of the names given, not in the table's order, and a name given twice runs
// twice. An empty list succeeds without running anything.
bool RunDataSetSteps(std::span<const char* const> names, const std::filesystem::path& out,
                     std::string& error)
{
    for (const char* name : names) {
        const auto all = DataSetSteps();
        // Compares the text and not the pointers, so a name must match the table exactly,
        // including case.
        const auto named = [name](const BuildStep& s) { return std::strcmp(s.name, name) == 0; };
        const auto step = std::find_if(all.begin(), all.end(), named);
        // Names are looked up one at a time as the loop reaches them, so the steps before an
        // unknown name have already run when this fails.
        if (step == all.end()) {
            error = std::string(name) + ": no such step";
            return false;
        }
        if (!step->run(out, error)) {
            // The step's own message is kept behind its name, for example "stage-clear camera
            // model: cannot make the camera model".
            error = std::string(name) + ": " + error;
            return false;
        }
    }
    return true;
}

bool WriteDataSet(const std::filesystem::path& out, std::string& error)
{
    // Runs in table order, so a step's place in the table decides what is already written when it
    // starts; the packs come last, after the loose files.
    for (const BuildStep& step : DataSetSteps())
        if (!step.run(out, error)) {
            error = std::string(step.name) + ": " + error;
            return false;
        }
    return true;
}

} // namespace databuilder

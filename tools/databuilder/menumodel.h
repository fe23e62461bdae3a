#pragma once
// The data set's menu and display model: the animated figure with the frames
// the menu models look for ("Right_Foot" and "Left_Foot" on the shins,
// "hand" on the hips), its walk, and its clip tables in both layouts. The
// display and menu models read the model and the animation from a pack's
// object stream and the clip tables from the pack's files.

#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/packwriter.h"

#include <filesystem>
#include <string>

struct RwAnimation;
struct RwClump;

namespace databuilder
{

constexpr const char* menuFigureFile = "samples/menufigure.dff";
constexpr const char* menuFigureAnimationFile = "samples/menufigure.anm";
constexpr const char* menuFigureClipFile = "samples/menufigure.anc";
constexpr const char* menuFigurePropClipFile = "samples/menufigure_prop.anc";

// Clip table of the animated model (60 frames a second over the one-second
// walk): clip 0 the first half looping, with footsteps (right foot planted,
// steps at frames 10 and 25); clip 1 the second half, played once; clip 2
// the whole walk backwards, played once.
constexpr const char* menuFigureClipText = "3\n"
                                           "2 0 30 1 2 R 10 25\n"
                                           "2 30 60 0 0\n"
                                           "2 60 0 0 0\n";
// Clip table of the clip controller: clip 0 the first half, clip 1 the
// second half, clip 2 the whole walk, all skeletal without morph keys.
constexpr const char* menuFigurePropClipText = "3\n"
                                               "1 0 30 0\n"
                                               "1 30 60 0\n"
                                               "1 0 60 0\n";

// The animated figure under a plain root frame, its joint frames (node ids 0
// hips, 1 left thigh, 2 left shin, 3 right thigh, 4 right shin) named as
// given (null: unnamed).
RwClump* BuildNamedFigure(const char* const (&names)[figureJointCount]);

// The animated figure with the named frames, under a plain root frame that
// places it (the hierarchy animates the joints below). An engine session (or a started
// engine with the user-data, animation and hierarchy plugins) must be running.
RwClump* BuildMenuFigure();

// The object stream of a display model: the figure's clump chunk then its
// walk's animation chunk; false (with the reason) on failure.
bool MenuFigureObjects(Bytes& objectStream, std::string& error);

// A pack holding the figure as the model of one display id: the object stream
// above, and the clip-table text under each of the given names.
bool MenuFigurePack(std::uint32_t key, std::uint32_t packNumber,
                    const std::vector<std::string>& clipTableNames, PackContents& out,
                    std::string& error);

bool WriteMenuFigure(const std::filesystem::path& out, std::string& error);

} // namespace databuilder

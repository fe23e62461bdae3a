/*
 * Builds the figure in the engine, names some of its joint frames and turns it and its walk into
 * bytes, for a pack's object stream or for loose sample files. The two functions that serialise
 * them hold both results in memory before they hand on or write anything, and destroy the engine
 * objects at the end. WriteMenuFigure asks for the shared engine itself; callers of the others
 * must have one running.
 */
#include "tools/databuilder/menumodel.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/core/rwplugin.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "tools/databuilder/animatedfigure.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <cstring>

namespace databuilder
{

namespace
{

// Slots are indexed by node id, and count is the number of slots filled.
struct FrameList
{
    RwFrame* frames[figureJointCount];
    int count;
};

// Every joint frame under its node id.
RwFrame* collect(RwFrame* frame, void* data)
{
    auto* list = static_cast<FrameList*>(data);
    const RwInt32 id = RwFrameGetNodeId(frame);
    // The first frame with an id keeps the slot and a second one isn't counted, so a count equal
    // to figureJointCount proves that no slot is null. Children are visited even when the frame
    // itself is passed over.
    if (id >= 0 && id < figureJointCount && list->frames[id] == nullptr)
    {
        list->frames[id] = frame;
        ++list->count;
    }
    RwFrameForAllChildren(frame, collect, data);
    return frame;
}

} // namespace

// The caller owns the clump returned. Null means that the figure couldn't be made, a joint was
// missing, a name couldn't be set or the placing frame couldn't be made.
RwClump* BuildNamedFigure(const char* const (&names)[figureJointCount])
{
    RwClump* clump = BuildAnimatedFigure();
    if (clump == nullptr) return nullptr;
    FrameList list{{}, 0};
    collect(RwClumpGetFrame(clump), &list);
    bool ok = list.count == figureJointCount;
    for (int i = 0; ok && i < figureJointCount; ++i)
        if (names[i] != nullptr) ok = NameFrame(list.frames[i], names[i]);
    // A plain frame above the hips places the figure; the hierarchy animates
    // the joints below it.
    RwFrame* place = ok ? RwFrameCreate() : nullptr;
    // This one branch covers failed checks as well as a failed frame creation, since place stays
    // null in both cases.
    if (place == nullptr)
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    RwFrameAddChild(place, list.frames[0]);
    RwClumpSetFrame(clump, place);
    return clump;
}

RwClump* BuildMenuFigure()
{
    // Node ids: 0 hips, 1 left thigh, 2 left shin, 3 right thigh, 4 right shin.
    return BuildNamedFigure({"hand", nullptr, "Left_Foot", nullptr, "Right_Foot"});
}

// Appends to objectStream, and does so only when both parts are ready, so a failure leaves it as
// it was.
bool MenuFigureObjects(Bytes& objectStream, std::string& error)
{
    RwClump* clump = BuildMenuFigure();
    RwAnimation* walk = BuildFigureWalk();
    bool ok = clump != nullptr && walk != nullptr;
    if (!ok) error = "cannot make the menu figure";
    Bytes model, animation;
    if (ok)
    {
        model = WriteModel(clump, error);
        ok = !model.empty();
    }
    if (ok)
    {
        animation =
            WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(walk, s) != 0; });
        ok = !animation.empty();
        if (!ok) error = "cannot write the menu figure's walk";
    }
    if (ok)
    {
        objectStream.insert(objectStream.end(), model.begin(), model.end());
        objectStream.insert(objectStream.end(), animation.begin(), animation.end());
    }
    // Either object may exist without the other, so each is tested by itself.
    if (clump != nullptr) RwClumpDestroy(clump);
    if (walk != nullptr) RwAnimationDestroy(walk);
    return ok;
}

bool MenuFigurePack(std::uint32_t key, std::uint32_t packNumber,
                    const std::vector<std::string>& clipTableNames, PackContents& out,
                    std::string& error)
{
    // Earlier contents are dropped even if the figure then fails; in that case out keeps the key
    // and number but has no files.
    out = PackContents{};
    out.key = key;
    out.packNumber = packNumber;
    if (!MenuFigureObjects(out.objectStream, error)) return false;
    for (const std::string& name : clipTableNames)
        out.files.push_back({name, TextBytes(menuFigureClipText)});
    return true;
}

bool WriteMenuFigure(const std::filesystem::path& out, std::string& error)
{
    // Must come before the figure is built, which needs a running engine. It is left running here,
    // and main stops it after the last step.
    if (SharedEngine(error) == nullptr) return false;
    RwClump* clump = BuildMenuFigure();
    RwAnimation* walk = BuildFigureWalk();
    bool ok = clump != nullptr && walk != nullptr;
    if (!ok) error = std::string("cannot make ") + menuFigureFile;
    Bytes model, animation;
    if (ok)
    {
        model = WriteModel(clump, error);
        ok = !model.empty();
    }
    if (ok)
    {
        animation =
            WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(walk, s) != 0; });
        ok = !animation.empty();
        if (!ok) error = std::string("cannot write ") + menuFigureAnimationFile;
    }
    // Both conversions are done by now, so a failed one writes no file. The chain stops at the
    // first failed write and leaves the files before it in place.
    if (ok)
        ok = WriteFileBytes(out / menuFigureFile, model, error) &&
             WriteFileBytes(out / menuFigureAnimationFile, animation, error) &&
             WriteFileBytes(out / menuFigureClipFile, TextBytes(menuFigureClipText), error) &&
             WriteFileBytes(out / menuFigurePropClipFile, TextBytes(menuFigurePropClipText), error);
    if (clump != nullptr) RwClumpDestroy(clump);
    if (walk != nullptr) RwAnimationDestroy(walk);
    return ok;
}

} // namespace databuilder

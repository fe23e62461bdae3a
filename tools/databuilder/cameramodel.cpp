#include "tools/databuilder/cameramodel.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmemory.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/hierarchicalanimation.h"
#include "engine/plugins/hierarchykeyframes.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpuserdata.h"
#include "tools/databuilder/enginesession.h"
#include "tools/databuilder/modelfile.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace databuilder
{

namespace
{

constexpr int nodeCount = 2;
constexpr RwInt32 nodeIds[nodeCount] = {0, 1};
constexpr RwUInt32 nodeFlags[nodeCount] = {0, 1}; // the camera node is the last leaf

// The camera node's pose at a share of the move: on the line between the
// points, turned so that its at vector points at the model's origin. As a
// quaternion about x (the path stays in the y-z plane).
void poseAt(float share, RwHierarchyKeyframe& key)
{
    const float y = cameraMoveStart[1] + share * (cameraMoveEnd[1] - cameraMoveStart[1]);
    const float z = cameraMoveStart[2] + share * (cameraMoveEnd[2] - cameraMoveStart[2]);
    // Looking at the origin from (0, y, z), z < 0: pitch down by atan(y / -z).
    const float pitch = std::atan2(y, -z);
    key.q = {std::sin(0.5f * pitch), 0, 0, std::cos(0.5f * pitch)};
    key.t = {0, y, z};
}

} // namespace

RwClump* BuildCameraModel()
{
    // The clump's own frame is where the stage puts the model (at the goal,
    // or behind the player); the move animates the hierarchy below it, whose
    // root would otherwise take the move's still root key in place of that
    // placement and leave the camera at the world's origin.
    RwClump* clump = RwClumpCreate();
    RwFrame* base = RwFrameCreate();
    RwFrame* root = RwFrameCreate();
    RwFrame* node = RwFrameCreate();
    if (clump == nullptr || base == nullptr || root == nullptr || node == nullptr)
    {
        if (node != nullptr) RwFrameDestroy(node);
        if (root != nullptr) RwFrameDestroy(root);
        if (base != nullptr) RwFrameDestroy(base);
        if (clump != nullptr) RwClumpDestroy(clump);
        return nullptr;
    }
    RwClumpSetFrame(clump, base);
    RwFrameAddChild(base, root);
    RwFrameAddChild(root, node);
    RwFrameSetNodeId(root, nodeIds[0]);
    RwFrameSetNodeId(node, nodeIds[1]);
    RwHierarchyKeyframe start{};
    poseAt(0, start);
    RwFrameTranslate(node, &start.t, rwCOMBINEREPLACE);
    if (!NameFrame(node, "Camera") || !AttachHierarchy(root, nodeCount, nodeFlags, nodeIds))
    {
        RwClumpDestroy(clump);
        return nullptr;
    }
    return clump;
}

RwAnimation* BuildCameraMove()
{
    constexpr int keys = 5;
    RwAnimation* a =
        RwAnimationCreate(rwHIERARCHYKEYFRAMETYPEID, nodeCount * keys, 0, cameraMoveDuration);
    if (a == nullptr) return nullptr;
    auto* k = static_cast<RwHierarchyKeyframe*>(a->pFrames);
    for (int key = 0; key < keys; ++key)
    {
        const float share = static_cast<float>(key) / (keys - 1);
        for (int n = 0; n < nodeCount; ++n)
        {
            RwHierarchyKeyframe& f = k[key * nodeCount + n];
            f.time = cameraMoveDuration * share;
            if (n == 0)
            {
                f.q = {0, 0, 0, 1};
                f.t = {0, 0, 0};
            }
            else
            {
                poseAt(share, f);
            }
            f.prevFrame = key == 0 ? &f : &k[(key - 1) * nodeCount + n];
        }
    }
    return a;
}

const char* CameraModelClips()
{
    return "1\n"
           "1 0 120 0\n";
}

bool WriteCameraModel(const std::filesystem::path& out, std::string& error)
{
    if (SharedEngine(error) == nullptr) return false;
    RwClump* clump = BuildCameraModel();
    RwAnimation* move = BuildCameraMove();
    bool ok = clump != nullptr && move != nullptr;
    if (!ok) error = "cannot make the camera model";
    std::vector<std::uint8_t> model, animation;
    if (ok)
    {
        model = WriteModel(clump, error);
        ok = !model.empty();
    }
    if (ok)
    {
        animation =
            WriteToMemory([&](RwStream* s) { return RwAnimationStreamWrite(move, s) != 0; });
        ok = !animation.empty();
        if (!ok) error = std::string("cannot write ") + cameraModelAnimationFile;
    }
    if (ok)
    {
        const char* clips = CameraModelClips();
        const std::vector<std::uint8_t> text(clips, clips + std::strlen(clips));
        ok = WriteFileBytes(out / cameraModelFile, model, error) &&
             WriteFileBytes(out / cameraModelAnimationFile, animation, error) &&
             WriteFileBytes(out / cameraModelClipFile, text, error);
    }
    if (clump != nullptr) RwClumpDestroy(clump);
    if (move != nullptr) RwAnimationDestroy(move);
    return ok;
}

} // namespace databuilder

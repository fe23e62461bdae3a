/*
 * Turns a model id into four file paths, reads the clump from the pack that is already open, and
 * keeps it with an AnimModel that walks its clip table in a ring. MakeDisplayModel does the
 * lookup, sets the texture folder and loads; Place then starts clip 0, Animate advances it, and
 * OnClipEnd starts the clip after it. InstallDisplayModelMaker passes the make and free functions
 * on as a table of pointers. The pack has to stand at the wanted clump before a model is made.
 */
#include "src/frontend/DisplayModel.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/world/rpclump.h"
#include "src/common/debugout.h"
#include "src/framework/VPKlib.h"
#include "src/frontend/MenuCharModel.h"
#include "src/services/AnimModel.h"

#include <cstdio>
#include <cstring>

namespace
{

// One row per boss id. The folder must end in a backslash, because the file names are appended to
// it without a separator.
struct BossModelFiles
{
    RwInt32 id;
    const char* folder; // also the folder of the three files
    const char* baseName;
    const char* clipSuffix;
};

constexpr BossModelFiles bossModels[] = {
    {510, "models\\object\\me03\\", "BossBox", "_s"}, {521, "models\\object\\me09\\", "Boss", "_s"},
    {526, "models\\object\\me12\\", "Boss", "_s"},    {527, "models\\object\\me15\\", "Boss", "_s"},
    {528, "models\\object\\me16\\", "Boss", "_s"},    {529, "models\\object\\me06\\", "Boss", "_s"},
};

constexpr RwInt32 firstCharacterId = 100;
constexpr RwInt32 lastCharacterId = 120;

} // namespace

bool GetDisplayModelFiles(RwInt32 id, DisplayModelFiles& out)
{
    // Clears old results first, so an unknown id leaves four empty strings.
    out = DisplayModelFiles{};
    if (id >= firstCharacterId && id <= lastCharacterId)
    {
        // Id 103 gives n = 3 and the model "models\object\ch03\ch03.dff"; the two-digit padding is
        // part of the folder and file names.
        const int n = id - firstCharacterId;
        // Id 101 takes its textures from the "cloths" subfolder; its other three files still come
        // from ch01 itself.
        std::snprintf(out.textureFolder, sizeof(out.textureFolder),
                      id == 101 ? "models\\object\\ch%02d\\cloths\\" : "models\\object\\ch%02d\\",
                      n);
        std::snprintf(out.model, sizeof(out.model), "models\\object\\ch%02d\\ch%02d.dff", n, n);
        std::snprintf(out.animation, sizeof(out.animation), "models\\object\\ch%02d\\ch%02d.anm", n,
                      n);
        std::snprintf(out.clipTable, sizeof(out.clipTable),
                      "models\\object\\ch%02d\\ch%02d_load.anc", n, n);
        return true;
    }
    for (const BossModelFiles& boss : bossModels)
    {
        if (boss.id != id) continue;
        std::snprintf(out.textureFolder, sizeof(out.textureFolder), "%s", boss.folder);
        std::snprintf(out.model, sizeof(out.model), "%s%s.dff", boss.folder, boss.baseName);
        std::snprintf(out.animation, sizeof(out.animation), "%s%s.anm", boss.folder, boss.baseName);
        // Only the clip table carries the suffix: id 510 gives "models\object\me03\BossBox_s.anc".
        std::snprintf(out.clipTable, sizeof(out.clipTable), "%s%s%s.anc", boss.folder,
                      boss.baseName, boss.clipSuffix);
        return true;
    }
    return false;
}

MenuDisplayModel::~MenuDisplayModel()
{
    // Owners release first; this only catches a model deleted unreleased.
    if (m_pAnim != nullptr || m_pClump != nullptr) Release();
}

RwInt32 MenuDisplayModel::Load(const char* modelName, const char* animationName,
                               const char* clipTableName)
{
    // The model is the next object of the pack the caller opened.
    RwClump* clump =
        VpkReader::Instance().IsBegun() ? VpkReader::Instance().ReadClump(modelName) : nullptr;
    if (clump == nullptr)
    {
        DebugPrintf("display model: no model for %s in the open pack\n",
                    modelName != nullptr ? modelName : "(none)");
        return 0;
    }
    // Expects an object that holds nothing yet, since the pointers are set without a Release
    // first. The 1 returned below vouches for the clump only.
    m_pClump = clump;
    m_pFrame = RwClumpGetFrame(clump);
    if (m_pFrame != nullptr) RwFrameMarkDirty(m_pFrame);
    m_pAnim = new AnimModel;
    m_pAnim->Load(clump, animationName, clipTableName);
    return 1;
}

RwInt32 MenuDisplayModel::Release()
{
    // The animation goes before the clump it was bound to. The frame came from the clump, so it is
    // only forgotten, and the cleared pointers make a second Release harmless.
    if (m_pAnim != nullptr)
    {
        m_pAnim->Release();
        delete m_pAnim;
    }
    if (m_pClump != nullptr) RwClumpDestroy(m_pClump);
    m_pAnim = nullptr;
    m_pClump = nullptr;
    m_pFrame = nullptr;
    return 1;
}

RwInt32 MenuDisplayModel::Place(const RwMatrix* matrix)
{
    // Replacing, not combining, means repeated calls do not add up.
    if (m_pFrame != nullptr && matrix != nullptr)
        RwFrameTransform(m_pFrame, matrix, rwCOMBINEREPLACE);
    // Restarts the cycle without a blend, even when no matrix was given. Passing this as data is
    // how OnClipEnd finds the model again.
    if (m_pAnim != nullptr) m_pAnim->Play(0, OnClipEnd, 0.0f, this, 1.0f);
    return 1;
}

RwInt32 MenuDisplayModel::Animate(RwReal seconds)
{
    if (m_pAnim != nullptr) m_pAnim->Update(seconds);
    return 1;
}

RwInt32 MenuDisplayModel::Render()
{
    if (m_pClump == nullptr) return 0;
    return RwClumpRender(m_pClump) != nullptr ? 1 : 0;
}

void MenuDisplayModel::OnClipEnd(RwInt32 clip, void* data)
{
    (void)clip;
    auto* model = static_cast<MenuDisplayModel*>(data);
    if (model == nullptr || model->m_pAnim == nullptr) return;
    AnimModel* anim = model->m_pAnim;
    const RwInt32 current = anim->GetClip();
    // With five clips, 3 leads to 4 and 4 back to 0; a table of one clip repeats clip 0.
    const RwInt32 next = current == anim->GetClipCount() - 1 ? 0 : current + 1;
    anim->Play(next, OnClipEnd, 0.1f, model, 1.0f);
}

DisplayModel* MakeDisplayModel(RwInt32 id, RwInt32 discard)
{
    DisplayModelFiles files;
    if (!GetDisplayModelFiles(id, files)) return nullptr;
    // Must come before the load, so that textures named by the clump are looked up in this model's
    // folder.
    RwImageSetSearchPath(files.textureFolder);
    auto* model = new MenuDisplayModel;
    if (!model->Load(files.model, files.animation, files.clipTable))
    {
        delete model;
        return nullptr;
    }
    // The clump has already been taken from the pack here, so discarding a model still moves the
    // reading on to the next object.
    if (discard != 0)
    {
        model->Release();
        delete model;
        return nullptr;
    }
    return model;
}

void FreeDisplayModel(DisplayModel* model)
{
    if (model == nullptr) return;
    // Release is reached through the cast; a model of another type is simply deleted.
    if (auto* shown = dynamic_cast<MenuDisplayModel*>(model)) shown->Release();
    delete model;
}

void InstallDisplayModelMaker()
{
    // Static, because only the address is handed over and the table has to outlive this call.
    static const DisplayModelMaker maker = {MakeDisplayModel, FreeDisplayModel, MakeMenuCharModel};
    SetDisplayModelMaker(&maker);
}

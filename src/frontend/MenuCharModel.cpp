/*
 * Builds and drives an animated copy of a playable character for menus. MakeMenuCharModel picks
 * the paths for a kind and runs Load, which clones a clump, prepares its materials and gives it an
 * AnimModel. Place then sets the weapon, the frame and the hand, after which UpdateModel and
 * RenderModel serve each frame. ReleaseModel drops it all and puts back the texture that Load
 * replaced. The weapon is borrowed from the stage's player, so it exists here just while a stage
 * with a player does.
 */
#include "src/frontend/MenuCharModel.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/debugout.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/framework.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "src/services/utility.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr const char* firstClothFolder = "models\\object\\ch01\\cloths\\";

// Null outside a stage as well as in a stage that has no player yet, so callers test the result
// before using it.
MainChar* stagePlayer()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr ? world->GetPlayer() : nullptr;
}

// Every material of every atomic's geometry.
template <typename Fn> void forAllMaterials(RwClump* clump, Fn fn)
{
    // The callbacks below are plain function pointers and cannot capture, so the functor travels
    // through their data pointer. Both the struct and fn live on this stack frame, which outlasts
    // the iteration.
    struct Visit
    {
        Fn* fn;
    } visit{&fn};
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            RwGeometry* g = RwAtomicGetGeometry(atomic);
            // Returning the atomic keeps the iteration going; null would end it and leave the
            // later atomics unvisited.
            if (g == nullptr) return atomic;
            RwGeometryForAllMaterials(
                g,
                [](RwMaterial* material, void* d) -> RwMaterial*
                {
                    (*static_cast<Visit*>(d)->fn)(material);
                    return material;
                },
                data);
            return atomic;
        },
        &visit);
}

void setOpaque(RwClump* clump)
{
    forAllMaterials(clump, [](RwMaterial* m) { m->color.alpha = 255; });
}

void setTexturedMaterials(RwClump* clump, RwTexture* texture)
{
    if (texture == nullptr) return;
    forAllMaterials(clump,
                    [texture](RwMaterial* m)
                    {
                        // Materials that had no texture stay plain, so parts drawn by colour alone
                        // do not pick up the cloth.
                        if (RwMaterialGetTexture(m) != nullptr) RwMaterialSetTexture(m, texture);
                    });
}

RwFrame* findFrame(RwClump* clump, const char* name)
{
    RwFrame* root = RwClumpGetFrame(clump);
    if (root == nullptr) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, name, sizeof(search.name) - 1);
    FindFrameByName(root, &search);
    return search.found;
}

} // namespace

MenuCharacterModel::~MenuCharacterModel()
{
    // After an explicit ReleaseModel both pointers are null and nothing is released twice.
    if (model != nullptr || animation != nullptr) ReleaseModel();
}

void MenuCharacterModel::OnMessage(RwInt32, RwInt32, GameObject*, GameMessageParam) {}

// Without a frame this answers the last position read, or zeros if there was none. The pointer is
// to a member that the next call may overwrite.
RwV3d* MenuCharacterModel::GetPosition()
{
    if (frame != nullptr) position = RwFrameGetWorldMatrix(frame)->pos;
    return &position;
}

// Expects an object that holds no model, as the pointers are overwritten without a release. In a
// stage the player's clump is the one source: if it is missing, Load fails and does not fall back
// to the overlay clump.
RwInt32 MenuCharacterModel::Load(const char* animationPath, const char* clipTablePath,
                                 RwInt32 newKind)
{
    hasCloths = 0;
    MainChar* player = stagePlayer();
    const bool inStage = GetStageWorld() != nullptr;
    if (inStage)
    {
        RwClump* source = player != nullptr ? player->GetClump() : nullptr;
        model = source != nullptr ? RwClumpClone(source) : nullptr;
    }
    else
    {
        model = CloneCharOverlayClump();
    }
    if (model == nullptr)
    {
        DebugPrintf("menu model %d: no character model to copy\n", newKind);
        return 0;
    }

    // Cloth textures are read just for this kind outside a stage. In a stage the clone shares the
    // materials the player already wears.
    if (!inStage && newKind == ObjectType::MenuModel1)
    {
        RwImageSetSearchPath(firstClothFolder);
        for (RwInt32 i = 0; i < menuCharClothCount; ++i)
        {
            char name[24];
            // Files count from 01 and the array from 0: index 0 reads ch01_01 and index 21 reads
            // ch01_22.
            std::snprintf(name, sizeof(name), "ch01_%02d", i + 1);
            cloths[i] = RwTextureRead(name, nullptr);
        }
        // This has to run before a cloth is set, or the texture remembered would be the cloth
        // itself. The added reference keeps the original alive while no material uses it.
        forAllMaterials(model,
                        [this](RwMaterial* m)
                        {
                            if (firstTexture == nullptr && RwMaterialGetTexture(m) != nullptr)
                                firstTexture = RwTextureAddRef(RwMaterialGetTexture(m));
                        });
        const ProgressRecord* progress = GetProgressRecord();
        const RwInt32 cloth = progress != nullptr ? progress->clothesWorn : 0;
        // Without a record cloth 0 is worn. A number outside 0 to 21, or a cloth that failed to
        // read, leaves the original texture on.
        if (cloth >= 0 && cloth < menuCharClothCount) setTexturedMaterials(model, cloths[cloth]);
        hasCloths = 1;
    }

    // The copy shares its geometry and materials with the source, which
    // changes with it.
    setOpaque(model);
    // Clears this one flag and keeps the others; with it off, the material colour is not
    // multiplied into the lit result.
    RwClumpForAllAtomics(
        model,
        [](RwAtomic* atomic, void*) -> RwAtomic*
        {
            if (RwGeometry* g = RwAtomicGetGeometry(atomic))
                g->flags &= ~static_cast<RwUInt32>(rwGEOMETRYMODULATEMATERIALCOLOR);
            return atomic;
        },
        nullptr);

    frame = RwClumpGetFrame(model);
    // Marked so that the world matrices of the cloned hierarchy are worked out afresh.
    if (frame != nullptr) RwFrameMarkDirty(frame);

    animation = new AnimModel;
    // In a stage the player's loaded animation is reused and animationPath is ignored; outside one
    // the animation is read from that path.
    if (inStage)
        animation->LoadWithAnimation(
            model, player != nullptr ? player->GetLoadedAnimation() : nullptr, clipTablePath);
    else
        animation->Load(model, animationPath, clipTablePath);
    state = 0;
    kind = newKind;
    return 1;
}

RwInt32 MenuCharacterModel::ApplyState(RwInt32 n)
{
    // A refused number also answers 1, so the result does not tell whether the clip changed:
    // ApplyState(6) keeps the old state.
    if (n < 0 || n > 5) return 1;
    state = n;
    if (animation != nullptr) animation->Play(n, nullptr, n <= 2 ? 0.0f : 0.1f, nullptr, 1.0f);
    return 1;
}

// SetWeapon ends by applying state 1, so state 0 has to be applied last for the figure to start on
// clip 0. The hand is found here, which means no weapon is drawn before the first Place.
RwInt32 MenuCharacterModel::Place(const RwMatrix* matrix)
{
    const ProgressRecord* progress = GetProgressRecord();
    SetWeapon(progress != nullptr ? progress->weapon : 0);
    // The matrix replaces the old one, so placing again does not add up.
    if (frame != nullptr && matrix != nullptr) RwFrameTransform(frame, matrix, rwCOMBINEREPLACE);
    if (model != nullptr)
    {
        // Materials are shared with the source, whose alpha may have changed since Load.
        setOpaque(model);
        hand = findFrame(model, "hand");
    }
    ApplyState(0);
    return 1;
}

// Keeps weapon and weaponModel in step: both are set or both cleared. They belong to the player,
// so ReleaseModel just forgets them.
void MenuCharacterModel::fetchWeapon(AnimController* controller)
{
    weapon = controller;
    if (weapon != nullptr)
    {
        weapon->Stop();
        weaponModel = weapon->GetModelClump();
    }
    else
    {
        weaponModel = nullptr;
    }
}

void MenuCharacterModel::SetWeapon(RwInt32 n)
{
    MainChar* player = stagePlayer();
    fetchWeapon(player != nullptr ? player->ChangeWeapon(n) : nullptr);
    // The record takes the number even when no player is there to hold the weapon.
    if (ProgressRecord* progress = GetProgressRecord()) progress->weapon = n;
    ApplyState(1);
}

void MenuCharacterModel::SetCloth(RwInt32 n)
{
    // The record's cloth indexes the 22 cloth textures.
    if (n < 0 || n >= menuCharClothCount) return;
    // Changes the player and the record, not this object's own cloth textures, which are applied
    // in Load.
    if (MainChar* player = stagePlayer()) player->ChangeCloth(n);
    if (ProgressRecord* progress = GetProgressRecord()) progress->clothesWorn = n;
}

RwInt32 MenuCharacterModel::UpdateModel(RwReal dt)
{
    Framework* framework = GetFramework();
    // On a resume the weapon is fetched again, so that pointers from before it are not used
    // further.
    if (framework != nullptr && framework->resumeFlag != 0)
    {
        MainChar* player = stagePlayer();
        fetchWeapon(player != nullptr ? player->GetWeapon() : nullptr);
    }
    // The animation goes first, so the weapon follows the hand's pose of this frame and not of the
    // last.
    if (animation != nullptr) animation->Update(dt);
    if (weaponModel != nullptr && hand != nullptr && RwClumpGetFrame(weaponModel) != nullptr)
        RwFrameTransform(RwClumpGetFrame(weaponModel), RwFrameGetWorldMatrix(hand),
                         rwCOMBINEREPLACE);
    return 1;
}

RwInt32 MenuCharacterModel::RenderModel()
{
    if (model != nullptr) RwClumpRender(model);
    // Without a hand frame the weapon has nowhere to go and stays hidden.
    if (weaponModel != nullptr && hand != nullptr && (state == 0 || state == 1))
        RwClumpRender(weaponModel);
    return 1;
}

// Can be called again at no cost, since each pointer is cleared once released. The animation goes
// before the clump it was loaded on.
RwInt32 MenuCharacterModel::ReleaseModel()
{
    if (animation != nullptr)
    {
        animation->Release();
        delete animation;
        animation = nullptr;
    }
    if (hasCloths)
    {
        // The source shares these materials and lives on, so the original texture must be back
        // before the cloths are destroyed.
        if (model != nullptr) setTexturedMaterials(model, firstTexture);
        for (RwTexture*& cloth : cloths)
        {
            if (cloth != nullptr) RwTextureDestroy(cloth);
            cloth = nullptr;
        }
        hasCloths = 0;
    }
    if (firstTexture != nullptr)
    {
        // Gives back the reference that Load added.
        RwTextureDestroy(firstTexture);
        firstTexture = nullptr;
    }
    if (model != nullptr) RwClumpDestroy(model);
    model = nullptr;
    frame = nullptr;
    hand = nullptr;
    weapon = nullptr;
    weaponModel = nullptr;
    return 1;
}

// The caller owns the object answered. A null may mean an unknown kind, a failed load or freeNow,
// and the caller cannot tell them apart.
MenuCharModel* MakeMenuCharModel(RwInt32 kind, RwInt32 freeNow)
{
    const char* folder = nullptr;
    const char* anim = nullptr;
    const char* clips = nullptr;
    if (kind == ObjectType::MenuModel1)
    {
        folder = firstClothFolder;
        anim = "models\\object\\ch01\\ch01.anm";
        clips = "models\\object\\ch01\\ch01_screen.anc";
    }
    else if (kind == ObjectType::MenuModel2)
    {
        folder = "models\\object\\ch02\\cloths\\";
        anim = "models\\object\\ch02\\ch02.anm";
        clips = "models\\object\\ch02\\ch02_screen.anc";
    }
    else
    {
        return nullptr;
    }
    // Set before Load so that textures are looked for in this character's folder; it stays set
    // afterwards.
    RwImageSetSearchPath(folder);
    auto* model = new MenuCharacterModel;
    if (!model->Load(anim, clips, kind))
    {
        delete model;
        return nullptr;
    }
    if (freeNow != 0)
    {
        model->ReleaseModel();
        delete model;
        return nullptr;
    }
    return model;
}

// What the program spine, the scene switcher and the UI manager use of the
// front-end: the display models that show a character in menus (and that
// the character pack and the player take their model from), the menu model
// of a playable character, and the ids of the front-end screens the UI
// manager's screen sets make. The front-end installs its makers at start-up;
// tests install doubles.
#pragma once

#include "engine/core/rwtypes.h"
#include "engine/world/rpclump.h"
#include "src/common/gameobject.h"

struct RwMatrix;
struct RwClump;

// A character's model shown in menus.
class DisplayModel
{
public:
    virtual ~DisplayModel() = default;
    virtual RwClump* GetClump() = 0;
    // Moves the model and starts its clip cycle (a second call only moves it).
    virtual RwInt32 Place(const RwMatrix* matrix) = 0;
    // Advances the clip cycle by the frame time.
    virtual RwInt32 Animate(RwReal seconds) = 0;
    // Draws the clump inside the caller's camera update; 1 when every atomic
    // rendered.
    virtual RwInt32 Render() = 0;
};

// A playable character's menu model (object type 126 or 127); owned by its
// caller. It takes part in no collision and ignores every message.
class MenuCharModel : public GameObject
{
public:
    ~MenuCharModel() override = default;
    virtual void PlaceByMatrix(const RwMatrix* matrix) = 0;
    virtual void Update(RwReal frameTime) = 0;
    virtual void Render() = 0;
    virtual void Release() = 0;
    // Starts the model's clip of that number (0 to 5).
    virtual void SetState(RwInt32 state) = 0;
    // The player takes weapon n (in a stage) and the progress record keeps it.
    virtual void SetWeapon(RwInt32 weapon) = 0;
    // The player puts on cloth n (in a stage) and the progress record keeps it.
    virtual void SetCloth(RwInt32 cloth) = 0;
    virtual RwInt32 GetState() = 0;
};

struct DisplayModelMaker
{
    // Character ids 100 to 120 or a boss id; null when the model cannot be
    // made (its files are missing).
    DisplayModel* (*createDisplayModel)(RwInt32 characterId, RwInt32 freeNow);
    void (*destroyDisplayModel)(DisplayModel* model);
    // kind 126 the first playable character, 127 the second; null when the
    // model cannot be made.
    MenuCharModel* (*createMenuCharModel)(RwInt32 kind, RwInt32 freeNow);
};

namespace frontendservices_detail
{
inline const DisplayModelMaker*& makerSlot()
{
    static const DisplayModelMaker* maker = nullptr;
    return maker;
}
} // namespace frontendservices_detail

inline void SetDisplayModelMaker(const DisplayModelMaker* maker)
{
    frontendservices_detail::makerSlot() = maker;
}
inline DisplayModel* CreateDisplayModel(RwInt32 characterId, RwInt32 freeNow)
{
    const DisplayModelMaker* maker = frontendservices_detail::makerSlot();
    return maker != nullptr && maker->createDisplayModel != nullptr
               ? maker->createDisplayModel(characterId, freeNow)
               : nullptr;
}
inline void DestroyDisplayModel(DisplayModel* model)
{
    if (model == nullptr) return;
    const DisplayModelMaker* maker = frontendservices_detail::makerSlot();
    if (maker != nullptr && maker->destroyDisplayModel != nullptr)
        maker->destroyDisplayModel(model);
    else
        delete model;
}
// The display model of the selected playable character that the character
// pack object keeps (null when none): the menu models outside a stage copy
// its clump. The character pack object sets it while it holds the model.
inline DisplayModel*& charOverlayModelSlot()
{
    static DisplayModel* model = nullptr;
    return model;
}
inline void SetCharOverlayModel(DisplayModel* model)
{
    charOverlayModelSlot() = model;
}
inline DisplayModel* GetCharOverlayModel()
{
    return charOverlayModelSlot();
}
// The player's model and the menu models' copy outside a stage: a clone of
// the character pack's model clump, which shares its geometry, materials and
// textures (nothing is read again); null while no model is held.
inline RwClump* CloneCharOverlayClump()
{
    DisplayModel* model = GetCharOverlayModel();
    RwClump* clump = model != nullptr ? model->GetClump() : nullptr;
    return clump != nullptr ? RwClumpClone(clump) : nullptr;
}
inline MenuCharModel* CreateMenuCharModel(RwInt32 kind, RwInt32 freeNow)
{
    const DisplayModelMaker* maker = frontendservices_detail::makerSlot();
    return maker != nullptr && maker->createMenuCharModel != nullptr
               ? maker->createMenuCharModel(kind, freeNow)
               : nullptr;
}

// The front-end screens by the ids the UI manager keeps them under. Each is a
// UIScreen made with new and initialised at once; the UI manager's id-to-maker
// table says which class an id makes.
namespace FrontEndScreen
{
constexpr RwInt32 KeyCfOpt = 0;
constexpr RwInt32 OptionScreen = 2;
constexpr RwInt32 LoadingScreen = 5;
constexpr RwInt32 DoctorTalkScreen = 6;
constexpr RwInt32 TitleScreen = 9;
constexpr RwInt32 IntroWixScreen = 14;
constexpr RwInt32 IntroWix2Screen = 15; // prepared for the partner text when shown
constexpr RwInt32 AnimGalleryScreen = 18;
constexpr RwInt32 MusicScreen = 19;
constexpr RwInt32 SplashScreen = 20;
constexpr RwInt32 OptionMenuScreen = 23;
constexpr RwInt32 StageSelectScreen = 24;
constexpr RwInt32 ClothesScreen = 26;
constexpr RwInt32 SelCharScreen = 28;
constexpr RwInt32 MemCardSave = 31;
constexpr RwInt32 MemCardLoad = 32;
constexpr RwInt32 SelNpcScreen = 33;
constexpr RwInt32 SelLanScreen = 36;
} // namespace FrontEndScreen

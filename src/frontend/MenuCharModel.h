// The animated figure of a playable character in menus: a copy of the model
// already loaded (the player's in a stage, else the selected character's
// display model), in the character's clothes and with its weapon in hand.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/frontendservices.h"

struct RwClump;
struct RwFrame;
struct RwMatrix;
struct RwTexture;
class AnimController;
class AnimModel;

constexpr RwInt32 menuCharClothCount = 22;

class MenuCharacterModel : public MenuCharModel
{
public:
    MenuCharacterModel() = default;
    ~MenuCharacterModel() override;

    // Game-object operations: no messages, the kind, the frame's position,
    // the model.
    void OnMessage(RwInt32 message, RwInt32 senderType, GameObject* sender,
                   GameMessageParam param) override;
    RwInt32 GetObjectType() override { return kind; }
    RwV3d* GetPosition() override;
    RwClump* GetClump() override { return model; }

    // State n (0 to 5) is clip n; above 5 nothing changes. Returns 1.
    virtual RwInt32 ApplyState(RwInt32 n);
    // 0 (with nothing kept) when there is no model to copy.
    virtual RwInt32 Load(const char* animationPath, const char* clipTablePath, RwInt32 kind);
    virtual RwInt32 Place(const RwMatrix* matrix);
    virtual RwInt32 UpdateModel(RwReal dt);
    virtual RwInt32 RenderModel();
    virtual RwInt32 ReleaseModel();

    // The menu-model interface.
    void PlaceByMatrix(const RwMatrix* matrix) override { Place(matrix); }
    void Update(RwReal frameTime) override { UpdateModel(frameTime); }
    void Render() override { RenderModel(); }
    void Release() override { ReleaseModel(); }
    void SetState(RwInt32 state) override { ApplyState(state); }
    void SetWeapon(RwInt32 weapon) override;
    void SetCloth(RwInt32 cloth) override;
    RwInt32 GetState() override { return state; }

    AnimModel* GetAnimModel() const { return animation; }
    RwFrame* GetHand() const { return hand; }
    RwClump* GetWeaponModel() const { return weaponModel; }
    RwInt32 HasCloths() const { return hasCloths; }
    RwTexture* GetClothTexture(RwInt32 n) const
    {
        return n >= 0 && n < menuCharClothCount ? cloths[n] : nullptr;
    }

private:
    void fetchWeapon(AnimController* controller);

    RwInt32 kind = 0;
    RwInt32 state = 0;
    RwClump* model = nullptr;
    RwFrame* frame = nullptr;
    AnimModel* animation = nullptr;
    RwFrame* hand = nullptr;
    RwClump* weaponModel = nullptr;
    AnimController* weapon = nullptr;
    RwInt32 hasCloths = 0;
    RwTexture* firstTexture = nullptr;
    RwTexture* cloths[menuCharClothCount] = {};
    RwV3d position = {0.0f, 0.0f, 0.0f};
};

// Kind 126 or 127; null for other kinds or when the model cannot be made;
// with freeNow set the model is released again at once and null answered.
MenuCharModel* MakeMenuCharModel(RwInt32 kind, RwInt32 freeNow);

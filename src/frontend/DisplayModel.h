// Character and boss models shown, or kept, outside the stage machinery: one
// clump and one animated model cycling through its clip table. Made by id
// from the next clump of the pack the caller has opened.
#pragma once

#include "engine/core/rwtypes.h"
#include "src/common/frontendservices.h"

struct RwClump;
struct RwFrame;
struct RwMatrix;
class AnimModel;

// The files of a display model id.
struct DisplayModelFiles
{
    char textureFolder[64] = {};
    char model[64] = {};
    char animation[64] = {};
    char clipTable[64] = {};
};

// Character ids 100 to 120 and the boss ids 510, 521, 526, 527, 528 and 529;
// false for every other id.
bool GetDisplayModelFiles(RwInt32 id, DisplayModelFiles& out);

class MenuDisplayModel : public DisplayModel
{
public:
    MenuDisplayModel() = default;
    ~MenuDisplayModel() override;

    // Takes the next clump of the open pack and binds an animated model to it;
    // 0 (with nothing kept) when the pack yields no clump.
    virtual RwInt32 Load(const char* modelName, const char* animationName,
                         const char* clipTableName);
    virtual RwInt32 Release();
    RwInt32 Place(const RwMatrix* matrix) override;
    RwInt32 Animate(RwReal seconds) override;
    RwInt32 Render() override;
    RwClump* GetClump() override { return m_pClump; }

    AnimModel* GetAnimModel() const { return m_pAnim; }
    RwFrame* GetFrame() const { return m_pFrame; }

    // The end handler of every clip: the next clip of the table, after the
    // last the first, blended over 0.1 s.
    static void OnClipEnd(RwInt32 clip, void* data);

private:
    RwClump* m_pClump = nullptr;
    RwFrame* m_pFrame = nullptr;
    AnimModel* m_pAnim = nullptr;
};

// The front-end's makers behind CreateDisplayModel and DestroyDisplayModel:
// null for an id without a model or when its model cannot be loaded; with
// discard set the model is released again at once and null answered.
DisplayModel* MakeDisplayModel(RwInt32 id, RwInt32 discard);
void FreeDisplayModel(DisplayModel* model);

// Installs the display-model and menu-model makers (start-up calls it).
void InstallDisplayModelMaker();

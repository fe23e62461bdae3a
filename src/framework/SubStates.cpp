/*
 * Creates the overlays that lie over a game state and loads and frees what they show. MakeSubState
 * makes one by id; Init then stores its id and name, Enter builds its screen set while its pack is
 * open, and Leave frees the set and the textures. The loading overlay builds no screen set: Init
 * prepares four vertices, Enter reads one texture, and Draw puts it on the screen through the
 * device's immediate mode. The fail overlay adds a menu screen set when the player is down. The
 * services are fetched anew at each use, and a step whose service is null is skipped.
 */
#include "src/framework/SubStates.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rplight.h"
#include "engine/world/rpties.h"
#include "src/common/effectservices.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/StateServices.h"
#include "src/framework/VPKlib.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"

#include <cstdio>

namespace
{
// Without flow data the answer is 0, which the two name functions below treat like every character
// other than 2.
std::int32_t selectedCharacter()
{
    const GameFlowData* flow = GetGameFlowData();
    return flow != nullptr ? flow->selectedCharacter : 0;
}

RwLight* stageLight(RwInt32 index)
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? reinterpret_cast<RwLight*>(stage->GetStageLight(index)) : nullptr;
}
} // namespace

void OverlayState::Init()
{
    InitFields(overlayId_, overlayName_);
}

void OverlayState::Enter()
{
    // Set before OpenPack, which picks the pack by this id.
    id = overlayId_;
    OpenPack();
    if (StateScreens* s = GetStateScreens()) s->BuildOverlayScreenSet(overlayId_);
    ClosePack();
}

void OverlayState::Leave()
{
    // The screens go before the textures, so that no screen is left pointing at a texture already
    // freed.
    if (StateScreens* s = GetStateScreens()) s->FreeOverlayScreenSet(overlayId_);
    FreeTextures();
}

// --- Loading overlay ----------------------------------------------------------

const char* LoadingOverlayName(int dateTheme, std::int32_t character, int variant)
{
    // The date theme outranks the character and the variant: theme 3 with character 2 and variant
    // 1 still gives LOAD_BIR. Without theme 2 or 3, character 2 with variant 0 gives LOAD1B.
    if (dateTheme == 3) return "LOAD_BIR";
    if (dateTheme == 2) return "LOAD_CHR";
    if (character == 2) return variant == 0 ? "LOAD1B" : "LOAD2B";
    return variant == 0 ? "LOAD1K" : "LOAD2K";
}

const char* LoadingTextureName(int dateTheme, std::int32_t character, int variant)
{
    if (dateTheme == 3) return "Load_Bir";
    if (dateTheme == 2) return "Load_Chr";
    if (character == 2) return variant == 1 ? "Load_B1" : "Load_B2";
    return variant == 1 ? "Load_K1" : "Load_K2";
}

void LoadingSubState::Init()
{
    InitFields(SubStateId::Loading,
               LoadingOverlayName(GetDateTheme(), selectedCharacter(), GetLoadingVariant()));
    // The picture lies at the far end of the depth range. The engine instance is read only once
    // the engine has started; before that 1.0 stands in.
    float farZ = 1.0f;
    if (RwEngineGetState() == rwENGINESTATUSSTARTED) farZ = RwEngineInstancePtr->dOpenDevice.zBufferFar;
    // Immediate mode wants the reciprocal of the camera depth, here that of the near plane: a near
    // plane of 0.5 gives 2.
    float rhw = 0.1f;
    if (Framework* framework = GetFramework(); framework != nullptr && framework->GetCamera())
        rhw = 1.0f / framework->GetCamera()->nearPlane;
    // Equal to 479/512: in a texture 512 rows high, the rows below the 479th are not shown.
    constexpr float kBottomV = 0.935546875f;
    // Position and texture coordinates of the top left, bottom left, top right and bottom right
    // corners. Draw sends them as a triangle strip, so another order would tear the rectangle.
    const float corners[4][4] = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 480.0f, 0.0f, kBottomV},
        {640.0f, 0.0f, 1.0f, 0.0f},
        {640.0f, 480.0f, 1.0f, kBottomV},
    };
    for (int i = 0; i < 4; ++i)
    {
        RwIm2DVertex& v = vertices[i];
        v = RwIm2DVertex{};
        v.x = corners[i][0];
        v.y = corners[i][1];
        v.z = farZ;
        v.rhw = rhw;
        // Opaque white leaves the colours of the texture as they are.
        v.emissiveColor = 0xFFFFFFFFu;
        v.u = corners[i][2];
        v.v = corners[i][3];
    }
    // Cleared without a destroy, so Init has to come before Enter and not between Enter and Leave.
    texture = nullptr;
}

void LoadingSubState::Enter()
{
    OpenPack();
    // The picture is looked up in the language's folder.
    const GameFlowData* flow = GetGameFlowData();
    const char* folder = PackLanguageFolder(flow != nullptr ? flow->language : 0);
    char path[32];
    std::snprintf(path, sizeof(path), "%s\\", folder != nullptr ? folder : "IF_ENG");
    RwImageSetSearchPath(path);
    const char* textureName =
        LoadingTextureName(GetDateTheme(), selectedCharacter(), GetLoadingVariant());
    GameState* owner = GetPackOwner();
    // The language dictionary must be current while the texture is read, because RwTextureRead
    // looks in the current dictionary before it turns to the search path. The common one is
    // selected again afterwards.
    if (owner != nullptr) owner->SelectLanguageTexDict();
    texture = RwTextureRead(textureName, nullptr);
    if (owner != nullptr) owner->SelectCommonTexDict();
    ClosePack();
}

void LoadingSubState::Leave()
{
    // Gives up the reference taken in Enter. The null pointer after it keeps a second Leave from
    // destroying the texture again and makes Draw return 0.
    if (texture != nullptr) RwTextureDestroy(texture);
    texture = nullptr;
    FreeTextures();
}

int LoadingSubState::Draw(float)
{
    // The result is 0 only without a texture. With a texture but no usable camera or device it is
    // 1, although nothing is drawn.
    if (texture == nullptr) return 0;
    Framework* framework = GetFramework();
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    if (camera == nullptr || RwEngineGetState() != rwENGINESTATUSSTARTED ||
        RwEngineInstancePtr->dOpenDevice.renderStateSet == nullptr ||
        RwEngineInstancePtr->dOpenDevice.im2DRenderPrimitive == nullptr)
        return 1;
    if (RwCameraBeginUpdate(camera) != nullptr)
    {
        RwDevice& device = RwEngineInstancePtr->dOpenDevice;
        device.renderStateSet(rwRENDERSTATETEXTURERASTER, RwTextureGetRaster(texture));
        device.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, vertices, 4);
        // Unbinds the raster, so that the device does not hold on to it after Leave destroys the
        // texture.
        device.renderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
        device.renderStateSet(rwRENDERSTATEZWRITEENABLE, reinterpret_cast<void*>(1));
        RwCameraEndUpdate(camera);
    }
    return 1;
}

// --- Stage-failed overlay -----------------------------------------------------

void FailSubState::Init()
{
    OverlayState::Init();
    viewMoved = 0;
    failMenu = 0;
}

namespace
{
// The screen set of the stage-failed menu, which no game state builds, and
// its one screen.
constexpr std::int32_t kFailMenuSet = 25;
constexpr std::int32_t kFailMenuScreen = 4;

// The stage ended with its player down: the end the stage-failed menu is for.
bool playerIsDown()
{
    // A missing stage or player counts as not down, so Enter then opens no menu.
    StageWorld* stage = GetStageWorld();
    MainChar* player = stage != nullptr ? stage->GetPlayer() : nullptr;
    return player != nullptr && player->GetHitPoints() <= 0;
}
} // namespace

void FailSubState::Enter()
{
    OverlayState::Enter();
    // The base Enter has already built the overlay's own screen set; a player with hit points left
    // gets nothing more.
    if (!playerIsDown()) return;
    StateScreens* s = GetStateScreens();
    if (s == nullptr) return;
    // The menu's pictures are the overlay's own.
    OpenPack();
    s->BuildScreenSet(kFailMenuSet);
    ClosePack();
    // At once: the player's down asked for the stage-end card, still
    // pending, and a pending switch takes no other request.
    s->ShowScreen(kFailMenuScreen, -1, -1, 1);
    failMenu = 1;
}

void FailSubState::MoveViewToFrameworkWorld()
{
    // A second call would take the camera and lights out of the world they were just moved to and
    // add them again.
    if (viewMoved != 0) return;
    // Stopped first, so that the pulse does not change the lights after they are set to grey
    // below.
    if (StageLightPulse* pulse = GetStageLightPulse()) pulse->SetActive(0);
    Framework* framework = GetFramework();
    RwWorld* home = framework != nullptr ? framework->world : nullptr;
    RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr;
    if (camera != nullptr)
    {
        // A camera belongs to one world at a time, so it leaves the old one before it joins the
        // new. Without a framework world it ends up in none.
        if (RwWorld* in = RwCameraGetWorld(camera)) RwWorldRemoveCamera(in, camera);
        if (home != nullptr) RwWorldAddCamera(home, camera);
    }
    const RwRGBAReal grey{0.5f, 0.5f, 0.5f, 1.0f};
    for (RwInt32 i = 0; i < 2; ++i)
    {
        RwLight* light = stageLight(i);
        if (light == nullptr) continue;
        if (RwWorld* in = RwLightGetWorld(light)) RwWorldRemoveLight(in, light);
        RwLightSetColor(light, &grey);
        if (home != nullptr) RwWorldAddLight(home, light);
    }
    viewMoved = 1;
}

void FailSubState::Leave()
{
    if (StateScreens* s = GetStateScreens()) s->FreeOverlayScreenSet(SubStateId::Fail);
    if (AudioPlayer* audio = GetAudioPlayer())
    {
        audio->StopBGM();
        audio->ReleaseBGM();
    }
    // Only after the view was moved: the lights and the camera leave the world that holds them and
    // are not put back into the stage's.
    if (viewMoved == 1)
    {
        for (RwInt32 i = 0; i < 2; ++i)
            if (RwLight* light = stageLight(i))
                if (RwWorld* in = RwLightGetWorld(light)) RwWorldRemoveLight(in, light);
        Framework* framework = GetFramework();
        if (RwCamera* camera = framework != nullptr ? framework->GetCamera() : nullptr)
            if (RwWorld* in = RwCameraGetWorld(camera)) RwWorldRemoveCamera(in, camera);
    }
    FreeTextures();
}

// The overlay is allocated with new and belongs to the caller, who has to call Init before Enter.
SubState* MakeSubState(std::int32_t id)
{
    switch (id)
    {
        case SubStateId::Doctor:
            return new PlainOverlay(id, "DOCTOR");
        case SubStateId::IntroWix:
            return new PlainOverlay(id, "INTROWIX");
        case SubStateId::Option:
            return new PlainOverlay(id, "OPTION");
        case SubStateId::Clothing:
            return new PlainOverlay(id, "CLOTHING");
        case SubStateId::Music:
            return new PlainOverlay(id, "MUSIC");
        case SubStateId::Anim:
            return new PlainOverlay(id, "ANIM");
        case SubStateId::Loading:
            return new LoadingSubState;
        case SubStateId::Fail:
            return new FailSubState;
        case SubStateId::MemSave:
            return new PlainOverlay(id, "MEMSAVE");
        case SubStateId::MemLoad:
            return new PlainOverlay(id, "MEMLOAD");
        default:
            return nullptr;
    }
}

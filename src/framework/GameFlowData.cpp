/*
 * Carries the data of the running game between stages, swaps the character pack when the selection
 * changes and draws the full-screen fade. BeginStage and ApplyCharacter exchange partner values
 * and the character kind with the progress link, when there is one. The object owns its character
 * pack and releases it on destruction.
 */
#include "src/framework/GameFlowData.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwengine.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/gameglobals.h"
#include "src/framework/framework.h"

#include <cstring>

namespace
{
GameState* (*characterPackMaker)() = nullptr;
int dateTheme = 1;
int loadingVariant = 0;
int languageNumber = 0;
} // namespace

void SetCharacterPackMaker(GameState* (*maker)())
{
    characterPackMaker = maker;
}

int GetDateTheme() { return dateTheme; }
void SetDateTheme(int theme) { dateTheme = theme; }
int GetLoadingVariant() { return loadingVariant; }
void SetLoadingVariant(int variant) { loadingVariant = variant; }
int GetLanguageNumber() { return languageNumber; }
void SetLanguageNumber(int language) { languageNumber = language; }

GameFlowData::GameFlowData() : language(static_cast<std::uint16_t>(languageNumber))
{
    RwReal z = 0.0f;
    RwReal rhw = 1.0f;
    if (RwEngineGetState() == rwENGINESTATUSSTARTED)
        z = RwEngineInstancePtr->dOpenDevice.zBufferNear;
    // The reciprocal of the near plane puts the quad at the front of the view: a near plane of 0.5
    // gives 2. Without a camera or with a near plane of 0 it stays 1.
    if (Framework* framework = GetFramework())
        if (const RwCamera* camera = framework->GetCamera(); camera != nullptr && camera->nearPlane > 0)
            rhw = 1.0f / camera->nearPlane;
    // Left top, left bottom, right top, right bottom: the order a four-vertex triangle strip needs
    // to cover the 640 by 480 screen.
    const RwReal corners[4][2] = {{0, 0}, {0, 480}, {640, 0}, {640, 480}};
    for (int i = 0; i < 4; ++i)
        fadeQuad[i] = RwIm2DVertex{corners[i][0], corners[i][1], z, rhw, 0xffffffffu, 0.0f, 0.0f};
}

GameFlowData::~GameFlowData()
{
    ReleaseCharacter();
}

void GameFlowData::BeginStage()
{
    std::memset(stageFlags, 0, sizeof(stageFlags));
    std::memset(partnerFlags, 0, sizeof(partnerFlags));
    furtherResults[0] = 0; // word 43
    specialCondition = 0;
    specialItemNumber = 0;
    skipRender = 0;
    stageMovie = 0;
    inputLock = 0;
    // Without a progress link the partner values of the previous stage remain.
    if (ProgressLink* progress = GetProgressLink())
        progress->GetPartnerValues(partnerLevels, partnerSteps);
}

void GameFlowData::ApplyCharacter()
{
    if (selectedCharacter != currentPackCharacter)
    {
        // An existing pack object is reused: it leaves with the old character and enters with the
        // new one. The maker runs only when there is no object yet.
        if (characterPack != nullptr)
            characterPack->Leave();
        else if (characterPackMaker != nullptr)
        {
            characterPack = characterPackMaker();
            if (characterPack != nullptr) characterPack->Init();
        }
        // Must be set before Enter, which picks the pack by the character recorded here.
        currentPackCharacter = selectedCharacter;
        if (characterPack != nullptr) characterPack->Enter();
    }
    // Sent on every call, even when the pack did not change.
    if (ProgressLink* progress = GetProgressLink())
        progress->SetCharacterKind(selectedCharacter == 1   ? 101
                                   : selectedCharacter == 2 ? 102
                                                            : 0);
}

void GameFlowData::ReleaseCharacter()
{
    // The null test lets the destructor run this again after an explicit release.
    if (characterPack == nullptr) return;
    characterPack->Leave();
    characterPack->Term();
    delete characterPack;
    characterPack = nullptr;
}

void GameFlowData::DrawFade(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                            std::uint8_t alpha)
{
    if (RwEngineGetState() != rwENGINESTATUSSTARTED) return;
    // Packed as alpha, red, green, blue from the top byte down: alpha 128 with full red gives
    // 0x80FF0000.
    const std::uint32_t colour = (std::uint32_t{alpha} << 24) | (std::uint32_t{red} << 16) |
                                 (std::uint32_t{green} << 8) | blue;
    for (RwIm2DVertex& v : fadeQuad)
        v.emissiveColor = colour;
    RwDevice& device = RwEngineInstancePtr->dOpenDevice;
    // With no texture raster the vertex colour alone fills the quad.
    device.renderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    device.im2DRenderPrimitive(rwPRIMTYPETRISTRIP, fadeQuad, 4);
}

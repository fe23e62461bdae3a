// What the player class offers beside what the game uses: the preload of a
// character's files, the environment-map look of a body, the hit test by
// the attacker's facing and the return to the respawn point.
#include "src/player/mainchar.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/plugins/rpmatfx.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "src/common/stageservices.h"
#include "src/framework/VPKlib.h"
#include "src/services/vec3.h"

#include <cmath>
#include <cstdio>

namespace player
{

namespace
{

constexpr RwInt32 kCh01Items = 3;
constexpr RwInt32 kCh01Cloths = 22;

void preloadClump(const char* name)
{
    if (RwClump* clump = VpkReader::Instance().ReadClump(name)) RwClumpDestroy(clump);
}

void preloadAnimation(const char* name)
{
    if (RwAnimation* animation = VpkReader::Instance().ReadAnimation(name))
        RwAnimationDestroy(animation);
}

// Named files and textures do not open while the reader discards: asking
// for them leaves the stream where it is.
void preloadFile(const char* name)
{
    if (PackBuffer* buffer = PackReadWhole(name)) PackFreeWhole(buffer);
}

void preloadTexture(const char* name)
{
    if (RwTexture* texture = RwTextureRead(name, nullptr)) RwTextureDestroy(texture);
}

// A model with its animation and clip table, all named after the folder's
// own name ("models\object\ch02\it01\it01" gives it01.dff, .anm and .anc).
void preloadSet(const char* stem, const char* clipTable = nullptr)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s.dff", stem);
    preloadClump(name);
    std::snprintf(name, sizeof name, "%s.anm", stem);
    preloadAnimation(name);
    if (clipTable != nullptr)
    {
        preloadFile(clipTable);
        return;
    }
    std::snprintf(name, sizeof name, "%s.anc", stem);
    preloadFile(name);
}

bool inHomeStage()
{
    StageWorld* world = GetStageWorld();
    return world != nullptr && world->GetStageNumber() == 0;
}

RwMaterial* reflectHalf(RwMaterial* material, void*)
{
    if (RwMaterialGetEffectType(material) != rwMATFXEFFECTNULL)
        RwMaterialSetEnvMapCoefficient(material, 0.5f);
    return material;
}

} // namespace

void PreloadMainCharResources(RwInt32 kind)
{
    VpkReader& reader = VpkReader::Instance();
    reader.SetDiscard(true);
    const bool home = inHomeStage();
    switch (kind)
    {
        case ObjectType::CharacterSpecial:
            preloadSet("models\\object\\ch00\\ch00");
            break;
        case ObjectType::Character1:
        case ObjectType::HomeCharacter1:
        {
            char stem[64];
            for (RwInt32 n = 1; n <= kCh01Items; ++n)
            {
                std::snprintf(stem, sizeof stem, "models\\object\\ch01\\it%02d\\it%02d", n, n);
                preloadSet(stem);
            }
            if (home)
            {
                RwImageSetSearchPath("models\\object\\ch01\\cloths\\");
                char cloth[16];
                for (RwInt32 n = 1; n <= kCh01Cloths; ++n)
                {
                    std::snprintf(cloth, sizeof cloth, "ch01_%02d", n);
                    preloadTexture(cloth);
                }
                preloadFile("models\\object\\ch01\\ch01h.anc");
            }
            else
            {
                preloadSet("models\\object\\ch01\\ch01");
                preloadClump("models\\object\\ch01\\shoel.dff");
            }
            break;
        }
        case ObjectType::Character2:
            preloadSet("models\\object\\ch02\\ch02",
                       home ? "models\\object\\ch02\\ch02h.anc" : nullptr);
            preloadSet("models\\object\\ch02\\it01\\it01");
            break;
        default:
            break;
    }
    reader.SetDiscard(false);
}

RwAtomic* PlayerEnvMapRender(RwAtomic* atomic)
{
    if (RwGeometry* geometry = RwAtomicGetGeometry(atomic))
        RwGeometryForAllMaterials(geometry, reflectHalf, nullptr);
    StageWorld* world = GetStageWorld();
    RwAtomicCallBackRender draw = world != nullptr ? world->savedAtomicRender : nullptr;
    // Drawing with itself would never end.
    if (draw == nullptr || draw == PlayerEnvMapRender) draw = RwAtomicDefaultRenderCallback;
    return draw(atomic);
}

RwAtomic* PlayerInstallEnvMapRenderCB(RwAtomic* atomic, void* data)
{
    (void)data;
    StageWorld* world = GetStageWorld();
    RwAtomicCallBackRender current = RwAtomicGetRenderCallBack(atomic);
    if (world != nullptr && world->savedAtomicRender == nullptr && current != PlayerEnvMapRender)
        world->savedAtomicRender = current;
    RwAtomicSetRenderCallBack(atomic, PlayerEnvMapRender);
    return atomic;
}

RwInt32 MainChar::ReactToHitByFacing(EnemyProperties* attacker)
{
    if (attacker == nullptr) return 1;
    if (attacker->Int(EnemyWord::AttackKind) != 1 || immunityMode != 0 ||
        powerUpEffect.handle != nullptr || attackRequest != 0)
        return 1;
    const RwV3d at = attacker->GetV3d(EnemyWord::Position);
    const RwV3d toAttacker{at.x - groundPosition.x, at.y - groundPosition.y,
                           at.z - groundPosition.z};
    const RwReal length = vec3::length(toAttacker);
    // An attacker standing exactly on the player (or at no number) gives no
    // side to be hit from: no reaction.
    if (!(length > 0.0f) || !std::isfinite(length) || length >= 25.0f) return 1;
    const RwV3d toward = vec3::scale(toAttacker, 1.0f / length);
    const RwV3d attackerFacing = attacker->GetV3d(EnemyWord::Forward);
    if (vec3::dot(attackerFacing, toward) >= -0.8f) return 1;
    knockback = attackerFacing;
    ChangeState(vec3::dot(LocalFacing(), toward) > 0.0f ? 51 : 55);
    return 1;
}

void MainChar::ReturnToRespawnPoint()
{
    if (frame == nullptr) return;
    RwMatrix* local = RwFrameGetMatrix(frame);
    local->pos = respawnPoint;
    RwFrameMarkDirty(frame);
}

} // namespace player

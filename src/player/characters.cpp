// The two action-stage characters: ch01 with its cloth, shoes and three
// selectable items, which turns about its centre; ch02 with its pan.
#include "src/player/mainchar.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/plugins/animationtoolkit.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpgeometry.h"
#include "engine/world/rpmaterial.h"
#include "src/common/debugout.h"
#include "src/common/objectservices.h"
#include "src/common/stageservices.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/VPKlib.h"
#include "src/framework/framework.h"
#include "src/services/AnimController.h"
#include "src/services/AnimModel.h"
#include "src/services/collisionregistry.h"

#include <cstdio>
#include <cstring>

namespace player
{

namespace
{
RwFrame* childNamed(RwFrame* root, const char* name)
{
    // Null comes back both for a missing root and for a name that is not found, so callers test
    // just the result.
    if (root == nullptr) return nullptr;
    FrameSearch search;
    std::strncpy(search.name, name, sizeof(search.name) - 1);
    RwFrameForAllChildren(root, FindFrameByName, &search);
    return search.found;
}

// The starting health of a character: the record's, set from the character's
// own figure when the record holds none yet.
void takeStartingHealth(MainChar& player, RwInt32 figure)
{
    ProgressRecord* record = GetProgressRecord();
    if (record == nullptr)
    {
        player.maxHealth = player.health = figure;
        return;
    }
    // Zero stands for not yet set. An empty record and a figure of 6 give 6 in the record and as
    // health; a later character with figure 4 then also starts with 6, because the record wins.
    if (record->itemNumber == 0) record->itemNumber = figure;
    player.maxHealth = player.health = record->itemNumber;
}

// The first textured material of the first atomic that has one.
struct TextureVisit
{
    RwTexture* texture = nullptr; // put on the material (null: only find)
    RwTexture* found = nullptr;
};

// Puts a texture on the clump and hands back the one it replaced, or null if nothing was replaced.
// The caller owns one reference to the result and must give it back with RwTextureDestroy.
RwTexture* swapFirstTexture(RwClump* clump, RwTexture* texture)
{
    if (clump == nullptr) return nullptr;
    TextureVisit visit{texture, nullptr};
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic*
        {
            auto& v = *static_cast<TextureVisit*>(data);
            RwGeometry* geometry = RwAtomicGetGeometry(atomic);
            // Only an atomic without geometry lets the visit go on to the next one.
            if (geometry == nullptr) return atomic;
            RwGeometryForAllMaterials(
                geometry,
                [](RwMaterial* material, void* d) -> RwMaterial*
                {
                    auto& w = *static_cast<TextureVisit*>(d);
                    if (w.found != nullptr || RwMaterialGetTexture(material) == nullptr)
                        return material;
                    w.found = RwMaterialGetTexture(material);
                    // Setting the new texture drops the material's reference to the old one.
                    // Without this extra reference the old texture could be destroyed before the
                    // caller gets it.
                    RwTextureAddRef(w.found);
                    RwMaterialSetTexture(material, w.texture);
                    return nullptr;
                },
                &v);
            // The visit stops after the first atomic.
            return nullptr;
        },
        &visit);
    // The caller holds the reference taken on the texture that came off.
    return visit.found;
}

// The item model and its clip controller, read from the begun pack in order.
bool readItem(MainChar& player, const char* folder, const char* tipName)
{
    char model[128];
    char animation[128];
    char clips[128];
    std::snprintf(model, sizeof(model), "%s.dff", folder);
    std::snprintf(animation, sizeof(animation), "%s.anm", folder);
    std::snprintf(clips, sizeof(clips), "%s.anc", folder);
    player.itemSource = VpkReader::Instance().ReadClump(model);
    // The copy is what gets animated and shown. The source stays untouched so that
    // rebuildItemOnResume can make a new copy without reading the pack again.
    if (player.itemSource != nullptr) player.itemClump = DuplicateClump(player.itemSource);
    player.itemController = new AnimController;
    player.itemController->Load(player.itemClump, animation, clips);
    player.itemController->SetClip(0, -1, nullptr, nullptr);
    player.tipFrame = player.itemClump != nullptr
                          ? childNamed(RwClumpGetFrame(player.itemClump), tipName)
                          : nullptr;
    if (player.tipFrame != nullptr)
        player.lastTipPosition = RwFrameGetWorldMatrix(player.tipFrame)->pos;
    // The answer covers only the source model; a missing tip frame does not count as failure.
    return player.itemSource != nullptr;
}

// An item that is not chosen: its files pass through the stream unkept.
void skipItem(const char* folder)
{
    char model[128];
    char animation[128];
    std::snprintf(model, sizeof(model), "%s.dff", folder);
    std::snprintf(animation, sizeof(animation), "%s.anm", folder);
    VpkReader& reader = VpkReader::Instance();
    // The reader is shared, so its former discard setting is kept and put back at the end.
    const bool was = reader.GetDiscard();
    reader.SetDiscard(true);
    // The files must still be read, because the pack is read in order and the next item would
    // otherwise meet this one's data. Whatever the reader returns despite the discard is destroyed
    // at once.
    if (RwClump* clump = reader.ReadClump(model)) RwClumpDestroy(clump);
    if (RwAnimation* a = reader.ReadAnimation(animation)) RwAnimationDestroy(a);
    reader.SetDiscard(was);
}

// When the window came back, the item copy is made again from its source.
void rebuildItemOnResume(MainChar& player, const char* tipName)
{
    Framework* framework = GetFramework();
    if (framework == nullptr || framework->resumeFlag == 0) return;
    if (player.itemClump == nullptr || player.itemSource == nullptr) return;
    // The controller and tipFrame both refer to the old copy, so both must be pointed at the new
    // one before anything uses them. This is why both Update methods call this function before the
    // base update.
    RwClumpDestroy(player.itemClump);
    player.itemClump = DuplicateClump(player.itemSource);
    if (player.itemController != nullptr) player.itemController->SetClump(player.itemClump);
    player.tipFrame = player.itemClump != nullptr
                          ? childNamed(RwClumpGetFrame(player.itemClump), tipName)
                          : nullptr;
}

void setCharacterChange(MainChar& player, RwInt32 newState, bool first)
{
    PlayerOutlets* out = GetPlayerOutlets();
    // Without an item tip the sound of state 33 comes from the character's own position.
    const RwV3d tip =
        player.tipFrame != nullptr ? RwFrameGetWorldMatrix(player.tipFrame)->pos : player.position;
    switch (newState)
    {
        case 7:
            player.PlaySoundAt(first ? 1108 : 1203);
            break;
        case 33:
            out->PlaySound(first ? 1109 : 1204, 0, &tip);
            break;
        case 90:
        case 91:
            player.groundSpeed = 140.0f;
            break;
        case 92:
            player.groundSpeed = first ? 140.0f : -140.0f;
            break;
        case 93:
            player.groundSpeed = first ? 140.0f : 0.0f;
            break;
        case 101:
            player.scriptedAnimSpeed = first ? 145.0f / 168.0f : 25.0f / 28.0f;
            break;
        case 102:
            player.scriptedAnimSpeed = first ? 55.0f / 56.0f : 25.0f / 28.0f;
            break;
        case 103:
            player.scriptedAnimSpeed = first ? 125.0f / 84.0f : 75.0f / 56.0f;
            break;
        case 116:
            if (!first) player.PlaySoundAt(1210);
            // The effect goes into throwEffect, the slot that ch01's ChangeState looks at when
            // state 116 is left.
            if (player.tipFrame != nullptr)
                player.PlayInto(player.throwEffect, player.numbers.throwEffectNumber,
                                RwFrameGetWorldMatrix(player.tipFrame));
            break;
        case 117:
            player.attackRequest = first ? 0 : 1;
            break;
        case 118:
            if (!first) player.PlaySoundAt(1211);
            break;
        case 120:
            // A voice that is still valid is kept, so entering this state again does not lay a
            // second sound over it.
            if (!player.voice.IsValid())
                player.voice = out->PlaySound(first ? 1115 : 1208, 1, &player.position);
            break;
        case 121:
            // ch01 gets a speed and a turn rate here, while ch02 is stopped on both and plays a
            // sound.
            player.groundSpeed = first ? 50.0f : 0.0f;
            player.turnSpeed = first ? 300.0f : 0.0f;
            if (!first) player.PlaySoundAt(1208);
            break;
        case 122:
            player.PlaySoundAt(first ? 1116 : 1206);
            break;
        default:
            break;
    }
}
} // namespace

// ch01 ---------------------------------------------------------------------------

RwInt32 MainCharCh01::Init()
{
    // The reads below keep a fixed order: the body set, the left and right shoe, then items 1 to
    // 3. Moving one of them would break the match with the pack's order.
    if (LoadModelSet("models\\object\\ch01\\ch01.dff", "models\\object\\ch01\\ch01.anm",
                     "models\\object\\ch01\\ch01.anc", "models\\object\\ch01\\cloths\\",
                     "models\\object\\ch01\\ch01_s.dff") == 0)
        return 0;
    ProgressRecord* record = GetProgressRecord();
    const RwInt32 cloth = record != nullptr ? record->clothesWorn : 0;
    chosenItem = record != nullptr ? record->weapon : 0;
    // Anything outside 0 to 2 in the record falls back to the first item.
    if (chosenItem < 0 || chosenItem > 2) chosenItem = 0;

    char name[32];
    // The record counts cloths from 0 and the names from 1: cloth 4 reads ch01_05.
    std::snprintf(name, sizeof(name), "ch01_%02d", cloth + 1);
    clothTexture = RwTextureRead(name, nullptr);
    // The texture the body came with is kept, with its reference, so that Release can put it back.
    bodyTexture = swapFirstTexture(clump, clothTexture);

    VpkReader& reader = VpkReader::Instance();
    leftShoe = reader.ReadClump("models\\object\\ch01\\shoel.dff");
    rightShoe = reader.ReadClump("models\\object\\ch01\\shoer.dff");
    // The shoes' former textures are not needed again, so the returned references are given up at
    // once.
    if (RwTexture* old = swapFirstTexture(leftShoe, clothTexture)) RwTextureDestroy(old);
    if (RwTexture* old = swapFirstTexture(rightShoe, clothTexture)) RwTextureDestroy(old);
    leftShoeFrame = childNamed(frame, "Left Shoe");
    rightShoeFrame = childNamed(frame, "Right Shoe");
    placeShoes();

    // Takes the cloths that are not worn out of the current dictionary. With cloth 4, number 5 is
    // passed over and the other 21 names are looked up; those not found are skipped.
    for (RwInt32 n = 1; n <= 22; ++n)
    {
        if (n == cloth + 1) continue;
        std::snprintf(name, sizeof(name), "ch01_%02d", n);
        RwTexDictionary* dictionary = RwTexDictionaryGetCurrent();
        RwTexture* other =
            dictionary != nullptr ? RwTexDictionaryFindTexture(dictionary, name) : nullptr;
        if (other == nullptr) continue;
        // Only the dictionary's hold goes: a model still wearing the cloth
        // (the body itself may) keeps it until it lets go.
        RwTexDictionaryRemoveTexture(other);
        RwTextureDestroy(other);
    }

    // All three items go through the reader in order, but just one is kept. With chosenItem 1,
    // it01 and it03 are skipped and it02 is read.
    for (RwInt32 n = 1; n <= 3; ++n)
    {
        char folder[64];
        std::snprintf(folder, sizeof(folder), "models\\object\\ch01\\it%02d\\it%02d", n, n);
        if (n - 1 == chosenItem)
            readItem(*this, folder, "attack");
        else
            skipItem(folder);
    }
    // Must follow the loop, since readItem is what finds the tip frame.
    specialEffectFrame = tipFrame;
    // The values are matched by position, so a field added or moved in CharacterNumbers shifts
    // their meaning here and in ch02's Init.
    numbers =
        CharacterNumbers{65, 6701, 0, 71, 7201, 6602, 69, 1106, 1107, 1110, 1114, 120.0f, 23005};
    specialEffectNumber = 6601;
    dodgeSound = 1108;
    itemEffect = nullptr;
    takeStartingHealth(*this, 6);
    return 1;
}

RwInt32 MainCharCh01::ChangeState(RwInt32 newState)
{
    if (newState != state)
    {
        // The throw is completed on the way from 116 to 117 or 118, while state still holds 116.
        // The effect at the tip is stopped and the thrown item takes its place. Leaving 116 for
        // another state spawns nothing here, and neither does a slot that is no longer live.
        if (state == 116 && (newState == 117 || newState == 118) && SlotLive(throwEffect))
        {
            StopSlot(throwEffect);
            SpawnThrownItem();
        }
        setCharacterChange(*this, newState, true);
    }
    return MainChar::ChangeState(newState);
}

RwInt32 MainCharCh01::Release()
{
    if (clump != nullptr && bodyTexture != nullptr)
    {
        // The body gets its first texture back while its clump still exists, so this has to come
        // before the base release. The cloth that comes off carries a reference from the swap,
        // which is given up here; the next line gives up the one held since Init.
        if (RwTexture* cloth = swapFirstTexture(clump, bodyTexture)) RwTextureDestroy(cloth);
        RwTextureDestroy(bodyTexture);
    }
    bodyTexture = nullptr;
    if (leftShoe != nullptr) RwClumpDestroy(leftShoe);
    if (rightShoe != nullptr) RwClumpDestroy(rightShoe);
    leftShoe = rightShoe = nullptr;
    // The reference the read took; what others hold is theirs to give back.
    if (clothTexture != nullptr) RwTextureDestroy(clothTexture);
    clothTexture = nullptr;
    return MainChar::Release();
}

// Runs a turn about the centre frame instead of the frame's origin. The frame is moved to the
// centre, turned there and moved back along its turned axes. With the frame at the origin and the
// centre at (0, 0, 2), a quarter turn leaves the centre at (0, 0, 2) and puts the origin 2 units
// beside it. The turn passed in must rotate the frame in place. Without a centre frame it runs
// unshifted, and without a frame it does not run.
template <class Turn> RwInt32 MainCharCh01::aboutCentre(Turn turn)
{
    if (frame == nullptr) return 1;
    if (centreFrame == nullptr) return turn();
    RwMatrix kept = *RwFrameGetMatrix(frame);
    // With the frame at identity, the centre's world position is its offset within the character
    // in the current pose. The kept matrix is put back right after it is read.
    RwFrameSetIdentity(frame);
    const RwV3d c = RwFrameGetWorldMatrix(centreFrame)->pos;
    RwFrameTransform(frame, &kept, rwCOMBINEREPLACE);
    RwFrameTranslate(frame, &c, rwCOMBINEPRECONCAT);
    const RwInt32 answer = turn();
    const RwV3d back{-c.x, -c.y, -c.z};
    RwFrameTranslate(frame, &back, rwCOMBINEPRECONCAT);
    RwFrameMarkDirty(frame);
    // Called for its effect, not its result: reading a world matrix brings the changed frames up
    // to date.
    RwFrameGetWorldMatrix(centreFrame);
    return answer;
}

void MainCharCh01::RotateYaw(RwReal angle)
{
    aboutCentre(
        [&]
        {
            MainChar::RotateYaw(angle);
            return RwInt32{1};
        });
}

RwInt32 MainCharCh01::TurnToward(const RwV3d* direction, RwReal maxAngle)
{
    return aboutCentre([&] { return MainChar::TurnToward(direction, maxAngle); });
}

void MainCharCh01::FaceDirection(const RwV3d* direction)
{
    aboutCentre(
        [&]
        {
            // A null direction turns nothing; the two shifts around it cancel out.
            if (direction == nullptr) return RwInt32{1};
            RwV3d at = *direction;
            MainChar::FaceDirection(&at);
            return RwInt32{1};
        });
}

void MainCharCh01::centrePositions()
{
    if (frame == nullptr) return;
    groundPosition = RwFrameGetWorldMatrix(frame)->pos;
    const RwV3d c =
        centreFrame != nullptr ? RwFrameGetWorldMatrix(centreFrame)->pos : groundPosition;
    // The character stands where its centre is, at the height of its root. A root at (10, 0, 5)
    // and a centre at (10.5, 12, 6) give (10.5, 0, 6).
    position = RwV3d{c.x, groundPosition.y, c.z};
    savedPosition = position;
}

void MainCharCh01::BeforeMove()
{
    // In script mode 0 the frame is left where it is, without a collision test.
    if (frame == nullptr || (scripted && scriptedMode == 0)) return;
    RwFrameMarkDirty(frame);
    groundPosition = savedPosition = RwFrameGetWorldMatrix(frame)->pos;
    const RwV3d c =
        centreFrame != nullptr ? RwFrameGetWorldMatrix(centreFrame)->pos : groundPosition;
    // The step is measured from the last stored position to where the centre is now, so movement
    // of the centre within the pose is tested for collision as well.
    RwV3d move{c.x - position.x, groundPosition.y - position.y, c.z - position.z};
    // MoveAndSlide changes move in place, so the wish is kept for the comparison below.
    const RwV3d asked = move;
    const RwInt32 result =
        MoveAndSlide(&move, 10.0f, CollisionMask::AllButCamera, 0, 1, interactTarget);
    if (result != 0)
    {
        // The frame has already made the whole step, so only the refused part is taken back. Asked
        // for 3 along x and allowed 1, it is moved by -2.
        const RwV3d blocked{move.x - asked.x, move.y - asked.y, move.z - asked.z};
        Translate(blocked);
    }
    centrePositions();
}

void MainCharCh01::AfterMove()
{
    if (frame == nullptr) return;
    RwFrameMarkDirty(frame);
    centrePositions();
}

void MainCharCh01::OnAppear()
{
    if (tipFrame == nullptr) return;
    // Item 0 has effect 42 and item 2 has 527; item 1 has none, so nothing is started for it.
    const RwInt32 number = chosenItem == 0 ? 42 : chosenItem == 2 ? 527 : 0;
    if (number == 0) return;
    PlayerOutlets* out = GetPlayerOutlets();
    itemEffect = out->PlayEffect(number, RwFrameGetWorldMatrix(tipFrame));
    // The effect loops, so it has to be ended through StopItemEffect; until then Update moves it
    // along with the tip.
    if (itemEffect != nullptr) out->SetEffectLoop(itemEffect);
}

void MainCharCh01::StopItemEffect()
{
    if (itemEffect != nullptr) GetPlayerOutlets()->StopEffect(itemEffect);
    itemEffect = nullptr;
}

void MainCharCh01::placeShoes()
{
    // The shoes are models of their own, not children of the body, so they take over the world
    // matrices of the shoe frames. This has to be repeated whenever the body has moved, as Init,
    // Place and Update do.
    if (leftShoe != nullptr && leftShoeFrame != nullptr)
        RwFrameTransform(RwClumpGetFrame(leftShoe), RwFrameGetWorldMatrix(leftShoeFrame),
                         rwCOMBINEREPLACE);
    if (rightShoe != nullptr && rightShoeFrame != nullptr)
        RwFrameTransform(RwClumpGetFrame(rightShoe), RwFrameGetWorldMatrix(rightShoeFrame),
                         rwCOMBINEREPLACE);
}

RwInt32 MainCharCh01::Place(const RwMatrix* matrix)
{
    MainChar::Place(matrix);
    placeShoes();
    return 1;
}

RwInt32 MainCharCh01::Update(RwReal dt)
{
    rebuildItemOnResume(*this, "attack");
    // Taken again on each update because the rebuild above may have replaced the item, and the old
    // tip frame went with it.
    specialEffectFrame = tipFrame;
    if (MainChar::Update(dt) == 0) return 0;
    // Done after the base update, so effect and shoes follow this frame's pose and do not trail
    // one behind.
    if (itemEffect != nullptr && tipFrame != nullptr)
        GetPlayerOutlets()->SetEffectMatrix(itemEffect, RwFrameGetWorldMatrix(tipFrame));
    placeShoes();
    return 1;
}

RwInt32 MainCharCh01::Render()
{
    // An inactive character or one still waiting to appear answers 0; an invisible one answers 1
    // without drawing.
    if (!active || appearDelay > 0.0f) return 0;
    if (!visible) return 1;
    MainChar::Render();
    // The shoes are drawn apart from the body, so they wait until the fade is done.
    if (fadeDone)
    {
        if (leftShoe != nullptr) RwClumpRender(leftShoe);
        if (rightShoe != nullptr) RwClumpRender(rightShoe);
    }
    return 1;
}

// ch02 ---------------------------------------------------------------------------

RwInt32 MainCharCh02::Init()
{
    if (LoadModelSet("models\\object\\ch02\\ch02.dff", "models\\object\\ch02\\ch02.anm",
                     "models\\object\\ch02\\ch02.anc", "models\\object\\ch02\\", nullptr) == 0)
        return 0;
    // There is one item and no choice. The answer is not looked at, so Init goes on even if the
    // model could not be read.
    readItem(*this, "models\\object\\ch02\\it01\\it01", "PanAttack");
    // This frame belongs to the character and not to the item, so rebuilding the item leaves it
    // valid and Update need not fetch it again.
    specialEffectFrame = childNamed(frame, "LeftFoot");
    numbers =
        CharacterNumbers{80, 7901, 7902, 73, 74, 75, 7602, 1201, 1202, 1205, 1204, 145.0f, 18405};
    specialEffectNumber = 7601;
    dodgeSound = 1203;
    throwEffect = EffectSlot{nullptr, -1};
    specialEffect = EffectSlot{};
    atomics[0] = atomics[1] = atomics[2] = nullptr;
    takeStartingHealth(*this, 4);
    return 1;
}

RwInt32 MainCharCh02::ChangeState(RwInt32 newState)
{
    if (newState != state) setCharacterChange(*this, newState, false);
    return MainChar::ChangeState(newState);
}

RwInt32 MainCharCh02::Release()
{
    // The atomics are only forgotten here, not destroyed.
    atomics[0] = atomics[1] = atomics[2] = nullptr;
    return MainChar::Release();
}

void MainCharCh02::HandleButtons(PadRecord* buttons, RwInt32 stick, RwV3d* direction, RwReal dt)
{
    // The base runs first and may itself enter state 100 or 104. Both are replaced in the same
    // call: 100 becomes 0 at speed 0, and 104 becomes 5 at speed 70.
    MainChar::HandleButtons(buttons, stick, direction, dt);
    if (state == 100)
    {
        groundSpeed = 0;
        ChangeState(0);
    }
    else if (state == 104)
    {
        groundSpeed = 70.0f;
        ChangeState(5);
        // Set after ChangeState, so a blend time set during the change cannot override it.
        if (animModel != nullptr) animModel->SetBlendTime(0.0f);
    }
}

void MainCharCh02::BeforeMove()
{
    if (frame == nullptr) return;
    // Unlike ch01, this character is measured at its root and makes no collision move here; the
    // three positions simply take the frame's place.
    groundPosition = savedPosition = RwFrameGetWorldMatrix(frame)->pos;
    position = groundPosition;
}

void MainCharCh02::AfterMove()
{
    if (frame == nullptr) return;
    RwFrameMarkDirty(frame);
    groundPosition = position = RwFrameGetWorldMatrix(frame)->pos;
    savedPosition = groundPosition;
}

RwInt32 MainCharCh02::Update(RwReal dt)
{
    rebuildItemOnResume(*this, "PanAttack");
    if (MainChar::Update(dt) == 0) return 0;
    // State 105 gets this further animation step, with the full dt, once the base update has
    // succeeded.
    if (state == 105 && animModel != nullptr) animModel->Update(dt);
    return 1;
}

RwInt32 MainCharCh02::Render()
{
    if (!active || appearDelay > 0.0f) return 0;
    if (!visible) return 1;
    return MainChar::Render();
}

// Shows or hides the item through the render flag of its atomics and leaves their other flags
// alone. The first atomic is hidden whatever is asked; the other two follow show. Missing atomics
// are passed over, so this may be called while the slots are still null, as Init leaves them.
void MainCharCh02::SetItemVisible(RwInt32 show)
{
    auto setShown = [](RwAtomic* atomic, bool on)
    {
        if (atomic == nullptr) return;
        RwUInt8 flags = RwAtomicGetFlags(atomic);
        flags = on ? static_cast<RwUInt8>(flags | rwATOMICRENDER)
                   : static_cast<RwUInt8>(flags & ~rwATOMICRENDER);
        RwAtomicSetFlags(atomic, flags);
    };
    setShown(atomics[0], false);
    setShown(atomics[1], show != 0);
    setShown(atomics[2], show != 0);
}

} // namespace player

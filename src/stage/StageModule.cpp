/*
 * Runs one stage of the game as a framework state, from loading through each frame to teardown.
 * Init makes a StageWorld and registers it globally, Enter fills it, Update and Render walk its
 * parts each frame, and Leave saves the results and frees the parts before Term deletes the world.
 * Enter follows a strict order: managers and stage slots come first, then the description file,
 * whose lines call back into the module through DescriptionTarget, then characters, enemies,
 * cameras and objects. Ownership is split between the module's own fields and the StageWorld
 * record, and a null pointer marks a part this stage does not have. If a required piece is
 * missing, Enter stops early, Update asks for the title state, and Leave can still release the
 * half-built stage.
 */
#include "src/stage/StageModule.h"

#include "engine/core/rwcamera.h"
#include "engine/core/rwframe.h"
#include "engine/core/rwmatrix.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "engine/world/rpworld.h"
#include "src/common/bossservices.h"
#include "src/common/debugout.h"
#include "src/common/enemyservices.h"
#include "src/common/frontendservices.h"
#include "src/common/fsmcache.h"
#include "src/common/gameglobals.h"
#include "src/common/objectservices.h"
#include "src/common/playerservices.h"
#include "src/effects/BeamRenderer.h"
#include "src/effects/BlendModePairs.h"
#include "src/effects/MaterialAnimManager.h"
#include "src/effects/ShadowManager.h"
#include "src/effects/SimpleShadow.h"
#include "src/effects/SpecEffMan.h"
#include "src/effects/StageLightPulse.h"
#include "src/effects/StageLightSet.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/GameStates.h"
#include "src/framework/MovieControl.h"
#include "src/framework/ProgressRecord.h"
#include "src/framework/SceneSwitcher.h"
#include "src/framework/SubStates.h"
#include "src/framework/audioplay.h"
#include "src/framework/framework.h"
#include "src/services/CameraManager.h"
#include "src/services/collisionregistry.h"
#include "src/services/directions.h"
#include "src/services/linkedlist.h"
#include "src/services/random.h"
#include "src/stage/AmbientEmitter.h"
#include "src/stage/ScenePlantReader.h"
#include "src/stage/SpecialObjectManager.h"
#include "src/stage/SpotlightManager.h"
#include "src/stage/StageDecoration.h"
#include "src/stage/StageRiver.h"
#include "src/stage/StageSky.h"
#include "src/stage/StageWorld.h"
#include "src/stage/UpgradeItems.h"
#include "src/ui/StageHint.h"
#include "src/ui/StageNotice.h"
#include "src/ui/SymbolTextBox.h"
#include "src/ui/UIManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace stage
{
namespace
{

// Copied into the slots by installSlots, so a connector set after the slots are installed has no
// effect until they are installed again.
StageOutletsConnector outletsConnector = nullptr;

// A non-null result also proves that the framework exists, which lets Enter use the framework
// unchecked inside its loading loop.
RwCamera* mainCamera()
{
    Framework* framework = GetFramework();
    return framework != nullptr ? framework->GetCamera() : nullptr;
}

// Called between the release steps so that the loading clock keeps being ticked during a long
// teardown.
void tick()
{
    TickLoadingClock();
}

// Takes the pointer by reference, so the caller's own field or array slot becomes null. It does
// not call Release; callers with resources to give back must do that first.
template <class T> void deleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

// Skips a null world and clears the caller's field, so a stage that never loaded this world passes
// through unharmed.
void destroyWorld(RwWorld*& world)
{
    if (world != nullptr) RwWorldDestroy(world);
    world = nullptr;
}

// The pose's matrix for a creation call, destroyed after it.
struct PoseMatrix
{
    // The matrix stays null if it cannot be created; the direction is then not applied and users
    // of the struct pass that null on.
    PoseMatrix(const RwV3d& position, const RwV3d& direction) : matrix(RwMatrixCreate())
    {
        if (matrix != nullptr) SetMatrixFromDirection(matrix, &position, &direction);
    }
    ~PoseMatrix()
    {
        if (matrix != nullptr) RwMatrixDestroy(matrix);
    }
    // A copy would hold the same matrix pointer, and the two destructors would destroy it twice.
    PoseMatrix(const PoseMatrix&) = delete;
    PoseMatrix& operator=(const PoseMatrix&) = delete;
    RwMatrix* matrix;
};

// Packs the address of a parameter block into the integer parameter of CreateObject. It does not
// extend the block's life: for a block local to a loop pass, the address is good only until that
// pass ends.
std::intptr_t pointerValue(const void* block)
{
    return reinterpret_cast<std::intptr_t>(block);
}

} // namespace

// --- What the description file and the scene plants hand to the stage ------

class StageModule::DescriptionTarget final : public StageDescriptionTarget
{
public:
    DescriptionTarget(StageModule& module, StageDescription& record)
        : module_(module), record_(record)
    {
    }

    void InitCollision(const StageDescription& record) override
    {
        // The collision registry reads the worlds through the stage world.
        StageWorld& w = *module_.world_;
        // These two worlds are set here, in the middle of the file, because the registry is
        // initialised right away; readDescription copies the rest of the record only after the
        // whole file is read.
        w.collisionWorld = record.collisionWorld;
        w.cameraWorld = record.cameraWorld;
        if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Init();
    }
    void CreateSky() override
    {
        // A second sky line in the file replaces the first sky instead of leaking it.
        StageWorld& w = *module_.world_;
        if (w.sky != nullptr)
        {
            w.sky->Release();
            delete w.sky;
        }
        w.sky = new StageSky(mainCamera(), w.stageNumber);
    }
    void LoadSpecialEffects(const char* tableName) override
    {
        StageWorld& w = *module_.world_;
        // A second table line replaces the first table and its handles.
        if (w.specEffMan != nullptr)
        {
            // The kept handles belong to the manager about to be deleted, so they are forgotten
            // before it goes.
            w.keptEffectCount = 0;
            w.specEffMan->Release();
            delete w.specEffMan;
        }
        w.specEffMan = new SpecEffMan;
        w.specEffMan->LoadSpecEffTable(tableName);
        // The slots hold plain pointers, so they are installed again to replace the earlier
        // effects pointer, which was null or has just been deleted.
        module_.installSlots();
    }
    void LoadSpecialModel(RwInt32 modelSet) override
    {
        // The set pieces a model set makes join the stage's world as they are
        // made: it has to be the stage world's already, not only once the
        // whole file is read, or they stand in no world and nobody sees them.
        module_.world_->world = record_.world;
        if (module_.events_ != nullptr) module_.events_->LoadSpecialModel(modelSet);
    }
    // Reports success by whether the number of kept effects grew. The identity matrix puts the
    // effect at the world origin without rotation.
    bool PlayKeptEffect(RwInt32 effectNumber) override
    {
        StageWorld& w = *module_.world_;
        if (w.specEffMan == nullptr) return false;
        RwMatrix identity;
        _rwMatrixSetIdentity(&identity);
        const RwInt32 before = w.keptEffectCount;
        w.PlayStageEffect(effectNumber, 1, &identity);
        return w.keptEffectCount > before;
    }
    bool CreatePartner(RwInt32 type) override
    {
        // The leading :: is needed, since the plain name would find this member function instead
        // of the global maker. AppendActor takes ownership only when it returns true; a refused
        // partner is released and deleted here.
        StagePartner* partner = ::CreatePartner(type);
        if (partner == nullptr) return false;
        if (module_.world_->AppendActor(partner)) return true;
        partner->Release();
        delete partner;
        return false;
    }
    void AddGimmick(RwInt32 type) override
    {
        // A description line carries only the type, so the sub kind and id are 0 and there is no
        // matrix; scene plants supply all of them through PlantTarget.
        if (module_.events_ != nullptr) module_.events_->GetGimmicks().Add(type, 0, 0, nullptr);
    }
    void CreateDecoration() override
    {
        StageWorld& w = *module_.world_;
        if (w.decoration != nullptr)
        {
            w.decoration->Release();
            delete w.decoration;
        }
        w.decoration = new StageDecoration;
        // The world comes from the record being read, as the stage world may not have it yet. The
        // file must therefore name its main world before the decoration line.
        w.decoration->Load(record_.world, w.stageNumber);
    }

private:
    StageModule& module_;
    // The same record the reader is filling, so callbacks see just the values from the lines read
    // so far.
    StageDescription& record_;
};

// Passes objects found in the scene plants to the manager that makes them. If that manager does
// not exist, the object is skipped and reading goes on.
class StageModule::PlantTarget final : public ScenePlantTarget
{
public:
    explicit PlantTarget(stage::StageEventManager* events) : events_(events) {}
    void CreateSpecialObject(RwInt32 kind, RwInt32 sub, RwInt32 id, const RwMatrix* matrix) override
    {
        // The event manager hands out a more general type; the cast gives null if it is not a
        // SpecialObjectManager, and the plant is then dropped.
        auto* specials = events_ != nullptr ? dynamic_cast<stage::SpecialObjectManager*>(
                                                  events_->GetSpecialObjectManager())
                                            : nullptr;
        if (specials != nullptr) specials->CreateObject(kind, sub, id, 0, nullptr, matrix);
    }
    void CreateInteractiveObject(RwInt32 type, const RwV3d* position, const RwV3d* at,
                                 std::intptr_t param) override
    {
        if (InteractiveObjectManager* objects = GetInteractiveObjectManager())
            objects->CreateObject(type, position, at, 0, param);
    }
    void AddGimmick(RwInt32 type, RwInt32 subKind, RwInt32 id, const RwMatrix* matrix) override
    {
        if (events_ != nullptr) events_->GetGimmicks().Add(type, subKind, id, matrix);
    }

private:
    // Borrowed from the module, which deletes it in releaseStageObjects.
    stage::StageEventManager* events_;
};

// --- Life cycle ---------------------------------------------------------------

namespace
{
// A hit that swaps in the standby character asks through the player services;
// the running stage's world carries the swap out.
void swapThroughStageWorld(RwInt32 mode)
{
    // The world is looked up at the time of the hit, so the call does nothing when no stage world
    // is registered.
    if (auto* w = dynamic_cast<StageWorld*>(GetStageWorld())) w->SwapPlayerCharacter(mode);
}
} // namespace

StageModule::~StageModule()
{
    // A state deleted without Leave and Term (a failed start-up): nothing
    // of it may stay behind the global pointers.
    if (slotsInstalled_) ClearStageSlots();
    // The global pointer is cleared only if it still names this module's world; another stage may
    // have registered its own since.
    if (world_ != nullptr && GetStageWorld() == world_)
    {
        SetStageWorld(nullptr);
        SetPlayerSwap(nullptr);
    }
    delete world_;
}

// Sets up the world record and the state's name but loads no assets; that is left to Enter. The
// home stage goes through InitHome, which calls back here with home_ switched off.
void StageModule::Init()
{
    if (home_)
    {
        InitHome();
        return;
    }
    InitBlendModePairs();
    // Init can run more than once on the same module, so an earlier world is dropped before the
    // new one is made.
    delete world_;
    world_ = new StageWorld;
    // The world keeps the address of the module's flag, so it must not outlive the module.
    world_->pauseFlag = &pauseFlag;
    SetStageWorld(world_);
    SetStageResults(world_);
    SetPlayerSwap(swapThroughStageWorld);
    const GameFlowData* flow = GetGameFlowData();
    const std::int32_t stageNumber = flow != nullptr ? flow->stageNumber : 0;
    // Any value other than 2, as well as missing flow data, counts as character 1.
    const std::int32_t character = flow != nullptr && flow->selectedCharacter == 2 ? 2 : 1;
    char stateName[16];
    // Stage 7 with character 2 gives "S07B", and stage 12 with character 1 gives "S12K".
    std::snprintf(stateName, sizeof stateName, character == 1 ? "S%02dK" : "S%02dB",
                  static_cast<int>(stageNumber));
    InitFields(4, stateName);
    world_->character = character;
    world_->stageNumber = stageNumber;
}

// Runs the ordinary Init and then overrides what differs for the home stage. home_ is off during
// that call because Init would otherwise call InitHome again without end.
void StageModule::InitHome()
{
    home_ = false;
    Init();
    home_ = true;
    id = 3;
    if (GameFlowData* flow = GetGameFlowData()) flow->stageNumber = 0;
    // Init has already copied the previous stage number from the flow data, so the world's copy
    // has to be zeroed as well. Enter then takes its stage 0 branches.
    world_->stageNumber = 0;
    std::snprintf(name, sizeof name, "%s", world_->character == 1 ? "S00K" : "S00B");
}

// Must come after Leave: Leave returns at once when there is no world, and the stage's parts would
// then not be released.
void StageModule::Term()
{
    if (world_ != nullptr)
    {
        if (GetStageWorld() == world_)
        {
            SetStageWorld(nullptr);
            SetPlayerSwap(nullptr);
        }
        // The results pointer is registered separately from the world pointer and may have moved
        // on by itself, so it gets its own check.
        if (GetStageResults() == world_) SetStageResults(nullptr);
    }
    deleteAndClear(world_);
}

// Takes a snapshot of the pointers as they are now; parts not yet made go in as null. Any code
// that replaces one of these objects while the stage runs must call this again, as
// LoadSpecialEffects does.
void StageModule::installSlots()
{
    StageSlots slots;
    slots.eventManager = events_;
    slots.shadows = shadows_;
    slots.simpleShadows = simpleShadow_;
    slots.lights = lightSet_;
    slots.beams = beams_;
    slots.targetMarker = targetMarker_;
    slots.colourAnimation = colourAnimation_;
    slots.objects = world_->interactiveObjects;
    slots.fsmCache = world_->fsmCache;
    slots.outlets = outletsConnector;
    slots.effects = world_->specEffMan;
    slots.lightPulse = lightPulse_;
    slots.spotlights = spotlights_;
    slots.items = items_;
    slots.ammo = ammo_;
    InstallStageSlots(world_->stageNumber, slots);
    // Tells Leave and the destructor that there are slots to clear.
    slotsInstalled_ = true;
}

// Builds the whole stage in one call. The numbered steps depend on each other, so moving one means
// checking what it reads from the earlier ones. Both early exits go through abandon, which leaves
// the partly built stage for Leave to release.
void StageModule::Enter()
{
    // Covers an Enter without a preceding Init, or one that follows Term.
    if (world_ == nullptr) Init();
    StageWorld& w = *world_;
    const RwInt32 stage = w.stageNumber;
    RwCamera* camera = mainCamera();
    Framework* framework = GetFramework();
    GameFlowData* flow = GetGameFlowData();
    broken_ = false;
    // checkBuildable reports success by this text being empty, so a leftover from an earlier try
    // would make a good stage fail.
    missing_.clear();
    entered_ = true;

    // 1-2. The loading picture fills the display buffers.
    SetLoadingVariant(static_cast<int>(RandomNext() & 1));
    SubState* loading = CreateSubState(SubStateId::Loading);
    // Each pass clears, draws and shows one buffer. Without a loading sub state the passes still
    // run and show plain black.
    for (int i = 0; i < 4 && camera != nullptr; ++i)
    {
        RwColorRGBA black{0, 0, 0, 0};
        RwCameraClear(camera, &black, rwCAMERACLEARCOLOR | rwCAMERACLEARZ);
        if (loading != nullptr) loading->Draw(framework->GetFrameTime());
        HWND window = framework->GetWindow();
        RwCameraShowRaster(camera, &window, 1);
    }

    // 3-18. The pack and the stage-wide managers.
    OpenPack();
    if (stage == 0)
    {
        w.notice = new StageNotice;
        w.notice->Init();
    }
    w.hint = new StageHint;
    w.hint->Load();
    if (flow != nullptr) flow->BeginStage();
    shadows_ = new effects::ShadowManager;
    shadows_->Load(camera);
    w.selectedPartnerType = flow != nullptr ? flow->mapEntryChoice : 0;
    // Must exist before installSlots, which copies its pointer into the slots.
    w.fsmCache = new FsmCache(GetFsmReader());
    w.fsmCache->Init();
    w.listedTypeCount = 0;
    w.mode = 0;
    CreateShadowReceiverList();
    // Remembers that the list was created, so that teardown destroys it only in that case.
    shadowReceivers_ = true;
    events_ = new stage::StageEventManager;
    events_->Init();
    // The path finder is optional: stages without one keep a null pointer, and so does a stage for
    // which none could be made.
    if (PathFinderStub::StageHasPathFinder(stage))
    {
        w.pathFinder = MakePathFinder();
        if (w.pathFinder != nullptr)
            w.pathFinder->Load(PathFinderStub::MeshFileName(stage).c_str(),
                               PathFinderStub::NavigationFileName(stage).c_str());
    }
    if (AudioPlayer* audio = GetAudioPlayer())
    {
        audio->LoadAudioList(stage);
        // Stage 3 plays track 100003, and the home stage plays 100000.
        audio->PlayBGM(stage + 100000);
    }
    // Null in every other stage, which is why Update, Render and the teardown test it first.
    if (stage == 13) spotlights_ = new SpotlightManager(camera);
    // The home stage gets no ammunition, item or colour animation manager; later uses of them test
    // for null or for the stage number.
    if (stage != 0)
    {
        ammo_ = CreateAmmoManager();
        if (ammo_ != nullptr)
        {
            ammo_->Preload();
            ammo_->Reset();
        }
    }
    w.interactiveObjects = CreateInteractiveObjectManager();
    if (w.interactiveObjects != nullptr) w.interactiveObjects->Load();
    if (stage != 0)
    {
        items_ = CreateItemManager();
        if (items_ != nullptr) items_->Init();
        // A manager left from an earlier Enter is released before its pointer is overwritten.
        if (colourAnimation_ != nullptr)
        {
            colourAnimation_->Release();
            delete colourAnimation_;
        }
        colourAnimation_ = new effects::MaterialAnimManager;
        colourAnimation_->Load();
    }
    // The singletons of the later steps exist from here, so that every
    // stage slot is set before the description file makes the first
    // partner; each is set up at its own step below.
    beams_ = new BeamRenderer;
    simpleShadow_ = new effects::SimpleShadow;
    lightSet_ = new StageLightSet;
    lightPulse_ = new StageLightPulser;
    targetMarker_ = new TargetMarker;
    // The effects slot is still null here, because the effect manager is made by a line of the
    // description file, which then installs the slots a second time.
    installSlots();

    // 19. The description file, line by line.
    readDescription();
    // Checked straight after reading, as the steps below use these worlds, lights, the player
    // start and the first camera without testing them again.
    if (!checkBuildable())
    {
        abandon();
        return;
    }

    // 20-23. Partners, the player, the menu model, the screens.
    createFollowers();
    // State 3 is the home stage. Partner types 106, 104 and 108 stay there only if their flag in
    // the progress record is set; with no record all three are removed.
    if (id == 3)
    {
        const ProgressRecord* progress = framework != nullptr ? framework->progress : nullptr;
        for (RwInt32 type : {106, 104, 108})
            if (progress == nullptr || progress->partnerTypeFlags[GetPartnerFlagIndex(type)] == 0)
                w.RemoveActor(type);
    }
    const RwInt32 playerKind = w.character == 1 ? 101 : 102;
    w.player = CreateMainChar(playerKind);
    if (w.player == nullptr)
        DebugPrintf("stage %d: no player of kind %d could be made; the stage runs without one\n",
                    stage, playerKind);
    // A second character is made only in stages 14 to 16 and only for character 1, so the standby
    // pointer is null elsewhere.
    if (stage >= 14 && stage <= 16 && w.character == 1) w.standby = CreateMainChar(100);
    w.menuModel = CreateMenuCharModel(w.character == 1 ? 126 : 127, 0);
    if (UIManager* ui = GetUIManager()) ui->BuildScreenSet(GetId());
    if (stage != 0 && items_ != nullptr) items_->Preload();

    // 24-27. Scene plants, emitters, switches and areas.
    if (scenePlants_)
    {
        PlantTarget plants(events_);
        ScenePlantReader reader(stage, &events_->GetStageData(), plants);
        // The reader lives on the stack, so the world may point to it only while Load runs; the
        // pointer is cleared again before this block ends.
        w.scenePlantReader = &reader;
        reader.Load();
        // TakeRiver hands the river over to the stage, which deletes it in the teardown. A river
        // already present is released first.
        if (StageRiver* river = reader.TakeRiver())
        {
            if (w.river != nullptr)
            {
                w.river->Release();
                delete w.river;
            }
            w.river = river;
        }
        w.scenePlantReader = nullptr;
    }
    // Stage 13's lift carries the river.
    if (auto* lift = dynamic_cast<stage::LiftGimmick*>(events_->GetGimmicks().Find(474, 0));
        stage == 13 && lift != nullptr && w.river != nullptr && w.river->GetModel().GetClump())
        lift->SetFrame(RwClumpGetFrame(w.river->GetModel().GetClump()));
    w.emitters = new AmbientEmitterList;
    w.emitters->Init(camera);
    events_->BuildSwitchesAndAreas(stage);

    // 28. Beams, blob shadows, lights.
    beams_->Init();
    // Needs the collision world, which the description file has supplied by now.
    simpleShadow_->Load(w.collisionWorld, camera);
    lightSet_->Set(w.directionalForWorld, w.directionalForAtomics, w.ambientForWorld,
                   w.ambientForAtomics, w.ambientForEffects);

    // 29-32. The player and the partners take their places.
    CollisionRegistry* registry = GetCollisionRegistry();
    if (registry != nullptr && w.player != nullptr) registry->Register(w.player);
    if (registry != nullptr && w.standby != nullptr) registry->Register(w.standby);
    const StageData& data = events_->GetStageData();
    if (w.player != nullptr)
    {
        // Works on a copy, so raising the start height does not change the stage data.
        RwV3d start = data.playerStart.position;
        start.y += kPlayerStartRaise;
        // The matrix is destroyed at the end of this block, after Place has used it.
        PoseMatrix place(start, data.playerStart.direction);
        w.player->Place(place.matrix);
    }
    placeActors();
    // Comes after Place, so the event manager receives the start position and not the one the
    // player was created with.
    if (w.player != nullptr) events_->SetPlayerPosition(w.player->GetPosition());

    // 33-35. Enemies, the boss, the cameras.
    spawnEnemies();
    // Stages 4 and 5 make no boss here even when their data holds a boss record. In the others,
    // word 6 of the record is the boss type.
    if (data.hasBoss && stage != 4 && stage != 5)
    {
        w.boss = CreateBoss(data.boss.words[6]);
        if (w.boss == nullptr)
        {
            // A boss stage without its boss would be cleared by its life
            // watch at once; the maker has said why it refused.
            missing_ = "the boss of type " + std::to_string(data.boss.words[6]);
            // Player, partners and enemies already exist at this point; they stay in the world
            // record until Leave releases them.
            abandon();
            return;
        }
        w.boss->Start();
        if (registry != nullptr) registry->Register(w.boss);
        // The HUD, built with the stage's screens above, hears of its boss.
        if (UIManager* ui = GetUIManager()) ui->CallHudHook9();
    }
    w.cameraManager = new CameraManager;
    w.cameraManager->Init();
    // front() is valid because checkBuildable has refused a stage without a camera record.
    StageCameraRecord& firstCamera = events_->GetStageData().cameras.front();
    // The camera starts at the record's eye looking along the record's view
    // (eye to look point): the eye itself taken as a direction would turn a
    // camera behind the start away from the player, and the following camera
    // keeps the way it faces.
    RwV3d startView{firstCamera.p[1].x - firstCamera.p[0].x, firstCamera.p[1].y - firstCamera.p[0].y,
                    firstCamera.p[1].z - firstCamera.p[0].z};
    // With the eye at (0, 0, 0) and the look point at (3, 0, 4) the length is 5, and the view
    // becomes (0.6, 0, 0.8).
    const RwReal viewLength =
        std::sqrt(startView.x * startView.x + startView.y * startView.y + startView.z * startView.z);
    // If eye and look point coincide the length is 0. The division is then skipped and a null view
    // is passed.
    const bool hasView = viewLength > 0;
    if (hasView) startView = {startView.x / viewLength, startView.y / viewLength, startView.z / viewLength};
    // The player and the boss can each be null here: a stage runs on without a player, and many
    // have no boss.
    w.cameraManager->SetTargets(camera, w.player, 0, w.boss, &firstCamera.p[0],
                                hasView ? &startView : nullptr);
    // The window's arrow keys and mouse go to the loaded stage's cameras.
    SetCameraInput(w.cameraManager);

    // 36-40. Objects, items, special objects, the target marker.
    createInteractiveObjects();
    // items_ is null in the home stage, so its pickups would have no manager to spawn them.
    if (stage != 0 && items_ != nullptr)
        for (StagePickup& pickup : events_->GetStageData().pickups)
            items_->SpawnItem(pickup.itemType, &pickup.position, nullptr, 0);
    createSpecialObjects();
    targetMarker_->Init(w.world);

    // 41-48. Initial states, the clock, the start event, the camera in the
    // world.
    events_->ApplyInitialStates();
    if (framework != nullptr) framework->ResetFrameClock();
    // Shown once per new game, since the flag is cleared right after. The message number is the
    // text box's message count, or 0 when there is no text box.
    if (stage == 0 && flow != nullptr && flow->newGame != 0)
    {
        UIManager* ui = GetUIManager();
        SymbolTextBox* box = ui != nullptr ? ui->GetTextBox() : nullptr;
        if (ui != nullptr)
            ui->ShowMessage(static_cast<std::int16_t>(box != nullptr ? box->GetMessageCount() : 0),
                            0);
        flow->newGame = 0;
    }
    // The pack stays open from step 3 up to here so that every loader above can read from it.
    // abandon closes it on the early exits.
    ClosePack();
    if (loading != nullptr) DestroySubState(loading);
    events_->FindEvent(kStartEventKey, 0);
    w.ResetResults();
    // The camera joins the world as the last step, and Leave takes it out again before anything is
    // destroyed.
    if (camera != nullptr && w.world != nullptr) RwWorldAddCamera(w.world, camera);
}

// Reads the description in two stages: while the file is read, the target's callbacks build things
// at once; afterwards the finished record is copied into the stage world. The loading record lives
// only for this call.
void StageModule::readDescription()
{
    StageWorld& w = *world_;
    StageDescription record;
    DescriptionTarget target(*this, record);
    ReadStageDescription(StageDescriptionFileName(w.stageNumber, w.character).c_str(),
                         w.stageNumber, mainCamera(), target, record);
    // The stage world owns what the file made from here on.
    w.world = record.world;
    w.alphaClump = record.alphaClump;
    w.collisionWorld = record.collisionWorld;
    w.cameraWorld = record.cameraWorld;
    w.ambientForWorld = record.ambientForWorld;
    w.directionalForWorld = record.directionalForWorld;
    w.directionalForAtomics = record.directionalForAtomics;
    w.ambientForAtomics = record.ambientForAtomics;
    w.ambientForEffects = record.ambientForEffects;
    // The size is taken from the destination, so the two arrays must keep the same length in both
    // structures. The same holds for the fog copy below.
    std::memcpy(w.followerTypes, record.followerTypes, sizeof w.followerTypes);
    w.followerCount = record.followerCount;
    std::memcpy(w.fog, record.fog, sizeof w.fog);
    scenePlants_ = record.scenePlant;
    // Blanks the record's pointers once the world holds them, leaving one owner for each world,
    // light and clump.
    record = StageDescription{};
}

// Collects the name of every missing piece instead of stopping at the first, so one message tells
// the whole story. The camera world and the alpha clump are not in the table, because a stage can
// run without them.
bool StageModule::checkBuildable()
{
    const StageWorld& w = *world_;
    const StageData& data = events_->GetStageData();
    const struct
    {
        bool present;
        const char* name;
    } required[] = {
        {w.world != nullptr, "the main world (WORLD_BSP)"},
        {w.collisionWorld != nullptr, "the collision world (WORLD_COLLISION_BSP)"},
        {w.ambientForAtomics != nullptr, "the light AMBIENTLIGHTATOMIC"},
        {w.ambientForWorld != nullptr, "the light AMBIENTLIGHTWORLD"},
        {w.ambientForEffects != nullptr, "the light AMBIENTLIGHTEF"},
        {w.directionalForAtomics != nullptr, "the light DIRECTIONALLIGHTATOMICS"},
        {w.directionalForWorld != nullptr, "the light DIRECTIONALLIGHTWORLD"},
        {data.hasPlayerStart, "the player start of the stage data"},
        {!data.cameras.empty(), "a camera record of the stage data"},
    };
    for (const auto& piece : required)
    {
        if (piece.present) continue;
        if (!missing_.empty()) missing_ += ", ";
        missing_ += piece.name;
    }
    return missing_.empty();
}

// Gives up the build but frees no stage objects; that is left to Leave. With broken_ set, Update
// only asks for the title, Render draws nothing and Leave saves no results.
void StageModule::abandon()
{
    broken_ = true;
    // Names are joined with a comma, so finding one means at least two pieces and picks "are"; a
    // single name gets "is".
    DebugPrintf("stage %d cannot be built: %s %s missing; back to the title\n", world_->stageNumber,
                missing_.c_str(), missing_.find(", ") == std::string::npos ? "is" : "are");
    ClosePack();
    // Enter's own pointer to the loading picture is not passed in, so it is fetched as the current
    // sub state.
    if (SubState* loading = GetCurrentSubState()) DestroySubState(loading);
    // The switcher takes requests after Enter; the first update asks.
    titleRequested_ = false;
}

// Goes through types 109 to 115 and creates those that are the selected partner or are named in
// the description; the others are only preloaded. With 111 selected and 113 named, it makes 111
// and 113 and preloads the other five.
void StageModule::createFollowers()
{
    StageWorld& w = *world_;
    for (RwInt32 type = 109; type <= 115; ++type)
    {
        // Because the loop runs over types and not over the list, a type that is both selected and
        // named, or named twice, is created once here.
        bool named = type == w.selectedPartnerType;
        for (RwInt32 i = 0; i < w.followerCount && !named; ++i)
            named = w.followerTypes[i] == type;
        if (!named)
        {
            PreloadPartner(type);
            continue;
        }
        StagePartner* partner = ::CreatePartner(type);
        // A partner the world refuses still belongs to this function, so it is released and
        // deleted at once.
        if (partner != nullptr && !w.AppendActor(partner))
        {
            partner->Release();
            delete partner;
        }
    }
}

// Covers partners from the description file and from createFollowers alike, so it has to run after
// both.
void StageModule::placeActors()
{
    StageWorld& w = *world_;
    RwMatrix identity;
    _rwMatrixSetIdentity(&identity);
    for (RwInt32 i = 0; i < w.actorCount; ++i)
    {
        // Every partner starts hidden until a stage event shows it.
        w.m_pNPC[i]->Place(&identity);
        w.m_pNPC[i]->RunCommand(9, 0, 0);
    }
}

// Creates the groups before the enemies, since enemies join by the group ids handed out here.
// Without a manager the stage simply has no small enemies.
void StageModule::spawnEnemies()
{
    StageWorld& w = *world_;
    w.smallEnemies = CreateSmallEnemyManager();
    if (w.smallEnemies == nullptr) return;
    SmallEnemyManager& enemies = *w.smallEnemies;
    enemies.Reset();
    StageData& data = events_->GetStageData();
    // The id is written back into the stage data, where the loop below looks it up.
    for (StageEnemyGroup& group : data.enemyGroups)
        group.groupId =
            enemies.CreateGroup(group.groupType, group.pose.direction, group.pose.position);
    for (std::size_t i = 0; i < data.enemies.size(); ++i)
    {
        StageEnemyRecord& e = data.enemies[i];
        // Routes are matched to enemies by index, and only the first RouteSlots enemies can have
        // one. An enemy beyond that gets a null route and no points.
        const std::vector<RwV3d>* route =
            i < StageData::RouteSlots ? &data.enemyRoutes[i] : nullptr;
        EnemySpawnRecord spawn;
        spawn.kind = e.kind;
        spawn.position = &e.pose.position;
        spawn.facing = &e.pose.direction;
        spawn.routePointCount = route != nullptr ? static_cast<RwInt32>(route->size()) : 0;
        spawn.routePoints = spawn.routePointCount > 0 ? route->data() : nullptr;
        // A spawn word of 6 wins even over a route. Otherwise an enemy with route points gets
        // variant 2 and one without gets 1; spawn word 0 with three points gives 2.
        spawn.variant = e.spawnWord == 6 ? 6 : spawn.routePointCount > 0 ? 2 : 1;
        spawn.command = e.spawnValue40;
        spawn.reserved = 0;
        spawn.commandArg = 1;
        spawn.spawnValue = e.spawnValue36;
        e.enemyId = enemies.Spawn(spawn);
        // Group numbers in the data start at 1, so record 2 means enemyGroups[1]. Zero, negative
        // or too large numbers leave the enemy without a group.
        if (e.groupRecord >= 1 &&
            static_cast<std::size_t>(e.groupRecord) <= data.enemyGroups.size())
            enemies.AddToGroup(data.enemyGroups[e.groupRecord - 1].groupId, e.enemyId);
    }
    // Runs after the loop so that every enemy of the stage data has been spawned.
    enemies.ApplyActivationBoxes();
}

// Turns each list of the stage data into objects of a fixed type number. The last argument differs
// by type: 0, a plain number, or the address of a parameter block, and it must match what that
// type expects.
void StageModule::createInteractiveObjects()
{
    InteractiveObjectManager* objects = world_->interactiveObjects;
    if (objects == nullptr) return;
    StageData& data = events_->GetStageData();
    auto make = [objects](RwInt32 type, const RwV3d* a, const RwV3d* b, std::intptr_t c)
    { objects->CreateObject(type, a, b, 0, c); };

    // A nonzero flag picks type 202, zero picks 201.
    for (StageCakeMachine& r : data.cakeMachines)
        make(r.flag != 0 ? 202 : 201, &r.pose.position, &r.pose.direction, r.value);
    for (StagePose& r : data.objects204)
        make(204, &r.position, &r.direction, 0);
    // Passes the address of the value and not the value, unlike types 247 or 213 below. It points
    // into the stage data's own list, so it stays valid after the call as long as that list is not
    // changed.
    for (StagePoseValue& r : data.objects211)
        make(211, &r.pose.position, &r.pose.direction, pointerValue(&r.value));
    for (StagePose& r : data.objects212)
        make(212, &r.position, &r.direction, 0);
    // These records have a position only, so the direction is null.
    for (StagePoint& r : data.objects210)
        make(210, &r.position, nullptr, 0);
    for (StageObject215& r : data.objects215)
    {
        SwitchParam block;
        block.onEvent = r.a;
        block.offEvent = r.b;
        // Only the value 1 starts the switch on; any other number gives 0.
        block.on = r.value == 1 ? 1 : 0;
        make(215, &r.pose.position, &r.pose.direction, pointerValue(&block));
    }
    for (StageDoor& r : data.doors)
    {
        // The price travels as a one-element array, because this type is given an address and not
        // a number.
        const RwInt32 block[1] = {r.price};
        make(218, &r.position, &r.direction, pointerValue(block));
    }
    for (StageButton& r : data.buttons)
    {
        SwitchParam block;
        // Keeps the low 16 bits and reads them as signed: 0x0000FFFF becomes -1 and 0x00010005
        // becomes 5.
        block.onEvent = static_cast<std::int16_t>(r.a & 0xFFFF);
        block.offEvent = static_cast<std::int16_t>(r.b & 0xFFFF);
        make(221, &r.position, &r.direction, pointerValue(&block));
    }
    for (StagePoseAB& r : data.objects225)
    {
        // The order is b first, then a, the reverse of the names in the record.
        const RwInt32 block[2] = {r.b, r.a};
        make(225, &r.pose.position, &r.pose.direction, pointerValue(block));
    }
    for (StagePose& r : data.objects226)
        make(226, &r.position, &r.direction, 0);
    // Pairs each object type with the list of its colour, so that the three kinds of door share
    // one loop.
    const std::pair<RwInt32, std::vector<StageKeyDoor>*> keyDoors[] = {
        {229, &data.redKeyDoors}, {230, &data.yellowKeyDoors}, {231, &data.blueKeyDoors}};
    for (const auto& [type, doors] : keyDoors)
        for (std::size_t i = 0; i < doors->size(); ++i)
        {
            StageKeyDoor& r = (*doors)[i];
            KeyDoorParam block;
            block.open = r.a;
            // Serials start at 1 and count separately for each colour, so the first red door and
            // the first blue door both get 1. The order of the lists therefore decides the
            // numbers.
            block.serial = static_cast<RwInt32>(i + 1);
            block.doneEvent = r.b;
            block.lockedEvent = r.c;
            make(type, &r.position, &r.direction, pointerValue(&block));
        }
    for (StagePoseValue& r : data.objects247)
        make(247, &r.pose.position, &r.pose.direction, r.value);
    for (StagePoseValue& r : data.mysteryBoxes)
        make(248, &r.pose.position, &r.pose.direction, r.value);
    for (StagePose& r : data.objects237)
        make(237, &r.position, &r.direction, 0);
    for (StagePoseValue& r : data.objects213)
        make(213, &r.pose.position, &r.pose.direction, r.value);
    for (StagePose& r : data.objects243)
        make(243, &r.position, &r.direction, 0);
    for (StagePose& r : data.objects250)
        make(250, &r.position, &r.direction, 0);
    for (StagePose& r : data.objects244)
        make(244, &r.position, &r.direction, 0);
    for (StagePoseValue& r : data.objects246)
        make(246, &r.pose.position, &r.pose.direction, r.value);
}

// Needs the emitter list that Enter creates earlier, as the loop at the end adds to it without a
// test.
void StageModule::createSpecialObjects()
{
    StageData& data = events_->GetStageData();
    // Without upgrade items in the data the manager is not made, and its pointer stays null for
    // the whole stage.
    if (!data.upgradeItems.empty())
    {
        upgrades_ = new stage::UpgradeItems;
        upgrades_->Init(data, world_->stageNumber);
    }
    if (auto* specials = dynamic_cast<stage::SpecialObjectManager*>(&events_->GetSpecialObjects()))
        specials->CreateFromStageData(data);
    for (const StageEmitter& emitter : data.emitters)
        world_->emitters->Add(emitter, emitter.kind);
}

// --- Per frame ----------------------------------------------------------------

int StageModule::Update(float dt)
{
    // The request is made from the first Update after a failed Enter; the flag keeps it from being
    // repeated every frame.
    if (broken_ && !titleRequested_)
    {
        if (SceneSwitcher* switcher = GetSceneSwitcher()) switcher->RequestState(StateId::Title);
        titleRequested_ = true;
    }
    if (!entered_ || broken_ || world_ == nullptr) return 1;
    StageWorld& w = *world_;
    GameFlowData* flow = GetGameFlowData();
    Framework* framework = GetFramework();
    // A freeze stops the stage clock and blanks the pad input below, while the updates of enemies,
    // effects and events still run.
    const bool frozen = events_ != nullptr && events_->GetFreezeFlag() != 0;

    w.UpdatePadVibration(dt);
    // The clock is no longer advanced once it reaches the limit, so a very long stay cannot push
    // it up without bound.
    if (w.stageTime < kStageClockLimit && !frozen) w.stageTime += dt;
    // While the movie control reports a nonzero result, the rest of the frame is skipped,
    // including the screens and the music.
    if (MovieControl* movies = GetMovieControl())
        if (movies->Update() != 0) return 1;
    // Reached once the movie control no longer holds up the frame. The movie request is cleared,
    // and skipRender takes over in keeping Render from drawing.
    if (flow != nullptr && flow->stageMovie != 0)
    {
        flow->stageMovie = 0;
        flow->skipRender = 1;
    }
    w.RebuildListedTypes();
    if (UIManager* ui = GetUIManager()) ui->Update(dt);
    AudioPlayer* audio = GetAudioPlayer();
    if (audio != nullptr) audio->UpdateBGM();
    // The screens and the music are updated above this test, so they keep working during a pause;
    // everything below stands still.
    if (pauseFlag != 0) return 1;

    RwCamera* camera = mainCamera();
    // The sound is heard from the player's position but along the camera's axes. The position is
    // the one from before this frame's player update.
    const RwV3d* heard = w.player != nullptr ? w.player->GetPosition() : nullptr;
    if (audio != nullptr && heard != nullptr && camera != nullptr)
    {
        const RwMatrix* view = RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
        audio->SetListener(&heard->x, &view->at.x, &view->up.x);
    }
    if (w.boss != nullptr && !w.bossPaused) w.boss->Update(dt);
    // The pad copy is blanked before the player update, so during a freeze or an input lock the
    // player sees no buttons. Moving it below that update would let one frame of input through.
    if ((frozen || (flow != nullptr && flow->inputLock != 0)) && framework != nullptr)
        std::memset(&framework->padCopy, 0, sizeof framework->padCopy);
    if (w.player != nullptr) w.player->Update(dt);
    if (w.smallEnemies != nullptr) w.smallEnemies->Update(dt);
    w.UpdateActors(dt);
    if (w.cameraManager != nullptr) w.cameraManager->Update(dt);
    if (w.sky != nullptr) w.sky->Update(dt);
    if (w.specEffMan != nullptr) w.specEffMan->Update(dt);
    if (w.interactiveObjects != nullptr) w.interactiveObjects->Update(dt);
    if (items_ != nullptr)
    {
        items_->CheckPickups();
        items_->Update(dt);
    }
    if (ammo_ != nullptr) ammo_->UpdateAll(dt);
    if (upgrades_ != nullptr) upgrades_->Update(dt);
    if (simpleShadow_ != nullptr) simpleShadow_->Update();
    if (events_ != nullptr) events_->Update(dt);
    if (spotlights_ != nullptr) spotlights_->Update(dt);
    if (lightPulse_ != nullptr) lightPulse_->Update(dt);
    if (w.decoration != nullptr) w.decoration->Update(dt);
    if (w.emitters != nullptr) w.emitters->Update(dt);
    if (shadows_ != nullptr) shadows_->Update();
    if (colourAnimation_ != nullptr) colourAnimation_->UpdateAll(dt);
    if (w.river != nullptr) w.river->Update(dt);
    if (w.notice != nullptr) w.notice->Update(dt);
    if (w.hint != nullptr) w.hint->Update(dt);
    // Frames cut short by a pause or a movie return before this line, so the flag survives until
    // the first full update.
    if (framework != nullptr) framework->SetResumeFlag(0);
    return 1;
}

void StageModule::Render()
{
    // The same test as in Update, so a stage that failed to build or has been left draws nothing.
    if (!entered_ || broken_ || world_ == nullptr) return;
    StageWorld& w = *world_;
    if (MovieControl* movies = GetMovieControl())
        if (movies->IsPlaying()) return;
    const GameFlowData* flow = GetGameFlowData();
    if (flow != nullptr && (flow->skipRender != 0 || flow->stageMovie != 0)) return;
    // Depth testing and writing are switched on first, so the scene does not depend on what the
    // last drawing left set.
    SetEffectRenderState(rwRENDERSTATEZTESTENABLE, 1);
    SetEffectRenderState(rwRENDERSTATEZWRITEENABLE, 1);
    UIManager* ui = GetUIManager();
    // In this mode the screens are drawn without any of the 3D scene behind them.
    if (GetStageScreensOnly() != 0)
    {
        if (ui != nullptr) ui->Render();
        return;
    }
    // The sky goes first and the world with its solid objects is drawn over it; the see-through
    // parts and the screens follow later.
    if (w.sky != nullptr) w.sky->Render();
    if (w.world != nullptr) RwWorldRender(w.world);
    if (w.smallEnemies != nullptr) w.smallEnemies->Render();
    if (w.interactiveObjects != nullptr) w.interactiveObjects->Render();
    if (items_ != nullptr) items_->Render();
    if (w.boss != nullptr) w.boss->Render();
    for (RwInt32 i = 0; i < w.actorCount; ++i)
        w.m_pNPC[i]->Render();
    if (w.player != nullptr) w.player->Render();
    if (w.interactiveObjects != nullptr) w.interactiveObjects->RenderTargetRing();
    if (ammo_ != nullptr) ammo_->RenderAll();
    if (simpleShadow_ != nullptr) simpleShadow_->Render();
    if (events_ != nullptr) events_->Render();
    if (w.river != nullptr) w.river->Render();
    if (spotlights_ != nullptr) spotlights_->Render();
    if (shadows_ != nullptr) shadows_->Render();
    // Drawn after the solid scene, because blending mixes with what is already in the picture.
    // Only the alpha switch is put back afterwards; the blend factors stay as set here.
    if (w.alphaClump != nullptr)
    {
        SetEffectRenderState(rwRENDERSTATESRCBLEND, kBlendSrcAlpha);
        SetEffectRenderState(rwRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
        SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        RwClumpRender(w.alphaClump);
        SetEffectRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
    }
    // Light mode 1 is meant for the effects alone, so mode 0 is put back before the screens are
    // drawn.
    if (lightSet_ != nullptr) lightSet_->SetMode(1);
    if (w.specEffMan != nullptr) w.specEffMan->Render();
    if (lightSet_ != nullptr) lightSet_->SetMode(0);
    if (ui != nullptr) ui->Render();
    // Notice and hint come after the screens and so appear on top of them.
    if (w.notice != nullptr) w.notice->Render();
    if (w.hint != nullptr) w.hint->Render();
}

// --- Leaving ------------------------------------------------------------------

void StageModule::SaveResults()
{
    // Copies the stage's outcome into the flow data, which lives on after the world is gone.
    // Without a player, each value read from the player is stored as 0.
    GameFlowData* flow = GetGameFlowData();
    if (flow == nullptr || world_ == nullptr) return;
    StageWorld& w = *world_;
    MainChar* player = w.player;
    float clock = w.stageTime;
    std::uint32_t clockBits = 0;
    // Stores the float's bits unchanged and does not convert the number: 1.0 seconds becomes
    // 0x3F800000. A reader must copy the bits back into a float.
    std::memcpy(&clockBits, &clock, sizeof clockBits);
    // The stage counts as cleared when a partner of the selected type is among the actors at the
    // time of leaving.
    flow->stageCleared = w.FindActorByTypeExact(w.selectedPartnerType) != nullptr ? 1 : 0;
    flow->resultStage = w.stageNumber;
    flow->resultMoney = player != nullptr ? player->GetMoney() : 0;
    // The position in this array is the only label the values have, so entries must not be
    // reordered without changing the readers too. All nine, 36 bytes, are copied at once.
    const std::uint32_t further[9] = {
        static_cast<std::uint32_t>(player != nullptr ? player->GetCoinsThisStage() : 0),
        static_cast<std::uint32_t>(player != nullptr ? player->GetHitPoints() : 0),
        w.specialDefeats,
        w.ordinaryDefeats,
        clockBits,
        w.kind30Defeats,
        w.spareCounter,
        w.kind16Defeats,
        static_cast<std::uint32_t>(player != nullptr ? player->GetPowerLevel() : 0),
    };
    std::memcpy(flow->furtherResults, further, sizeof further);
}

// Undoes Enter. Results are saved while the player and the counters still exist, then the global
// slots are cleared, and only then are the objects deleted.
void StageModule::Leave()
{
    if (world_ == nullptr) return;
    StageWorld& w = *world_;
    RwCamera* camera = mainCamera();
    // The camera belongs to the framework and outlives the stage, so it must leave the world
    // before that world is destroyed.
    if (camera != nullptr)
        if (RwWorld* in = RwCameraGetWorld(camera)) RwWorldRemoveCamera(in, camera);
    if (PadService* pads = RequirePadService("StageModule::Leave"))
    {
        pads->StopAllVibration();
        pads->ResumeVibration();
    }
    // Runs before SaveResults reads the player and before either character is deleted.
    w.SwapPlayerCharacter(0);
    // A stage that could not be built has no outcome worth keeping, so the earlier results stay
    // untouched.
    if (!broken_) SaveResults();
    tick();
    if (w.notice != nullptr)
    {
        w.notice->Term();
        deleteAndClear(w.notice);
    }
    if (w.hint != nullptr)
    {
        w.hint->Free();
        deleteAndClear(w.hint);
    }
    // Nothing below may be reached through the global pointers any more.
    if (slotsInstalled_) ClearStageSlots();
    slotsInstalled_ = false;
    releaseStageObjects();
    // Stops Update and Render from touching the emptied world, which itself stays until Term.
    entered_ = false;
}

// Frees whatever Enter managed to build. Parts are tested before release and their pointers
// cleared after it, so this also works for a stage abandoned halfway. The order matters: objects
// that stand in the worlds go before the worlds themselves.
void StageModule::releaseStageObjects()
{
    StageWorld& w = *world_;
    if (colourAnimation_ != nullptr)
    {
        colourAnimation_->Release();
        deleteAndClear(colourAnimation_);
    }
    w.listedTypeCount = 0;
    w.selectedPartnerType = 0;
    w.followerCount = 0;
    tick();
    if (w.emitters != nullptr)
    {
        w.emitters->Release();
        deleteAndClear(w.emitters);
    }
    tick();
    if (lightSet_ != nullptr)
    {
        lightSet_->Clear();
        deleteAndClear(lightSet_);
    }
    if (w.pathFinder != nullptr)
    {
        w.pathFinder->Release();
        deleteAndClear(w.pathFinder);
    }
    tick();
    if (targetMarker_ != nullptr)
    {
        targetMarker_->Release();
        deleteAndClear(targetMarker_);
    }
    // The stage data goes with the event manager, so no step below may ask for it.
    if (events_ != nullptr)
    {
        events_->ReleaseData();
        events_->ReleaseManagers();
        deleteAndClear(events_);
    }
    tick();
    if (w.boss != nullptr)
    {
        DeleteBoss(w.boss);
        w.boss = nullptr;
        tick();
    }
    DeleteMainChar(w.player);
    w.player = nullptr;
    tick();
    if (w.menuModel != nullptr)
    {
        w.menuModel->Release();
        deleteAndClear(w.menuModel);
    }
    tick();
    if (w.standby != nullptr)
    {
        DeleteMainChar(w.standby);
        w.standby = nullptr;
        tick();
    }
    for (RwInt32 i = 0; i < w.actorCount; ++i)
    {
        // A reference to the array slot, so that deleteAndClear empties the slot itself and not a
        // local copy.
        StagePartner*& actor = w.m_pNPC[i];
        if (actor == nullptr)
        {
            DebugPrintf("stage %d: actor slot %d of %d is empty\n", w.stageNumber, i, w.actorCount);
            continue;
        }
        actor->Release();
        deleteAndClear(actor);
        tick();
    }
    w.actorCount = 0;
    if (w.fsmCache != nullptr)
    {
        w.fsmCache->Clear();
        deleteAndClear(w.fsmCache);
        tick();
    }
    if (w.smallEnemies != nullptr)
    {
        w.smallEnemies->Unload();
        deleteAndClear(w.smallEnemies);
        tick();
    }
    if (spotlights_ != nullptr)
    {
        spotlights_->Release();
        deleteAndClear(spotlights_);
    }
    if (lightPulse_ != nullptr)
    {
        lightPulse_->Release();
        deleteAndClear(lightPulse_);
    }
    if (w.cameraManager != nullptr)
    {
        // The input target is cleared only if it is still this stage's camera manager; otherwise
        // keys and mouse would keep going to a deleted object.
        if (GetCameraInput() == w.cameraManager) SetCameraInput(nullptr);
        w.cameraManager->Release();
        deleteAndClear(w.cameraManager);
        tick();
    }
    for (RwLight** light : {&w.ambientForAtomics, &w.directionalForWorld, &w.directionalForAtomics,
                            &w.ambientForEffects, &w.ambientForWorld})
        DestroyStageLight(*light);
    tick();
    if (w.alphaClump != nullptr) RwClumpDestroy(w.alphaClump);
    w.alphaClump = nullptr;
    tick();
    destroyWorld(w.collisionWorld);
    tick();
    destroyWorld(w.cameraWorld);
    tick();
    if (w.sky != nullptr)
    {
        w.sky->Release();
        deleteAndClear(w.sky);
        tick();
    }
    if (w.decoration != nullptr)
    {
        w.decoration->Release();
        deleteAndClear(w.decoration);
        tick();
    }
    if (w.interactiveObjects != nullptr)
    {
        w.interactiveObjects->Release();
        deleteAndClear(w.interactiveObjects);
        tick();
    }
    if (items_ != nullptr)
    {
        items_->Release();
        deleteAndClear(items_);
        tick();
    }
    if (upgrades_ != nullptr)
    {
        upgrades_->Release();
        deleteAndClear(upgrades_);
    }
    if (w.river != nullptr)
    {
        w.river->Release();
        deleteAndClear(w.river);
    }
    if (ammo_ != nullptr)
    {
        ammo_->ReleaseAll();
        ammo_->Destroy();
        deleteAndClear(ammo_);
        tick();
    }
    // The main world goes late, after the lights, the clump, the characters and the objects that
    // may have been placed in it.
    destroyWorld(w.world);
    tick();
    if (CollisionRegistry* registry = GetCollisionRegistry()) registry->Release();
    tick();
    deleteAndClear(beams_);
    tick();
    if (simpleShadow_ != nullptr)
    {
        simpleShadow_->Release();
        deleteAndClear(simpleShadow_);
        tick();
    }
    if (w.specEffMan != nullptr)
    {
        // The kept handles mean nothing without their manager, so the count is zeroed first, as in
        // LoadSpecialEffects.
        w.keptEffectCount = 0;
        w.specEffMan->Release();
        deleteAndClear(w.specEffMan);
        tick();
    }
    if (UIManager* ui = GetUIManager()) ui->FreeScreenSet();
    if (shadows_ != nullptr)
    {
        shadows_->Release();
        deleteAndClear(shadows_);
        tick();
    }
    if (AudioPlayer* audio = GetAudioPlayer())
    {
        audio->StopBGM();
        audio->UnloadAllSounds();
    }
    tick();
    // Skipped when Enter never got as far as creating the list.
    if (shadowReceivers_) DestroyShadowReceiverList();
    shadowReceivers_ = false;
    tick();
    // Comes last, after the models, effects and screens that may have used the textures have been
    // released.
    FreeTextures();
}

// --- The makers ---------------------------------------------------------------

namespace
{
GameState* makeStageState(RwInt32 stateId)
{
    // The factory runs Init, which is the home stage's for state 3.
    return new StageModule(stateId == 3);
}
} // namespace

// Must be called before the framework is asked for a stage state, as this is where it learns how
// to make one.
void InstallStageStateMaker()
{
    SetStageStateMaker(makeStageState);
}

void RemoveStageStateMaker()
{
    SetStageStateMaker(nullptr);
}

// Only stores the connector. To reach a stage it has to be set before that stage's Enter installs
// the slots.
void SetStageOutletsConnector(StageOutletsConnector connector)
{
    outletsConnector = connector;
}

} // namespace stage

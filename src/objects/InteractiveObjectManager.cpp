/*
 * Makes, reuses, updates and draws the interactive objects of the stage, and chooses the one the
 * player faces as the use target. Objects sit in groups, one per type. The creating calls each
 * fill a Request for create(), which answers with a free object of the group, a new member of it,
 * or a new group. The class comes from a maker table that must be filled beforehand, and Load must
 * have run. Update picks the target and has updatePrompt turn it into a looping prompt effect and
 * a placed ring, which RenderTargetRing then draws. Release deletes the objects, so pointers
 * handed out end with it.
 */
#include "src/objects/InteractiveObjectManager.h"

#include "engine/core/rwframe.h"
#include "engine/core/rwimage.h"
#include "engine/core/rwmatrix.h"
#include "engine/core/rwtexture.h"
#include "engine/d3d8/rwd3d8renderstate.h"
#include "engine/world/rpclump.h"
#include "engine/world/rpties.h"
#include "src/common/debugout.h"
#include "src/common/playerservices.h"
#include "src/common/stageservices.h"
#include "src/framework/framework.h"
#include "src/services/AnimController.h"
#include "src/services/collisionregistry.h"
#include "src/ui/uidraw.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace objects
{
namespace
{
constexpr RwInt32 kFirstType = ObjectType::InteractiveFirst;
constexpr RwInt32 kLastType = 250;

constexpr RwInt32 kTalkPoint = ObjectType::TalkPoint;
constexpr RwInt32 kLandingPad = 210;
constexpr RwInt32 kCannon = 226;

// Indexed by type minus kFirstType, so 201 uses slot 0 and 250 uses slot 49. A null slot is a type
// without a class, which create() refuses.
std::array<ObjectMaker, kLastType - kFirstType + 1> makers{};

// The strings are bare file names; GetObjectModelRecord joins them to the folder.
struct ModelRow
{
    RwInt32 type;
    const char* folder; // below "models\object\inter\"; null: every string "none"
    const char* model;
    const char* animation; // "none" stands as it is
    const char* clipTable;
};

// Searched from the top by type, so the order of rows has no meaning, but a second row for the
// same type would never be reached.
constexpr ModelRow kModelRows[] = {
    {201, "CakeMachine", "fxi005.dff", "fxi005.anm", "fxi005.anc"},
    {202, "BerryCakeMachine", "fxi006.dff", "fxi006.anm", "fxi006.anc"},
    {204, "AppleTree", "fxi008.dff", "fxi008.anm", "fxi008.anc"},
    {206, "DryTree", "in06.dff", "in06.anm", "in06.anc"},
    {209, "FireHydrant", "in09.dff", "none", "none"},
    // Pressed on a landing: a rest clip 0 and a pressed clip 1.
    {210, "LandingPad", "in10.dff", "in10.anm", "in10.anc"},
    {211, "WoodBox", "int11.dff", "none", "none"},
    {212, "IronBox", "int12.dff", "none", "none"},
    {213, "trashcan", "trash_can.dff", "trash_can.anm", "trash_can.anc"},
    {215, "Switch", "in15.dff", "in15.anm", "in15.anc"},
    {217, "Chair", "Chaira.dff", "none", "none"},
    {218, "Door", "in18.dff", "in18.anm", "in18.anc"},
    {219, "Tower", "int07.dff", "int07.anm", "int07.anc"},
    {220, "Flowerpot", "it11.dff", "none", "none"},
    {221, "Button", "in21.dff", "in21.anm", "in21.anc"},
    {225, "cage", "cage.dff", "none", "none"},
    {226, "cannon", "cannon.dff", "none", "cannon.anc"},
    {229, "KeyDoorR", "in182.dff", "in182.anm", "none"},
    {230, "KeyDoorY", "in183.dff", "in183.anm", "none"},
    {231, "KeyDoorB", "in18.dff", "in18.anm", "none"},
    {237, "WaterTank", "WaterTank.dff", "WaterTank.anm", "none"},
    {239, "ballbomb", "ballbomb.dff", "none", "none"},
    {240, nullptr, nullptr, nullptr, nullptr},
    {241, "areabomb", "tubbomb.dff", "none", "none"},
    {242, "Trolley", "st07trolley.dff", "none", "none"},
    {243, "watermelon", "watermelon.dff", "watermelon.anm", "watermelon.anc"},
    {244, "MechArm", "keybridge.dff", "keybridge.anm", "none"},
    {245, "rollingball", "st05ball.dff", "none", "none"},
    {246, "switchbar", "switch.dff", "switch.anm", "switch.anc"},
    {247, "mailBox", "mailBox.dff", "mailBox.anm", "none"},
    {248, "mysteryBox", "in08.dff", "in08.anm", "in08.anc"},
    {249, nullptr, nullptr, nullptr, nullptr},
    {250, "rbomb", "rbomb.dff", "none", "none"},
};

// Classes without a model of their own.
constexpr RwInt32 kModelless[] = {203, ObjectType::CarriedObjectA, ObjectType::CarriedObjectB,
                                  kTalkPoint};

// Types whose target shows no ring.
bool IsRingKind(RwInt32 type)
{
    // The answer steers the prompt as well as the ring: in updatePrompt a ring kind gets effect
    // 525 by the player's state, while the types listed here get 534 or 526 by the button role. A
    // new type falls to the default and counts as a ring kind.
    switch (type)
    {
        case 204:
        case 206:
        case 211:
        case 213:
        case 237:
        case 249:
            return false;
        default:
            return true;
    }
}

// Asked afresh at each use rather than stored; null without a stage, or when the stage has no
// player.
MainChar* Player()
{
    StageWorld* stage = GetStageWorld();
    return stage != nullptr ? stage->GetPlayer() : nullptr;
}

// The landing pad's clip 1 has ended: idle again on clip 0.
void LandingPadSettled(RwInt32 clip, void* data)
{
    (void)clip;
    // The cast is right only because ActivateType210 passes a pointer of exactly this class as the
    // data. A pointer to the interface base must not be passed through the void pointer instead.
    auto* object = static_cast<InteractiveObject*>(data);
    // Ends the busy state 2 that ActivateType210 set. Clip 0 is started without a callback, so
    // this function is not called again for it.
    object->SetState(0);
    if (AnimController* controller = object->GetAnimController())
        controller->SetClip(0, -1, nullptr, nullptr);
}
} // namespace

// Fills the paths a type is loaded from. Some stages swap the files of a type, so the same type
// can give different paths by stage number. False means the type has neither a modelless entry nor
// a row.
bool GetObjectModelRecord(RwInt32 type, RwInt32 stageNumber, ObjectModelRecord& out)
{
    // Cleared first, so a caller that gets false holds an empty record and not the paths of an
    // earlier call.
    out = ObjectModelRecord{};
    // For these types the model and texture folder stay as the clearing above left them; the
    // animation and clip table say "none". The answer is still true, because having no model is
    // valid here.
    for (RwInt32 modelless : kModelless)
        if (type == modelless)
        {
            std::snprintf(out.animation, sizeof out.animation, "none");
            std::snprintf(out.clipTable, sizeof out.clipTable, "none");
            return true;
        }
    for (const ModelRow& row : kModelRows)
    {
        if (row.type != type) continue;
        if (row.folder == nullptr)
        {
            // The loop sees plain char pointers, whose sizeof would be the size of a pointer, so
            // the length is written out. It is the array size that ModelFilePath and
            // ModelFolderPath demand of these same buffers.
            for (char* text : {out.model, out.animation, out.textureFolder, out.clipTable})
                std::snprintf(text, 256, "none");
            return true;
        }
        const char* folder = row.folder;
        const char* model = row.model;
        const char* animation = row.animation;
        // Folder and model change together, since the path is built from both: stage 7 gives
        // "models\object\inter\ice_cage\ice_cage.dff". Animation and clip table keep the "none" of
        // the row.
        if (type == 225 && stageNumber == 7)
        {
            folder = "ice_cage";
            model = "ice_cage.dff";
        }
        // In stage 14 the three types share one door: 230 reads st15door01.dff and st15door01.anm
        // from KeyDoorR and not from its own folder. The clip table is still the row's, "none" for
        // all three.
        if (type >= 229 && type <= 231 && stageNumber == 14)
        {
            folder = "KeyDoorR";
            model = "st15door01.dff";
            animation = "st15door01.anm";
        }
        ModelFilePath(out.model, "inter", folder, model);
        ModelFilePath(out.animation, "inter", folder, animation);
        ModelFilePath(out.clipTable, "inter", folder, row.clipTable);
        ModelFolderPath(out.textureFolder, "inter", folder);
        return true;
    }
    return false;
}

// Null has two meanings here: a type outside the range, or a type in range for which no maker was
// set.
ObjectMaker FindObjectMaker(RwInt32 type)
{
    if (type < kFirstType || type > kLastType) return nullptr;
    return makers[static_cast<std::size_t>(type - kFirstType)];
}

// Returns the maker that was there, so a caller can put it back later. A type out of range changes
// nothing and also gives null, the same answer as a slot that was empty.
ObjectMaker SetObjectMaker(RwInt32 type, ObjectMaker maker)
{
    if (type < kFirstType || type > kLastType) return nullptr;
    ObjectMaker& slot = makers[static_cast<std::size_t>(type - kFirstType)];
    ObjectMaker previous = slot;
    slot = maker;
    return previous;
}

// --- TargetRing -------------------------------------------------------------

TargetRing::TargetRing()
{
    // The order of these corners must match the positions set in Update: vertex 0 is +x +z, 1 is
    // +x -z, 2 is -x +z and 3 is -x -z. Drawn as a strip they form the triangles 0-1-2 and 1-2-3,
    // which cover the square.
    constexpr RwReal uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        m_aVertices[i].objVertex = {0, 0, 0};
        m_aVertices[i].objNormal = {0, 1, 0};
        m_aVertices[i].color = 0xFFFFFFFFu;
        m_aVertices[i].u = uv[i][0];
        m_aVertices[i].v = uv[i][1];
    }
    m_pMatrix = RwMatrixCreate();
}

// Frees the matrix alone. The texture is borrowed from the manager, which destroys it itself.
TargetRing::~TargetRing()
{
    if (m_pMatrix != nullptr) RwMatrixDestroy(m_pMatrix);
}

// A null point hides the ring: Update and Render both return early until a point is given again.
// The point is copied, so the caller may pass a local. The vertices and matrix do not change until
// the next Update.
void TargetRing::Place(const RwV3d* point, RwReal radius)
{
    m_bPlaced = point != nullptr;
    if (point != nullptr) m_vPoint = *point;
    m_fRadius = radius;
}

// Must run after Place and before Render, because it writes the radius into the vertices and the
// point into the matrix.
void TargetRing::Update(RwReal dt)
{
    if (!m_bPlaced || m_pMatrix == nullptr) return;
    const RwReal r = m_fRadius;
    // The radius is half the side of the square: a reach of 8.3 gives a quad 16.6 wide, lying flat
    // around its own origin.
    const RwV3d corners[4] = {{r, 0, r}, {r, 0, -r}, {-r, 0, r}, {-r, 0, -r}};
    for (int i = 0; i < 4; ++i)
        m_aVertices[i].objVertex = corners[i];
    // Rebuilt from the identity every frame: the turn does not add up.
    const RwV3d up{0, 1, 0};
    // The angle is in degrees and follows the length of the frame: a dt of 1/60 gives 2 degrees.
    RwMatrixRotate(m_pMatrix, &up, 120.0f * dt, rwCOMBINEREPLACE);
    // Joined after the turn, so the quad turns about its own centre and is then moved to the
    // point. The other order would swing it around the world origin.
    RwMatrixTranslate(m_pMatrix, &m_vPoint, rwCOMBINEPOSTCONCAT);
}

void TargetRing::Render()
{
    if (!m_bPlaced || m_pMatrix == nullptr) return;
    UISetTextureRaster(m_pTexture != nullptr ? RwTextureGetRaster(m_pTexture) : nullptr);
    UISetRenderState(rwRENDERSTATETEXTUREADDRESS, 3);
    UISetRenderState(rwRENDERSTATETEXTUREFILTER, 2);
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    // RwIm3DEnd belongs to a transform that succeeded, so both the drawing and the end are skipped
    // when the transform returns null.
    if (RwIm3DTransform(m_aVertices, 4, m_pMatrix,
                        rwIM3D_VERTEXUV | rwIM3D_VERTEXXYZ | rwIM3D_VERTEXRGBA) != nullptr)
    {
        RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP);
        RwIm3DEnd();
    }
    UISetRenderState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
}

// --- InteractiveObjectManager -------------------------------------------------

InteractiveObjectManager::~InteractiveObjectManager()
{
    Release();
}

// Prepares an empty manager for the current stage. It can be called again without a Release in
// between, since a loaded manager is released first; otherwise the old objects and textures would
// be lost.
void InteractiveObjectManager::Load()
{
    if (m_bLoaded) Release();
    m_bAimLock = 0;
    m_Groups.clear();
    m_nGroupCapacity = FirstGroupCapacity;
    m_Groups.reserve(static_cast<std::size_t>(m_nGroupCapacity));

    // The search path is shared state of the image reader and must be set before each read that
    // relies on it, as is done again for the number texture below.
    RwImageSetSearchPath("models\\object\\circle\\");
    m_pRingTexture = RwTextureRead("circle", nullptr);
    m_pRing = std::make_unique<TargetRing>();
    m_pRing->SetTexture(m_pRingTexture);

    m_pTarget = nullptr;
    m_fBestDistance = 0;
    m_fBestFacing = 0;
    m_ppLiveList.reset();

    const RwInt32 stage = StageNumber();
    // Set to null for every stage, so that Release destroys this texture only where it was really
    // read.
    m_pNumberTexture = nullptr;
    if (stage == 3 || stage == 15)
    {
        RwImageSetSearchPath("models\\object\\inter\\");
        m_pNumberTexture = RwTextureRead("number", nullptr);
    }
    m_PromptEffect = HeldEffect{};
    m_bLoaded = true;
}

// Safe to run twice: groups are emptied and pointers set to null, so the destructor can follow an
// explicit call without freeing anything again.
void InteractiveObjectManager::Release()
{
    m_PromptEffect.Stop();
    for (Group& group : m_Groups)
        for (InteractiveObject*& object : group.objects)
        {
            // Release must come before the delete, because the base destructor frees neither clump
            // nor controller and does not take the object out of the world.
            object->Release();
            delete object;
            object = nullptr;
        }
    m_Groups.clear();
    m_nGroupCapacity = 0;
    m_ppLiveList.reset();
    // The target points into the objects just deleted and has to go with them.
    m_pTarget = nullptr;
    if (m_pRingTexture != nullptr) RwTextureDestroy(m_pRingTexture);
    if (m_pNumberTexture != nullptr) RwTextureDestroy(m_pNumberTexture);
    m_pRingTexture = nullptr;
    m_pNumberTexture = nullptr;
    m_pRing.reset();
    m_bLoaded = false;
}

InteractiveObjectManager::Group* InteractiveObjectManager::findGroup(RwInt32 type)
{
    for (Group& group : m_Groups)
        if (group.type == type) return &group;
    return nullptr;
}

RwInt32 InteractiveObjectManager::GetGroupCapacity(RwInt32 group) const
{
    return group >= 0 && group < GetGroupCount() ? m_Groups[static_cast<std::size_t>(group)].capacity
                                                 : 0;
}

RwInt32 InteractiveObjectManager::GetGroupObjectCount(RwInt32 group) const
{
    return group >= 0 && group < GetGroupCount()
               ? static_cast<RwInt32>(m_Groups[static_cast<std::size_t>(group)].objects.size())
               : 0;
}

// A bad group needs no test of its own: its object count is 0, so slot 0 already fails the
// comparison and null is returned before the group is indexed.
InteractiveObject* InteractiveObjectManager::GetGroupObject(RwInt32 group, RwInt32 slot) const
{
    if (slot < 0 || slot >= GetGroupObjectCount(group)) return nullptr;
    return m_Groups[static_cast<std::size_t>(group)].objects[static_cast<std::size_t>(slot)];
}

// Positions an object and runs its Init, by kind of request. For a loaded request create() uses it
// on reused objects only; the first load and the cloning do these steps themselves, because they
// fit the animation in between SetPosition and Init.
void InteractiveObjectManager::place(InteractiveObject* object, const Request& request)
{
    switch (request.placement)
    {
        case Placement::loaded:
            object->SetPosition(request.position, request.facing, request.word);
            object->Init(request.parameter);
            break;
        case Placement::fromModel:
        {
            // The position and facing come from the world matrix of the clump the caller handed
            // over, not from the object's own clump. Without a frame both are passed as null, and
            // SetPosition then has to cope with that.
            RwFrame* frame = RwClumpGetFrame(request.clump);
            const RwMatrix* m = frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
            object->SetPosition(m != nullptr ? &m->pos : nullptr, m != nullptr ? &m->at : nullptr,
                                0);
            object->Init(0);
            break;
        }
        case Placement::bare:
            object->Init(request.parameter);
            break;
    }
}

// Deletes the object, so the caller must drop its pointer and return null at once. It has not
// joined a group yet, so no table still refers to it.
void InteractiveObjectManager::refuseUncloned(InteractiveObject* object, RwInt32 type)
{
    DebugPrintf("interactive objects: the model of type %d could not be cloned\n",
                static_cast<int>(type));
    delete object;
}

// Finishes a new object that takes no files from the model tables. False means that the object has
// already been deleted.
bool InteractiveObjectManager::placeUnloaded(InteractiveObject* object, RwInt32 type,
                                             const Request& request)
{
    if (request.placement == Placement::fromModel)
    {
        // The object gets a clone and the caller keeps its own clump. The clone must be there
        // before place() runs, so that SetPosition and Init find a model.
        object->SetClump(RwClumpClone(request.clump));
        if (object->GetClump() == nullptr)
        {
            refuseUncloned(object, type);
            return false;
        }
    }
    place(object, request);
    return true;
}

// The one way in for all three kinds of request. The requests that cannot be met are refused
// before any table is touched. After that a free object of the type is preferred to making
// another, which saves loading and cloning.
InteractiveObject* InteractiveObjectManager::create(RwInt32 type, const Request& request)
{
    if (!m_bLoaded)
    {
        DebugPrintf("interactive objects: type %d requested before the manager was loaded\n",
                    static_cast<int>(type));
        return nullptr;
    }
    ObjectMaker maker = FindObjectMaker(type);
    if (maker == nullptr)
    {
        DebugPrintf("interactive objects: type %d has no class; nothing made\n",
                    static_cast<int>(type));
        return nullptr;
    }
    // Tested here because the clump is used without a further check, by place() for its frame and
    // by placeUnloaded for cloning.
    if (request.placement == Placement::fromModel && request.clump == nullptr)
    {
        DebugPrintf("interactive objects: type %d handed no model; nothing made\n",
                    static_cast<int>(type));
        return nullptr;
    }

    // Growing the table can move the groups, so it is done before findGroup takes a pointer into
    // it.
    if (GetGroupCount() >= m_nGroupCapacity)
    {
        m_nGroupCapacity += GroupGrowth;
        m_Groups.reserve(static_cast<std::size_t>(m_nGroupCapacity));
    }
    Group* group = findGroup(type);
    if (group == nullptr) return startGroup(type, maker, request);
    if (static_cast<RwInt32>(group->objects.size()) >= group->capacity)
        group->capacity += GroupGrowth;

    // The first free object wins. It keeps the model it already has: nothing is loaded here, and
    // for a fromModel request the clump only supplies the position and facing.
    for (InteractiveObject* object : group->objects)
        if (object->GetState() == InteractiveObject::FreeState)
        {
            place(object, request);
            object->Activate(1);
            return object;
        }
    return addToGroup(*group, maker, request);
}

// Makes the first object of a type. The group is added at the very end, so a failure on the way
// leaves no empty group behind; addToGroup depends on that when it takes the front object.
InteractiveObject* InteractiveObjectManager::startGroup(RwInt32 type, ObjectMaker maker,
                                                        const Request& request)
{
    ObjectModelRecord record;
    // The record is needed for loaded requests only. The && skips the lookup for the others, so a
    // type without a record can still be made from a model or bare.
    if (request.placement == Placement::loaded &&
        !GetObjectModelRecord(type, StageNumber(), record))
    {
        DebugPrintf("interactive objects: type %d has no model record; nothing made\n",
                    static_cast<int>(type));
        return nullptr;
    }
    InteractiveObject* object = maker();
    if (object == nullptr) return nullptr;
    object->Reset();

    switch (request.placement)
    {
        case Placement::loaded:
            object->LoadModel(record.ModelFile(), record.textureFolder);
            // A missing clump is an error only when a model was asked for. Types 240 and 249 have
            // "none" as their model and go on without a clump.
            if (record.ModelFile() != nullptr && std::strcmp(record.model, "none") != 0 &&
                object->GetClump() == nullptr)
            {
                DebugPrintf("interactive objects: the model \"%s\" of type %d could not be "
                            "read; nothing made\n",
                            record.model, static_cast<int>(type));
                object->Release();
                delete object;
                return nullptr;
            }
            object->SetPosition(request.position, request.facing, request.word);
            object->LoadAnimation(record.animation, record.clipTable);
            object->Init(request.parameter);
            break;
        case Placement::fromModel:
        case Placement::bare:
            if (!placeUnloaded(object, type, request)) return nullptr;
            break;
    }
    object->Activate(1);

    Group group;
    group.type = type;
    group.capacity = FirstGroupCapacity;
    group.objects.reserve(static_cast<std::size_t>(group.capacity));
    group.objects.push_back(object);
    m_Groups.push_back(std::move(group));
    return object;
}

// Adds a further object to a group by cloning the first one, so the files are not read again.
InteractiveObject* InteractiveObjectManager::addToGroup(Group& group, ObjectMaker maker,
                                                        const Request& request)
{
    InteractiveObject* first = group.objects.front();
    InteractiveObject* object = maker();
    if (object == nullptr) return nullptr;
    object->Reset();

    switch (request.placement)
    {
        case Placement::loaded:
            object->CloneModel(first);
            // If the first object has no clump either, there was nothing to clone and the new
            // object is accepted without one.
            if (first->GetClump() != nullptr && object->GetClump() == nullptr)
            {
                refuseUncloned(object, group.type);
                return nullptr;
            }
            object->SetPosition(request.position, request.facing, request.word);
            object->CloneAnimation(first);
            object->Init(request.parameter);
            break;
        case Placement::fromModel:
        case Placement::bare:
            if (!placeUnloaded(object, group.type, request)) return nullptr;
            break;
    }

    // A clone of a clump in a world has joined that world already.
    RwClump* clump = object->GetClump();
    // For such a clone the active flag and the collision are set directly and Activate is passed
    // over, as the clump is in the world already. A modelless object, or a clone outside any
    // world, takes the ordinary way through Activate.
    if (request.placement == Placement::loaded && first->IsActive() && clump != nullptr &&
        RwClumpGetWorld(clump) != nullptr)
    {
        object->m_bActive = 1;
        object->SetCollision(1);
    }
    else
        object->Activate(1);
    group.objects.push_back(object);
    return object;
}

InteractiveObject* InteractiveObjectManager::CreateObject(RwInt32 type, const RwV3d* position,
                                                          const RwV3d* facing, RwInt32 word,
                                                          std::intptr_t parameter)
{
    Request request;
    request.placement = Placement::loaded;
    request.position = position;
    request.facing = facing;
    request.word = word;
    request.parameter = parameter;
    return create(type, request);
}

// The clump is cloned for a new object and remains the caller's. A null clump is refused with a
// null result.
InteractiveObject* InteractiveObjectManager::CreateObjectFromModel(RwInt32 type, RwClump* clump)
{
    Request request;
    request.placement = Placement::fromModel;
    request.clump = clump;
    return create(type, request);
}

// Gives no position: the object is placed by its own Init or by the caller afterwards.
InteractiveObject* InteractiveObjectManager::AcquireObject(RwInt32 type, std::intptr_t parameter,
                                                           RwInt32 flag)
{
    (void)flag;
    Request request;
    request.placement = Placement::bare;
    request.parameter = parameter;
    return create(type, request);
}

// Updates the objects and chooses the target in the same pass. The choice starts from nothing each
// frame, so an object that has moved away or become free drops out by itself.
void InteractiveObjectManager::Update(RwReal dt)
{
    InteractiveObject* previous = m_pTarget;
    m_pTarget = nullptr;
    m_fBestFacing = 0.7f;
    m_fBestDistance = 15.0f;

    MainChar* player = Player();
    // A missing player counts as special too, which is what allows player to be used without a
    // null test further down. Objects still update in that case, but none can become the target.
    const bool special = player == nullptr || player->GetObjectType() == ObjectType::CharacterSpecial;
    // By index: an object's update may create objects, which can grow the
    // tables under the loop.
    for (std::size_t g = 0; g < m_Groups.size(); ++g)
        for (std::size_t i = 0; i < m_Groups[g].objects.size(); ++i)
        {
            InteractiveObject* object = m_Groups[g].objects[i];
            if (object->GetState() == InteractiveObject::FreeState) continue;
            object->Update(dt);
            if (special) continue;
            // Measured after the object's own update, so the distance and facing belong to where
            // it stands now.
            object->UpdateDistance();
            const RwInt32 state = object->GetState();
            if (state != 0 && state != 2) continue;
            // The gap left beyond the object's reach: at distance 20 with a reach of 8.3 it is
            // 11.7 and passes the limit of 15, while at distance 24 it is 15.7 and fails.
            const RwReal d = object->GetDistance() - object->GetReach();
            const RwReal f = object->GetFacing();
            // Facing must be strictly better to replace an earlier choice. After an object with
            // 0.9, one with 0.8 is passed over however near it is, and on equal facing the earlier
            // one in group order stays.
            if (d < 15.0f && f > 0.7f && f > m_fBestFacing && d < m_fBestDistance)
            {
                m_pTarget = object;
                m_fBestDistance = object->GetDistance();
                m_fBestFacing = f;
            }
        }

    if (special)
    {
        m_PromptEffect.Stop();
        return;
    }
    const RwInt32 playerState = player->GetStateNumber();
    // In these player states no prompt is shown and updatePrompt is not reached. The target chosen
    // above still stands for GetInteractTarget.
    if (playerState == 17 || playerState == 18 || playerState == 124)
    {
        m_PromptEffect.Stop();
        return;
    }

    updatePrompt(dt);

    // Objects hear about a change only, not about each frame they stay the target. The old one is
    // told first, so two objects are not marked at the same time.
    if (m_pTarget != previous)
    {
        if (previous != nullptr) previous->SetTargeted(0);
        if (m_pTarget != nullptr) m_pTarget->SetTargeted(1);
    }
}

// Needs a player, which it uses without a test; Update calls it only after making sure there is
// one.
void InteractiveObjectManager::updatePrompt(RwReal dt)
{
    MainChar* player = Player();
    const bool ringKind = m_pTarget != nullptr && IsRingKind(m_pTarget->GetObjectType());

    // The effect number to show, 0 for none. Button roles other than 1 and 3 leave it at 0 for the
    // types without a ring.
    RwInt32 wanted = 0;
    if (m_pTarget != nullptr && StageNumber() != 0 && m_pTarget->CanShowPrompt() != 0)
    {
        if (ringKind)
        {
            const RwInt32 s = player->GetStateNumber();
            if (s == 0 || s == 4 || s == 5 || s == 100 || s == 104) wanted = 525;
        }
        else if (ButtonRoleTable[0] == 1)
            wanted = 534;
        else if (ButtonRoleTable[0] == 3)
            wanted = 526;
    }
    // A handle that now belongs to someone else is forgotten, not stopped, since stopping it would
    // end the other holder's effect.
    if (!m_PromptEffect.Owned()) m_PromptEffect = HeldEffect{};
    // An effect with a different number is stopped before the start below is tried, so a change
    // from 525 to 534 does not leave both playing.
    if (wanted == 0 || (m_PromptEffect.handle != nullptr && m_PromptEffect.number != wanted))
        m_PromptEffect.Stop();
    const RwMatrix* at = StagePlayerMatrix();
    if (wanted != 0 && m_PromptEffect.handle == nullptr && at != nullptr &&
        m_PromptEffect.Start(wanted, at))
        GetObjectOutlets().SetEffectLoop(m_PromptEffect.handle);
    // Done every frame, because the prompt has to follow the player as he moves.
    if (m_PromptEffect.handle != nullptr && at != nullptr)
        GetObjectOutlets().SetEffectMatrix(m_PromptEffect.handle, at);

    if (m_pRing == nullptr) return;
    const RwV3d* point = ringKind ? m_pTarget->GetInteractPoint() : nullptr;
    CollisionRegistry* registry = GetCollisionRegistry();
    if (point == nullptr || registry == nullptr)
    {
        m_pRing->Place(nullptr, 0);
        return;
    }
    const RwV3d top{point->x, point->y + 5.0f, point->z};
    const RwV3d bottom{point->x, point->y - 5.0f, point->z};
    // Looks for a world surface within 5 units above and below the point. With the point at height
    // 3 the line runs from 8 down to -2. When nothing is hit the ring is hidden, so it does not
    // hang in the air.
    if (registry->LineTest(nullptr, &top, &bottom, CollisionMask::World, nullptr) == 0)
    {
        m_pRing->Place(nullptr, 0);
        return;
    }
    RwV3d ringAt = *point;
    // The hit point is read from the registry right after the test that filled it. The ring lies 1
    // unit above the surface, so a floor at 0 puts it at height 1. A cannon keeps its own
    // interaction point, though the line test must still have hit.
    if (m_pTarget->GetObjectType() != kCannon)
        ringAt = {registry->hitPoint.x, registry->hitPoint.y + 1.0f, registry->hitPoint.z};
    m_pRing->Place(&ringAt, m_pTarget->GetReach());
    m_pRing->Update(dt);
}

// Free objects stay in their groups for reuse, so they have to be skipped here just as in Update.
void InteractiveObjectManager::Render()
{
    for (std::size_t g = 0; g < m_Groups.size(); ++g)
        for (std::size_t i = 0; i < m_Groups[g].objects.size(); ++i)
        {
            InteractiveObject* object = m_Groups[g].objects[i];
            if (object->GetState() != InteractiveObject::FreeState) object->Render();
        }
}

void InteractiveObjectManager::RenderTargetRing()
{
    if (m_pTarget == nullptr || m_pRing == nullptr || StageNumber() == 0) return;
    // Asked again although updatePrompt did so already: the object may have become busy since
    // then, and its point is null while it is.
    if (m_pTarget->GetInteractPoint() == nullptr) return;
    m_pRing->Render();
}

// Not a plain query: it passes the use request on to the target, so each call may set the object
// going. Null means there is no target or that it refused.
InteractiveObject* InteractiveObjectManager::GetInteractTarget()
{
    return m_pTarget != nullptr && m_pTarget->Interact() != 0 ? m_pTarget : nullptr;
}

// Presses a landing pad if the given object is one. Pointers are compared within the group of type
// 210, so an object of another type simply finds no match and gives null.
InteractiveObject* InteractiveObjectManager::ActivateType210(::InteractiveObject* object)
{
    Group* group = findGroup(kLandingPad);
    if (group == nullptr || object == nullptr) return nullptr;
    for (InteractiveObject* candidate : group->objects)
    {
        if (static_cast<::InteractiveObject*>(candidate) != object) continue;
        candidate->SetState(2);
        // The candidate is passed as the callback data, not the interface pointer that came in,
        // because LandingPadSettled casts the data back to this class.
        if (AnimController* controller = candidate->GetAnimController())
            controller->SetClip(1, 0, LandingPadSettled, candidate);
        return candidate;
    }
    return nullptr;
}

::InteractiveObject** InteractiveObjectManager::GetLiveObjects(RwInt32 type, RwInt32* count)
{
    // Set before the group is looked up, so the caller reads 0 when the type has no group and null
    // is returned.
    if (count != nullptr) *count = 0;
    Group* group = findGroup(type);
    if (group == nullptr) return nullptr;
    // The array belongs to the manager and is replaced by the next successful call for any type,
    // and freed by Load or Release, so callers must not keep or delete it. It has room for the
    // whole group; the live objects fill the front, and a group with none live gives a non-null
    // array with a count of 0.
    m_ppLiveList = std::make_unique<::InteractiveObject*[]>(group->objects.size());
    RwInt32 live = 0;
    for (InteractiveObject* object : group->objects)
        if (object->GetState() != InteractiveObject::FreeState) m_ppLiveList[live++] = object;
    if (count != nullptr) *count = live;
    return m_ppLiveList.get();
}

} // namespace objects

// The stage's set pieces as the stage event manager owns them: the model
// sets 0 to 49 read from the stage's pack ("models\object\special\NN\NN.dff"
// and their siblings), the objects some sets build at load time, the objects
// made on request by kind (1 to 45) from the stage data, the scene plants and
// the events, and the finders and commands through which the events and the
// bosses drive them. The manager lives for one stage.
#pragma once

#include "src/common/stageservices.h"
#include "src/stage/SpecialObject.h"
#include "src/stage/StageData.h"

#include <array>
#include <list>
#include <memory>
#include <vector>

namespace stage
{
class Turntable;
class Carousel;
class Searchlight;
class CountdownBomb;
class EventGate;
class Bridge;
class BreakableWall;
class BeamPosts;
class RollingBoulder;
class FallingDebris;
class SearchlightCentre;

class SpecialObjectManager final : public ::SpecialObjectManager
{
public:
    static constexpr RwInt32 ModelSets = 50;

    SpecialObjectManager() = default;
    ~SpecialObjectManager() override { Release(); }
    SpecialObjectManager(const SpecialObjectManager&) = delete;
    SpecialObjectManager& operator=(const SpecialObjectManager&) = delete;

    // Reads model set n once from the pack stream and builds the objects the
    // set makes at load time. Numbers outside 0 to 49 are refused (reported).
    void LoadModel(RwInt32 number);
    // Makes, initialises and appends an object of a requested kind; null
    // (nothing added) for a kind or sub without a class, and for a kind
    // whose model set holds no model (reported). eventNumber is not read.
    SpecialObject* CreateObject(RwInt32 kind, RwInt32 sub, RwInt32 id, RwInt32 eventNumber,
                                const RwV3d* position, const RwMatrix* matrix);
    // The stage loading sequence's objects from the stage data: beam posts
    // (all records but the second), turret markers, searchlight centres,
    // searchlights on their centres with their patrols, event gates,
    // dropping blocks and data doors; ids count from 1 in record order.
    void CreateFromStageData(StageData& data);
    // Every object released and deleted; every model out of its world and
    // destroyed.
    void Release();

    // The shared interface.
    void Update(RwReal dt) override;
    void Render() override;
    void GetVolumePositions(std::vector<RwV3d>& out) const override;
    // Answers 1 whatever it is given.
    RwInt32 CheckSpecialObject(RwInt32 id) const override
    {
        (void)id;
        return 1;
    }
    void SetSpecialObjectState(RwInt32 n, RwInt32 state) override { SetShutterState(n, state); }
    void LoadSpecialModel(RwInt32 model) override { LoadModel(model); }
    void SaveCheckpoint() override;
    void RestoreCheckpoint() override;
    void RemoveVolumesInBox(const RwV3d& centre, RwReal halfSize) override;
    void FireEnemyLoader(RwInt32 id) override;

    // Finders: the first match in list order.
    RwV3d* GetObjectPositionPointer(RwInt32 id, RwInt32 kind, RwInt32 subKind);
    // Any id when id is 0.
    SpecialObject* FindObject(RwInt32 kind, RwInt32 id);
    FallingDebris* FindDebris(RwInt32 id);
    EventGate* FindEventGate(RwInt32 id);
    Searchlight* FindSearchlight(RwInt32 id);
    CountdownBomb* FindBomb(RwInt32 id);
    Bridge* FindBridge();
    SpecialObject* FindFixedDoor();

    // Commands.
    void SetShutterState(RwInt32 n, RwInt32 state);
    void SetGateState(RwInt32 state);
    void TurntableGo(RwInt32 continuous, RwInt32 event);
    RwInt32 TurntableAttach(GameObject* object, RwInt32 seat);
    void ForgetRider(GameObject* rider) override;
    const RwMatrix* TurntableCentre();
    RwInt32 CarouselSetRunning(RwInt32 state, RwInt32 event);
    const RwMatrix* CarouselSeatFacing(RwInt32 seat);
    void SwitchSet(RwInt32 state, RwInt32 id);
    void SwitchOn29(RwInt32 id);
    void SwitchOnAll28();
    void DropBlock(RwInt32 id);
    RwInt32 QueryAlwaysTrue(RwInt32 x) const
    {
        (void)x;
        return 1;
    }
    // The kind-36 marker nearest the player, nearer than 1000; null when none.
    RwV3d* NearestMarkerToPlayer();

    RwClump* GetModel(RwInt32 number) const;
    RwAnimation* GetAnimation(RwInt32 number) const;
    bool IsLoaded(RwInt32 number) const;
    RwInt32 GetObjectCount() const { return static_cast<RwInt32>(objects.size()); }
    // The live list in order (tests and the stage's loading sequence).
    std::vector<SpecialObject*> GetObjects() const;

private:
    template <class T> T* findFirst(RwInt32 kind);
    void append(SpecialObject* object);
    void releaseObject(SpecialObject* object);
    RwClump* readClump(const char* format, RwInt32 number);
    RwAnimation* readAnimation(const char* format, RwInt32 number);

    std::array<RwClump*, ModelSets> models{};
    std::array<RwAnimation*, ModelSets> animations{};
    std::list<std::unique_ptr<SpecialObject>> objects;
    std::array<RwInt32, ModelSets> loaded{};
    RwInt32 checkpointSet = 0;
    SpecialObject* checkpointMark = nullptr;
};
} // namespace stage

// The scene plants: a model ("models\world\s%02d_sceneplant.dff") whose
// frames carry text labels, each placing a set piece, an interactive object,
// an event gimmick, the river or a special pose of the stage data at the
// frame's world matrix. A label is the first string of a frame's user-data
// array: a name (compared without regard to case) and up to two integers a
// and b (b = a when one is given; both keep the frame's previous values,
// from 0, when none is).
#pragma once

#include "engine/core/rwtypes.h"

#include <cstdint>
#include <string_view>

struct RwFrame;
struct RwMatrix;
class StageData;
class StageRiver;

// The stage's side of what the labels place.
class ScenePlantTarget
{
public:
    virtual ~ScenePlantTarget() = default;
    // A set piece of the kind with sub-kind a and id b at the matrix.
    virtual void CreateSpecialObject(RwInt32 kind, RwInt32 sub, RwInt32 id, const RwMatrix* matrix)
    {
        (void)kind, (void)sub, (void)id, (void)matrix;
    }
    // An interactive object at the position facing along at; param points to
    // a parameter block made for the call (or is 0).
    virtual void CreateInteractiveObject(RwInt32 type, const RwV3d* position, const RwV3d* at,
                                         std::intptr_t param)
    {
        (void)type, (void)position, (void)at, (void)param;
    }
    virtual void AddGimmick(RwInt32 type, RwInt32 a, RwInt32 b, const RwMatrix* matrix)
    {
        (void)type, (void)a, (void)b, (void)matrix;
    }
};

// The parameter blocks the labels make.
// A key door reads four words (open, serial, done event, locked event): the
// label gives the serial, the rest stay 0, a closed door with no events.
struct ScenePlantKeyDoorBlock
{
    std::int32_t zero0;
    std::int32_t b;
    std::int32_t zero2;
    std::int32_t zero3;
};
// The dry tree reads its fall event from the first word: the label's second
// number goes there.
struct ScenePlantDeadTreeBlock
{
    std::int16_t fallEvent;
    std::int16_t spare;
};

class ScenePlantReader
{
public:
    // stageData may be null (st10blow labels then place nothing).
    ScenePlantReader(RwInt32 stageNumber, StageData* stageData, ScenePlantTarget& target);

    // Reads the model (the next clump of the pack stream); when there is
    // one, reads the labels of every frame below its root, depth first, and
    // destroys the model. False when the stream has no model.
    bool Load();
    // The labels of the frame, then those of its children.
    void ReadFrame(RwFrame* frame);
    // One label at the frame's world matrix; a and b carry over between the
    // labels of one frame.
    void ApplyLabel(std::string_view label, const RwMatrix& matrix, RwInt32& a, RwInt32& b);

    // The river a "river" label made; the stage takes it over (and clears
    // it here with TakeRiver).
    StageRiver* GetRiver() const { return river; }
    StageRiver* TakeRiver();

    // Special poses a "st10blow" label can fill when the stage data has none.
    static constexpr std::size_t blowPlaces = 20;

private:
    void door(const RwMatrix& m, RwInt32 a, RwInt32 b);

    RwInt32 stageNumber;
    StageData* stageData;
    ScenePlantTarget& target;
    StageRiver* river = nullptr;
};

// Forgets the door matrix that "door 1 6" labels make; it otherwise carries
// over from one stage to the next.
void ResetScenePlantDoorMatrix();

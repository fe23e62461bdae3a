// Per-kind enemy attachments: what some enemy kinds carry beside their own
// model (a cover, a parachute, spinning eyes, an item in the hand, a
// spotlight, a balloon, a throwing hand, a gift box, a carried partner). The
// enemy owns its attachment: it updates and draws it every frame and
// releases and deletes it when it is released itself.
#pragma once

#include "engine/core/rwmatrix.h"
#include "engine/core/rwtypes.h"
#include "src/services/utility.h"

#include <initializer_list>

struct RwClump;
struct RwFrame;
class AnimController;
class SmallEnemyObject;

class MOExtraProc
{
public:
    // Frees what the attachment made; 1, or 0 without an owner.
    virtual RwInt32 Release() = 0;
    virtual RwInt32 Render() = 0;
    // One frame, called by the enemy's frame update.
    virtual RwInt32 Update() = 0;
    virtual ~MOExtraProc() = default;
    // The value stage event 414 gives the enemy's attachment: the event the
    // carried partner raises when it is set down. Other attachments keep
    // none.
    virtual void SetValue(RwInt32 value) { (void)value; }
};

// How attachments get their models: the pack layer's next clump of that
// name, with the image path of its folder. Tests install their own.
using AttachmentModelLoader = RwClump* (*)(const char* name);
void SetAttachmentModelLoader(AttachmentModelLoader loader);
RwClump* LoadAttachmentModel(const char* name);

// An attachment that follows one enemy, its owner: without one it neither
// steps nor draws, and answers 0.
class EnemyAttachment : public MOExtraProc
{
public:
    RwInt32 Release() override { return owner != nullptr ? 1 : 0; }
    RwInt32 Render() override;
    RwInt32 Update() override;

    SmallEnemyObject* owner = nullptr;

protected:
    // One frame with an owner.
    virtual void Step() = 0;
    virtual void Draw() {}
    // Destroys the clumps and clears their pointers; 1.
    static RwInt32 FreeModels(std::initializer_list<RwClump**> models);
};

// Kind 14: a cover the enemy hides in, and an item (projectile model 614) at
// its "Center" frame.
class MOExtraProcCover : public EnemyAttachment
{
public:
    void Init();
    // The first enemy of the kind loads the cover model; later ones copy
    // the first one's.
    void Load(SmallEnemyObject* enemy, SmallEnemyObject* firstOfKind);
    RwInt32 Release() override { return FreeModels({&cover, &item}); }

    RwInt32 showItem = 1;
    RwReal liftTimer = 9999.0f;
    RwReal lift = 9999.0f;
    RwInt32 lastState = 0;
    RwFrame* center = nullptr;
    RwClump* cover = nullptr;
    RwClump* item = nullptr;

private:
    void Step() override;
    void Draw() override;
};

// Kind 21: an item (projectile model 615) held in the "Hand" frame.
class MOExtraProcHandItem : public EnemyAttachment
{
public:
    void Init();
    void Load(SmallEnemyObject* enemy);
    void Rearm();
    RwInt32 SetItem(RwClump* clump, RwFrame* frame);
    RwInt32 Release() override { return FreeModels({&item}); }

    RwReal delay = 0.0f;
    RwInt32 phase = 0;
    RwFrame* hand = nullptr;
    RwClump* item = nullptr;

private:
    void Step() override;
    void Draw() override;
};

// Kind 20: the parachute on "Body_Dummy".
class MOExtraProcPara : public EnemyAttachment
{
public:
    void Init(SmallEnemyObject* enemy, SmallEnemyObject* firstOfKind);
    void Load(SmallEnemyObject* enemy);
    void SetBody(RwFrame* frame) { body = frame; }
    RwInt32 Release() override { return FreeModels({&para}); }

    RwReal scale = 1.0f;
    RwInt32 lastState = 0;
    RwInt32 visible = 0;
    RwFrame* body = nullptr;
    RwClump* para = nullptr;

private:
    void Step() override;
    void Draw() override;
};

// Kind 24: a counter its actions raise and a condition reads; cleared when
// the enemy stands where it stood two updates before.
class MOExtraProcMoveCounter : public EnemyAttachment
{
public:
    void Init();
    void Bind(SmallEnemyObject* enemy) { owner = enemy; }
    void SetValue(RwReal v) { value = v; }
    RwReal GetValue() const { return value; }
    RwInt32 Release() override { return 1; }
    RwInt32 Render() override { return 1; }

    RwReal value = 0.0f;
    RwV3d lastPosition{0, 0, 0};
    RwV3d olderPosition{0, 0, 0};

private:
    void Step() override;
};

// Kind 39: a spotlight on the "Light" frame in states 3905 and 3926.
class MOExtraProcLight : public EnemyAttachment
{
public:
    void Init();
    void Load(SmallEnemyObject* enemy);
    const RwMatrix* GetLightMatrix() const;
    RwInt32 Release() override;

    RwInt32 lastState = 99999;
    RwInt32 lit = 0;
    RwFrame* light = nullptr;

private:
    void Step() override;
};

// Kind 40: two spinning eyes on "Helix_Eye_R" and "Helix_Eye_L".
class MOExtraProcHelixEye : public EnemyAttachment
{
public:
    void Init();
    void Load(SmallEnemyObject* enemy, SmallEnemyObject* firstOfKind);
    RwInt32 Release() override { return FreeModels({&eyeRight, &eyeLeft}); }

    RwInt32 visible = 0;
    RwReal spin = 0.0f;
    RwClump* eyeRight = nullptr;
    RwClump* eyeLeft = nullptr;
    RwFrame* boneRight = nullptr;
    RwFrame* boneLeft = nullptr;

private:
    void Step() override;
    void Draw() override;
};

// Kind 12: hangs under a balloon and drops projectiles of type 638 from both
// hands in state 1227.
class MOExtraProcBalloon : public EnemyAttachment
{
public:
    // The first enemy of the kind reads the balloon's clips; later ones
    // share the first one's.
    void Init(SmallEnemyObject* enemy, SmallEnemyObject* firstOfKind);
    void Load(SmallEnemyObject* enemy);
    void SetScale(RwReal x, RwReal y, RwReal z);
    void OrthonormalizeBalloon();
    RwInt32 Release() override;

    RwInt32 lastState = 0;
    RwInt32 windowRight = 0, windowLeft = 0;
    RwInt32 wasRight = 0, wasLeft = 0;
    RwInt32 scalePending = 0;
    RwReal timers[4] = {};
    RwV3d scale{1, 1, 1};
    RwFrame* head = nullptr;
    RwFrame* handRight = nullptr;
    RwFrame* handLeft = nullptr;
    RwClump* balloon = nullptr;
    RwClump* itemRight = nullptr;
    RwClump* itemLeft = nullptr;
    AnimController* controller = nullptr;

private:
    void Step() override;
    void Draw() override;
    void throwFrom(RwFrame* hand);
};

// Kind 25: throws projectile 627 or 628 from its right hand at the point
// where the player is heading.
class MOExtraProcThrower : public EnemyAttachment
{
public:
    void Init();
    void Load(SmallEnemyObject* enemy);
    RwInt32 Release() override { return FreeModels({&item1, &item2}); }

    RwReal windowStart = 0.0f, windowEnd = 0.0f;
    RwV3d history[5] = {};
    RwInt32 historyIndex = 0;
    RwInt32 lastState = 9999;
    RwInt32 chosenItem = 1;
    RwInt32 showItem1 = 0, showItem2 = 0;
    RwClump* item1 = nullptr;
    RwClump* item2 = nullptr;
    const RwMatrix* handMatrix = nullptr;

private:
    void Step() override;
    void Draw() override;
    void resetHistory();
};

// The gift box's fall once it is knocked off.
class GiftBoxFall
{
public:
    virtual ~GiftBoxFall() = default;
    RwInt32 Init(RwMatrix* matrix);
    RwInt32 Impulse(RwReal dx, RwReal dy, RwReal dz, RwReal speed, RwReal elevation);
    void Update();
    // This frame's displacement; (-9999, -9999, -9999) on landing. 1 when
    // it landed.
    RwInt32 Step(RwV3d* out);
    void Release() {}

    RwInt32 flying = 0;
    RwV3d velocity{0, 0, 0};
    RwV3d startPosition{0, 0, 0};
    RwMatrix* matrix = nullptr;
    SmallEnemyObject* owner = nullptr;
};

// The first follower of a follower chain carries a gift box 18 units above
// itself; knocked off, the box falls and turns into a one-coin item.
class MOExtraProcGiftBox : public MOExtraProc
{
public:
    static constexpr RwInt32 coinItem = 309;

    void Load(RwClump* shared);
    void Bind(SmallEnemyObject* enemy);
    void Knock(RwReal x, RwReal y, RwReal z);
    RwInt32 Release() override;
    RwInt32 Render() override;
    RwInt32 Update() override;

    RwInt32 phase = 0;
    RwInt32 visible = 0;
    RwMatrix* ownerMatrix = nullptr;
    RwMatrix* boxMatrix = nullptr;
    RwClump* box = nullptr;
    SmallEnemyObject* owner = nullptr;
    GiftBoxFall fall;
};

// An enemy revived by message 108 carries the partner of type 120 on its
// "Head_Gift" frame; it can drop it, set it down or throw it to another
// enemy's head.
class MOExtraProcHeadGift : public EnemyAttachment
{
public:
    static constexpr RwInt32 partnerType = 120;

    void Init();
    void Load(SmallEnemyObject* enemy);
    RwInt32 Command(RwInt32 op);
    void SetValue(RwInt32 value) override { event = value; }
    // The partner follows `carried` by pointer: whoever lets the gift go
    // (a hand item taken in its place, the enemy leaving) calls this first,
    // and the partner stays where it was carried last.
    RwInt32 Release() override;

    RwInt32 event = 0;
    RwInt32 mode = 0;
    RwMatrix carried{};
    const RwMatrix* headMatrix = nullptr;
    RwReal timer = 99999.0f;
    RwV3d ownerPosition{0, 0, 0};
    RwV3d direction{0, 0, 0};
    JumpArc arc;
    // Where the partner is set down at the end of a throw.
    RwMatrix placed{};

private:
    void Step() override;
    RwReal groundDrop();
    bool flyToHead();
};

// Makes, sets up and binds the attachment of an enemy of the kind, or null
// for kinds without one (kinds 12, 14, 20, 21, 24, 25, 39 and 40 have one).
MOExtraProc* MakeKindAttachment(RwInt32 kind, SmallEnemyObject* enemy,
                                SmallEnemyObject* firstOfKind);

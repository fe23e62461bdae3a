// The player's state table, row by row: the state entered and the clip it
// plays, where the end of its clip leads; then the refusals, the exit
// actions and the hit reactions with their messages.
#include "tests/src/player/playerworld.h"

#include <limits>

namespace playertest
{
namespace
{

using player::MainChar;

// Drives the player's state machine by hand. The tests request states through ChangeState or
// OnMessage and call the static OnClipEnd themselves where a clip would have finished, so few of
// them need Update or any passing time. One player serves all the rows of a table, which is why
// settle runs before each row: a request, immunity or health value left by one row would change
// where the next one leads.
class PlayerStates : public PlayerWorld
{
protected:
    // Back to standing with nothing requested, healthy, a jump arc that
    // allows a double jump.
    void settle(MainChar* p)
    {
        // Health comes back before the change to 0, because a player without health ignores that
        // change and would stay in its knocked-down state.
        p->health = 5;
        p->scripted = 0;
        p->ChangeState(0);
        // The requests are cleared after the change of state, so that whatever leaving the old
        // state wrote to them is gone as well. A request set before settle is therefore lost;
        // tests set theirs afterwards.
        p->attackRequest = 0;
        p->followUp[0] = p->followUp[1] = p->followUp[2] = 0;
        p->followUpDirection = 0;
        p->bounceRequest = 0;
        p->altAttack = 0;
        p->launched = 0;
        p->airborne = 0;
        p->immunityMode = 0;
        p->standObject = nullptr;
        // State 108 is refused when the first jump was too slow, so the rows that enter 108 depend
        // on this arc.
        p->jumpArc->Start(120.0f, 80.0f);
        // The counter lives outside the player object, so a new player or a change of state can't
        // be relied on to reset it.
        player::DashRepeatCounter() = 0;
    }
};

// -1: the clip holds or loops and the state stays.
constexpr RwInt32 kStays = -1;

// Row {104, 5} reads: enter 104, see clip 104, end the clip, then see state 5 with clip 5. State 7
// has no row because its next state depends on the dash counter. Row {120, 120} holds as long as
// some spin charge is left; settle does not touch that charge.
TEST_F(PlayerStates, EveryRowEntersItsStatePlaysItsClipAndLeadsOn)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    // {state, where its clip end leads}; the table's states 63 to 75 have no
    // row and only play their clip.
    const std::pair<RwInt32, RwInt32> rows[] = {
        {1, 0},        {2, 0},        {3, 0},        {4, kStays},   {5, kStays},   {6, 7},
        {8, 0},        {9, kStays},   {10, 58},      {11, 12},      {12, kStays},  {13, kStays},
        {14, kStays},  {15, 16},      {16, 17},      {17, kStays},  {18, kStays},  {19, 0},
        {20, 0},       {21, 22},      {22, 26},      {23, 24},      {24, kStays},  {25, 17},
        {26, kStays},  {27, 17},      {28, 29},      {29, 30},      {30, 0},       {31, 0},
        {32, 33},      {33, 34},      {34, 0},       {35, 36},      {36, 37},      {37, 41},
        {38, 39},      {39, kStays},  {40, 0},       {41, kStays},  {42, 0},       {43, 44},
        {44, 45},      {45, 49},      {46, 47},      {47, kStays},  {48, 0},       {49, kStays},
        {50, 0},       {51, 52},      {52, 54},      {53, 54},      {54, 0},       {55, 58},
        {56, 58},      {57, 58},      {58, 0},       {59, 0},       {60, 0},       {61, 44},
        {62, kStays},  {63, kStays},  {70, kStays},  {75, kStays},  {76, 77},      {77, 78},
        {78, 0},       {79, 47},      {80, 47},      {81, 47},      {82, 41},      {83, kStays},
        {84, kStays},  {85, 0},       {86, 87},      {87, 0},       {88, 89},      {89, 0},
        {90, 91},      {91, 0},       {92, 93},      {93, 0},       {94, 95},      {95, 0},
        {96, kStays},  {97, 0},       {98, 0},       {99, kStays},  {100, kStays}, {101, kStays},
        {102, kStays}, {103, kStays}, {104, 5},      {105, kStays}, {106, 107},    {107, 0},
        {108, 109},    {109, 110},    {110, kStays}, {111, 0},      {112, 0},      {113, 114},
        {114, kStays}, {115, 0},      {116, 117},    {117, kStays}, {118, 0},      {119, 120},
        {120, 120},    {121, 0},      {122, 0},      {123, 124},    {124, kStays}, {125, 0},
        {126, 0},
    };
    for (const auto& [state, next] : rows)
    {
        settle(p);
        ASSERT_EQ(p->ChangeState(state), 1) << state;
        // The return value of 1 is not enough, since ChangeState also returns 1 for a request it
        // ignores. The state itself has to be compared, and the test stops here if it differs, as
        // the clip end below would then say nothing about this row.
        ASSERT_EQ(p->state, state);
        EXPECT_EQ(p->animModel->GetClip(), state) << "state " << state << " plays its own clip";
        MainChar::OnClipEnd(state, nullptr);
        // A state that stays must keep its clip too, so both checks compare against the state's
        // own number in that case.
        const RwInt32 expected = next == kStays ? state : next;
        EXPECT_EQ(p->state, expected) << "clip end of " << state;
        EXPECT_EQ(p->animModel->GetClip(), expected) << "clip end of " << state;
    }
}

// The same clip ends as in the table above, now with a request pending. State 29 leads to 30 when
// nothing is asked for, to 106 with followUp[0] set and to 82 with bounceRequest set.
TEST_F(PlayerStates, ClipEndsThatDependOnRequests)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    struct Case
    {
        const char* what;
        RwInt32 state;
        std::function<void(MainChar*)> set;
        RwInt32 next;
    };
    // The sign of followUpDirection picks the double jump: 1 during state 36 gives 108, -1 during
    // 44 gives 113. An attackRequest replaces the plain successor in 36, 44, 22 and 109, for
    // example 38 instead of 37.
    const Case cases[] = {
        {"second attack", 29, [](MainChar* q) { q->followUp[0] = 1; }, 106},
        {"bounce off the swing", 29, [](MainChar* q) { q->bounceRequest = 1; }, 82},
        {"third attack", 106, [](MainChar* q) { q->followUp[1] = 1; }, 33},
        {"grab", 106, [](MainChar* q) { q->followUp[2] = 1; }, 77},
        {"air attack", 36, [](MainChar* q) { q->attackRequest = 1; }, 38},
        {"double jump", 36, [](MainChar* q) { q->followUpDirection = 1; }, 108},
        {"double jump back", 44, [](MainChar* q) { q->followUpDirection = -1; }, 113},
        {"running air attack", 44, [](MainChar* q) { q->attackRequest = 1; }, 46},
        {"air throw", 22, [](MainChar* q) { q->attackRequest = 1; }, 23},
        {"item attack", 109, [](MainChar* q) { q->attackRequest = 1; }, 116},
        {"bounce after the air attack", 40, [](MainChar* q) { q->bounceRequest = 1; }, 82},
        {"spin ends", 120, [](MainChar* q) { q->spinCharge = 0; }, 121},
    };
    for (const Case& c : cases)
    {
        settle(p);
        ASSERT_EQ(p->ChangeState(c.state), 1) << c.what;
        // The request goes in between entering the state and ending its clip, as settle has just
        // cleared all of them.
        c.set(p);
        MainChar::OnClipEnd(c.state, nullptr);
        EXPECT_EQ(p->state, c.next) << c.what;
    }
}

TEST_F(PlayerStates, TheDashRepeatsOnceAndTheSpinCountsDown)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    settle(p);
    p->ChangeState(6);
    MainChar::OnClipEnd(6, nullptr);
    EXPECT_EQ(p->state, 7);
    // The first end of clip 7 starts the state over and the second one leaves it for 8, so the
    // dash part plays twice. This count relies on settle having zeroed the dash counter.
    MainChar::OnClipEnd(7, nullptr);
    EXPECT_EQ(p->state, 7);
    MainChar::OnClipEnd(7, nullptr);
    EXPECT_EQ(p->state, 8);

    settle(p);
    p->ChangeState(119);
    MainChar::OnClipEnd(119, nullptr);
    ASSERT_EQ(p->state, 120);
    int repeats = 0;
    // The bound of 100 turns a charge that never runs out into a failed count below instead of an
    // endless loop.
    while (p->state == 120 && repeats < 100)
    {
        MainChar::OnClipEnd(120, nullptr);
        ++repeats;
    }
    EXPECT_EQ(repeats, 16); // 15 to 0 at one per end, then the end itself
    EXPECT_EQ(p->state, 121);
}

// Two kinds of refusal appear here. Most ignored requests still return 1 and just leave the state
// as it was, while a front hit during the get-up returns 0. Callers can't read success from a 1.
TEST_F(PlayerStates, RefusedChanges)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    settle(p);
    EXPECT_EQ(p->ChangeState(0), 1); // the current state: nothing runs
    p->ChangeState(13);
    EXPECT_EQ(p->ChangeState(5), 1);
    EXPECT_EQ(p->state, 13) << "running is refused while pushing";

    settle(p);
    p->ChangeState(51);
    EXPECT_EQ(p->ChangeState(51), 1);
    p->ChangeState(52);
    // Hit again while knocked down: taken, but it costs nothing.
    const RwInt32 health = p->health;
    // Health is read after the first hit has done its work, so the comparison covers this second
    // hit alone.
    EXPECT_EQ(p->ChangeState(51), 1);
    EXPECT_EQ(p->state, 51);
    EXPECT_EQ(p->health, health);
    p->ChangeState(52);
    p->ChangeState(54);
    EXPECT_EQ(p->ChangeState(51), 0) << "no second front hit while getting up";
    EXPECT_EQ(p->state, 54);

    settle(p);
    // The same request for 108 that works after settle's arc of 120 and 80 is dropped with this
    // slow one.
    p->jumpArc->Start(20.0f, 0.0f);
    EXPECT_EQ(p->ChangeState(108), 1);
    EXPECT_EQ(p->state, 0) << "a double jump needs a fast enough first jump";

    // Down and out: only the knock-down and the get-up are accepted.
    settle(p);
    p->ChangeState(51);
    // Health drops to 0 after 51 has been entered, so the knock-down begins as a normal one and
    // just the changes that follow meet a player without health.
    p->health = 0;
    p->ChangeState(52);
    EXPECT_EQ(p->ChangeState(0), 1);
    EXPECT_EQ(p->state, 52);
    p->ChangeState(54);
    EXPECT_EQ(p->state, 52) << "the get-up starts the down instead";
    EXPECT_TRUE(outlets.played(81));
}

// Each block enters a state, dirties the fields that state is responsible for, then leaves it and
// checks what was undone.
TEST_F(PlayerStates, ExitActions)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    settle(p);
    p->ChangeState(1);
    p->idleTime = 5;
    p->ChangeState(0);
    EXPECT_EQ(p->idleTime, 0.0f);

    settle(p);
    p->ChangeState(30);
    p->attackRequest = 1;
    p->followUp[2] = 1;
    p->ChangeState(0);
    EXPECT_EQ(p->attackRequest, 0);
    EXPECT_EQ(p->followUp[2], 0);

    settle(p);
    p->ChangeState(90);
    EXPECT_EQ(p->immunityMode, 5);
    // 91 is the successor of 90, so the immunity has to survive the step between them and end when
    // the pair is left.
    p->ChangeState(91);
    EXPECT_EQ(p->immunityMode, 5);
    p->ChangeState(0);
    EXPECT_EQ(p->immunityMode, 0);

    settle(p);
    RwMatrix held;
    _rwMatrixSetIdentity(&held);
    held.pos = {7, 0, 3};
    // targetValue points at a local matrix here. The change from 11 to 12 copies its position into
    // the player's frame and clears the pointer, so nothing refers to the matrix once the test
    // returns.
    p->targetValue = &held;
    p->ChangeState(11);
    p->ChangeState(12);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(p->frame)->pos.x, 7.0f) << "letting go takes the held matrix";
    EXPECT_EQ(p->targetValue, nullptr);
}

// The side of the hit decides the reaction. With the player at the origin facing +z, a source at z
// = 20 lies in front and gives 51, one at z = -20 lies behind and gives 55.
TEST_F(PlayerStates, HitReactions)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    EnemyProperties attacker;
    attacker.Clear();
    attacker.Int(EnemyWord::AttackKind) = 1;
    struct Case
    {
        const char* what;
        RwInt32 message;
        RwInt32 kind;
        RwV3d from; // the attacker or the hit point; the player faces +z at the origin
        RwInt32 state;
        RwInt32 healthLost;
    };
    const Case cases[] = {
        {"enemy in front", Message::EnemyAttack, 7, {0, 0, 20}, 51, 1},
        {"enemy behind", Message::EnemyAttack, 7, {0, 0, -20}, 55, 1},
        {"projectile in front", Message::Hit, 601, {0, 5, 30}, 51, 1},
        {"object from behind", Message::Hit4, 240, {5, 0, -30}, 55, 1},
        {"kind 640 costs nothing", Message::Hit, 640, {0, 0, 30}, 51, 0},
        {"knocked flat", Message::Hit3, 0, {0, 0, 0}, 10, 0},
        {"recoil", 114, 0, {0, 0, 0}, 31, 0},
    };
    for (const Case& c : cases)
    {
        settle(p);
        // settle does not move the player, and front or behind is judged from where it stands, so
        // every hit starts from the origin again.
        placeAt({0, 0, 0});
        p->health = 5;
        attacker.SetV3d(EnemyWord::Position, c.from);
        RwV3d at = c.from;
        // The parameter is a pointer whose type depends on the message: EnemyAttack carries the
        // attacker's property block, the others here the hit point. Passing the wrong one would
        // make the handler read unrelated memory.
        const GameMessageParam param = c.message == Message::EnemyAttack
                                           ? reinterpret_cast<GameMessageParam>(&attacker)
                                           : reinterpret_cast<GameMessageParam>(&at);
        p->OnMessage(c.message, c.kind, nullptr, param);
        EXPECT_EQ(p->state, c.state) << c.what;
        EXPECT_EQ(p->animModel->GetClip(), c.state) << c.what;
        EXPECT_EQ(p->health, 5 - c.healthLost) << c.what;
    }
}

// Message and kind match the projectile that costs a point in HitReactions, so the bad coordinate
// or the immunity mode is the sole reason for the refusal. An infinite height is enough, even when
// x and z are valid.
TEST_F(PlayerStates, HitsThatDoNotCount)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    const RwReal nan = std::numeric_limits<RwReal>::quiet_NaN();
    const RwReal inf = std::numeric_limits<RwReal>::infinity();
    struct Case
    {
        const char* what;
        RwV3d at;
        RwInt32 immunity;
    };
    const Case cases[] = {
        {"not-a-number x", {nan, 0, 10}, 0}, {"not-a-number z", {0, 0, nan}, 0},
        {"infinite y", {0, inf, 10}, 0},     {"blinking", {0, 0, 10}, 3},
        {"frozen", {0, 0, 10}, 10},
    };
    for (const Case& c : cases)
    {
        settle(p);
        placeAt({0, 0, 0});
        // Set after settle, which resets the mode to 0.
        p->immunityMode = c.immunity;
        RwV3d at = c.at;
        p->OnMessage(Message::Hit, 601, nullptr, reinterpret_cast<GameMessageParam>(&at));
        EXPECT_EQ(p->state, 0) << c.what;
        EXPECT_EQ(p->health, 5) << c.what;
    }
    // A front hit while the player swings is its own attack's loss.
    settle(p);
    p->attackRequest = 1;
    RwV3d front{0, 0, 20};
    p->OnMessage(Message::Hit, 601, nullptr, reinterpret_cast<GameMessageParam>(&front));
    EXPECT_EQ(p->state, 0);
}

TEST_F(PlayerStates, TheLastHealthPointRunsTheDownEventAndFailsTheStage)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    settle(p);
    p->health = 1;
    RwV3d front{0, 0, 20};
    p->OnMessage(Message::Hit, 601, nullptr, reinterpret_cast<GameMessageParam>(&front));
    EXPECT_EQ(p->health, 0);
    EXPECT_EQ(events.downEvents, 1);
    // Knocked down, then the get-up starts the death effect; the stage fails
    // when it ends.
    MainChar::OnClipEnd(51, nullptr);
    // The end of 52 normally leads to the get-up, 54. Without health that request starts effect 81
    // instead and the player stays down.
    MainChar::OnClipEnd(52, nullptr);
    ASSERT_TRUE(outlets.played(81));
    EXPECT_EQ(p->Update(1.0f / 60.0f), 1);
    EXPECT_EQ(outlets.stageFailed, 0);
    outlets.endEffect(81);
    // The update that notices the ended effect fails the stage and clears active, yet still
    // returns 1; the next one returns 0.
    EXPECT_EQ(p->Update(1.0f / 60.0f), 1);
    EXPECT_EQ(outlets.stageFailed, 1);
    EXPECT_EQ(p->active, 0);
    EXPECT_EQ(p->Update(1.0f / 60.0f), 0);
}

TEST_F(PlayerStates, WithoutADeathEffectTheStageStillFails)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    settle(p);
    // Effects must be refused before the clip ends below, since the second of them tries to start
    // the death effect. With no effect to wait for, the first update already fails the stage.
    outlets.refuseEffects = true;
    p->health = 1;
    RwV3d front{0, 0, 20};
    p->OnMessage(Message::Hit, 601, nullptr, reinterpret_cast<GameMessageParam>(&front));
    MainChar::OnClipEnd(51, nullptr);
    MainChar::OnClipEnd(52, nullptr);
    EXPECT_EQ(p->Update(1.0f / 60.0f), 1);
    EXPECT_EQ(outlets.stageFailed, 1);
    EXPECT_EQ(p->active, 0);
}

TEST_F(PlayerStates, AFacingIsAlwaysHorizontal)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    // Without their height these directions have zero length and can't be normalised. The loop has
    // to run before the slanted cases, because it expects the initial +z facing to be still in
    // place.
    const RwV3d cases[] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 0}};
    for (const RwV3d& d : cases)
    {
        p->FaceDirection(&d);
        const RwMatrix* m = RwFrameGetMatrix(p->frame);
        EXPECT_FLOAT_EQ(m->at.z, 1.0f) << "a vertical or zero direction keeps the facing";
        EXPECT_FLOAT_EQ(m->up.y, 1.0f);
    }
    // A slanted or short direction gives a horizontal unit facing.
    const std::pair<RwV3d, RwV3d> slanted[] = {{{3, 4, 0}, {1, 0, 0}},
                                               {{0.3f, 0, 0.4f}, {0.6f, 0, 0.8f}}};
    // The height is dropped before normalising: {3, 4, 0} becomes {3, 0, 0} and then {1, 0, 0}.
    // {0.3, 0, 0.4} has length 0.5 and is scaled up to {0.6, 0, 0.8}.
    for (const auto& [d, at] : slanted)
    {
        p->FaceDirection(&d);
        const RwMatrix* m = RwFrameGetMatrix(p->frame);
        EXPECT_FLOAT_EQ(m->at.x, at.x);
        EXPECT_FLOAT_EQ(m->at.y, 0.0f);
        EXPECT_FLOAT_EQ(m->at.z, at.z);
        EXPECT_NEAR(m->right.x * m->right.x + m->right.z * m->right.z, 1.0f, 1e-6f);
        EXPECT_NEAR(m->up.y, 1.0f, 1e-6f);
    }
}

TEST_F(PlayerStates, Pickups)
{
    MainChar* p = makePlayer();
    ASSERT_NE(p, nullptr);
    p->money = 9990;
    p->OnMessage(Message::CoinTaken, 309, nullptr, 0);
    p->OnMessage(Message::CoinTaken, 311, nullptr, 0);
    p->OnMessage(Message::CoinTaken, 312, nullptr, 0);
    p->OnMessage(Message::CoinTaken, 305, nullptr, 0);
    // The four coins are worth 16 together, so 9990 would become 10006 and is held at 9999. The
    // stage's own count is not cut and keeps the full 16.
    EXPECT_EQ(p->GetMoney(), 9999);
    EXPECT_EQ(p->coinsThisStage, 16);
    p->OnMessage(Message::KeyTaken, ObjectType::KeyRed, nullptr, 0);
    p->OnMessage(Message::KeyTaken, ObjectType::KeyBlue, nullptr, 0);
    EXPECT_EQ(p->GetKeyCount(ObjectType::KeyRed), 1);
    EXPECT_EQ(p->GetKeyCount(ObjectType::KeyBlue), 1);
    EXPECT_EQ(p->GetKeyCount(ObjectType::KeyYellow), 0);
    p->maxHealth = 6;
    p->health = 3;
    p->OnMessage(Message::HealingTaken, 304, nullptr, 0);
    EXPECT_EQ(p->health, 5);
    p->OnMessage(Message::HealingTaken, 303, nullptr, 0);
    p->OnMessage(Message::HealingTaken, 304, nullptr, 0);
    // Kind 304 heals 2 points, as 3 to 5 shows above, so these two pickups would pass the maximum
    // of 6 and are stopped there.
    EXPECT_EQ(p->health, 6);
    p->specialGauge = 9;
    p->OnMessage(Message::PowerStarTaken, 0, nullptr, 0);
    EXPECT_EQ(p->specialGauge, 10);
    EXPECT_TRUE(outlets.played(63)); // the ready effect of a charged gauge
    // 20 is the gauge's upper limit: another star leaves it unchanged.
    p->specialGauge = 20;
    p->OnMessage(Message::PowerStarTaken, 0, nullptr, 0);
    EXPECT_EQ(p->specialGauge, 20);
}

} // namespace
} // namespace playertest

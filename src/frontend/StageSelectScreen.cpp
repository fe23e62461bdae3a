/*
 * Shows the stage map, on which the player walks a marker from stage to stage and enters the
 * chosen one. Init loads the textures, lays the map out as seen from area 0 and jumps to the area
 * of the newest open stage. After that Update advances any scroll and walk, pulses the selected
 * picture and then reads the input, which may start a new step, open a dialog or request the next
 * game state. Both motions add to sprite positions that are already moved, so the scroll and the
 * walk can run together. The map sprites share one offset given by m_nArea, while the frame,
 * strip, names and dialogs stay fixed to the screen. The progress record sets how far the player
 * may go, the game flow data receives the choice.
 */
#include "src/frontend/StageSelectScreen.h"

#include "engine/d3d8/rwd3d8renderstate.h"
#include "src/common/frontendservices.h"
#include "src/common/gameglobals.h"
#include "src/common/playerservices.h"
#include "src/common/stageentry.h"
#include "src/framework/GameFlowData.h"
#include "src/framework/ProgressRecord.h"
#include "src/frontend/FrontEndHost.h"
#include "src/frontend/MenuKit.h"
#include "src/ui/uidraw.h"

#include <cmath>

namespace
{
constexpr std::int32_t kSoundMove = 10007;
constexpr std::int32_t kSoundDecide = 10002;
constexpr std::int32_t kSoundRefused = 10003;
constexpr std::int32_t kHomeState = 3;
constexpr std::int32_t kStageState = 4;
constexpr std::int32_t kPartnerState = 6;

// The values index both kTextureNames and m_textures, so an entry added or moved here must be
// added or moved in the name table as well.
enum Texture : int
{
    kBG,
    kPic1,
    kPic2,
    kPic3,
    kPic1G,
    kPic2G,
    kPic3G,
    kWay,
    kName1,
    kCtrlDir,
    kNameFrame,
    kCtrlStg,
    kYesNo,
};
constexpr const char* kTextureNames[StageSelectScreen::kTextures] = {
    "StgBG",  "StgPic1",  "StgPic2", "StgPic3",  "StgPic1G", "StgPic2G", "StgPic3G",
    "StgWay", "StgName1", "CtrlDir", "StgNmFrm", "CtrlStg",  "YesNo"};

// The map point at the top left of the screen for each area. Area 7 reaches past the map's height
// of 1066, whose lower edge then falls at screen y 1066 - 668 = 398. That is behind the name
// frame, which starts at y 374.
constexpr StageSelectScreen::Vec kAreaOffsets[StageSelectScreen::kAreas] = {
    {0, 0}, {266, 0}, {266, 259}, {640, 0}, {640, 168}, {640, 428}, {136, 586}, {0, 668}, {0, 412}};
// The first area of each stage 0 to 16.
constexpr int kStageArea[StageSelectScreen::kStages] = {0, 0, 0, 1, 2, 2, 2, 3, 3,
                                                        3, 4, 5, 5, 6, 7, 7, 8};

// The marker's way between two neighbouring stages, in map coordinates. Entry k joins stage k to
// stage k + 1, and walking back uses the same entry from end to start.
struct Segment
{
    StageSelectScreen::Vec start, end;
};
// The end of one entry and the start of the next are different points of the same stage. Stage 5
// is entered from stage 4 at (482, 402) and left for stage 6 at (342, 479), so BeginWalk sets the
// marker anew for each walk.
constexpr Segment kSegments[16] = {
    {{0, 0}, {0, 0}},         {{165, 158}, {159, 212}},  {{334, 214}, {412, 199}},
    {{471, 222}, {613, 330}}, {{638, 359}, {482, 402}},  {{342, 479}, {464, 532}},
    {{776, 443}, {890, 146}}, {{890, 146}, {890, 187}},  {{890, 187}, {955, 45}},
    {{955, 45}, {1056, 251}}, {{1051, 329}, {993, 419}}, {{1118, 583}, {1096, 698}},
    {{867, 702}, {709, 688}}, {{464, 820}, {250, 851}},  {{82, 889}, {8, 824}},
    {{99, 731}, {168, 582}},
};

// One stage's picture on the map: its rectangle in map coordinates, and for the open and the
// locked form the texture and the source corner. The source size equals the drawn size, except for
// the turned locked form of stage 14.
struct Picture
{
    int openTexture, lockedTexture;
    float x, y, w, h;
    float ou, ov, lu, lv;
    // Needed because source coordinates are given in pixels of the texture: the locked forms of
    // stages 11 to 13 come from one that is laid out as 256 wide instead of 512.
    float lockedTextureWidth;
};
// Stages 1 to 16 (index 0 unused). Stages 7-9 and 14 have special locked
// forms below.
constexpr Picture kPictures[StageSelectScreen::kStages] = {
    {kPic1, kPic1G, 0, 0, 0, 0, 0, 0, 0, 0, 512},
    {kPic1, kPic1G, 119, 57, 206, 124, 0, 343, 0, 343, 512},
    {kPic1, kPic1G, 206, 187, 167, 142, 0, 0, 0, 0, 512},
    {kPic1, kPic1G, 364, 68, 327, 195, 185, 0, 185, 0, 512},
    {kPic1, kPic1G, 670, 260, 201, 148, 0, 195, 0, 195, 512},
    {kPic1, kPic1G, 325, 362, 191, 143, 201, 195, 201, 195, 512},
    {kPic2, kPic2G, 530, 435, 271, 136, 0, 0, 0, 0, 512},
    {kPic2, kPic2G, 756, 17, 239, 242, 271, 0, 0, 136, 512},
    {kPic2, kPic2G, 756, 17, 239, 242, 271, 242, 0, 136, 512},
    {kPic2, kPic2G, 756, 17, 239, 242, 32, 136, 0, 136, 512},
    {kPic2, kPic2G, 1080, 246, 179, 127, 92, 378, 271, 0, 512},
    {kPic3, kPic3G, 1029, 451, 236, 142, 1, 0, 1, 0, 256},
    {kPic3, kPic3G, 919, 623, 203, 144, 236, 0, 0, 297, 256},
    {kPic3, kPic3G, 526, 747, 223, 155, 1, 142, 1, 142, 256},
    {kPic3, kPic1G, 141, 825, 159, 125, 347, 144, 367, 338, 512},
    {kPic3, kPic3, 21, 722, 124, 129, 223, 144, 352, 269, 512},
    {kPic3, kPic3, 34, 482, 176, 145, 0, 297, 176, 297, 512},
};

// A drawn piece of path, where piece k appears between stages k and k + 1. The source has its own
// size because piece 13 stretches 72 source rows to a height of 80.
struct Piece
{
    float x, y, w, h, u, v, rw, rh;
};
constexpr Piece kPieces[16] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {187, 183, 29, 76, 184, 254, 29, 76},
    {363, 224, 100, 36, 81, 0, 100, 36},
    {501, 246, 163, 130, 184, 124, 163, 130},
    {512, 385, 176, 63, 181, 0, 176, 63},
    {371, 503, 145, 75, 213, 254, 145, 75},
    {805, 212, 143, 277, 360, 227, 143, 277},
    {913, 122, 34, 68, 301, 350, 34, 68},
    {924, 61, 38, 65, 81, 123, 38, 65},
    {984, 69, 123, 227, 360, 0, 123, 227},
    {1023, 354, 79, 110, 0, 59, 79, 110},
    {1125, 608, 64, 136, 0, 276, 64, 136},
    {738, 688, 179, 61, 181, 63, 179, 61},
    {279, 818, 236, 80, 65, 350, 236, 72},
    {37, 849, 96, 86, 81, 36, 96, 86},
    {128, 607, 114, 181, 70, 169, 114, 181},
};

// Left or right held: the direction button or the left stick.
bool heldToward(bool left)
{
    if (frontend::PadWordDown(left ? kPadLeft : kPadRight)) return true;
    return left ? frontend::StickLeft() : frontend::StickRight();
}

// Stages that are entered without the partner question, even when there are partners to choose
// from.
constexpr bool noPartnerStage(int stage)
{
    return stage == 1 || stage == 3 || stage == 6 || stage == 9 || stage == 12 || stage == 15 ||
           stage == 16;
}

// Gives 0 for 0, which Motion::Step relies on: an axis with no distance to cover then compares 0
// >= 0 and counts as arrived from the start.
float sign(float v)
{
    return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
}
} // namespace

// Highest stage the player has come through, or 0 without a record. The value plus one is the
// newest open stage, and it can be 17 once all sixteen are done, so callers must limit it.
int StageSelectScreen::LastCleared()
{
    const ProgressRecord* record = GetProgressRecord();
    return record != nullptr ? record->stagesOpened : 0;
}

int StageSelectScreen::FindArea(int stage)
{
    return stage >= 0 && stage < kStages ? kStageArea[stage] : 0;
}

StageSelectScreen::Vec StageSelectScreen::AreaOffset(int area)
{
    return area >= 0 && area < kAreas ? kAreaOffsets[area] : Vec{0, 0};
}

// Only 1 to 15 are valid, as there is no way onward from stage 16. Other values give the origin,
// which is why Init places the marker for stage 16 by itself.
StageSelectScreen::Vec StageSelectScreen::SegmentStart(int k)
{
    return k >= 1 && k < 16 ? kSegments[k].start : Vec{0, 0};
}

StageSelectScreen::Vec StageSelectScreen::SegmentEnd(int k)
{
    return k >= 1 && k < 16 ? kSegments[k].end : Vec{0, 0};
}

// Splits the speed over both axes by the length of the shift, so a slanted move is as fast as a
// straight one. A zero shift gets no velocity and ends at the first Step instead of dividing by
// zero.
void StageSelectScreen::Motion::Begin(Vec shift)
{
    total = shift;
    done = {0, 0};
    const float length = std::sqrt(shift.x * shift.x + shift.y * shift.y);
    velocity = length > 0 ? Vec{shift.x / length * kSpeed, shift.y / length * kSpeed} : Vec{0, 0};
    running = 1;
}

// Returns how far to move in this frame. An axis that would reach its goal first waits, and the
// last step covers what is left on both, so the steps add up to the total however uneven the frame
// times are.
StageSelectScreen::Vec StageSelectScreen::Motion::Step(float dt)
{
    Vec step{velocity.x * dt, velocity.y * dt};
    const float sx = sign(velocity.x), sy = sign(velocity.y);
    // Multiplying by the sign lets one comparison serve both directions: for a total of -50 it
    // asks whether the distance covered is 50 or more.
    const bool xArrived = (done.x + step.x) * sx >= total.x * sx;
    const bool yArrived = (done.y + step.y) * sy >= total.y * sy;
    if (!xArrived)
    {
        if (yArrived) step.y = 0;
    }
    else if (!yArrived)
        step.x = 0;
    else
    {
        // Takes the remainder and not the planned step, so that the move neither overshoots nor
        // stops short. It must be computed before total and done are cleared.
        step = {total.x - done.x, total.y - done.y};
        running = 0;
        total = done = velocity = {0, 0};
        return step;
    }
    done.x += step.x;
    done.y += step.y;
    return step;
}

void StageSelectScreen::Init()
{
    frontend::UseLanguageFolder();
    for (int t = 0; t < kTextures; ++t)
        m_textures[t] = frontend::ReadTexture(kTextureNames[t]);
    m_background.Init(m_textures[kBG]);
    for (int s = 0; s < kStages; ++s)
    {
        m_open[s].Init(m_textures[kPictures[s].openTexture]);
        m_locked[s].Init(m_textures[kPictures[s].lockedTexture]);
        m_names[s].Init(nullptr);
    }
    m_lockedSecond.Init(m_textures[kPic2G]);
    frontend::InitSprites(m_textures[kWay], m_paths);
    m_marker.Init(m_textures[kWay]);
    frontend::InitSprites(m_textures[kNameFrame], m_frame);
    m_nameBar.Init(nullptr);
    m_controller.Init(m_textures[kCtrlStg]);
    for (int i = 0; i < 2; ++i)
    {
        m_left[i].Init(m_textures[kCtrlStg]);
        m_right[i].Init(m_textures[kCtrlStg]);
    }
    frontend::InitSprites(m_textures[kCtrlStg], m_strip);
    for (int i = 0; i < 3; ++i)
    {
        m_partnerDialog[i].Init(nullptr);
        m_homeDialog[i].Init(nullptr);
    }

    // Layout places the map as area 0 sees it, so m_nArea has to be 0 here for JumpToArea to shift
    // it by the full offset.
    m_nArea = 0;
    m_scroll = Motion{};
    m_walk = Motion{};
    m_bPartnerDialog = m_bHomeDialog = 0;
    m_nDialogChoice = 0;
    m_answerPulse = m_picturePulse = DecidePulse{};
    // Once every stage is cleared, all sixteen are open and the last is
    // selected first.
    const int cleared = LastCleared();
    // With 3 stages cleared this selects stage 4. With 16 cleared, 17 is no stage and the result
    // is 16, and a negative count gives stage 1.
    m_nStage = static_cast<std::int16_t>(cleared + 1 < kStages ? (cleared < 0 ? 1 : cleared + 1)
                                                               : kStages - 1);
    Layout();
    JumpToArea(FindArea(m_nStage));
    const Vec offset = AreaOffset(m_nArea);
    // Stage 16 has no segment of its own. The point is the end of segment 15, (168, 582), less the
    // offset (0, 412) of area 8.
    if (m_nStage == 16)
        m_marker.SetPosition(168, 170, 0, 0);
    else
        m_marker.SetPosition(SegmentStart(m_nStage).x - offset.x,
                             SegmentStart(m_nStage).y - offset.y, 0, 0);
    if (GameFlowData* flow = GetGameFlowData()) flow->mapEntryChoice = 0;
}

// Sets the map sprites to map coordinates, which match the screen only for area 0. Whoever calls
// this must shift the map to the current area afterwards, as Init does with JumpToArea.
void StageSelectScreen::Layout()
{
    const float depth = frontend::SpriteDepth();
    m_background.SetRect(0, 0, 1280, 1066, 0, 0, 512, 512, 512, 512, depth);
    for (int s = 1; s < kStages; ++s)
    {
        const Picture& p = kPictures[s];
        m_open[s].SetRect(p.x, p.y, p.w, p.h, p.ou, p.ov, p.w, p.h, 512, 512, depth);
        if (s == 14)
        {
            // The locked picture of stage 14 lies on its side in the texture: 125 by 159 there,
            // 159 by 125 on the map. It is therefore read with its own size and given a quarter
            // turn.
            m_locked[s].SetRect(p.x, p.y, p.w, p.h, p.lu, p.lv, 125, 159, 512, 512, depth);
            m_locked[s].SetQuarterTurn(1, p.w, p.h);
        }
        else
            m_locked[s].SetRect(p.x, p.y, p.w, p.h, p.lu, p.lv, p.w, p.h, p.lockedTextureWidth, 512,
                                depth);
        frontend::SetRowSprite(m_names[s], 252 + s);
    }
    frontend::SetRowSprite(m_names[0], 252);
    m_lockedSecond.SetRect(752, 17, 239, 242, 235, 136, 239, 242, 512, 512, depth);
    for (int k = 1; k < 16; ++k)
    {
        const Piece& p = kPieces[k];
        m_paths[k].SetRect(p.x, p.y, p.w, p.h, p.u, p.v, p.rw, p.rh, 512, 512, depth);
    }
    const int character = GetGameFlowData() != nullptr ? GetGameFlowData()->selectedCharacter : 1;
    m_marker.SetRect(165, 158, 81, 70, character == 2 ? 81.0f : 0.0f, 422, 81, 70, 512, 512, depth);

    m_frame[0].SetRect(0, 374, 28, 106, 0, 0, 28, 106, 64, 128, depth);
    m_frame[1].SetRect(28, 374, 584, 106, 28, 0, 10, 106, 64, 128, depth);
    m_frame[2].SetRect(612, 374, 28, 106, 0, 0, 28, 106, 64, 128, depth);
    // The right end of the frame reuses the source of the left end, flipped.
    m_frame[2].SetUVFlip(2, 0, 0, 28, 106, 64, 128, depth);
    frontend::SetRowSprite(m_nameBar, 251);
    m_controller.SetRect(148, 312, 74, 62, 0, 108, 74, 62, 512, 256, depth);
    m_controller.SetAlpha(60);
    const float leftU[2] = {74, 156}, rightU[2] = {115, 197};
    for (int i = 0; i < 2; ++i)
    {
        m_left[i].SetRect(31, 322, 41, 43, leftU[i], 108, 41, 43, 512, 256, depth);
        m_left[i].SetScaleFromBase(1.6f, 1.6f, 0, 0, 0);
        m_right[i].SetRect(272, 322, 41, 43, rightU[i], 108, 41, 43, 512, 256, depth);
        m_right[i].SetScaleFromBase(1.6f, 1.6f, 0, 0, 0);
    }
    const float stripX[5] = {83, 117, 163, 219, 253};
    for (int i = 0; i < 5; ++i)
    {
        if (i == 2)
            m_strip[i].SetRect(stripX[i], 333, 46, 39, 0, 46, 46, 31, 512, 256, depth);
        else
            m_strip[i].SetRect(stripX[i], 345, 34, 23, 0, 0, 34, 23, 512, 256, depth);
    }
    const int panels[2] = {217, 273};
    UISprite* dialogs[2] = {m_partnerDialog, m_homeDialog};
    for (int d = 0; d < 2; ++d)
    {
        frontend::SetRowSprite(dialogs[d][0], panels[d]);
        frontend::SetRowSprite(dialogs[d][1], 288);
        frontend::SetRowSprite(dialogs[d][2], 289);
    }
}

// The sprites go first because they were set up with these textures. Each texture read in Init is
// given back once here.
void StageSelectScreen::Release()
{
    m_background.Release();
    for (int s = 0; s < kStages; ++s)
    {
        m_open[s].Release();
        m_locked[s].Release();
        m_names[s].Release();
    }
    m_lockedSecond.Release();
    frontend::ReleaseSprites(m_paths);
    m_marker.Release();
    frontend::ReleaseSprites(m_frame);
    m_nameBar.Release();
    m_controller.Release();
    for (int i = 0; i < 2; ++i)
    {
        m_left[i].Release();
        m_right[i].Release();
    }
    frontend::ReleaseSprites(m_strip);
    for (int i = 0; i < 3; ++i)
    {
        m_partnerDialog[i].Release();
        m_homeDialog[i].Release();
    }
    for (RwTexture*& t : m_textures)
        frontend::DestroyTexture(t);
}

// Moves the view by (dx, dy), so the sprites go the opposite way. Every sprite that belongs to the
// map must be listed here, or it would stay behind when the map scrolls.
void StageSelectScreen::MoveMap(float dx, float dy)
{
    m_background.MoveBy(-dx, -dy);
    for (int s = 0; s < kStages; ++s)
    {
        m_open[s].MoveBy(-dx, -dy);
        m_locked[s].MoveBy(-dx, -dy);
    }
    m_lockedSecond.MoveBy(-dx, -dy);
    for (UISprite& p : m_paths)
        p.MoveBy(-dx, -dy);
    m_marker.MoveBy(-dx, -dy);
}

// Moves the map at once, by the difference between the two areas, so m_nArea must still hold the
// old area when the shift is worked out.
void StageSelectScreen::JumpToArea(int area)
{
    const Vec to = AreaOffset(area), from = AreaOffset(m_nArea);
    MoveMap(std::trunc(to.x - from.x), std::trunc(to.y - from.y));
    m_nArea = static_cast<std::int16_t>(area);
    UpdateStrip();
}

// m_nArea names the new area as soon as the scroll begins, while the map is still on its way. Code
// that needs the marker's place on the screen must therefore run before this, as BeginWalk does.
void StageSelectScreen::ScrollToArea(int area)
{
    if (area == m_nArea) return;
    const Vec to = AreaOffset(area), from = AreaOffset(m_nArea);
    m_scroll.Begin({to.x - from.x, to.y - from.y});
    m_nArea = static_cast<std::int16_t>(area);
}

void StageSelectScreen::ScrollStep(float dt)
{
    const Vec step = m_scroll.Step(dt);
    MoveMap(step.x, step.y);
}

// Expects neighbouring stages. From 4 to 5 it walks segment 4 from (638, 359) to (482, 402), and
// from 5 to 4 the same segment backwards. The marker is placed with the offset of the area shown
// before any scroll starts.
void StageSelectScreen::BeginWalk(int from, int to)
{
    const Vec offset = AreaOffset(m_nArea);
    const bool forward = to == from + 1;
    const int k = forward ? from : to;
    const Vec start = SegmentStart(k), end = SegmentEnd(k);
    const Vec at = forward ? start : end;
    m_marker.SetPosition(at.x - offset.x, at.y - offset.y, 0, 0);
    m_walk.Begin(forward ? Vec{end.x - start.x, end.y - start.y}
                         : Vec{start.x - end.x, start.y - end.y});
}

// Adds only the walk. When a scroll runs as well, MoveMap has shifted the marker too, and both
// sums together end at the segment's end as seen from the new area.
void StageSelectScreen::WalkStep(float dt)
{
    const Vec step = m_walk.Step(dt);
    m_marker.MoveBy(step.x, step.y);
}

// Sets the five stage numbers for the selected stage: two before it, the larger one in the middle
// and two after it. Neighbours outside 1 to 16 also get a source here, but Render leaves them out.
void StageSelectScreen::UpdateStrip()
{
    const int s = m_nStage;
    const float depth = frontend::SpriteDepth();
    const int neighbours[5] = {s - 2, s - 1, 0, s + 1, s + 2};
    for (int i = 0; i < 5; ++i)
    {
        if (i == 2) continue;
        const int k = neighbours[i];
        // The numbers stand in rows of eight, so stage 10 is in the second row at column (10 - 1)
        // % 8 = 1. Adding 8 keeps the column from going negative: at stage 1 the far left
        // neighbour is -1 and gives 6.
        const int wrapped = ((k - 1) % 8 + 8) % 8;
        m_strip[i].SetUV(34.0f * static_cast<float>(wrapped), k >= 9 ? 23.0f : 0.0f, 34, 23, 512,
                         256, depth, nullptr);
    }
    const int wrapped = ((s - 1) % 8 + 8) % 8;
    m_strip[2].SetUV(46.0f * static_cast<float>(wrapped), s >= 9 ? 77.0f : 46.0f, 46, 31, 512, 256,
                     depth, nullptr);
    // Only the stages ahead can be locked, so only these two are ever dimmed.
    m_strip[3].SetAlpha(isOpen(s + 1) ? 255 : 60);
    m_strip[4].SetAlpha(isOpen(s + 2) ? 255 : 60);
    // At stage 2 just one number stands on the left, so the arrow moves in to x 58. Stage 3 puts
    // it back to 31, which is also where Layout places it for later stages.
    for (UISprite& left : m_left)
        if (s == 2 || s == 3) left.SetScaleFromBase(1.6f, 1.6f, 1, s == 2 ? 58.0f : 31.0f, 322);
    for (UISprite& right : m_right)
        if (s <= 15) right.SetScaleFromBase(1.6f, 1.6f, 1, s == 15 ? 238.0f : 272.0f, 322);
}

// Moves the selection by one stage if that is allowed. The marker, the strip and the map all
// follow from m_nStage, which changes at once and not when the walk ends.
void StageSelectScreen::StepStage()
{
    int next = -1;
    if (frontend::MenuRight())
    {
        // Stops at the newest open stage, so a locked stage can never be selected. Once all
        // sixteen are cleared this test no longer holds at stage 16, and the second condition
        // keeps the selection in range.
        if (m_nStage >= LastCleared() + 1)
            frontend::PlaySE(kSoundRefused);
        else if (m_nStage < 16)
        {
            frontend::PlaySE(kSoundMove);
            next = m_nStage + 1;
        }
    }
    else if (frontend::MenuLeft())
    {
        if (m_nStage < 2)
            frontend::PlaySE(kSoundRefused);
        else
        {
            frontend::PlaySE(kSoundMove);
            next = m_nStage - 1;
        }
    }
    if (next < 0) return;
    // Update scales just the selected picture, so the one being left must be set back here or it
    // would keep the size the pulse last gave it.
    m_open[m_nStage].SetScaleFromBase(1.0f, 1.0f, 0, 0, 0);
    m_picturePulse = DecidePulse{};
    // Must come before ScrollToArea, which changes m_nArea: the marker's starting point depends on
    // the offset of the area still on the screen.
    BeginWalk(m_nStage, next);
    m_nStage = static_cast<std::int16_t>(next);
    UpdateStrip();
    if (FindArea(m_nStage) != m_nArea) ScrollToArea(FindArea(m_nStage));
}

// Handles at most one kind of input per frame, in the order sideways, decide, cancel. At most one
// dialog is open at a time, since each opens only when neither is.
void StageSelectScreen::ProcessInput()
{
    const bool dialog = m_bPartnerDialog || m_bHomeDialog;
    const bool sideways = frontend::PadWordDown(kPadLeft) || frontend::PadWordDown(kPadRight) ||
                          frontend::MenuLeft() || frontend::MenuRight();
    // A direction that is merely held also ends the frame here, even if StepStage takes no step,
    // so decide and cancel are not read while it is down and the map is at rest.
    if (sideways && !m_scroll.running && !m_walk.running && !dialog)
    {
        StepStage();
        return;
    }
    if (dialog && (frontend::MenuRight() || frontend::MenuLeft()))
    {
        // Left selects 1, the answer that goes ahead, and right selects 0. Both dialogs share this
        // choice, and opening one does not reset it.
        const std::int32_t choice = frontend::MenuRight() ? 0 : 1;
        if (choice != m_nDialogChoice)
        {
            m_nDialogChoice = choice;
            frontend::PlaySE(kSoundMove);
        }
        return;
    }
    GameFlowData* flow = GetGameFlowData();
    if (frontend::DecidePressed())
    {
        frontend::PlaySE(kSoundDecide);
        // Every decide press stores the stage, including one that only opens or answers a dialog.
        // Going home sets stageNumber back to 0 below but leaves stageReached as it is.
        if (flow != nullptr) flow->stageNumber = m_nStage;
        if (ProgressRecord* record = GetProgressRecord()) record->stageReached = m_nStage;
        if (m_bPartnerDialog)
        {
            if (m_nDialogChoice == 1)
            {
                frontend::RequestState(kPartnerState);
                frontend::ShowScreen(FrontEndScreen::SelNpcScreen);
            }
            else
            {
                if (flow != nullptr) flow->mapEntryChoice = 0;
                frontend::RequestState(kStageState);
            }
        }
        else if (m_bHomeDialog)
        {
            if (m_nDialogChoice == 1)
            {
                if (flow != nullptr) flow->stageNumber = 0;
                frontend::RequestState(kHomeState);
                frontend::ShowScreen(-1);
            }
            else
                m_bHomeDialog = 0;
        }
        else
        {
            // The question comes up only if there is somebody to choose and the stage allows a
            // partner. Otherwise the stage is entered directly, with mapEntryChoice cleared.
            RwInt32 count = 0;
            ListSelectablePartners(m_nStage, &count);
            if (count > 0 && !noPartnerStage(m_nStage))
                m_bPartnerDialog = 1;
            else
            {
                if (flow != nullptr) flow->mapEntryChoice = 0;
                GoToStage(m_nStage);
                frontend::ShowScreen(-1);
            }
        }
        return;
    }
    if (frontend::CancelPressed() || frontend::PausePressed())
    {
        frontend::PlaySE(kSoundRefused);
        if (m_bHomeDialog)
            m_bHomeDialog = 0;
        else if (m_bPartnerDialog)
            m_bPartnerDialog = 0;
        else
            m_bHomeDialog = 1;
    }
}

// The motions advance before the input is read, so a step begun in this frame first moves in the
// next. While the marker walks, the picture of the new stage keeps its size and its pulse waits.
std::int16_t StageSelectScreen::Update(float dt)
{
    if (m_scroll.running) ScrollStep(dt);
    if (m_walk.running)
        WalkStep(dt);
    else
        m_open[m_nStage].SetScaleFromBase(m_picturePulse.scale, m_picturePulse.scale, 0, 0, 0);
    // The pulses are not given the frame time, unlike the scroll and the walk, so they advance by
    // calls of Update.
    m_answerPulse.Step(0.006f, 1.3f);
    if (!m_walk.running) m_picturePulse.Step(0.0005f, 1.06f);
    UISprite* dialog = m_bPartnerDialog ? m_partnerDialog : m_bHomeDialog ? m_homeDialog : nullptr;
    if (dialog != nullptr) frontend::ScaleAnswers(dialog, m_nDialogChoice, m_answerPulse.scale);
    ProcessInput();
    return FrontEndScreen::StageSelectScreen;
}

// With the depth test off, the order of the calls decides what covers what: map first, then frame
// and strip, marker, and the dialog on top. Both states are set to 1 at the end, whatever they
// were before.
void StageSelectScreen::Render()
{
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 0);
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 0);
    const int n = LastCleared() + 1;
    m_background.Render();
    // Path k leads to stage k + 1, so it appears once that stage is open: with stage 4 the newest,
    // paths 1 to 3 are drawn.
    for (int k = 1; k < 16 && k < n; ++k)
        m_paths[k].Render();
    // Path 6 is the exception and already shows while stage 6 is the newest open one.
    if (n == 6) m_paths[6].Render();
    for (int s = 1; s < kStages; ++s)
    {
        // Stages 7 to 9 share one rectangle on the map, so drawing them in this loop would stack
        // three pictures. One is picked for them below.
        if (s >= 7 && s <= 9) continue;
        (s <= n ? m_open[s] : m_locked[s]).Render();
    }
    // Before stage 7 opens, its locked form stands for all three. Later the selected one of the
    // three is shown, or the second locked form while the selection is elsewhere.
    if (n < 7)
        m_locked[7].Render();
    else if (m_nStage >= 7 && m_nStage <= 9)
        m_open[m_nStage].Render();
    else
        m_lockedSecond.Render();
    m_frame[2].Render();
    m_frame[1].Render();
    m_frame[0].Render();
    m_controller.Render();
    // The arrow's second picture shows only while the marker walks and that direction is still
    // held.
    const bool walking = m_walk.running != 0;
    if (m_nStage > 1) m_left[walking && heldToward(true) ? 1 : 0].Render();
    if (m_nStage < 16) m_right[walking && heldToward(false) ? 1 : 0].Render();
    // A number is drawn only if its stage exists: the far left one needs stage 3 or later, the far
    // right one stage 14 or earlier.
    if (m_nStage >= 3) m_strip[0].Render();
    if (m_nStage >= 2) m_strip[1].Render();
    m_strip[2].Render();
    if (m_nStage < 16) m_strip[3].Render();
    if (m_nStage < 15) m_strip[4].Render();
    m_nameBar.Render();
    m_names[m_nStage].Render();
    m_marker.Render();
    UISprite* dialog = m_bPartnerDialog ? m_partnerDialog : m_bHomeDialog ? m_homeDialog : nullptr;
    if (dialog != nullptr)
    {
        ShadeAnswers(dialog[1], dialog[2], m_nDialogChoice);
        for (int i = 0; i < 3; ++i)
            dialog[i].Render();
    }
    UISetRenderState(rwRENDERSTATEZWRITEENABLE, 1);
    UISetRenderState(rwRENDERSTATEZTESTENABLE, 1);
}

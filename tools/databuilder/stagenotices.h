#pragma once
// The notices the home stage opens on arrival, one after another, about what
// happened since the last stage: a resident come home (messages 9 to 11) and
// counts of extras newly unlocked (12 to 21, one and many in turn; "##"
// shows the count). Messages are addressed by their place in the stage's
// instruction table, so the notices take places 9 to 21.
#include "src/stage/StageEvent.h"

#include <string>
#include <vector>

namespace databuilder
{

inline constexpr int stageNoticeFirst = 9;
inline constexpr int stageNoticeLast = 21;

// The text of notice message n (9 to 21), as the table holds it.
const char* StageNoticeText(int n);

// Appends to an instruction table's lines (after its count line and its
// first `before` messages, before <= 8) the notices in places 9 to 21; the
// places left free before them hold an empty message no event opens.
// Answers the table's message count so far: 21.
int AddStageNotices(std::vector<std::string>& lines, int before);

// The home resident whose way home a stage's clear opens (its notice flag,
// event type 494, run with the goal), and that stage.
inline constexpr int residentNoticeStage = 2;
inline constexpr RwInt32 residentNoticeType = 104;
// Event 190 on that stage's goal: the resident comes home, so the home stage
// notices it on the next arrival.
void AddResidentNoticeEvents(int stage, RwInt32 goalEvent, StageEventTable& events);

} // namespace databuilder

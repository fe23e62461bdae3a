#include "tools/databuilder/stagenotices.h"
#include "tools/databuilder/messagelines.h"

#include <array>

namespace databuilder
{

namespace
{
// Each opens the event window at the top of the screen; its line sits right
// of the window's emblem, as the stages' own messages do.
constexpr int kNoticeKind = 440;

constexpr std::array<const char*, stageNoticeLast - stageNoticeFirst + 1> kTexts = {
    "A friend came home: ask about the movies",
    "A friend came home: ask about the partners",
    "A friend came home: ask about the music",
    "A new picture for the gallery",
    "## new pictures for the gallery",
    "New clothes to try on at home",
    "## new clothes to try on at home",
    "A new music track to play at home",
    "## new music tracks to play at home",
    "A new movie to watch at home",
    "## new movies to watch at home",
    "A new enemy card for the gallery",
    "## new enemy cards for the gallery",
};

void addMessage(std::vector<std::string>& lines, int n, const char* text)
{
    AddMessage(lines, n, kNoticeKind, text);
}
} // namespace

void AddResidentNoticeEvents(int stage, RwInt32 goalEvent, StageEventTable& events)
{
    constexpr RwInt32 kNotice = 190;
    if (stage != residentNoticeStage || events.Find(goalEvent) == nullptr) return;
    // Onto the end of the goal's simultaneous chain; a chain that does not
    // end (or names a missing event) is left as it is.
    RwInt32 end = goalEvent;
    for (int guard = 0; events.Find(end)->simultaneous != 0; ++guard)
    {
        end = events.Find(end)->simultaneous;
        if (events.Find(end) == nullptr || guard > 64) return;
    }
    if (events.GetCount() < kNotice) events.Resize(kNotice);
    StageEvent notice;
    notice.type = 494;
    notice.p[1] = residentNoticeType;
    events.Set(kNotice, notice);
    events.Find(end)->simultaneous = kNotice;
}

const char* StageNoticeText(int n)
{
    return n >= stageNoticeFirst && n <= stageNoticeLast ? kTexts[n - stageNoticeFirst] : "";
}

int AddStageNotices(std::vector<std::string>& lines, int before)
{
    for (int n = before + 1; n < stageNoticeFirst; ++n)
        addMessage(lines, n, " ");
    for (int n = stageNoticeFirst; n <= stageNoticeLast; ++n)
        addMessage(lines, n, StageNoticeText(n));
    return stageNoticeLast;
}

} // namespace databuilder

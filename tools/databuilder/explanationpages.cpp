#include "tools/databuilder/explanationpages.h"

#include "tools/databuilder/canvas.h"
#include "tools/databuilder/stageone.h"

namespace databuilder
{

namespace
{
// Event numbers of this range: the first wait, one show and wait per page,
// the hide; the pages' show events from pageShown on.
constexpr RwInt32 firstWait = 400;
constexpr RwInt32 hide = firstWait + 1 + explanationPageCount;
constexpr RwInt32 pageShown = 410;

constexpr int timedEvent = 401;
constexpr int explanationEvent = 705;
} // namespace

std::vector<std::string> ExplanationPageLines(int page)
{
    // Each line at most 20 letters: the page's width at the words' size.
    switch (page)
    {
        case 0:
            return {"THE ROBOT", "IT WALKS THE TOWN.", "FILL THE BAR AT", "THE TOP TO STOP IT."};
        case 1:
            return {"THE WATER CANNON", "STAND AT ITS SEAT", "AND USE IT, THEN", "SPRAY THE ROBOT."};
        case 2:
            return {"MIND ITS FEET", "EACH STEP SHAKES", "THE GROUND ROUND", "THE ROBOT."};
        default:
            return {"THE BAR FULL", "THE ROBOT STOPS", "AND THE TOWN", "IS SAFE AGAIN."};
    }
}

std::vector<DictionaryTexture> ExplanationPagePictures()
{
    const std::uint32_t p = explanationPaperColour;
    // The paper lets the fight show through: the page stands over the
    // middle of the screen, where the player is.
    const Colour paper{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                       static_cast<std::uint8_t>(p), 150};
    const Colour rim{150, 180, 255};
    const std::uint32_t h = explanationHeadingColour, w = explanationWordsColour;
    const Colour gold{static_cast<std::uint8_t>(h >> 16), static_cast<std::uint8_t>(h >> 8),
                      static_cast<std::uint8_t>(h)};
    const Colour ink{static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                     static_cast<std::uint8_t>(w)};
    std::vector<DictionaryTexture> out;
    for (int page = 0; page < explanationPageCount; ++page)
    {
        Canvas c(256, 256, 1, {0, 0, 0, 0});
        c.fill(0, 0, explanationPageWidth, explanationPageHeight, paper);
        c.frame(0, 0, explanationPageWidth, explanationPageHeight, 4, rim);
        const std::vector<std::string> lines = ExplanationPageLines(page);
        for (std::size_t i = 0; i < lines.size(); ++i)
            c.text(0, 14 + int(i) * 38 + (i > 0 ? 10 : 0), explanationPageWidth, 24, lines[i], 2,
                   i == 0 ? gold : ink);
        out.push_back(c.texture("ExplnEB" + std::to_string(page)));
    }
    return out;
}

void AddExplanationPagePictures(std::vector<PackContents>& packs, std::size_t first)
{
    std::vector<DictionaryTexture> common = StageOneCommonTextures();
    for (DictionaryTexture& t : ExplanationPagePictures())
        common.push_back(std::move(t));
    const Bytes dictionary = ImageDictionaryBytes(common);
    for (std::size_t i = first; i < packs.size(); ++i)
        packs[i].commonDictionary = dictionary;
}

void AddExplanationPageEvents(StageEventTable& events, RwInt32 titleEvent)
{
    StageEvent* title = events.Find(titleEvent);
    if (title == nullptr || title->followUp != 0) return;
    title->followUp = firstWait;
    // A wait, then each page shown with a wait of its own; the last wait
    // hides the pages.
    StageEvent e;
    e.type = timedEvent;
    e.p[1] = 1;
    e.p[2] = explanationFirstMs;
    e.followUp = firstWait + 1;
    events.Set(firstWait, e);
    for (int page = 0; page < explanationPageCount; ++page)
    {
        e = StageEvent{};
        e.type = timedEvent;
        e.p[1] = 1;
        e.p[2] = explanationPageMs;
        e.simultaneous = pageShown + page;
        e.followUp = firstWait + 2 + page;
        events.Set(firstWait + 1 + page, e);
        e = StageEvent{};
        e.type = explanationEvent;
        e.p[0] = page;
        e.p[1] = 1;
        events.Set(pageShown + page, e);
    }
    e = StageEvent{};
    e.type = explanationEvent;
    e.p[1] = 0;
    events.Set(hide, e);
}

} // namespace databuilder

/*
 * Turns the lines of a text table into vibration patterns and steps channels through them as time
 * passes. ParseVibTable pulls lines from a callback, validates them and derives slopes once, so
 * Update only has to add slope times dt. A channel keeps a bare pointer to the pattern given to
 * Start, so that pattern must outlive the playback and stay where it is.
 */
#include "src/framework/Vibration.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace
{

// Runs of separators count as one, and a blank line gives an empty vector, which the callers test
// before they touch t[0].
std::vector<std::string> splitTokens(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < line.size())
    {
        while (i < line.size() && separator(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !separator(line[i]))
            ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A whole token as a number; false when it is none or not finite.
bool number(const std::string& token, double& value)
{
    const char* begin = token.c_str();
    char* end = nullptr;
    value = std::strtod(begin, &end);
    return end != begin && *end == '\0' && std::isfinite(value);
}

bool integer(const std::string& token, std::int64_t& value)
{
    double v = 0;
    // "3.0" and "1e2" pass as whole numbers; the 1e15 bound keeps the cast to 64 bits in range.
    if (!number(token, v) || v != std::floor(v) || std::fabs(v) > 1e15) return false;
    value = static_cast<std::int64_t>(v);
    return true;
}

bool parsePattern(const std::string& line, VibPattern& pattern)
{
    const std::vector<std::string> t = splitTokens(line);
    std::int64_t keys = 0;
    if (t.empty() || !integer(t[0], keys) || keys < 1 || keys > kVibMaxKeys) return false;
    const std::size_t needed = 2 + 2 * static_cast<std::size_t>(keys);
    if (t.size() < needed) return false;
    VibPattern p;
    p.keyCount = static_cast<std::int32_t>(keys);
    for (std::int64_t k = 0; k < keys; ++k)
    {
        double level = 0, duration = 0;
        if (!number(t[1 + 2 * k], level) || level < 0 || level > 255) return false;
        if (!number(t[2 + 2 * k], duration) || duration < 0 || duration > 1e6) return false;
        p.levels.push_back(static_cast<float>(std::trunc(level)));
        p.durations.push_back(static_cast<float>(duration));
    }
    // The loop token follows the pairs: with 2 keys needed is 6 and the token is t[5]. Further
    // tokens are ignored.
    p.loop = t[needed - 1][0] == '1' ? 1 : 0;
    DeriveVibSlopes(p);
    pattern = std::move(p);
    return true;
}

} // namespace

void DeriveVibSlopes(VibPattern& p)
{
    // Levels 0 and 200 with durations 0.5 and 1, not looping, give slopes 400 and -200.
    p.slopes.assign(p.keyCount, 0.0f);
    for (std::int32_t k = 0; k < p.keyCount; ++k)
    {
        const float d = p.durations[k];
        if (d == 0.0f) continue;
        float target = 0.0f;
        if (k + 1 < p.keyCount)
            target = p.levels[k + 1];
        else if (p.loop)
            target = p.levels[0];
        p.slopes[k] = (target - p.levels[k]) / d;
    }
}

std::vector<VibPattern> ParseVibTable(const std::function<bool(std::string&)>& nextLine)
{
    std::vector<VibPattern> patterns;
    std::string line;
    if (!nextLine(line)) return patterns;
    const std::vector<std::string> first = splitTokens(line);
    std::int64_t count = 0;
    if (first.empty() || !integer(first[0], count) || count <= 0) return patterns;
    if (count > kVibMaxPatterns) count = kVibMaxPatterns;
    for (std::int64_t n = 0; n < count && nextLine(line); ++n)
    {
        VibPattern p;
        // A refused line still takes a slot, so pattern n stays at index n for whoever looks it up
        // by number.
        if (!parsePattern(line, p)) p = VibPattern{};
        patterns.push_back(std::move(p));
    }
    return patterns;
}

void VibChannel::Start(const VibPattern* p)
{
    key = 0;
    time = 0.0f;
    fadeSlope = 0.0f;
    fading = false;
    pattern = p != nullptr && p->keyCount > 0 ? p : nullptr;
    if (pattern == nullptr)
    {
        level = 0.0f;
        return;
    }
    if (pattern->levels[0] != 0.0f)
        level = pattern->levels[0];
    else
    {
        // The old level is kept on purpose as the start of the fade: level 200 over 0.5 seconds
        // gives -400 per second. With duration 0 the next Update ends the key.
        fading = true;
        if (pattern->durations[0] != 0.0f) fadeSlope = -level / pattern->durations[0];
    }
}

float VibChannel::Update(float dt)
{
    if (pattern == nullptr) return 0.0f;
    const float slope = fading ? fadeSlope : pattern->slopes[key];
    // A constant key holds until the channel is restarted or stopped; the fade
    // that opens a pattern always runs its course, even from level 0.
    if (slope == 0.0f && !fading) return level;
    time += dt;
    if (time < pattern->durations[key])
    {
        level += dt * slope;
        return level;
    }
    // At most one key ends per call and the overshoot is dropped: a 0.1 second key met with dt
    // 0.25 starts the next at time 0.
    time = 0.0f;
    fading = false;
    if (key + 1 < pattern->keyCount)
        ++key;
    else if (pattern->loop)
        key = 0;
    else
    {
        pattern = nullptr;
        level = 0.0f;
        return 0.0f;
    }
    // Taking the stored level discards rounding error gathered while adding up slopes.
    level = pattern->levels[key];
    return level;
}

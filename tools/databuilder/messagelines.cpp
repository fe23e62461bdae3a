/*
 * Breaks a message into lines by character count and appends it to a message table: a header row
 * first, whose line count comes from the broken text, then one positioned row per line.
 */
#include "tools/databuilder/messagelines.h"

namespace databuilder
{

std::vector<std::string> MessageLines(const std::string& text)
{
    if (text.size() <= std::size_t(messageLineChars)) return {text};
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t space = text.find(' ', at);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        // The 1 is the joining space: a line of 30 characters still takes a word of 5 (36 in all),
        // but a word of 6 starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > std::size_t(messageLineChars))
        {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void AddMessage(std::vector<std::string>& table, int number, int kind, const std::string& text)
{
    const std::vector<std::string> lines = MessageLines(text);
    table.push_back(std::to_string(number) + ",0," + std::to_string(lines.size()) + "," +
                    std::to_string(kind));
    // Three lines land at heights 95, 122 and 149.
    for (std::size_t i = 0; i < lines.size(); ++i)
        table.push_back("100," + std::to_string(95 + messageLinePitch * int(i)) + "," + lines[i]);
}

} // namespace databuilder

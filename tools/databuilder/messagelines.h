// A message of a stage's message table as the message windows show it: the
// text broken at spaces into lines that fit the window right of its
// portrait or emblem, each line one text-box row below the one before. The
// text box never wraps a line itself: a line longer than the window runs
// past the window's right edge.
#pragma once

#include <string>
#include <vector>

namespace databuilder
{

// The most characters a line holds between the text's left edge and the
// window's right rim (the message font's glyphs are 12 pixels wide).
inline constexpr int messageLineChars = 36;
// The rows' distance in pixels.
inline constexpr int messageLinePitch = 27;

// The lines of `text`: the text itself when it fits one line, else broken
// at spaces (a word longer than a line keeps a line of its own).
std::vector<std::string> MessageLines(const std::string& text);

// Appends message `number` (kind `kind`, the last of its chain) with its
// header and its lines from (100, 95) down.
void AddMessage(std::vector<std::string>& table, int number, int kind, const std::string& text);

} // namespace databuilder

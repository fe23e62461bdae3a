/*
 * Turns mesh text into a triangle soup and a soup back into text. The reader takes one meaningful
 * line at a time from Lines, splits it with Fields and checks its numbers before keeping them; the
 * first failure empties the result and ends the read. Both helpers only point into the caller's
 * text, so that text must stay alive and unchanged during the read. The writer uses the same
 * layout, counts first, then vertices, then triangles.
 */
#include "src/stage/PathMesh.h"

#include <charconv>
#include <cmath>

namespace stage
{
namespace
{
// The meaningful lines of the text, one at a time.
class Lines
{
public:
    explicit Lines(std::string_view text) : rest(text) {}

    // The next line that is neither blank nor a remark; false at the end.
    bool Next(std::string_view& line)
    {
        while (!rest.empty())
        {
            const std::size_t lf = rest.find('\n');
            line = rest.substr(0, lf);
            // Without a further LF the whole rest was the line, so the last line needs no line
            // ending.
            rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            const std::size_t first = line.find_first_not_of(" \t");
            // The test looks at the first character after the blanks, so an indented ';' also
            // starts a remark.
            if (first == std::string_view::npos || line[first] == ';') continue;
            return true;
        }
        return false;
    }

private:
    std::string_view rest;
};

// Fields separated by spaces or tabs.
class Fields
{
public:
    explicit Fields(std::string_view line) : at(line.data()), end(line.data() + line.size()) {}

    bool Int(std::int32_t& value)
    {
        skip();
        const auto [p, ec] = std::from_chars(at, end, value);
        // from_chars stops at the first character it cannot use and still succeeds. The separator
        // test is what refuses "12x", or "1.5" read as an integer. The read position moves only on
        // success.
        if (ec != std::errc() || !separated(p)) return false;
        at = p;
        return true;
    }
    bool Real(float& value)
    {
        skip();
        const auto [p, ec] = std::from_chars(at, end, value, std::chars_format::general);
        // from_chars also accepts "inf" and "nan". A NaN must be stopped here, because it would
        // pass the coordinate limit later: comparisons with it are false.
        if (ec != std::errc() || !separated(p) || !std::isfinite(value)) return false;
        at = p;
        return true;
    }
    bool AtEnd()
    {
        skip();
        return at == end;
    }

private:
    void skip()
    {
        while (at != end && (*at == ' ' || *at == '\t'))
            ++at;
    }
    bool separated(const char* p) const { return p == end || *p == ' ' || *p == '\t'; }

    const char* at;
    const char* end;
};
} // namespace

bool ReadPathMeshText(std::string_view text, PathMeshSoup& out, std::string* error)
{
    out = PathMeshSoup{};
    auto fail = [&](const std::string& why)
    {
        out = PathMeshSoup{};
        if (error != nullptr) *error = why;
        return false;
    };
    Lines lines(text);
    std::string_view line;
    if (!lines.Next(line)) return fail("the mesh is empty");
    std::int32_t vertexCount = 0, triangleCount = 0;
    {
        Fields f(line);
        if (!f.Int(vertexCount) || !f.Int(triangleCount) || !f.AtEnd())
            return fail("the first line is not the vertex and triangle counts");
    }
    if (vertexCount < 3 || vertexCount > kMaxPathMeshVertices)
        return fail("the vertex count is out of range");
    if (triangleCount < 1 || triangleCount > kMaxPathMeshTriangles)
        return fail("the triangle count is out of range");
    // Every counted line is at least two characters: a text too short for
    // its counts is refused before anything is kept for it.
    const std::size_t lineCount = static_cast<std::size_t>(vertexCount + triangleCount);
    // With counts "3 1" four lines must follow, so a text under 8 characters is refused. Both
    // counts were limited above, so their sum cannot overflow.
    if (text.size() / 2 < lineCount) return fail("the mesh is cut short");
    out.vertices.reserve(static_cast<std::size_t>(vertexCount));
    out.indices.reserve(static_cast<std::size_t>(triangleCount) * 3);
    for (std::int32_t v = 0; v < vertexCount; ++v)
    {
        if (!lines.Next(line)) return fail("the mesh is cut short in vertex " + std::to_string(v));
        Fields f(line);
        RwV3d p{0, 0, 0};
        if (!f.Real(p.x) || !f.Real(p.y) || !f.Real(p.z) || !f.AtEnd())
            return fail("vertex " + std::to_string(v) + " is not three reals");
        if (std::fabs(p.x) > kMaxPathMeshCoordinate || std::fabs(p.y) > kMaxPathMeshCoordinate ||
            std::fabs(p.z) > kMaxPathMeshCoordinate)
            return fail("vertex " + std::to_string(v) + " lies too far out");
        out.vertices.push_back(p);
    }
    for (std::int32_t t = 0; t < triangleCount; ++t)
    {
        if (!lines.Next(line))
            return fail("the mesh is cut short in triangle " + std::to_string(t));
        Fields f(line);
        std::int32_t c[3] = {0, 0, 0};
        if (!f.Int(c[0]) || !f.Int(c[1]) || !f.Int(c[2]) || !f.AtEnd())
            return fail("triangle " + std::to_string(t) + " is not three vertex numbers");
        // Vertex numbers start at 0, so with 3 vertices the number 3 is already refused.
        for (std::int32_t k : c)
            if (k < 0 || k >= vertexCount)
                return fail("triangle " + std::to_string(t) + " names no vertex");
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            return fail("triangle " + std::to_string(t) + " repeats a corner");
        out.indices.insert(out.indices.end(), c, c + 3);
    }
    // Blank lines and remarks may still follow, since Next passes over them; anything else refuses
    // the whole mesh.
    if (lines.Next(line)) return fail("more follows the last triangle");
    return true;
}

std::string FormatPathMeshText(const PathMeshSoup& soup)
{
    auto real = [](float v)
    {
        char buffer[32];
        // Without a precision to_chars writes the shortest digits that read back to the same
        // float, and it does not depend on the locale.
        const auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        return ec == std::errc() ? std::string(buffer, p) : std::string("0");
    };
    std::string text =
        std::to_string(soup.vertices.size()) + " " + std::to_string(soup.indices.size() / 3) + "\n";
    for (const RwV3d& v : soup.vertices)
        text += real(v.x) + " " + real(v.y) + " " + real(v.z) + "\n";
    // An incomplete triangle at the end is left out, which agrees with the count written above: 7
    // indices give 2 triangles in both places.
    for (std::size_t i = 0; i + 2 < soup.indices.size(); i += 3)
        text += std::to_string(soup.indices[i]) + " " + std::to_string(soup.indices[i + 1]) + " " +
                std::to_string(soup.indices[i + 2]) + "\n";
    return text;
}
} // namespace stage

// libFuzzer target: arbitrary bytes as a stage's path mesh. The bytes up to
// the first 0 byte are the mesh text, the rest the ".nav" text. A mesh that
// reads must write text that reads back the same; a floor that loads must
// answer face and route questions at points taken from the bytes with faces
// of its own and routes that start and end where they were asked to.
#include "fuzz/fuzz_options.h"
#include "src/stage/PathFinder.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
RwV3d pointFrom(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    auto byte = [&](std::size_t k) { return size > 0 ? data[(at + k) % size] : std::uint8_t{0}; };
    return {static_cast<RwReal>(byte(0)) - 64.0f, static_cast<RwReal>(byte(1) % 8),
            static_cast<RwReal>(byte(2)) - 64.0f};
}

bool same(const RwV3d& a, const RwV3d& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.find('\0');
    const std::string_view meshText = all.substr(0, cut);
    const std::string_view navText =
        cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1);

    stage::PathMeshSoup soup;
    if (stage::ReadPathMeshText(meshText, soup, nullptr))
    {
        if (soup.indices.size() % 3 != 0 || soup.vertices.size() < 3) std::abort();
        for (std::int32_t i : soup.indices)
            if (i < 0 || static_cast<std::size_t>(i) >= soup.vertices.size()) std::abort();
        stage::PathMeshSoup again;
        if (!stage::ReadPathMeshText(stage::FormatPathMeshText(soup), again, nullptr) ||
            again.indices != soup.indices || again.vertices.size() != soup.vertices.size())
            std::abort();
        for (std::size_t v = 0; v < soup.vertices.size(); ++v)
            if (!same(again.vertices[v], soup.vertices[v])) std::abort();
    }

    stage::PathFinder finder;
    if (!finder.LoadFloor(meshText, navText, nullptr))
    {
        if (finder.HasFloor()) std::abort();
        return 0;
    }
    for (std::size_t q = 0; q < 4; ++q)
    {
        const RwV3d a = pointFrom(data, size, q * 7);
        const RwV3d b = pointFrom(data, size, q * 7 + 3);
        RwV3d face[3] = {};
        finder.FindFace(a, nullptr, face);
        RwV3d* points = nullptr;
        RwInt32 count = 0;
        if (finder.FindPath(a, b, &points, &count) != 0)
        {
            if (points == nullptr || count < 2 || !same(points[0], a) ||
                !same(points[count - 1], b))
                std::abort();
        }
    }
    return 0;
}

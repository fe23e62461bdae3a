// libFuzzer target: arbitrary bytes as a stage's special-effect table, read
// for two stages and both characters. Every row read must be one the table
// text can hold, and the rows must write a table that reads back the same.
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_quiet.h"
#include "src/effects/SpecEffMan.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (const SpecEffTableContext context :
         {SpecEffTableContext{3, 1, 0}, SpecEffTableContext{-1, 2, 6}})
    {
        std::vector<SpecEffTableRow> rows;
        ParseSpecEffTable(text, size, context, "fuzz", rows);
        if (rows.size() * 5 > size) std::abort();
        std::vector<SpecEffTableEntry> entries;
        for (const SpecEffTableRow& row : rows)
        {
            if (row.loaded && (row.sevPath.empty() || row.sevPath.size() > 255 ||
                               row.maximum > kSpecEffHandleSlots + 1))
                std::abort();
            // An entry that is not loaded is written for a stage never played.
            if (row.loaded)
                entries.push_back({{-1}, row.sevPath, row.number, row.maximum});
            else
                entries.push_back({{99999}, "x.sev", 0, 0});
        }
        const std::string written = FormatSpecEffTable(entries);
        std::vector<SpecEffTableRow> again;
        ParseSpecEffTable(written.data(), written.size(), context, "fuzz", again);
        if (again.size() != rows.size()) std::abort();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (again[i].loaded != rows[i].loaded ||
                (rows[i].loaded &&
                 (again[i].sevPath != rows[i].sevPath || again[i].number != rows[i].number ||
                  again[i].maximum != rows[i].maximum)))
                std::abort();
    }
    return 0;
}

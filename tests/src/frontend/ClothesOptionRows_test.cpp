// The picture-table rows the data set gives the clothes and options screens:
// no row is claimed by two screens (the table keeps only one record a row,
// so a clash would silently show another screen's picture), and every row's
// band lies inside its words' sheet.
#include "tools/databuilder/clothesscreens.h"
#include "tools/databuilder/frontendroad.h"
#include "tools/databuilder/optionscreens.h"
#include "tools/databuilder/uiscreens.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
TEST(ClothesAndOptionRows, NoRowIsClaimedTwiceAndEveryBandFitsItsSheet)
{
    std::map<int, std::string> owner;
    const auto claim = [&](const char* who, const auto& rows)
    {
        for (const auto& [row, spec] : rows)
        {
            const auto [it, fresh] = owner.emplace(row, who);
            EXPECT_TRUE(fresh) << "row " << row << ": " << who << " and " << it->second;
        }
    };
    claim("stage screens", databuilder::StageScreenRows());
    claim("front end", databuilder::FrontEndLanguageRows());
    claim("options", databuilder::OptionScreenRows());
    claim("clothes", databuilder::ClothesScreenRows());

    for (const auto& rows : {databuilder::OptionScreenRows(), databuilder::ClothesScreenRows()})
        for (const auto& [row, spec] : rows)
        {
            SCOPED_TRACE(row);
            EXPECT_LE(spec.u + spec.texelWidth, spec.textureWidth);
            EXPECT_LE(spec.v + spec.texelHeight, spec.textureHeight);
            EXPECT_GT(spec.width, 0);
        }
    // The clothes' labels: 22 clothes and 3 weapons after the title.
    EXPECT_EQ(databuilder::ClothesScreenRows().size(), 26u);
    EXPECT_EQ(databuilder::ClothesScreenRowWords(3), "CLOTH 9"); // grid position 0: cloth 8
    EXPECT_EQ(databuilder::ClothesScreenRowWords(27), "WEAPON 2"); // weapon position 2
}
} // namespace

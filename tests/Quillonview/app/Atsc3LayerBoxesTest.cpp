// The ATSC 3.0 layer boxes and the STLTP bandwidth of the adapter panel, on the records they
// change.

#include "Quillonview/app/Atsc3LayerBoxes.h"
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"

#include <gtest/gtest.h>

namespace Atsc3LayerBoxesTestLocal {

// Each row runs on fresh records of both ATSC 3.0 kinds, so no row depends on the one before it.
// The return value tells whether the field changed, and the field is read back to confirm it.
TEST(Atsc3LayerBoxes, TheBandwidthChoiceTakesOnlyTheThreeCodes)
{
    struct Case {
        std::int32_t before;
        std::int32_t chosen;
        bool changed;
        std::int32_t after;
    };
    // Code 0 is a real choice, not "none": the row {2, 0} returns true and leaves 0. A refused
    // choice, -1 or 3, returns false and keeps the earlier 1.
    const Case cases[] = {
        {0, 1, true, 1},
        {1, 2, true, 2},
        {2, 0, true, 0},
        {1, 1, false, 1},   // the same code: nothing to apply
        {1, -1, false, 1},  // no selection in the box
        {1, 3, false, 1},   // not a bandwidth of the list
    };
    for (const Case& c : cases) {
        GuiParamsAtsc3Ip ip(nullptr);
        GuiParamsAtsc3File file(nullptr);
        // The casts give both list elements one pointer type; a braced list of two different
        // pointer types would not compile here.
        for (GuiParams* record : {static_cast<GuiParams*>(&ip), static_cast<GuiParams*>(&file)}) {
            Atsc3IpFields* fields = Atsc3LayerBoxes::FieldsOf(record);
            ASSERT_NE(fields, nullptr);
            fields->m_layer = 2;
            fields->m_stltpBandwidth = c.before;
            EXPECT_EQ(Atsc3LayerBoxes::ChooseBandwidth(*record, c.chosen), c.changed) << c.before << "->" << c.chosen;
            EXPECT_EQ(fields->m_stltpBandwidth, c.after) << c.before << "->" << c.chosen;
            EXPECT_TRUE(record->IsValid());
        }
    }
    // A record without ATSC 3.0 fields is left alone.
    GuiParamsIp ip(nullptr);
    EXPECT_FALSE(Atsc3LayerBoxes::ChooseBandwidth(ip, 1));
}

TEST(Atsc3LayerBoxes, EachBoxSetsItsLayerAndIsTickedForIt)
{
    GuiParamsAtsc3File file(nullptr);
    EXPECT_FALSE(Atsc3LayerBoxes::Choose(file, RibbonIds::kLayerRoute)) << "a new record is ROUTE/MMT";
    // The order matters: the new record already has the ROUTE layer, so with that box first the
    // first EXPECT_TRUE below would fail.
    const std::uint32_t boxes[] = {RibbonIds::kLayerAlp, RibbonIds::kLayerRoute, RibbonIds::kLayerStltp};
    for (std::uint32_t id : boxes) {
        EXPECT_TRUE(Atsc3LayerBoxes::Choose(file, id)) << id;
        EXPECT_FALSE(Atsc3LayerBoxes::Choose(file, id)) << "a second click changes nothing";
        // Asking all three boxes after each choice shows that the earlier tick is gone, not just
        // that the new one is set.
        for (std::uint32_t other : boxes)
            EXPECT_EQ(Atsc3LayerBoxes::IsTicked(&file, other), other == id) << id << " " << other;
    }
    GuiParamsIp ip(nullptr);
    EXPECT_FALSE(Atsc3LayerBoxes::Choose(ip, RibbonIds::kLayerAlp));
    EXPECT_FALSE(Atsc3LayerBoxes::IsTicked(&ip, RibbonIds::kLayerAlp));
    // A null record is accepted and reads as not ticked.
    EXPECT_FALSE(Atsc3LayerBoxes::IsTicked(nullptr, RibbonIds::kLayerAlp));
}

}  // namespace Atsc3LayerBoxesTestLocal

// The IP address record is built from the current input record: it points to an IP or OTT
// record, to nothing for any other, and carries a copy of the alias list.
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/RibbonCmdParams.h"

#include <gtest/gtest.h>

namespace RibbonCmdParamIpTestLocal {
namespace {

TEST(RibbonCmdParamIp, PointsToTheCurrentRecordOnlyWhenItIsAnIpOrOttRecord)
{
    GuiParamsIp ip(nullptr);
    GuiParamsOtt ott(nullptr);
    GuiParamsSmpte2110 smpte(nullptr);
    GuiParamsRf rf(nullptr, GuiParams::kRf);
    GuiParamsRf dab(nullptr, GuiParams::kDabRf);
    struct Case {
        const char* name;
        GuiParams* current;
        bool points;
    };
    const Case cases[] = {
        {"IP", &ip, true},          {"OTT", &ott, true},      {"SMPTE ST 2110", &smpte, false},
        {"RF", &rf, false},         {"DAB RF", &dab, false},  {"none", nullptr, false},
    };
    const std::vector<Alias> aliases{Alias(u"News", u"udp://239.1.1.1:1234"), Alias(u"Sport", u"rtp://239.1.1.2:5004")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RibbonCmdParamIp record(c.current, aliases);
        EXPECT_EQ(record.kind, 2);
        EXPECT_EQ(record.value, 0);
        EXPECT_EQ(record.params, c.points ? c.current : nullptr);
        ASSERT_EQ(record.aliases.size(), 2u) << "the alias list whatever the record";
        EXPECT_EQ(record.aliases[1].GetName(), u"Sport");
    }
    // The OTT record is reached as the IP record it is.
    RibbonCmdParamIp record(&ott, {});
    EXPECT_EQ(dynamic_cast<GuiParamsOtt*>(record.params), &ott);
    // The tuning record of an IP record carries none; of a DAB receiver's, the receiver's.
    EXPECT_EQ(RibbonCmdParamTune(&ip).params, nullptr);
    EXPECT_EQ(RibbonCmdParamTune(&dab).params, &dab);
}

}  // namespace
}  // namespace RibbonCmdParamIpTestLocal

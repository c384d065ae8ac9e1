// Encoder structure descriptors: the shape every descriptor keeps (header first, both arrays as
// long as the field count, flags by role) and the fields whose constraints are easy to get wrong.

#include "Zqapi/os/OstroStructDescr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace OstroStructDescrTest {

using namespace Zqapi;

// Walks each descriptor by position, since a field's index alone decides its role: header, then
// configuration, then status. The descriptor name goes into nearly every message because one loop
// covers all 17.
TEST(OstroStructDescr, EveryDescriptorKeepsItsShape)
{
    int count = 0;
    const OstroDescrEntry* entries = OstroDescriptors(count);
    ASSERT_EQ(17, count);
    for (int e = 0; e < count; ++e) {
        const OstroStructDescrBase& d = *entries[e].m_Descr;
        const std::string name = entries[e].m_Name;
        // Must hold before the loop, which takes each role's range from these counts. With 14
        // configuration and 24 status fields the total is 41: indices 0 to 2 are header, 3 to 16
        // configuration, 17 to 40 status.
        ASSERT_EQ(d.GetNumFields(), 3 + d.GetNumConfigFields() + d.GetNumStatusFields()) << name;
        const char* const* names = d.GetFieldNames();
        EXPECT_STREQ("ID", names[0]) << name;
        EXPECT_STREQ("INDEX", names[1]) << name;
        EXPECT_STREQ("SIZE", names[2]) << name;
        for (int i = 0; i < d.GetNumFields(); ++i) {
            const OstroFieldDescr& f = d.GetFields()[i];
            ASSERT_NE(nullptr, names[i]) << name << " " << i;
            if (i < 3) {
                EXPECT_EQ(4 * i, f.m_Offset) << name;
                EXPECT_EQ(5, f.m_Flags) << name;
            } else if (i < 3 + d.GetNumConfigFields()) {
                EXPECT_TRUE(f.m_Flags == 9 || f.m_Flags == 17 || f.m_Flags == 33) << name << " " << names[i];
                // Checked in both directions: kind 3 needs a non-empty value list, and no other
                // kind may carry one.
                EXPECT_EQ(f.m_Kind == 3, f.m_NumValues > 0 && f.m_Values) << name << " " << names[i];
                EXPECT_GE(f.m_Offset, 12) << name << " " << names[i];  // behind the header
            } else {
                EXPECT_EQ(6, f.m_Flags) << name << " " << names[i];
                EXPECT_EQ(0, f.m_Kind);
            }
            EXPECT_EQ(0, f.m_Offset % 4) << name << " " << names[i];
        }
    }
}

// Returns the first exact name match as a pointer into the descriptor's own field array, or null
// if no field has that name.
const OstroFieldDescr* Field(const OstroStructDescrBase& d, const char* name)
{
    for (int i = 0; i < d.GetNumFields(); ++i)
        if (std::strcmp(d.GetFieldNames()[i], name) == 0)
            return &d.GetFields()[i];
    return nullptr;
}

TEST(OstroStructDescr, ConstraintsThatMatter)
{
    const OstroVidCap& cap = OstroVidCap::Instance();
    EXPECT_EQ(41, cap.GetNumFields());
    EXPECT_EQ(14, cap.GetNumConfigFields());
    EXPECT_EQ(24, cap.GetNumStatusFields());
    const OstroFieldDescr* pts = Field(cap, "PTS_OFFSET_L");
    ASSERT_NE(nullptr, pts);
    EXPECT_EQ(0, pts->m_Kind);
    // The cast compares as unsigned 32-bit, so a maximum held as a signed -1 also matches.
    EXPECT_EQ(4294967295u, static_cast<std::uint32_t>(pts->m_Max));

    const OstroFieldDescr* profile = Field(OstroVidEnc::Instance(), "PROFILE");
    ASSERT_NE(nullptr, profile);
    // Order and repeats count: 0, 3 and 4 each appear twice, so sorting the list or dropping
    // duplicates would fail here.
    EXPECT_EQ((std::vector<int>{0, 3, 4, 6, 7, 0, 3, 4, 5}),
              std::vector<int>(profile->m_Values, profile->m_Values + profile->m_NumValues));
    const OstroFieldDescr* level = Field(OstroVidEnc::Instance(), "LEVEL");
    EXPECT_EQ((std::vector<int>{0, 30, 31, 32, 40, 41, 0, 2, 4, 5, 6, 8}),
              std::vector<int>(level->m_Values, level->m_Values + level->m_NumValues));

    const OstroFieldDescr* delay = Field(OstroAudEnc::Instance(), "AUDIO_DELAY");
    EXPECT_EQ(1, delay->m_Kind);
    EXPECT_EQ(-100, delay->m_Min);
    EXPECT_EQ(400, delay->m_Max);
    const OstroFieldDescr* stereo = Field(OstroAudEnc::Instance(), "STEREO_MODE");
    EXPECT_EQ(1, stereo->m_Kind);
    EXPECT_EQ(3, stereo->m_Max);
    EXPECT_EQ(2, Field(OstroH264Enc::Instance(), "CABAC")->m_Kind);
    // Pins an absence: the lookup must come back null.
    EXPECT_EQ(nullptr, Field(OstroHardware::Instance(), "DELAY"));
}

TEST(OstroStructDescr, StructIds)
{
    const OstroStructId aac("AAC", 0);
    // The characters fill the code from the high byte down: 'A' 0x41, 'A' 0x41, 'C' 0x43, then a
    // zero low byte.
    EXPECT_EQ(0x41414300u, aac.m_Code);
    // Four bytes, so the terminating zero is compared too.
    EXPECT_EQ(0, std::memcmp(aac.m_Text, "AAC", 4));
    EXPECT_EQ(0, aac.m_Index);
    const OstroStructId h264("264", 0);
    EXPECT_EQ(0x32363400u, h264.m_Code);
    const OstroStructId acp("ACP", 1);
    EXPECT_EQ(1, acp.m_Index);
}

}  // namespace OstroStructDescrTest

// A catalogue port's <input> and <property> elements: what the parser takes and refuses.

#include "platform/devices/SimCatalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace SimInputCatalogueTestLocal {
namespace {

using namespace Platform::Devices;

// Wraps one port's child elements in the smallest catalogue that holds them: one device with one
// port. Whatever a test passes in therefore ends up at m_Devices.at(0).m_Ports.at(0), and an empty
// string gives a port with no children.
std::string Catalogue(const std::string& port)
{
    return R"(<catalogue><device family="pcie" type="2180" serial="5"><port caps="52 86">)" + port +
           "</port></device></catalogue>";
}

TEST(SimInputCatalogue, InputAndPropertiesOfAPort)
{
    // The same catalogue object takes every parse in this test. Each later check again looks at
    // device 0, port 0, so a parse has to leave its own port there and not add it behind the
    // earlier one.
    SimCatalogue c;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(Catalogue(R"(<input ts="/x/a.ts" rate="38000000" loop="0" fifo="65536"/>)"
                                            R"(<property name="CAP_IPPAIR" value="1"/><property name="N" value="-7"/>)"),
                                  c, error))
        << error;
    const SimPortConfig& p = c.m_Devices.at(0).m_Ports.at(0);
    EXPECT_EQ(p.m_Input.m_TsFile, "/x/a.ts");
    EXPECT_EQ(p.m_Input.m_RateBps, 38000000);
    EXPECT_FALSE(p.m_Input.m_Loop);
    EXPECT_EQ(p.m_Input.m_FifoSize, 65536);
    ASSERT_EQ(p.m_Properties.size(), 2u);
    EXPECT_EQ(p.m_Properties[0].m_Name, "CAP_IPPAIR");
    EXPECT_EQ(p.m_Properties[0].m_Value, 1);
    // The value is signed, so the minus sign has to survive the parse.
    EXPECT_EQ(p.m_Properties[1].m_Value, -7);

    // Defaults: looping, an 8 MiB FIFO; a port without <input> has no signal.
    ASSERT_TRUE(ParseSimCatalogue(Catalogue(R"(<input ts="/x/b.ts" rate="1"/>)"), c, error)) << error;
    EXPECT_TRUE(c.m_Devices.at(0).m_Ports.at(0).m_Input.m_Loop);
    EXPECT_EQ(c.m_Devices.at(0).m_Ports.at(0).m_Input.m_FifoSize, 8388608);
    ASSERT_TRUE(ParseSimCatalogue(Catalogue(""), c, error)) << error;
    EXPECT_TRUE(c.m_Devices.at(0).m_Ports.at(0).m_Input.m_TsFile.empty());

    // SDI frames, one of them cut short.
    ASSERT_TRUE(ParseSimCatalogue(Catalogue(R"(<input sdi="/x/f.sdi" lines="525" short="3:400"/>)"), c, error)) << error;
    const SimSdiInput& sdi = c.m_Devices.at(0).m_Ports.at(0).m_Input.m_Sdi;
    EXPECT_EQ(sdi.m_File, "/x/f.sdi");
    EXPECT_EQ(sdi.m_Lines, 525);
    // The short attribute is split at its colon: the number before it is the frame, the number
    // after it the bytes that frame keeps.
    EXPECT_EQ(sdi.m_ShortFrame, 3);
    EXPECT_EQ(sdi.m_ShortBytes, 400);

    // A generated SDI signal.
    ASSERT_TRUE(ParseSimCatalogue(
        Catalogue(R"(<input sdi-standard="88" picture="/x/p.v210" tone="/x/t.s32" channels="8" vanc="/x/v.txt"/>)"), c,
        error))
        << error;
    const SimSdiInput& gen = c.m_Devices.at(0).m_Ports.at(0).m_Input.m_Sdi;
    EXPECT_EQ(gen.m_Standard, 88);
    // The element carries no lines attribute, yet 525 is expected along with standard 88.
    EXPECT_EQ(gen.m_Lines, 525);
    EXPECT_EQ(gen.m_Picture, "/x/p.v210");
    EXPECT_EQ(gen.m_Tone, "/x/t.s32");
    EXPECT_EQ(gen.m_Channels, 8);
    EXPECT_EQ(gen.m_Vanc, "/x/v.txt");
    // No sdi file is named in this element, so a generated signal alone has to count as present.
    EXPECT_TRUE(gen.Present());
}

TEST(SimInputCatalogue, RefusedForms)
{
    // Each entry is the inside of one port and breaks a rule of its own. Some are about range:
    // 3000000000 does not fit a signed 32-bit rate, whose top is 2147483647, and the long property
    // name has 50 characters. Others are about combinations, such as two inputs in one port, or a
    // tone without a standard.
    const char* bad[] = {
        R"(<input ts="a" rate="0"/>)",
        R"(<input ts="a" rate="12x"/>)",
        R"(<input ts="a" rate="3000000000"/>)",
        R"(<input ts="a" rate="1" fifo="100"/>)",
        R"(<input ts="a" rate="1"/><input ts="b" rate="1"/>)",
        R"(<property name="" value="1"/>)",
        R"(<property name="X"/>)",
        R"(<property name="X" value="one"/>)",
        R"(<property name="12345678901234567890123456789012345678901234567890" value="1"/>)",
        R"(<input sdi="f" lines="1080"/>)",
        R"(<input sdi="f" short="2"/>)",
        R"(<input sdi="f" short="2:6"/>)",
        R"(<input sdi="f" short="-1:400"/>)",
        R"(<input sdi-standard="67"/>)",
        R"(<input sdi-standard="89" channels="6"/>)",
        R"(<input tone="t.s32"/>)",
        R"(<input sdi-standard="89"/><signal iostd="47" sub="89"/>)",
        // A port with an input has that input's signal.
        R"(<input sdi="f"/><signal iostd="47" sub="88"/>)",
    };
    for (const char* port : bad) {
        // Catalogue and error text are new for each form, so a message found below comes from this
        // form and not from the one before.
        SimCatalogue c;
        std::string error;
        EXPECT_FALSE(ParseSimCatalogue(Catalogue(port), c, error)) << port;
        // A refusal has to say why: false with an empty message fails here too.
        EXPECT_FALSE(error.empty()) << port;
    }
}

}  // namespace
}  // namespace SimInputCatalogueTestLocal

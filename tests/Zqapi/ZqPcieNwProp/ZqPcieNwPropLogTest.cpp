/*
 * Captures standard output around direct calls of the debug log and compares the text it wrote.
 * The cases cover the layout of a line, the level threshold, arguments that hold percent signs
 * themselves, and the cut at the size of the line buffer.
 */
#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropLog.h"

#include <gtest/gtest.h>

#include <string>

namespace ZqPcieNwPropLogTest {

namespace {

using ZqPcieNwProp::DebugLog;

TEST(ZqPcieNwPropLog, ALineReadsModuleFunctionLineAndMessage)
{
    testing::internal::CaptureStdout();
    // Both %ws and %S take UTF-16 text here, while %s takes narrow text. "%0xh" is the conversion
    // %0x and a literal h, so 0 reads "0h".
    DebugLog(1, 4, "ZqPcieNwProp", "CZqaNwApVirtualMiniport::ApplyRegistryChanges", 321,
             "Add miniport: Updated registry key %ws with %S. HR=%0xh", u"Adapters\\{A}", u"\\Device\\{B}", 0);
    // Level 4 at threshold 4 is still written: the threshold is inclusive.
    DebugLog(4, 4, "ZqPcieNwProp", "DllMain", 7, "Reason: %i, %s, %u, %X", -5, "narrow", 4000000000u, 0xB02C7078u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZqPcieNwProp CZqaNwApVirtualMiniport::ApplyRegistryChanges(321): Add miniport: Updated registry key "
              "Adapters\\{A} with \\Device\\{B}. HR=0h\n"
              "ZqPcieNwProp DllMain(7): Reason: -5, narrow, 4000000000, B02C7078\n");
}

TEST(ZqPcieNwPropLog, ALevelAboveTheThresholdWritesNothing)
{
    testing::internal::CaptureStdout();
    DebugLog(4, 3, "ZqPcieNwProp", "F", 1, "hidden");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ZqPcieNwPropLog, APercentSignInAnArgumentIsWrittenAsItIs)
{
    testing::internal::CaptureStdout();
    DebugLog(2, 4, "ZqPcieNwProp", "F", 9, "name '%ws' and '%s'", u"50% %s %n", "%d%%");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZqPcieNwProp F(9): name '50% %s %n' and '%d%%'\n");
}

TEST(ZqPcieNwPropLog, ALongMessageIsCutToTheBufferAndKeepsItsLineFeed)
{
    const std::u16string longText(3000, u'x');
    testing::internal::CaptureStdout();
    DebugLog(3, 4, "ZqPcieNwProp", "Func", 12, "%ws", longText.c_str());
    // A second line shows that the cut one kept its line feed; without it both would run together.
    DebugLog(3, 4, "ZqPcieNwProp", "Func", 13, "after");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::size_t first = out.find('\n');
    ASSERT_NE(first, std::string::npos);
    // 1,008 bytes hold the line, its line feed and the terminator.
    EXPECT_EQ(first + 1, ZqPcieNwProp::kLogLineSize - 1);
    EXPECT_EQ(out.substr(0, 24), "ZqPcieNwProp Func(12): x");
    EXPECT_EQ(out.substr(first + 1), "ZqPcieNwProp Func(13): after\n");
}

TEST(ZqPcieNwPropLog, AMessageThatJustFitsIsWhole)
{
    const std::string prefix = "ZqPcieNwProp F(1): ";
    // The 2 stands for the line feed and the terminator: 1,008 - 2 - 19 prefix characters leave
    // 987.
    const std::string text(ZqPcieNwProp::kLogLineSize - 2 - prefix.size(), 'y');
    testing::internal::CaptureStdout();
    DebugLog(1, 4, "ZqPcieNwProp", "F", 1, "%s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), prefix + text + "\n");
}

}  // namespace

}  // namespace ZqPcieNwPropLogTest

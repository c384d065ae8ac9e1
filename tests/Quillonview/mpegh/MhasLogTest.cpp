// The library's log lines and the messages of failed checks.

#include "MhasTestUtil.h"

#include "Quillonview/mhas/mhaslog.h"
#include "Quillonview/mhas/mhaspacket.h"

#include <regex>

namespace MhasLogTestLocal {

using namespace MhasTest;

TEST(MhasLog, ALineHoldsTimeThreadTagLevelAndMessage)
{
    LogCapture log;
    mmt::logMessage("mhasp", "W", "Ambiguous %s.", "ratio");
    ASSERT_EQ(log.lines.size(), 1u);
    // The whole line has to match, so anything before the date or after the message, a line break
    // included, would fail. The digits in front of the tag are the thread.
    EXPECT_TRUE(std::regex_match(log.lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \d+ mhasp:W Ambiguous ratio\.)")))
        << log.lines[0];
}

TEST(MhasLog, AFailedCheckLogsItsConditionFileAndLineAndThrowsTheSameMessage)
{
    LogCapture log;
    const mmt::ByteIter begin = nullptr;
    mmt::ByteIter iterator = begin;
    // A range whose begin lies after its end.
    const std::uint8_t byte = 0;
    // One past a single object is a valid pointer to form, and with &byte as the end the range is
    // reversed. The check must refuse it before any byte is read.
    iterator = &byte + 1;
    EXPECT_EQ(Thrown([&] { mmt::CMhasPacket packet(iterator, &byte); }),
              "invalid_argument: Invalid iterators provided (begin >= end).");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(LogCapture::TagLevel(log.lines[0]), "mhasp:E");
    // The exception carries only the last sentence, while the log adds the condition, file and
    // line. The line number is left open so that edits to the library do not break this test.
    EXPECT_TRUE(std::regex_match(LogCapture::Message(log.lines[0]),
                                 std::regex(R"(Assert failed: 'begin < end' in file mhaspacket\.cpp, line \d+ Invalid iterators provided \(begin >= end\)\.)")))
        << log.lines[0];
}

TEST(MhasLog, ACheckShownInOtherWordsLogsThoseWordsAsItsCondition)
{
    LogCapture log;
    // Two presets make the real condition, presets == 1, false. The log must show the given text
    // in its place, and the file name is that of this test because the macro expands here.
    const std::size_t presets = 2;
    EXPECT_EQ(Thrown([&] {
                  MHAS_CHECK_SHOWN_AS("presetExt.groupPresets.size() == groupPresetIds.size()", presets == 1,
                                      std::runtime_error, "Group preset extension does not fit the list of group presets.");
              }),
              "runtime_error: Group preset extension does not fit the list of group presets.");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(LogCapture::Message(log.lines[0]),
                                 std::regex(R"(Assert failed: 'presetExt\.groupPresets\.size\(\) == groupPresetIds\.size\(\)' in file MhasLogTest\.cpp, line \d+ Group preset extension does not fit the list of group presets\.)")))
        << log.lines[0];
}

TEST(MhasLog, LongLinesAndMessagesAreCutTo511CharactersEndingInAStar)
{
    LogCapture log;
    const std::string message(600, 'x');
    mmt::logMessage("mhasp", "E", "%s", message.c_str());
    ASSERT_EQ(log.lines.size(), 1u);
    // The limit covers the whole line, so the time, thread and tag in front leave fewer than 511
    // characters for the message.
    EXPECT_EQ(log.lines[0].size(), 511u);
    EXPECT_EQ(log.lines[0].back(), '*');

    const std::string formatted = mmt::formatMessage("%s", message.c_str());
    // Formatting alone has the same limit: of 600 characters 510 remain, followed by the star.
    // Short results such as the one below carry no star.
    EXPECT_EQ(formatted.size(), 511u);
    EXPECT_EQ(formatted.back(), '*');
    EXPECT_EQ(mmt::formatMessage("%d items", 3), "3 items");
}

}  // namespace MhasLogTestLocal

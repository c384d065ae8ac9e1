/*
 * Checks how a template error is worded: an offset into the document becomes a line and column,
 * which go between the source name and the message. ThrowAtElement takes document and offset from
 * a recorded position and throws the finished text as a std::u16string.
 */
#include "Quillonview/tabledecoder/TemplateError.h"

#include <gtest/gtest.h>

#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace TemplateErrorTestLocal {

using namespace TableDecoder;
using TemplateTest::N;

TEST(TemplateErrorText, LineAndColumn)
{
    const std::u16string text = u"<a>\n  <b/>\r\n<c/>";
    struct Case {
        std::int32_t offset;
        const char* position;
    };
    const Case cases[] = {
        {0, "line 1, column 1"},
        {2, "line 1, column 3"},
        {3, "line 1, column 4"},   // the line feed itself belongs to the first line
        {4, "line 2, column 1"},   // right after the first line feed
        {7, "line 2, column 4"},
        {10, "line 2, column 7"},  // carriage returns are ordinary characters
        {12, "line 3, column 1"},
        {-1, ""},
        {static_cast<std::int32_t>(text.size()), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(N(LineColumnText(text, c.offset)), c.position) << c.offset;
    }
}

TEST(TemplateErrorText, SourceNamePositionAndMessage)
{
    std::u16string doc(400, u'x');
    for (int line = 0; line < 311; ++line) {
        doc.insert(0, u"\n");
    }
    // Offset of column 8 on line 312.
    const std::int32_t offset = 311 + 7;
    EXPECT_EQ(N(ComposeTemplateError(u"Mp2PsiTempl.xml", true, doc, offset, u"Unknown encoding 'uimsb'")),
              "(Internal)Mp2PsiTempl.xml line 312, column 8: Unknown encoding 'uimsb'");
    EXPECT_EQ(N(ComposeTemplateError(u"/data/Custom/my.xml", false, doc, offset, u"m")),
              "/data/Custom/my.xml line 312, column 8: m");
    // Outside the text: no position, the blank and colon stay.
    EXPECT_EQ(N(ComposeTemplateError(u"my.xml", false, doc, -1, u"m")), "my.xml : m");
}

TEST(TemplateErrorText, FormattedMessagesAreCut)
{
    const std::u16string longName(3000, u'n');
    // The text before the name has 24 characters, so 999 characters of the name fit into 1023 and
    // the closing quote is lost.
    const std::u16string message = FormatMessage(u"Unknown syntax element '%s'", longName.c_str());
    EXPECT_EQ(message.size(), 1023u);
    EXPECT_EQ(message.rfind(u"Unknown syntax element 'nnn", 0), 0u);
}

TEST(TemplateErrorText, ThrownAtAnElementsRecordedPosition)
{
    auto doc = TemplateTest::MakeDocument("<r>\n <Field/>\n</r>", "x.xml", true);
    SourcePos at{doc, 6};
    try {
        ThrowAtElement(at, u"boom");
        FAIL() << "nothing thrown";
    } catch (const std::u16string& e) {
        EXPECT_EQ(N(e), "(Internal)x.xml line 2, column 3: boom");
    }
}

}  // namespace TemplateErrorTestLocal

// Random texts made of the characters markup is built from: whatever the parse makes of them, the
// index stays inside the text and nested as the document, and every reading operation stays in
// bounds (this runs under AddressSanitizer). A fixed seed keeps the texts reproducible.

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/NarrowMarkup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace MarkupRandomTextTestLocal {

namespace {

// Walks the node tree from root 0 with its own stack of parents, so deeply nested texts cost no
// recursion. ASSERT_* returns from this function only, which is why callers must test
// HasFatalFailure() after each call.
template <class Doc>
void CheckIndex(Doc& doc)
{
    const std::int32_t length = static_cast<std::int32_t>(doc.m_document.size());
    ASSERT_EQ(doc.Node(0).length, length);
    std::int32_t count = 0;
    std::vector<std::int32_t> pending{0};
    while (!pending.empty()) {
        const std::int32_t parent = pending.back();
        pending.pop_back();
        // Node 0 has no tags, so its children may use the whole text. For any other parent the
        // room lies between its start tag and its end tag.
        const std::int32_t parentEnd = parent ? doc.Node(parent).start + doc.Node(parent).length : length;
        std::int32_t previousEnd = parent ? doc.Node(parent).start + doc.Node(parent).StartTagLength() : 0;
        for (std::int32_t c = doc.Node(parent).firstChild; c; c = doc.Node(c).next) {
            const MarkupNode& n = doc.Node(c);
            ++count;
            // Node 0 is not counted, so the visited nodes must stay below m_nodeCount. This also
            // ends the walk if the links ever form a loop.
            ASSERT_LT(count, doc.m_nodeCount);
            ASSERT_EQ(n.parent, parent);
            // Siblings may touch but not overlap, and they follow text order.
            ASSERT_GE(n.start, previousEnd);
            ASSERT_GE(n.length, n.StartTagLength() + n.EndTagLength());
            ASSERT_LE(n.start + n.length, parentEnd - (parent ? doc.Node(parent).EndTagLength() : 0));
            ASSERT_EQ(doc.m_document[static_cast<std::size_t>(n.start)], '<');
            previousEnd = n.start + n.length;
            // The results are dropped: these calls are made only so that an out-of-bounds read
            // shows up.
            doc.SetPosition(parent, c, 0);
            doc.GetTagName();
            doc.GetNodeData(c);
            doc.GetElementContent(c);
            doc.GetSubDocument(c);
            for (std::int32_t i = 0; i < 8 && !doc.GetAttributeNameAt(i).empty(); ++i) {
            }
            pending.push_back(c);
        }
    }
}

TEST(MarkupRandomText, IndexStaysInsideTheText)
{
    // Repeated characters are drawn more often. The tail is the plain letters x, 1 and b, not an
    // escape.
    const char alphabet[] = "<<<>>>//!?-[]CDTAEN'\"== a\r\n&;#x1b";
    std::mt19937 random(4711);
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 119, so the empty text is covered too.
        const std::size_t size = random() % 120;
        std::string narrow;
        for (std::size_t i = 0; i < size; ++i)
            narrow += alphabet[random() % (sizeof(alphabet) - 1)];
        const std::u16string wide(narrow.begin(), narrow.end());

        Markup doc;
        // Odd rounds ignore case, even rounds do not.
        doc.m_flags = (round & 1) ? Markup::kFlagIgnoreCase : 0;
        doc.SetDocumentString(wide);
        CheckIndex(doc);
        if (HasFatalFailure())
            FAIL() << narrow;
        // Edits on whatever came out keep it consistent.
        doc.SetPosition(0, doc.Node(0).firstChild, 0);
        // Zero means that no element was indexed, which leaves nothing to edit.
        if (doc.m_element) {
            doc.m_currentKind = Markup::kKindElement;
            doc.SetAttributeAt(doc.m_element, u"z", u"1");
            doc.AddElement(u"n", u"t", Markup::kInsertChild);
            // Inserts the same random text as a subdocument, well-formed or not; the index must
            // hold either way.
            doc.AddSubDocument(wide, 0);
            CheckIndex(doc);
            if (HasFatalFailure())
                FAIL() << narrow;
        }

        NarrowMarkup bytes;
        bytes.SetDocumentString(narrow);
        CheckIndex(bytes);
        if (HasFatalFailure())
            FAIL() << narrow;
    }
}

}  // namespace

}  // namespace MarkupRandomTextTestLocal

// Long sequences of mixed edits on one document: after every step the maintained index must equal
// the index a fresh parse of the edited text builds (offsets, lengths, tag lengths, structure).
// A fixed seed keeps the sequences reproducible. Unended elements stay out of it: a later end tag
// of the same name would legitimately pair with them on a fresh parse.

#include "Quillonview/foundation/Markup.h"

#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace MarkupEditSequenceTestLocal {

namespace {

// One element flattened for comparison. Node numbers are left out because a fresh parse gives them
// out anew, while the depths, taken in document order, are enough to tell two tree shapes apart.
struct Shape {
    std::int32_t start, length, startTag, endTag, depth;
};

// Preorder walk: an element is appended before its children, and siblings follow in link order.
// When nodes is given, nodes[i] is the number of the element described by out[i].
void Collect(const Markup& doc, std::int32_t parent, std::int32_t depth, std::vector<Shape>& out,
             std::vector<std::int32_t>* nodes)
{
    // Number 0 is the document's own record, which is no element's child or sibling, so a zero
    // link ends the chain.
    for (std::int32_t c = doc.Node(parent).firstChild; c; c = doc.Node(c).next) {
        const MarkupNode& n = doc.Node(c);
        // The upward link is a node number and so has no place in Shape; it is checked against the
        // walk itself, in the edited and the fresh tree alike.
        EXPECT_EQ(n.parent, parent);
        out.push_back({n.start, n.length, n.StartTagLength(), n.EndTagLength(), depth});
        if (nodes)
            nodes->push_back(c);
        Collect(doc, c, depth + 1, out, nodes);
    }
}

std::vector<Shape> ShapesAfterReparse(const std::u16string& text)
{
    Markup fresh;
    fresh.SetDocumentString(text);
    std::vector<Shape> shapes;
    Collect(fresh, 0, 0, shapes, nullptr);
    return shapes;
}

bool operator==(const Shape& a, const Shape& b)
{
    return a.start == b.start && a.length == b.length && a.startTag == b.startTag && a.endTag == b.endTag &&
           a.depth == b.depth;
}

TEST(MarkupEditSequence, IndexAlwaysEqualsAFreshParse)
{
    const char16_t* names[] = {u"a", u"bb", u"ccc", u"item", u"x:y"};
    // Besides plain text: nothing, characters that need escaping, a line break, and a surrogate
    // pair (two UTF-16 units) followed by the sequence that would end a CDATA section.
    const char16_t* texts[] = {u"", u"t", u"a<b&c", u"line\r\nbreak", u"\U0001F600 ]]> end"};
    const char16_t* fragments[] = {u"<f/>", u"  <g a='1'><h>t</h></g>\r\n", u"<p/><q/>", u"text only",
                                   u"<!-- c --><k/>"};
    // kInsertVoid is absent because it writes a start tag without an end, the unended kind these
    // sequences must avoid.
    const std::int32_t flagChoices[] = {0,
                                        Markup::kInsertChild,
                                        Markup::kInsertChild | Markup::kInsertBefore,
                                        Markup::kInsertBefore,
                                        Markup::kInsertNoLineBreaks,
                                        Markup::kInsertChild | Markup::kInsertNoLineBreaks,
                                        Markup::kInsertCdata | Markup::kInsertChild,
                                        Markup::kInsertBlankBeforeSlash};

    std::mt19937 random(20261216);
    // The result is an index below n, so n must not be zero; the check for an empty node list
    // below guarantees that for nodes.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };

    for (int round = 0; round < 20; ++round) {
        Markup doc;
        doc.SetDocument(u"<?xml version=\"1.0\"?>\r\n<root>\r\n  <a n='1'/>\r\n  <bb>text</bb>\r\n</root>\r\n");
        for (int step = 0; step < 150; ++step) {
            std::vector<Shape> shapes;
            std::vector<std::int32_t> nodes;
            // Collected again at each step, since the previous edit may have added numbers or
            // retired some.
            Collect(doc, 0, 0, shapes, &nodes);
            if (nodes.empty())
                break;
            const std::int32_t node = nodes[pick(nodes.size())];
            const std::int32_t parent = doc.Node(node).parent;
            const std::int32_t firstChild = doc.Node(node).firstChild;
            std::string what;
            const std::u16string before = doc.m_document;
            // Adding is likelier than removing, so that documents grow; the root stays.
            std::size_t operation = pick(9);
            // Top-level elements and documents of fewer than six elements get an addition in place
            // of operations 4 to 8, so a removal can neither take the root nor empty the document.
            if (operation >= 4 && (parent == 0 || nodes.size() < 6))
                operation = 0;
            // Draws 0 to 3 are used as they are, 4 to 7 fold onto adding and attributes (6 gives
            // 0, 7 gives 1), and 8 becomes one of the two removals. A removal thus comes up once
            // in nine draws at most.
            switch (operation < 4 ? operation : (operation < 8 ? operation % 2 : 4 + pick(2))) {
            case 0: {  // add an element relative to node or into it
                const std::int32_t flags = flagChoices[pick(std::size(flagChoices))];
                const char16_t* text = (flags & Markup::kInsertVoid) ? nullptr : texts[pick(std::size(texts))];
                // The first child's previous link leads to the last child, so the new element goes
                // after the last child or, with kInsertBefore, just before it. Without children
                // the position holds 0.
                if (flags & Markup::kInsertChild)
                    doc.SetPosition(parent, node, firstChild ? doc.Node(firstChild).previous : 0);
                else
                    doc.SetPosition(parent, node, 0);
                if (parent == 0 && !(flags & Markup::kInsertChild))
                    doc.SetPosition(0, node, 0);
                doc.AddElement(names[pick(std::size(names))], text, flags);
                what = "add " + std::to_string(flags);
                break;
            }
            case 1:
                doc.SetPosition(parent, node, 0);
                doc.SetAttributeAt(node, names[pick(std::size(names))], texts[pick(std::size(texts))]);
                what = "attribute";
                break;
            case 2:
                doc.SetPosition(parent, node, 0);
                // SetData refuses an element that has child elements. The result is not checked,
                // because a refused edit must leave text and index in agreement too.
                doc.SetData(node, texts[pick(std::size(texts))]);
                what = "data";
                break;
            case 3:
                doc.SetPosition(parent, node, 0);
                doc.AddSubDocument(fragments[pick(std::size(fragments))],
                                   pick(2) ? Markup::kInsertChild : (pick(2) ? Markup::kInsertBefore : 0));
                what = "fragment";
                break;
            case 4:
                // Removes by number while the cursor stays wherever the previous step left it; the
                // other removal goes through the cursor.
                doc.RemoveNodeAt(node);
                what = "remove";
                break;
            default:
                doc.SetPosition(parent, node, 0);
                doc.RemoveElement();
                what = "remove current";
                break;
            }
            std::vector<Shape> after;
            Collect(doc, 0, 0, after, nullptr);
            const std::vector<Shape> expected = ShapesAfterReparse(doc.m_document);
            // Collect lists the elements below record 0 but not the record itself, so its length
            // needs a check of its own.
            ASSERT_EQ(doc.Node(0).length, static_cast<std::int32_t>(doc.m_document.size()))
                << "round " << round << " step " << step << " " << what;
            // Equal sizes must be established first, because the loop indexes expected by the size
            // of after.
            ASSERT_EQ(after.size(), expected.size()) << "round " << round << " step " << step << " " << what;
            for (std::size_t i = 0; i < after.size(); ++i)
                ASSERT_TRUE(after[i] == expected[i])
                    << "round " << round << " step " << step << " " << what << " element " << i << "\nbefore: "
                    << Platform::Utf16ToUtf8(before) << "\nafter: "
                    << Platform::Utf16ToUtf8(doc.m_document) << "\nstart " << after[i].start
                    << "/" << expected[i].start << " length " << after[i].length << "/" << expected[i].length
                    << " tags " << after[i].startTag << "," << after[i].endTag << "/" << expected[i].startTag << ","
                    << expected[i].endTag << " depth " << after[i].depth << "/" << expected[i].depth;
        }
    }
}

}  // namespace

}  // namespace MarkupEditSequenceTestLocal

// Golden comparison with the reference reports: the PAT and PMT sections of real captures,
// decoded by the program's built-in MPEG-2 PSI templates, must show the field values that the
// reference table dumps list (transport stream id, programs and PIDs, stream types, descriptor
// tags, languages). The captures carry no CAT; their PID 1 must indeed hold no section.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"
#include "Quillonview/tabledecoder/text/TsSectionReader.h"

namespace GoldenPsiTestLocal {

using namespace EvalTest;

namespace {

// A path that cannot be opened yields an empty string instead of an error; the PAT search in the
// test then finds nothing and fails there.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Takes the first occurrence in the text, so callers pass an opening tag or an element where the
// wanted attribute comes first. A missing attribute and an empty one both give an empty string,
// which the PCR_PID check relies on. The name goes into the pattern unescaped, so it must hold no
// regex characters.
std::string Attribute(const std::string& element, const std::string& name)
{
    const std::regex pattern(name + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(element, match, pattern) ? match[1].str() : std::string();
}

// Base 16 accepts the text with or without its "0x" prefix. Text without digits, such as the
// result for a missing attribute, makes std::stoul throw and ends the test.
int Hex(const std::string& text) { return static_cast<int>(std::stoul(text, nullptr, 16)); }

// "0x00A0 (160)": the PID and number format of the templates.
std::string HexDec(int value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%04X (%d)", value, value);
    return buffer;
}

// The lines of one child subtree of `node` whose first line starts with `label`.
std::vector<std::string> SubtreesOf(const GenTreeNode& node, const std::string& label)
{
    std::vector<std::string> result;
    for (const GenTreeNode* child : node.Children()) {
        // Labels are compared in the first column of direct children; deeper levels are not
        // searched, so the caller must pass the node right above the entries.
        const std::string first = TemplateTest::N(child->Item().m_column[0].m_text);
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test: "Program:" accepts the entry whatever follows the label.
        if (first.rfind(label, 0) == 0) {
            // The whole subtree is dumped as one text, so a caller can require several lines to
            // belong to the same entry.
            result.push_back(TableDecoder::DumpTreeText(*child));
        }
    }
    return result;
}

// Unlike SubtreesOf, this needs the whole first column to equal the label. The pointer refers into
// the caller's tree and is valid only while that tree lives; no match gives null, which callers
// assert against before use.
const GenTreeNode* FindLine(const GenTreeNode& node, const std::string& label)
{
    for (const GenTreeNode* child : node.Children()) {
        if (TemplateTest::N(child->Item().m_column[0].m_text) == label) {
            return child;
        }
    }
    return nullptr;
}

// The tag of the descriptors the reference names in these captures.
int DescriptorTag(const std::string& name)
{
    static const std::map<std::string, int> tags = {{"ISO_639_language_descriptor", 0x0A},
                                                    {"CA_descriptor", 0x09},
                                                    {"teletext_descriptor", 0x56},
                                                    {"VBI_data_descriptor", 0x45},
                                                    {"registration_descriptor", 0x05}};
    const auto found = tags.find(name);
    // -1 cannot be a real tag, so the test can tell a descriptor name missing from this map from a
    // descriptor missing in the decoded tree.
    return found == tags.end() ? -1 : found->second;
}

// Builds the decoder's input from the first section alone. The list must not be empty and that
// section needs at least 7 bytes, since byte 0 is read as the table_id and byte 6 as the section
// number.
TableDecoder::RawTableInput TableOf(const std::vector<TextTest::Section>& sections, int pid)
{
    TableDecoder::RawTableInput table;
    table.pid = pid;
    table.tableId = sections.front()[0];
    TableDecoder::RawSectionInput section;
    section.sectionNumber = sections.front()[6];
    section.bytes = sections.front();
    table.sections.push_back(section);
    return table;
}

// The parameter is the base name of a capture, from which both the stream path and the reference
// path are built.
class GoldenPsi : public testing::TestWithParam<const char*> {};

TEST_P(GoldenPsi, PatAndPmtMatchTheReferenceTables)
{
    const std::string name = GetParam();
    const std::string stream = TextTest::SharedTestData("peer/input/" + name + ".ts");
    const std::string reference = TextTest::SharedTestData("peer/reference/" + name + "/" + name + ".tstables.xml");
    // Either path coming back empty skips the test, so a checkout without the shared captures does
    // not report a failure.
    if (stream.empty() || reference.empty()) {
        GTEST_SKIP() << "shared test data not available";
    }
    const std::string xml = ReadFile(reference);
    auto decoder = ProgramPsiDecoder();

    // ---- PAT ----
    std::smatch pat;
    // [\s\S] is used because a dot does not match line breaks in this regex grammar, and the lazy
    // repeat stops at the first closing tag instead of running on to a later one.
    ASSERT_TRUE(std::regex_search(xml, pat, std::regex("<PAT [^>]*>([\\s\\S]*?)</PAT>")));
    const std::string patElement = pat[0].str();
    const auto patSections = TextTest::ReadSections(stream, 0, {0x00});
    ASSERT_FALSE(patSections.empty());
    GenTree patTree;
    decoder->DecodeTable(TableOf(patSections, 0), decoder->FindTableTemplate(0, false), patTree);
    const std::string patText = TableDecoder::DumpChildrenText(*patTree.GetRoot());
    // The attribute is compared as the reference spells it, with no conversion, so the template
    // has to print the same digits and prefix. The program and PID checks below go through Hex and
    // HexDec instead.
    EXPECT_TRUE(HasLine(patText, "Transport stream ID:  " + Attribute(patElement, "transport_stream_id"))) << patText;
    EXPECT_TRUE(HasLine(patText, "Version number:  " + Attribute(patElement, "version"))) << patText;
    EXPECT_TRUE(HasLine(patText, "Current/next indicator:  1  (Current table)")) << patText;
    // Decoding problems appear as lines of the tree, so a search for the word is needed to notice
    // one in a part that no other expectation reads.
    EXPECT_EQ(patText.find("Error"), std::string::npos) << patText;

    const GenTreeNode* programs = FindLine(*patTree.GetRoot(), "Programs");
    ASSERT_NE(programs, nullptr) << patText;
    std::vector<std::pair<int, int>> pmts;
    // The pattern fixes the attribute order and upper-case hex digits; a service written
    // differently would not be collected.
    const std::regex service("<service service_id=\"(0x[0-9A-F]+)\" program_map_PID=\"(0x[0-9A-F]+)\"/>");
    for (std::sregex_iterator it(patElement.begin(), patElement.end(), service), end; it != end; ++it) {
        pmts.emplace_back(Hex((*it)[1].str()), Hex((*it)[2].str()));
    }
    // Without this check an empty list would let the comparison loop below pass without comparing
    // anything.
    ASSERT_FALSE(pmts.empty());
    // The reference lists the programs; a network PID entry (program 0), when present, is ours alone.
    for (const auto& [program, pid] : pmts) {
        bool found = false;
        for (const std::string& entry : SubtreesOf(*programs, "Program:")) {
            // Both lines must be found in the same entry. Searching the full PAT text would also
            // accept a program number from one entry paired with the PID of another.
            found = found || (HasLine(entry, "Program number:  " + HexDec(program)) &&
                              HasLine(entry, "Program map PID:  " + HexDec(pid)));
        }
        EXPECT_TRUE(found) << "program " << program << " on PID " << pid << "\n" << patText;
    }

    // ---- PMTs ----
    const std::regex pmtPattern("<PMT [^>]*>([\\s\\S]*?)</PMT>");
    std::size_t pmtCount = 0;
    for (std::sregex_iterator it(xml.begin(), xml.end(), pmtPattern), end; it != end; ++it, ++pmtCount) {
        const std::string pmtElement = (*it)[0].str();
        // Cutting at the first '>' keeps the attribute lookups on the PMT's own tag, so a PCR_PID
        // that is absent there cannot be picked up from a child element.
        const std::string head = pmtElement.substr(0, pmtElement.find('>'));
        const int program = Hex(Attribute(head, "service_id"));
        // The program number links the PMT element to the PAT, which supplies the PID to read the
        // sections from; a PMT whose program the PAT does not list stops the test.
        const auto pmtEntry = std::find_if(pmts.begin(), pmts.end(), [&](const auto& p) { return p.first == program; });
        ASSERT_NE(pmtEntry, pmts.end());
        const auto sections = TextTest::ReadSections(stream, static_cast<std::uint16_t>(pmtEntry->second), {0x02});
        ASSERT_FALSE(sections.empty());
        GenTree tree;
        decoder->DecodeTable(TableOf(sections, pmtEntry->second), decoder->FindTableTemplate(2, false), tree);
        const std::string text = TableDecoder::DumpChildrenText(*tree.GetRoot());
        // Adds the decoded text to any failure reported in this pass, including those whose
        // expectations stream nothing themselves.
        SCOPED_TRACE(text);
        EXPECT_TRUE(HasLine(text, "Program number:  " + HexDec(program)));
        EXPECT_TRUE(HasLine(text, "Version number:  " + Attribute(head, "version")));
        const std::string pcr = Attribute(head, "PCR_PID");
        // The reference leaves PCR_PID out when it is 0x1FFF.
        EXPECT_TRUE(pcr.empty() ? HasLine(text, "PCR PID:  0x1FFF (8191)  (No PCR)")
                                : HasLine(text, "PCR PID:  " + HexDec(Hex(pcr))));
        EXPECT_EQ(text.find("Error"), std::string::npos);

        const GenTreeNode* streams = FindLine(*tree.GetRoot(), "Elementary streams");
        ASSERT_NE(streams, nullptr);
        // Entries keep their order in the tree, and the loop below pairs entry i with component i,
        // so the order of the streams is checked along with their content.
        const std::vector<std::string> entries = SubtreesOf(*streams, "Stream:");
        // Group 1 holds the attributes and group 3 the content. A self-closing component leaves
        // group 3 unmatched, which reads as an empty string, so the descriptor and language loops
        // then run zero times.
        const std::regex componentPattern("<component ([^>]*?)(/>|>([\\s\\S]*?)</component>)");
        std::size_t index = 0;
        for (std::sregex_iterator c(pmtElement.begin(), pmtElement.end(), componentPattern), cend; c != cend;
             ++c, ++index) {
            // Must stay an assertion ahead of entries[index]: a mere expectation would go on and
            // index past the end of the vector.
            ASSERT_LT(index, entries.size()) << "fewer elementary streams than the reference";
            const std::string attributes = (*c)[1].str();
            const std::string inner = (*c)[3].str();
            const std::string& entry = entries[index];
            const std::string type = Attribute(attributes, "stream_type");
            EXPECT_EQ(entry.rfind("Stream:  " + type + "  (", 0), 0u) << entry;
            EXPECT_TRUE(HasLine(entry, "Elementary PID:  " + HexDec(Hex(Attribute(attributes, "elementary_PID")))))
                << entry;
            // Every descriptor of the reference appears by its tag, in order.
            std::size_t searchFrom = 0;
            const std::regex descriptorPattern("<([A-Za-z0-9_]+_descriptor)>");
            for (std::sregex_iterator d(inner.begin(), inner.end(), descriptorPattern), dend; d != dend; ++d) {
                const int tag = DescriptorTag((*d)[1].str());
                ASSERT_NE(tag, -1) << "no tag known for " << (*d)[1].str();
                char tagLine[32];
                std::snprintf(tagLine, sizeof tagLine, "Tag:  0x%02X", tag);
                char rawLine[48];
                std::snprintf(rawLine, sizeof rawLine, "Descriptor (tag=0x%02X)", tag);
                // A descriptor may be drawn with a "Tag:" line or as a raw "Descriptor (tag=...)"
                // line; either form counts as present.
                const std::size_t named = entry.find(tagLine, searchFrom);
                const std::size_t raw = entry.find(rawLine, searchFrom);
                // npos is the largest size_t, so the minimum is the earlier of the two hits, or
                // the single hit there is, and equals npos only when both searches failed.
                const std::size_t at = std::min(named, raw);
                EXPECT_NE(at, std::string::npos) << (*d)[1].str() << "\n" << entry;
                if (at != std::string::npos) {
                    // Moving past the hit enforces the order and makes repeats count: two
                    // CA_descriptor elements need two separate lines with tag 0x09.
                    searchFrom = at + 1;
                }
            }
            // Languages are looked up anywhere in the entry, not in order. The text ends at the
            // opening parenthesis, so the code is checked but not the language name shown after
            // it.
            const std::regex languagePattern("<language code=\"([a-z]{3})\" audio_type=\"(0x[0-9A-F]{2})\"/>");
            for (std::sregex_iterator l(inner.begin(), inner.end(), languagePattern), lend; l != lend; ++l) {
                const std::string code = (*l)[1].str();
                EXPECT_NE(entry.find("Language:  " + code + " ("), std::string::npos) << entry;
                EXPECT_NE(entry.find("Audio type:  " + (*l)[2].str() + "  ("), std::string::npos) << entry;
            }
        }
        // After the loop index is the number of components, so this catches surplus streams, while
        // the assertion inside the loop catches missing ones.
        EXPECT_EQ(index, entries.size()) << "more elementary streams than the reference";
    }
    // Proves that the loop ran; a reference without PMT elements would otherwise pass unnoticed.
    EXPECT_GT(pmtCount, 0u);

    // ---- CAT ----
    EXPECT_EQ(xml.find("<CAT"), std::string::npos);
    EXPECT_TRUE(TextTest::ReadSections(stream, 1, {0x01}).empty());
}

INSTANTIATE_TEST_SUITE_P(Captures, GoldenPsi, testing::Values("test-012", "test-072"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Test names may hold letters, digits and underscores but no hyphen,
                             // so "test-012" is registered as "test_012".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

}  // namespace GoldenPsiTestLocal

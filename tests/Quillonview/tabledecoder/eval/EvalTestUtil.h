#pragma once
// Helpers shared by the evaluator tests: decoders loaded from inline template documents or from
// the program's own built-in document, descriptors and sections decoded into trees, and the text
// picture of a tree that the assertions read.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quillonview/foundation/MarkupResource.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"
#include "Quillonview/tabledecoder/templates/TemplateTestUtil.h"

namespace EvalTest {

using Bytes = std::vector<std::uint8_t>;

// A decoder whose only document is a first built-in document made of the default presentation
// and `body`; standard mpeg.
inline std::unique_ptr<TableDecoder::Mp2TableDecoder> FixtureDecoder(std::string_view body,
                                                                     std::int32_t standard = 0)
{
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    decoder->m_standard = standard;
    auto doc = TemplateTest::MakeDocument(TemplateTest::BuiltInDocument(body), "Mp2PsiTempl.xml", true);
    try {
        decoder->LoadTemplateDocuments({doc}, {});
    } catch (const std::u16string& error) {
        ADD_FAILURE() << "fixture does not load: " << TemplateTest::N(error);
    }
    return decoder;
}

// A decoder holding the program's built-in MPEG-2 PSI document (resource 315).
inline std::unique_ptr<TableDecoder::Mp2TableDecoder> ProgramPsiDecoder(std::int32_t standard = 0)
{
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    decoder->m_standard = standard;
    TableDecoder::TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}};
    try {
        decoder->LoadTemplates(sources);
    } catch (const std::u16string& error) {
        ADD_FAILURE() << "built-in document does not load: " << TemplateTest::N(error);
    }
    return decoder;
}

// A descriptor template of standard mpeg: tag and 8-bit length, then `body`; `variables` are
// "Variable" declarations placed before the body.
inline std::string DescriptorXml(int tag, std::string_view name, std::string_view body, std::string_view variables = "",
                                 std::string_view extra = "")
{
    std::string xml = "<DescriptorTempl name=\"" + std::string(name) + "\" standard=\"mpeg\" tag=\"" +
                      std::to_string(tag) + "\"" + std::string(extra) + ">\n";
    xml += "<DescriptorPresentation><LongName str=\"" + std::string(name) + "\"/></DescriptorPresentation>\n";
    xml += std::string(variables);
    xml += "<DescriptorBody>\n";
    xml += "<Field name=\"descriptor_tag\" encoding=\"uimsbf\" length=\"8\" semantics=\"descriptor_tag\"/>\n";
    xml += "<Field name=\"descriptor_length\" encoding=\"uimsbf\" length=\"8\" semantics=\"descriptor_length\"/>\n";
    xml += std::string(body);
    xml += "\n</DescriptorBody>\n</DescriptorTempl>\n";
    return xml;
}

// A shown field: `attributes` of the "Field" element, the prefix and an optional presentation
// child ("Format"/"Mapping" elements).
inline std::string ShownField(std::string_view attributes, std::string_view prefix, std::string_view children = "")
{
    return "<Field " + std::string(attributes) + "><FieldPresentation><Prefix str=\"" + std::string(prefix) + "\"/>" +
           std::string(children) + "</FieldPresentation></Field>";
}

// Descriptors back to back, decoded under a fresh root; the picture of the root's children.
inline std::string DecodeDescriptors(TableDecoder::Mp2TableDecoder& decoder, const Bytes& bytes)
{
    GenTreeNode root;
    decoder.DecodeDescriptors(bytes.data(), bytes.size(), root);
    return TableDecoder::DumpChildrenText(root);
}

// One table of one or more sections decoded with the template for its table_id.
inline std::string DecodeTable(TableDecoder::Mp2TableDecoder& decoder, const std::vector<Bytes>& sections,
                               std::int32_t pid = 0)
{
    TableDecoder::RawTableInput table;
    table.pid = pid;
    table.tableId = sections.empty() ? 0 : sections.front()[0];
    for (const Bytes& section : sections) {
        TableDecoder::RawSectionInput raw;
        raw.sectionNumber = section.size() > 6 ? section[6] : 0;
        raw.bytes = section;
        table.sections.push_back(std::move(raw));
    }
    GenTree tree;
    decoder.DecodeTable(table, decoder.FindTableTemplate(table.tableId, false), tree);
    return TableDecoder::DumpChildrenText(*tree.GetRoot());
}

// True when `text` holds `line` as one of its lines (leading indentation ignored).
inline bool HasLine(const std::string& text, std::string_view line)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view current(text.data() + start, end - start);
        while (!current.empty() && current.front() == ' ') {
            current.remove_prefix(1);
        }
        if (current == line) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A section with a correct CRC_32: table_id, the syntax bit, and `body` after the length field.
inline Bytes LongSection(std::uint8_t tableId, std::uint16_t extension, const Bytes& payload,
                         std::uint8_t sectionNumber = 0, std::uint8_t lastSection = 0)
{
    Bytes s = {tableId, 0, 0, static_cast<std::uint8_t>(extension >> 8), static_cast<std::uint8_t>(extension), 0xC1,
               sectionNumber, lastSection};
    s.insert(s.end(), payload.begin(), payload.end());
    const std::size_t length = s.size() - 3 + 4;
    s[1] = static_cast<std::uint8_t>(0xB0 | (length >> 8));
    s[2] = static_cast<std::uint8_t>(length);
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : s) {
        crc ^= std::uint32_t{byte} << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return s;
}

}  // namespace EvalTest

#pragma once
// Decoding with the built-in DVB SI document: a decoder that holds the MPEG-2 PSI document (or its
// default presentation alone while that document is not in the tree) and the DVB SI document, and
// the text picture of what it decodes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"
#include "Quillonview/tabledecoder/dvbsi/DvbSiDocument.h"

namespace DvbSiTest {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path MpegPath()
{
    return std::filesystem::path(QV_SOURCE_DIR) / "Quillonview/resources/templates/Mp2PsiTempl.xml";
}

// A decoder of standard dvb (or `standard`) loaded as the program loads its built-in documents.
inline std::unique_ptr<TableDecoder::Mp2TableDecoder> DvbDecoder(std::int32_t standard = kDvb)
{
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    decoder->m_standard = standard;
    try {
        std::vector<TableDecoder::TemplateDocument> documents;
        documents.push_back(std::filesystem::exists(MpegPath())
                                ? LoadAsBuiltIn(MpegPath(), "Mp2PsiTempl.xml")
                                : TemplateTest::MakeDocument(TemplateTest::BuiltInDocument(""), "Mp2PsiTempl.xml",
                                                             true));
        documents.push_back(LoadAsBuiltIn(DvbSiPath(), "DvbSiTempl.xml"));
        decoder->LoadTemplateDocuments(documents, {});
    } catch (const std::u16string& error) {
        ADD_FAILURE() << "the built-in documents do not load: " << N(error);
    }
    return decoder;
}

// One table of one or more sections on `pid`, decoded by the template of its table_id; the
// picture of its lines.
inline std::string DecodeTable(TableDecoder::Mp2TableDecoder& decoder, const std::vector<Bytes>& sections,
                               std::int32_t pid = 0x10, std::int32_t tableId = -1)
{
    TableDecoder::RawTableInput table;
    table.pid = pid;
    table.tableId = tableId >= 0 ? tableId : (sections.empty() ? 0 : sections.front()[0]);
    for (const Bytes& section : sections) {
        TableDecoder::RawSectionInput raw;
        raw.sectionNumber = (section.size() > 6 && (section[1] & 0x80) != 0) ? section[6] : 0;
        raw.bytes = section;
        table.sections.push_back(std::move(raw));
    }
    GenTree tree;
    decoder.DecodeTable(table, decoder.FindTableTemplate(table.tableId, false), tree);
    return TableDecoder::DumpChildrenText(*tree.GetRoot());
}

// Descriptors back to back, as a descriptor loop of no particular table holds them.
inline std::string DecodeDescriptors(TableDecoder::Mp2TableDecoder& decoder, const Bytes& bytes)
{
    GenTreeNode root;
    decoder.DecodeDescriptors(bytes.data(), bytes.size(), root);
    return TableDecoder::DumpChildrenText(root);
}

}  // namespace DvbSiTest

// Sections decoded by the built-in templates, as the table views decode a stored table. The first
// byte picks the standard (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB), the next two the PID; the rest is
// one table: sections one after another, each as long as its section_length says, all taken as
// sections of the first one's table_id.

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemplates.h"

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

int QvFuzz_TsSections(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    QvFuzz::LoadedTemplates& templates = QvFuzz::Templates();
    templates.UseStandard(data[0]);
    TableDecoder::RawTableInput table;
    table.pid = (data[1] << 8 | data[2]) & 0x1FFF;
    table.tableId = data[3];
    std::size_t at = 3;
    while (at + 3 <= size && table.sections.size() < 256) {
        const std::size_t length = std::min<std::size_t>(3 + ((data[at + 1] & 0x0F) << 8 | data[at + 2]), size - at);
        TableDecoder::RawSectionInput section;
        section.sectionNumber = length > 6 ? data[at + 6] : 0;
        section.bytes.assign(data + at, data + at + length);
        if (table.sections.empty() && length > 5) {
            table.tableIdExt[0] = data[at + 3] << 8 | data[at + 4];
            table.version = (data[at + 5] >> 1) & 0x1F;
        }
        table.sections.push_back(std::move(section));
        at += length;
    }
    const TableDecoder::TableTemplate* tableTemplate = templates.decoder->FindTableTemplate(table.tableId, false);
    GenTree tree;
    templates.decoder->DecodeTable(table, tableTemplate, tree);
    if (tree.GetRoot() != nullptr)
        (void)TableDecoder::DumpChildrenText(*tree.GetRoot());
    return 0;
}

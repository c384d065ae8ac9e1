/*
 * Holds one decoder for the whole process, built on the first call to Templates. UseStandard
 * changes that shared decoder, so a setting lasts until the next call.
 */
#include "fuzz/FuzzTemplates.h"

#include "Quillonview/tabledecoder/DvbText.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"

namespace QvFuzz {

void LoadedTemplates::UseStandard(int standard)
{
    static const std::int32_t kStandards[] = {TableDecoder::kStandardDvb, TableDecoder::kStandardAtsc,
                                              TableDecoder::kStandardDvbRcs, TableDecoder::kStandardIsdb};
    // The mask keeps any int inside the four entries: 5 selects ATSC, and 7 selects ISDB with the
    // ARIB character table.
    decoder->m_standard = kStandards[standard & 3];
    decoder->m_defaultCharTable = (standard & 3) == 3 ? TableDecoder::kCharTableArib : 0;
}

LoadedTemplates& Templates()
{
    static LoadedTemplates loaded = [] {
        LoadedTemplates t;
        t.decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
        const TableDecoder::TemplateSources sources = TableDecoder::TemplateSources::ProgramPresent();
        if (!sources.builtIn.empty()) {
            t.decoder->LoadTemplates(sources);
            // The probe is given the heap object, whose address stays the same when t is returned.
            t.probe = std::make_unique<DecoderTableIdExtProbe>(*t.decoder);
            t.sectionPidLists = ToSectionPidLists(t.decoder->Templates().m_sectionPidLists);
        }
        return t;
    }();
    return loaded;
}

}  // namespace QvFuzz

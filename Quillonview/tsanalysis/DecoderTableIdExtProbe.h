#pragma once

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/TableIdExtProbe.h"
#include "Quillonview/tsanalysis/TableProcessor.h"

#include <map>

// The table_id_ext probe of a template decoder: each table's own layout of its extensions. The
// decoder is only read and must outlive the probe.
class DecoderTableIdExtProbe final : public ITableIdExtProbe {
public:
    explicit DecoderTableIdExtProbe(const TableDecoder::Mp2TableDecoder& decoder) : m_decoder(decoder) {}
    bool ProbeTableIdExt(const std::uint8_t* bytes, std::size_t count, std::int32_t analysisStandard,
                         std::int32_t values[3]) const override
    {
        return m_decoder.ProbeTableIdExt(bytes, count, analysisStandard, values);
    }

private:
    const TableDecoder::Mp2TableDecoder& m_decoder;
};

// The template set's section PID lists in the table processor's form.
std::map<int, SectionPidList> ToSectionPidLists(const std::map<std::int32_t, TableDecoder::SectionPidList>& lists);

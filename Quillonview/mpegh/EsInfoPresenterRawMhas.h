#pragma once
// Shows a stream's RawMhasEsInfo as a "Raw Tables" block: per packet label, each kept packet
// decoded field by field by the MHAS templates, with its average repetition interval and the time
// it was last received (orange when it is overdue).

#include "Quillonview/gentree/GenTreeItem.h"

#include <cstdint>
#include <string>
#include <string_view>

class GenTreeNode;
class RawMhasEsInfo;

namespace TableDecoder {
class Mp2TableDecoder;
}

// Label, "-" and an optional extra text (no value known).
GenTreeItem MakeLabelDashItem(std::u16string_view label, std::u16string_view extra);
// Label and an unsigned number in decimal.
GenTreeItem MakeLabelNumberItem(std::u16string_view label, std::uint64_t number);

class EsInfoPresenterRawMhas {
public:
    // Colour of a "Last time received" value that is overdue.
    static constexpr std::uint32_t kOverdueColour = 0x0070D0;

    // Neither the record nor the decoder is owned; both must outlive the presenter.
    EsInfoPresenterRawMhas(const RawMhasEsInfo& info, TableDecoder::Mp2TableDecoder& decoder)
        : m_info(info), m_decoder(decoder)
    {
    }
    virtual ~EsInfoPresenterRawMhas() = default;

    void Present(GenTreeNode& parent);

private:
    const RawMhasEsInfo& m_info;
    TableDecoder::Mp2TableDecoder& m_decoder;
};

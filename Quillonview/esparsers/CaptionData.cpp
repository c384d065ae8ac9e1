/*
 * Finds out which line-21 caption channels are in use by following their control codes. ReadCcData
 * splits cc_data() into byte pairs and hands each line-21 pair to the tracker of its field; the
 * tracker keeps the selected channel between calls, and that channel decides which entry of the
 * video info is stamped. The trackers must therefore outlive a single message and see the pairs in
 * stream order.
 */
#include "Quillonview/esparsers/CaptionData.h"

#include "Quillonview/esparsers/EsResult.h"

#include <bit>

namespace {

bool OddParity(std::uint8_t b)
{
    return (std::popcount(static_cast<unsigned>(b)) & 1) != 0;
}

}  // namespace

void CaptionChannelTracker::Update(std::uint8_t byte1, std::uint8_t byte2)
{
    const std::uint8_t c1 = byte1 & 0x7F;
    if (c1 < 0x10 || c1 >= 0x20) {
        return;  // padding, characters, extended data services
    }
    std::uint8_t c2 = byte2 & 0x7F;
    if (!OddParity(byte1)) {
        // Zero has even parity, so a cleared pair can never match a valid one.
        m_lastPair[0] = m_lastPair[1] = 0;
        return;
    }
    if (!OddParity(byte2)) {
        // With 0 the switch below matches nothing and the channel stays as it was.
        c2 = 0;
    } else if (m_lastPair[0] == byte1 && m_lastPair[1] == byte2) {
        // The transmitted repetition of a control code.
        m_lastPair[0] = m_lastPair[1] = 0;
        // The pair was cleared, so a third identical one acts as a new command.
        return;
    } else {
        m_lastPair[0] = byte1;
        m_lastPair[1] = byte2;
    }
    // The mask 0x77 drops the channel bit: 0x14 and 0x1C both belong to field 1, 0x15 and 0x1D to
    // field 2.
    const bool mine = ((c1 & 0x77) == 0x14 && m_fieldIndex == 0) || ((c1 & 0x77) == 0x15 && m_fieldIndex == 1);
    if (!mine) {
        return;
    }
    const std::int32_t second = (c1 & 0x08) ? 1 : 0;  // 0x1C and 0x1D address the second channel
    switch (c2) {
    case 0x20:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x29:
    case 0x2F: m_channel = second; break;
    case 0x2A:
    case 0x2B: m_channel = 2 + second; break;
    default: break;
    }
}

std::int32_t ReadCcData(CaptionChannelTracker (&trackers)[2], BitReader& r, VideoEsInfo& info)
{
    if (r.ReadBits(8) != 3) {
        return EsResult::kNotFound;  // user_data_type_code: not cc_data
    }
    r.ReadBits(1);
    if (r.ReadBits(1) != 1) {
        return EsResult::kNotFound;  // process_cc_data_flag
    }
    r.ReadBits(1);
    const std::int32_t count = r.ReadBits(5);
    r.ReadBits(8);  // em_data
    for (std::int32_t i = 0; i < count; ++i) {
        r.ReadBits(5);
        r.ReadBits(1);  // cc_valid
        const std::int32_t type = r.ReadBits(2);
        const std::int32_t d1 = r.ReadBits(8);
        const std::int32_t d2 = r.ReadBits(8);
        if (type == 0 || type == 1) {
            CaptionChannelTracker& tracker = trackers[type];
            tracker.Update(static_cast<std::uint8_t>(d1 & 0xFF), static_cast<std::uint8_t>(d2 & 0xFF));
            if (tracker.m_channel != -1 && d1 != 0 && d2 != 0) {
                // Type 1 with channel 0 gives code 4 and index 2, which is CC3; text channels give
                // -1 and are not stamped.
                const std::int32_t code = type * 4 + tracker.m_channel;
                const std::int32_t index = code == 0 ? 0 : code == 1 ? 1 : code == 4 ? 2 : code == 5 ? 3 : -1;
                if (index >= 0) {
                    info.ccPresent[index] = 1;
                    info.ccLastSeen[index] = CaptionNow(info);
                }
            }
            info.ccType = 1;
        } else {
            info.ccType = 2;
        }
    }
    r.ReadBits(8);  // marker_bits
    info.flags |= VideoEsInfo::kCaptions;
    return 0;
}

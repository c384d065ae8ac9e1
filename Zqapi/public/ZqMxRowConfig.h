#pragma once
// What one row of a matrix process transfers: the raw SDI lines, the active video in a pixel
// format, embedded audio channels and ancillary services, each with the region or settings it
// takes. An application fills one per row; the process keeps its own copy.

#include <cstdint>
#include <vector>

namespace Zqapi {

// Lines of raw SDI: the symbol layout (a matrix pixel format, 1 = 10-bit packed), the first line
// (1-based), the line count (-1: to the last line of the frame) and the line alignment in bytes
// (-1: none).
struct ZqMxRawRegion {
    std::int32_t m_Format = 1;
    std::int32_t m_FirstLine = 1;
    std::int32_t m_NumLines = -1;
    std::int32_t m_LineAlignment = -1;
};

// A region of the active video, counted within each field's active lines (-1 lines: to the
// field's last), with the scaling (1 full size, 2 half, 3 quarter), line and buffer alignments
// (-1: none), the matrix pixel format, a value that must be 0 and the frame view of the fields
// (weave).
struct MxDmaRegion {
    std::int32_t m_FirstLine1 = 1;
    std::int32_t m_NumLines1 = -1;
    std::int32_t m_FirstLine2 = 1;
    std::int32_t m_NumLines2 = -1;
    std::uint32_t m_Scaling = 1;
    std::int32_t m_LineAlignment = -1;
    std::int32_t m_BufferAlignment = -1;
    std::uint32_t m_PixelFormat = 0;
    std::uint16_t m_Reserved = 0;
    bool m_Weave = false;
};

// One embedded audio channel: its number, whether it is transferred, a byte kept as given, its
// mode (0 the channel belongs to a configured group) and its sample format.
struct ZqMxAudioChannelConfig {
    std::int32_t m_Channel = 0;
    bool m_Enable = false;
    std::uint8_t m_Reserved = 0;
    std::int32_t m_Mode = 1;
    std::int32_t m_Format = 0;
};

// An ancillary service: enabled and its mode (0 to 2).
struct ZqMxAncService {
    bool m_Enable = false;
    std::int32_t m_Mode = 2;
};

class ZqMxRowConfig {
public:
    ZqMxRowConfig() = default;
    ZqMxRowConfig(const ZqMxRowConfig&) = default;
    ZqMxRowConfig& operator=(const ZqMxRowConfig&) = default;
    virtual ~ZqMxRowConfig() = default;

    bool m_Enable = false;
    // Frames of the row the engine keeps for the callbacks (the current one and earlier ones).
    std::uint32_t m_NumFrames = 1;
    std::uint64_t m_RowValue2 = 0;

    bool m_RawEnable = false;
    std::uint32_t m_RawMode = 0;  // must be 0
    ZqMxRawRegion m_Raw;

    bool m_VideoEnable = false;
    MxDmaRegion m_Video;
    std::uint16_t m_VideoReserved = 0;
    bool m_VideoZeroCopy = false;

    bool m_AudioEnable = false;
    ZqMxAudioChannelConfig m_AudioTemplate;
    std::vector<ZqMxAudioChannelConfig> m_AudioChannels;

    bool m_AncEnable = false;
    bool m_AncAll = false;
    std::uint32_t m_AncReserved = 0;  // must be 0
    ZqMxAncService m_Anc{false, 1};
    ZqMxAncService m_VideoIndex;
    std::int32_t m_VideoIndexLines[2] = {-1, -1};  // field 1, field 2
    ZqMxAncService m_Wss;
    ZqMxAncService m_Line21;    // a 525-line service
    ZqMxAncService m_Teletext;  // a 625-line service
    ZqMxAncService m_Vitc;
    std::int32_t m_VitcLines[2] = {-1, -1};
    ZqMxAncService m_RawVbi;
    std::vector<std::int32_t> m_RawVbiLines;

    // Per link, the ST 352 payload identifiers to send on links A and B in place of the computed
    // ones (link A in the low 32 bits), and the flag that suppresses ST 352 packets.
    std::vector<std::uint64_t> m_PayloadIds;
    bool m_PayloadIdFlag = false;

    static constexpr std::uint64_t PackPayloadIds(std::uint32_t linkA, std::uint32_t linkB) noexcept
    {
        return std::uint64_t{linkA} | (std::uint64_t{linkB} << 32);
    }
    static constexpr std::uint32_t PayloadIdOfLinkA(std::uint64_t ids) noexcept { return static_cast<std::uint32_t>(ids); }
    static constexpr std::uint32_t PayloadIdOfLinkB(std::uint64_t ids) noexcept { return static_cast<std::uint32_t>(ids >> 32); }
};

}  // namespace Zqapi

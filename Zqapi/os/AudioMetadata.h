#pragma once
// The audio metadata of an SDI input: SMPTE ST 2020 ancillary packets whose user data carry SMPTE
// RDD 6 frames (Dolby E and Dolby Digital metadata), collected per channel pair from the
// ancillary words the driver returns and parsed into one record per stream.

#include <array>
#include <cstdint>
#include <vector>

#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

struct ZqAudioMetadataDeProgram {  // segment 1, Dolby E program metadata
    bool m_Present = false;
    std::int32_t m_ProgramConfig = 0;
    std::int32_t m_Code4 = 0;
    std::int32_t m_Value12 = 0;
    std::array<std::uint8_t, 8> m_Bytes{};
    std::vector<std::uint8_t> m_ProgramValues;  // one a program
};

struct ZqAudioMetadataDeShort {  // segment 2
    bool m_Present = false;
    std::int32_t m_ProgramConfig = 0;
    std::int32_t m_Code4 = 0;
    std::int32_t m_Value12 = 0;
};

struct ZqAudioMetadataDd {  // segment 3, Dolby Digital metadata (names after the A/52 elements)
    bool m_Present = false;
    std::int32_t m_Value5a = 0, m_Value5b = 0, m_Bsmod = 0, m_Acmod = 0, m_Cmixlev = 0, m_Surmixlev = 0, m_Dsurmod = 0;
    bool m_Lfeon = false;
    std::int32_t m_Dialnorm = 0;
    bool m_Langcode = false;
    std::int32_t m_Langcod = 0;
    bool m_Audprodie = false;
    std::int32_t m_Mixlevel = 0, m_Roomtyp = 0;
    bool m_CopyBit = false, m_Origbs = false, m_Xbsi1e = false;
    std::int32_t m_Dmixmod = 0, m_Ltrtcmixlev = 0, m_Ltrtsurmixlev = 0, m_Lorocmixlev = 0, m_Lorosurmixlev = 0;
    bool m_Xbsi2e = false;
    std::int32_t m_Dsurexmod = 0, m_Dheadphonmod = 0;
    bool m_Adconvtyp = false;
    std::array<bool, 6> m_Flags{};
    bool m_Compre = false;
    std::int32_t m_Compr = 0;
    bool m_Dynrnge = false;
    std::array<std::int32_t, 4> m_Dynrng{};
};

struct ZqAudioMetadataDdShort {  // segments 4 and 6
    bool m_Present = false;
    std::int32_t m_Value5a = 0, m_Value5b = 0, m_Bsmod = 0, m_Acmod = 0;
    bool m_Lfeon = false;
    std::int32_t m_Dialnorm = 0;
    bool m_Compre = false;
    std::int32_t m_Compr = 0;
    bool m_Dynrnge = false;
    std::array<std::int32_t, 4> m_Dynrng{};
};

// One ST 2020 stream that gave a complete frame pair.
struct ZqAudioMetadata {
    std::int32_t m_FirstChannel = -1;  // -1 for SDID 1, else the pair's first channel (SDID n: 2n - 4)
    ZqAudioMetadataDeProgram m_DeProgram;
    ZqAudioMetadataDeShort m_DeShort;
    ZqAudioMetadataDd m_Dd;
    ZqAudioMetadataDdShort m_DdShort;
};

// Bits of a byte range, most significant first.
class MetadataBitReader {
public:
    MetadataBitReader(const std::uint8_t* begin, const std::uint8_t* end) noexcept : m_Byte(begin), m_End(end) {}
    // The next n bits (n at most 24), or -1 when they run past the end, which then reads
    // nothing more.
    std::int32_t Read(int n) noexcept;
    bool Flag() noexcept { return Read(1) == 1; }

private:
    const std::uint8_t* m_Byte;
    const std::uint8_t* m_End;
    int m_BitsLeft = 8;  // unread bits of the current byte
};

// The largest driver buffer of ancillary words.
constexpr std::int32_t kAudioMetadataBufferBytes = 4096;

// The user data of the ST 2020 packets in the driver's words (little-endian 32-bit words of three
// 10-bit words) into `lists[SDID - 1]` for SDIDs 1 to 9. `count` is bounded by `bufferBytes`.
void CollectAudioMetadataPackets(const std::uint8_t* buffer, std::int32_t count, std::int32_t bufferBytes,
                                 std::array<std::vector<std::uint8_t>, 9>& lists);
// One RDD 6 frame from `position`, which it advances; ZQAPI_E_OUT_OF_SYNC for a frame that does not
// hold together.
ZQAPI_RESULT ParseMetadataFrame(const std::uint8_t*& position, const std::uint8_t* end, ZqAudioMetadata& record);
// A record for every stream that holds a frame pair followed by 0x0A 0x0A; always ZQAPI_OK.
ZQAPI_RESULT ParseAudioMetadata(const std::array<std::vector<std::uint8_t>, 9>& lists, std::vector<ZqAudioMetadata>& out);

}  // namespace Zqapi

/*
 * Searches a buffer for AC-3 or E-AC-3 sync frames and decodes the header of a frame into the
 * parser's audio info. FindFrame scans for the sync word, gets the frame length from the virtual
 * ParseFrameHeader and looks at that distance for the next sync word. EAc3Parser replaces just the
 * header step, so one search serves both formats. The info record persists between calls, and
 * EAc3Parser also keeps a channel map, so an independent substream has to be parsed before the
 * dependent substreams that extend it.
 */
#include "Quillonview/esparsers/Ac3Parser.h"

#include "Quillonview/foundation/BitReader.h"

namespace EsParser {

namespace {

// Frame sizes in 16-bit words by frmsizecod / 2 (nominal bit rate) for 48, 44.1 and 32 kHz; the
// 44.1-kHz size of an odd frmsizecod is one word more.
struct FrameSize {
    std::uint16_t kbps;
    std::uint16_t words48;
    std::uint16_t words44;
    std::uint16_t words32;
};
// Rows are picked by frmsizecod / 2, so 19 rows cover codes 0 to 37. The upper limit checked in
// ParseFrameHeader has to change together with the row count.
constexpr FrameSize kFrameSizes[19] = {
    {32, 64, 69, 96},      {40, 80, 87, 120},     {48, 96, 104, 144},    {56, 112, 121, 168},
    {64, 128, 139, 192},   {80, 160, 174, 240},   {96, 192, 208, 288},   {112, 224, 243, 336},
    {128, 256, 278, 384},  {160, 320, 348, 480},  {192, 384, 417, 576},  {224, 448, 487, 672},
    {256, 512, 557, 768},  {320, 640, 696, 960},  {384, 768, 835, 1152}, {448, 896, 975, 1344},
    {512, 1024, 1114, 1536}, {576, 1152, 1253, 1728}, {640, 1280, 1393, 1920},
};
constexpr std::uint32_t kAc3Rates[3] = {48000, 44100, 32000};
constexpr std::uint32_t kHalfRates[3] = {24000, 22050, 16000};
constexpr std::int32_t kBlocks[4] = {1, 2, 3, 6};

}  // namespace

std::uint32_t Ac3AcmodMask(std::int32_t acmod)
{
    static constexpr std::uint32_t kMasks[8] = {0xA000, 0x4000, 0xA000, 0xE000, 0xA100, 0xE100, 0xB800, 0xF800};
    return acmod >= 0 && acmod < 8 ? kMasks[acmod] : 0;
}

// ---- Frame search ---------------------------------------------------------------------------------

std::int32_t Ac3Parser::FindFrame()
{
    if (m_data == nullptr || m_length < 4) {
        return EsResult::kInvalidBuffer;
    }
    bool confirmed = false;
    std::int32_t j = 0;
    while (j < m_length - 4) {
        if (m_data[j] != 0x0B || m_data[j + 1] != 0x77) {
            ++j;
            continue;
        }
        // The frame reported is the latest one parsed, not the first one seen. With 768-byte
        // frames at 0, 768 and 1536 in a longer buffer, the frame at 0 sets confirmed, the search
        // jumps to 768, finds the sync word at 1536 and returns start 768.
        m_frameStart = j;
        std::int32_t size = 0;
        if (ParseFrameHeader(m_data + j, &size) == 0 && size > 0) {
            const std::int64_t end = static_cast<std::int64_t>(j) + size;
            m_frameSize = size;
            if (end == m_length) {
                return 0;
            }
            // The bound keeps both sync bytes inside the data. One matching successor is not
            // enough to return, because the two sync bytes can also turn up by chance in coded
            // audio.
            if (end < m_length - 1 && m_data[end] == 0x0B && m_data[end + 1] == 0x77) {
                if (confirmed) {
                    return 0;
                }
                confirmed = true;
                j = static_cast<std::int32_t>(end);
                continue;
            }
            // The next sync word would lie beyond the data, so it can't be checked. A frame cut
            // off this way is accepted when an earlier one has already been confirmed.
            if (end >= m_length - 1 && confirmed) {
                return 0;
            }
        }
        m_frameStart = 0;
        m_frameSize = 0;
        ++j;
    }
    return EsResult::kNotFound;
}

// ---- AC-3 -----------------------------------------------------------------------------------------

std::int32_t Ac3Parser::ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize)
{
    if (frame == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    AudioEsInfo& info = m_info;
    info.flags = 0;
    BitReader r(frame, m_data + m_length);
    r.ReadBits(16);
    r.ReadBits(16);
    const std::int32_t fscod = r.ReadBits(2);
    const std::int32_t frmsizecod = r.ReadBits(6);
    const std::int32_t bsid = r.ReadBits(5);
    r.ReadBits(3);
    const std::int32_t acmod = r.ReadBits(3);
    if ((acmod & 1) && acmod != 1) {
        r.ReadBits(2);
    }
    if (acmod & 4) {
        r.ReadBits(2);
    }
    if (acmod == 2) {
        r.ReadBits(2);
    }
    const std::int32_t lfeon = r.ReadBits(1);
    const std::int32_t dialnorm = r.ReadBits(5);
    // Mode 0 carries two independent mono programmes, so the optional fields below occur twice,
    // the second time with a dialnorm of their own in front.
    const int programs = acmod == 0 ? 2 : 1;
    for (int p = 0; p < programs; ++p) {
        if (p == 1) {
            r.ReadBits(5);  // dialnorm2
        }
        if (r.ReadBits(1) == 1) {
            r.ReadBits(8);
        }
        if (r.ReadBits(1) == 1) {
            r.ReadBits(8);
        }
        if (r.ReadBits(1) == 1) {
            r.ReadBits(7);
        }
    }
    r.ReadBits(1);
    r.ReadBits(1);
    std::int32_t xbsi1e = 0;
    std::int32_t dmixmod = 0;
    if (bsid == 6) {
        xbsi1e = r.ReadBits(1);
        if (xbsi1e == 1) {
            dmixmod = r.ReadBits(2);
        }
    }
    // The fields are checked after all reads but before they index a table. A rejected header
    // leaves info.flags at 0, so no value of an earlier frame is still marked as present.
    if (fscod < 0 || fscod > 2 || frmsizecod < 0 || frmsizecod > 37 || bsid < 0 || bsid > 10 || acmod < 0) {
        return EsResult::kNotFound;
    }
    const FrameSize& fs = kFrameSizes[frmsizecod / 2];
    info.sampleRate = kAc3Rates[fscod];
    info.bitrate = fs.kbps * 1000u;
    info.flags |= AudioEsInfo::kBitrate | AudioEsInfo::kSampleRate;
    info.audioMode = static_cast<std::uint32_t>(5 + 2 * acmod + (lfeon > 0 ? 1 : 0));
    info.flags |= AudioEsInfo::kAudioMode;
    if (dialnorm >= 1 && dialnorm <= 31) {
        info.dialogueNormalization = -dialnorm;
        info.flags |= AudioEsInfo::kDialogueNormalization;
    }
    if (xbsi1e == 1 && acmod > 2 && dmixmod >= 0) {
        info.downmixMode = static_cast<std::uint32_t>(dmixmod);
        info.flags |= AudioEsInfo::kDownmixMode;
    }
    // At 44.1 kHz a frame is not a whole number of words, so odd codes are one word longer: code
    // 20 gives 417 words or 834 bytes, code 21 gives 418 words or 836 bytes.
    std::int32_t words = fscod == 0 ? fs.words48 : fscod == 2 ? fs.words32 : fs.words44 + (frmsizecod & 1);
    if (frameSize != nullptr) {
        *frameSize = 2 * words;
    }
    return 0;
}

// ---- E-AC-3 ---------------------------------------------------------------------------------------

std::int32_t EAc3Parser::ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize)
{
    if (frame == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    AudioEsInfo& info = m_info;
    BitReader r(frame, m_data + m_length);
    r.ReadBits(16);
    const std::int32_t strmtyp = r.ReadBits(2);
    // Types 0 and 2 start a new programme, so the map and flags restart. A dependent substream
    // (type 1) keeps them and adds its channels to what the independent one left.
    if (strmtyp == 0 || strmtyp == 2) {
        m_channelMap = 0;
        info.flags = 0;
    }
    r.ReadBits(3);
    const std::int32_t frmsiz = r.ReadBits(11);
    const std::int32_t fscod = r.ReadBits(2);
    std::int32_t fscod2 = -1;
    std::int32_t blocks = 6;
    if (fscod == 3) {
        fscod2 = r.ReadBits(2);
    } else {
        const std::int32_t numblkscod = r.ReadBits(2);
        blocks = numblkscod >= 0 ? kBlocks[numblkscod] : 6;
    }
    const std::int32_t acmod = r.ReadBits(3);
    const std::int32_t lfeon = r.ReadBits(1);
    const std::int32_t bsid = r.ReadBits(5);
    const std::int32_t dialnorm = r.ReadBits(5);
    if (r.ReadBits(1) == 1) {
        r.ReadBits(8);
    }
    if (acmod == 0) {
        r.ReadBits(5);
        if (r.ReadBits(1) == 1) {
            r.ReadBits(8);
        }
    }
    std::int32_t chanmap = -1;
    if (strmtyp == 1 && r.ReadBits(1) == 1) {
        chanmap = r.ReadBits(16);
    }
    std::int32_t dmixmod = -1;
    const std::int32_t mixmdate = r.ReadBits(1);
    if (mixmdate == 1 && acmod > 2) {
        dmixmod = r.ReadBits(2);
    }
    if (fscod2 == 3 || bsid < 11 || bsid > 16 || frmsiz < 0 || fscod < 0 || acmod < 0 || lfeon < 0) {
        return EsResult::kNotFound;
    }
    const std::int32_t length = 2 * (frmsiz + 1);
    std::int32_t layout = -1;
    // A dependent substream is described by the layout gathered so far, with the two LFE bits
    // masked out for the comparison. This has to run before its own channels are merged into the
    // map below.
    if (strmtyp == 1) {
        for (std::int32_t a = 0; a < 8; ++a) {
            if (Ac3AcmodMask(a) == (m_channelMap & ~0x0003u)) {
                layout = a;
                break;
            }
        }
    } else {
        layout = acmod;
        const std::uint32_t rate = fscod == 3 ? kHalfRates[fscod2] : kAc3Rates[fscod];
        info.sampleRate = rate;
        info.flags |= AudioEsInfo::kSampleRate;
        // Bytes per second times 8, with 256 samples in a block: 768 bytes of 6 blocks at 48 kHz
        // give 48000 * 768 / 1536 = 24000, hence 192000 bit/s. The product fits 32 bits, as a
        // frame has at most 4096 bytes.
        info.bitrate = 8 * (rate * static_cast<std::uint32_t>(length) / (256u * static_cast<std::uint32_t>(blocks)));
        info.flags |= AudioEsInfo::kBitrate;
        if (dialnorm >= 1 && dialnorm <= 31) {
            info.dialogueNormalization = -dialnorm;
            info.flags |= AudioEsInfo::kDialogueNormalization;
        }
    }
    if (chanmap >= 0) {
        m_channelMap |= static_cast<std::uint32_t>(chanmap);
    } else if (layout >= 0) {
        m_channelMap |= Ac3AcmodMask(layout) | static_cast<std::uint32_t>(lfeon);
    }
    if (layout >= 0 && layout < 7) {
        info.audioMode = static_cast<std::uint32_t>(5 + 2 * layout + lfeon);
    } else if (layout == 7) {
        // Bit 0x0200 is the rear surround pair. A 5.1 substream leaves 0xF801, a dependent one
        // with chanmap 0x0200 makes it 0xFA01, and the mode becomes 22 instead of 20.
        if (m_channelMap & 0x0200) {
            info.audioMode = (m_channelMap & 0x0001) ? 22 : 21;
        } else {
            info.audioMode = static_cast<std::uint32_t>(19 + lfeon);
        }
    } else {
        info.audioMode = 0;
    }
    info.flags |= AudioEsInfo::kAudioMode;
    if (mixmdate == 1 && layout > 2 && dmixmod >= 0) {
        info.downmixMode = static_cast<std::uint32_t>(dmixmod);
        info.flags |= AudioEsInfo::kDownmixMode;
    }
    if (frameSize != nullptr) {
        *frameSize = length;
    }
    return 0;
}

}  // namespace EsParser

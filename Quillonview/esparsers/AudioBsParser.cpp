/*
 * Wraps one parse call around the codec's FindFrame and holds the search shared by codecs with an
 * 0xFF-led sync word. Parse works on a copy of the caller's record, FindSyncedFrame fills that
 * copy through ParseFrameHeader, and it goes back only on success. A factory and the AAC rate
 * table complete the code.
 */
#include "Quillonview/esparsers/AudioBsParser.h"

#include "Quillonview/esparsers/Ac3Parser.h"
#include "Quillonview/esparsers/Ac4Parser.h"
#include "Quillonview/esparsers/AdtsParser.h"
#include "Quillonview/esparsers/LatmParser.h"
#include "Quillonview/esparsers/MhasParser.h"
#include "Quillonview/esparsers/MpaParser.h"

#include <cstring>



namespace EsParser {

std::int32_t AudioBsParser::Parse(const std::uint8_t* data, std::int32_t length, AudioEsInfo& record)
{
    if (data == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    if (length <= 0) {
        return EsResult::kInvalidSize;
    }
    // The block is borrowed, not copied: m_data points into the caller's buffer, which must stay
    // valid while the search runs.
    m_data = data;
    m_length = length;
    m_frameStart = 0;
    m_frameSize = 0;
    m_info = record;
    const std::int32_t result = FindFrame();
    if (result != 0) {
        return result;
    }
    m_info.kind = m_kind;
    record = m_info;
    return 0;
}

std::int32_t AudioBsParser::FindSyncedFrame(std::uint16_t syncMask)
{
    if (m_data == nullptr || m_length < 4) {
        return EsResult::kInvalidBuffer;
    }
    auto synced = [&](std::int32_t at) {
        // Reads two bytes, so callers keep at + 1 inside the block.
        const std::uint16_t w = static_cast<std::uint16_t>((m_data[at] << 8) | m_data[at + 1]);
        return (w & syncMask) == syncMask;
    };
    for (std::int32_t i = 0; i < m_length - 4; ++i) {
        if (m_data[i] != 0xFF) {
            // Most bytes are not the start of a sync word: skip to the next 0xFF at once.
            const void* next = std::memchr(m_data + i, 0xFF, static_cast<std::size_t>(m_length - 4 - i));
            if (next == nullptr) {
                break;
            }
            // The found offset is tested in this same pass, without another increment.
            i = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(next) - m_data);
        }
        if (!synced(i) || !PlausibleHeader(m_data + i)) {
            continue;
        }
        m_frameStart = i;
        std::int32_t size = 0;
        if (ParseFrameHeader(m_data + i, &size) == 0) {
            // Added in 64 bits so that a large size cannot wrap past the bound tests below. With i
            // = 10 and size 371 the next header is expected at 381. A size of 0 would let the
            // frame confirm itself with its own sync word, hence the size > 0 test.
            const std::int64_t end = static_cast<std::int64_t>(i) + size;
            const std::int32_t e = static_cast<std::int32_t>(end);
            // A frame that only ends where the data ends is taken without a next header only when it
            // also starts the data: elsewhere a sync word inside other data passes too easily.
            if ((end == m_length && (i == 0 || !m_requireNextAfterStart)) || (end <= m_length - 2 && size > 0 && synced(e) &&
                                    ConfirmsFrame(m_data + i, m_data + e, end <= m_length - 4))) {
                m_frameSize = size;
                return 0;
            }
        }
        // A rejected candidate must not leave its offset visible through GetFrameStart.
        m_frameStart = 0;
        m_frameSize = 0;
    }
    return EsResult::kNotFound;
}

std::int32_t AacSamplingFrequency(std::int32_t index)
{
    static constexpr std::int32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                22050, 16000, 12000, 11025, 8000,  7350};
    // Index 4 gives 44100; the upper bound keeps 13 to 15 out of the table.
    return index >= 0 && index <= 12 ? kRates[index] : -1;
}

std::unique_ptr<AudioBsParser> CreateAudioParser(std::uint32_t kind)
{
    switch (kind) {
    case EsStreamKind::kMpa: return std::make_unique<MpaParser>();
    case EsStreamKind::kAc3: return std::make_unique<Ac3Parser>();
    case EsStreamKind::kEAc3: return std::make_unique<EAc3Parser>();
    case EsStreamKind::kAc4: return std::make_unique<Ac4Parser>();
    case EsStreamKind::kAdts: return std::make_unique<AdtsParser>();
    case EsStreamKind::kLatm: return std::make_unique<LatmParser>();
    case EsStreamKind::kMpegH: return std::make_unique<MHASParser>();
    default: return nullptr;
    }
}

}  // namespace EsParser

/*
 * Collects AAC audio in LATM/LOAS framing across calls and reports sample rate, object type and
 * channel mode from the stream's own configuration. Parse appends to m_buffer, FindFrame walks the
 * complete frames in it, and ParseFrameHeader hands each candidate to AudioMuxElement, which reads
 * the configuration and steps over the payload. A configuration reaches m_config when its whole
 * element has parsed, and FillRecord then copies from its first layer. When one call completes
 * several frames, the last one that parses decides the record. Bytes of an unfinished frame stay
 * in m_buffer for the next call.
 */
#include "Quillonview/esparsers/LatmParser.h"

#include "Quillonview/esparsers/EsBitReader.h"

#include <algorithm>

namespace EsParser {

using namespace EsBits;

namespace {

// Tests the 11-bit sync word 0x2B7: 0x56 is its upper eight bits and the three set bits of the
// next byte are the rest. The low five bits of that byte already belong to the frame length. The
// caller must have two readable bytes at p.
bool IsSync(const std::uint8_t* p)
{
    return p[0] == 0x56 && (p[1] & 0xE0) == 0xE0;
}

// Reads a 2-bit count, then count + 1 bytes, highest first: count 1 with bytes 0x01 0x2C gives
// 300. Running out of data gives 0, which callers cannot tell from a coded zero.
std::int32_t LatmGetValue(BitReader& r)
{
    const std::int32_t bytes = r.ReadBits(2);
    if (bytes < 0) {
        return 0;
    }
    std::int32_t value = 0;
    for (std::int32_t i = 0; i <= bytes; ++i) {
        const std::int32_t b = r.ReadBits(8);
        if (b < 0) {
            return 0;
        }
        value = (value << 8) | b;  // at most 4 bytes: the top byte may set the sign bit
    }
    return value;
}

// Value 31 is an escape to a 6-bit extension counted from 32, so 31 followed by 10 means type 42.
// A failed read comes back negative, which AudioSpecificConfig checks for later.
std::int32_t ReadAudioObjectType(BitReader& r)
{
    const std::int32_t type = r.ReadBits(5);
    if (type == 31) {
        const std::int32_t ext = r.ReadBits(6);
        return ext < 0 ? -1 : 32 + ext;
    }
    return type;
}

// Object types whose configuration continues with GaSpecificConfig. Types 5 and 29 are absent
// because AudioSpecificConfig has replaced them with the core type by the time it asks.
bool IsGaType(std::int32_t t)
{
    return t == 1 || t == 2 || t == 3 || t == 4 || t == 6 || t == 7 || t == 17 || (t >= 19 && t <= 23);
}

}  // namespace

// ---- Framing --------------------------------------------------------------------------------------

std::int32_t LatmParser::Parse(const std::uint8_t* data, std::int32_t length, AudioEsInfo& record)
{
    if (data == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    if (length <= 0) {
        return EsResult::kInvalidSize;
    }
    // Frames may straddle calls, so new bytes join what the previous call left over.
    m_buffer.insert(m_buffer.end(), data, data + length);
    m_frameStart = 0;
    m_frameSize = 0;
    // Work starts from the caller's record, so fields this parser does not set keep their values.
    // The record is written back on success alone.
    m_info = record;
    const std::int32_t result = FindFrame();
    // Trimming comes after the search, so it cannot affect this call's result. The erase stays in
    // range as long as kMaxFrame does not exceed kMaxCarry.
    if (m_buffer.size() > kMaxCarry) {
        // Only garbage or a broken length keeps this much: keep the tail, where a frame may start.
        m_buffer.erase(m_buffer.begin(), m_buffer.end() - static_cast<std::ptrdiff_t>(kMaxFrame));
    }
    if (result != 0) {
        return result;
    }
    m_info.kind = m_kind;
    record = m_info;
    return 0;
}

// Walks from sync word to sync word, parsing complete frames and noting in consumed how much of
// the buffer is finished with. A sync pattern can also occur inside payload, so a candidate is
// checked against the bytes that follow its stated length.
std::int32_t LatmParser::FindFrame()
{
    const std::int64_t n = static_cast<std::int64_t>(m_buffer.size());
    if (n <= 3) {
        return EsResult::kUnderflow;
    }
    const std::uint8_t* b = m_buffer.data();
    // Stopping three short of the end guarantees that both length bytes after a found sync word
    // can be read without another check.
    auto findSync = [&](std::int64_t from) -> std::int64_t {
        for (std::int64_t i = std::max<std::int64_t>(from, 0); i < n - 3; ++i) {
            if (IsSync(b + i)) {
                return i;
            }
        }
        return -1;
    };
    std::int64_t p = findSync(0);
    if (p < 0) {
        // Nothing to wait for but a sync word split over the next call.
        m_buffer.erase(m_buffer.begin(), m_buffer.end() - 2);
        return EsResult::kUnderflow;
    }
    std::int64_t consumed = p;
    bool parsed = false;
    while (p >= 0) {
        // The 13-bit length counts the bytes after the 3-byte header: 56 E1 20 gives 0x120 = 288,
        // so the frame ends at p + 291.
        const std::int64_t length = ((b[p + 1] & 0x1F) << 8) | b[p + 2];
        const std::int64_t end = p + 3 + length;
        if (end > n) {
            consumed = p;
            break;  // the frame is not complete yet
        }
        if (end == n - 1) {
            consumed = p;
            break;  // one byte after it: wait for the next sync word to arrive
        }
        // No sync word where the next frame should start means this one was a chance match. The
        // search resumes at p + 2, since the byte at p + 1 has its top three bits set and so
        // cannot be 0x56. A frame ending exactly at the buffer's end has nothing after it to test
        // and is accepted.
        if (end <= n - 2 && !IsSync(b + end)) {
            const std::int64_t next = findSync(p + 2);
            if (next < 0) {
                consumed = p + 2;
                break;
            }
            p = next;
            consumed = p;
            continue;
        }
        std::int32_t size = 0;
        m_frameStart = p;
        // A frame that fails here is passed over and the walk goes on. One good frame is enough
        // for success, and a later good one overwrites it.
        if (ParseFrameHeader(b + p, &size) == 0) {
            parsed = true;
            m_frameSize = size;
        }
        const std::int64_t next = findSync(end);
        consumed = end;
        if (next < 0) {
            break;
        }
        p = next;
        consumed = p;
    }
    // Erasing waits until the walk is over because b and the frame pointers point into m_buffer.
    // What remains is an unfinished frame or a tail still to be searched.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(std::min(consumed, n)));
    return parsed ? 0 : EsResult::kUnderflow;
}

// Expects frame to point into m_buffer, whose end bounds the read. Results of an earlier frame
// survive a failure, because m_info is touched only after AudioMuxElement has succeeded.
std::int32_t LatmParser::ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize)
{
    if (frame == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    const std::uint8_t* end = m_buffer.data() + m_buffer.size();
    if (end - frame < 2) {
        return EsResult::kUnderflow;
    }
    if (!IsSync(frame)) {
        return EsResult::kOutOfSync;
    }
    BitReader r(frame, end);
    // Steps over the sync word, leaving the reader on the 13-bit length that AudioMuxElement reads
    // first.
    r.ReadBits(11);
    std::int32_t muxLength = 0;
    const std::int32_t result = AudioMuxElement(r, static_cast<std::int32_t>(end - frame - 3), muxLength);
    if (result != 0) {
        return result;
    }
    // Flags are cleared so that they describe this frame alone, and FillRecord sets those it can
    // support.
    m_info.flags = 0;
    FillRecord();
    // The copy includes the 3 header bytes. It cannot run past the buffer, as AudioMuxElement
    // refused any length above the bytes left.
    const std::int32_t size = muxLength + 3;
    m_info.latmFrame.assign(frame, frame + size);
    if (frameSize != nullptr) {
        *frameSize = size;
    }
    return 0;
}

// ---- AudioMuxElement ----------------------------------------------------------------------------

std::int32_t LatmParser::AudioMuxElement(BitReader& r, std::int32_t bytesLeft, std::int32_t& muxLengthBytes)
{
    muxLengthBytes = r.ReadBits(13);
    if (muxLengthBytes < 0 || muxLengthBytes > bytesLeft) {
        return EsResult::kUnderflow;
    }
    // Read nothing past this frame.
    BitReader frame(r.m_current, r.m_current + muxLengthBytes);
    // The 11 + 13 header bits end on a byte boundary. Copying the bit count puts the bounded
    // reader in the same state as the one it replaces.
    frame.m_bitsLeft = r.m_bitsLeft;
    if (muxLengthBytes == 0) {
        return EsResult::kUnderflow;
    }
    const std::int32_t useSame = frame.ReadBits(1);
    if (useSame < 0) {
        return EsResult::kUnderflow;
    }
    // Such a frame refers back to an earlier configuration and carries none itself. It yields no
    // record, and FindFrame moves on to the next frame.
    if (useSame == 1) {
        return EsResult::kNoFrame;
    }
    LatmConfig config;
    config.useSameStreamMux = 0;
    std::int32_t result = StreamMuxConfig(frame, config);
    if (result != 0) {
        return result;
    }
    // For this variant StreamMuxConfig returns success with the rest unread, so it has to be
    // turned away before the payload is touched.
    if (config.audioMuxVersionA != 0) {
        return EsResult::kOutOfSync;
    }
    // numSubFrames is one less than the number of subframes. Each pass reads its slot lengths
    // first, because PayloadMux needs them to know how far to skip.
    for (std::int32_t i = 0; i <= config.numSubFrames; ++i) {
        result = PayloadLengthInfo(frame, config);
        if (result == 0) {
            result = PayloadMux(frame, config);
        }
        if (result != 0) {
            return result;
        }
    }
    if (config.otherDataPresent == 1 && !Skip(frame, config.otherDataLenBits)) {
        return EsResult::kUnderflow;
    }
    m_config = std::move(config);
    return 0;
}

// Reads the multiplex description field by field; every read depends on the position left by the
// one before. It expects a fresh c, since streams is appended to without being cleared.
std::int32_t LatmParser::StreamMuxConfig(BitReader& r, LatmConfig& c)
{
    c.audioMuxVersion = r.ReadBits(1);
    if (c.audioMuxVersion < 0) {
        return EsResult::kUnderflow;
    }
    c.audioMuxVersionA = c.audioMuxVersion == 1 ? r.ReadBits(1) : 0;
    if (c.audioMuxVersionA < 0) {
        return EsResult::kUnderflow;
    }
    if (c.audioMuxVersionA == 1) {
        return 0;
    }
    if (c.audioMuxVersion == 1) {
        c.taraBufferFullness = LatmGetValue(r);
    }
    c.allStreamsSameTimeFraming = r.ReadBits(1);
    c.numSubFrames = r.ReadBits(6);
    const std::int32_t numProgram = r.ReadBits(4);
    if (c.allStreamsSameTimeFraming < 0 || c.numSubFrames < 0 || numProgram < 0) {
        return EsResult::kUnderflow;
    }
    // Program and layer counts are coded one less than their value: 4 bits allow 16 programs and 3
    // bits allow 8 layers in each.
    c.programs.assign(static_cast<std::size_t>(numProgram + 1), {});
    std::int32_t streamCount = 0;
    for (std::int32_t prog = 0; prog <= numProgram; ++prog) {
        const std::int32_t numLayer = r.ReadBits(3);
        if (numLayer < 0) {
            return EsResult::kUnderflow;
        }
        std::vector<LatmLayer>& layers = c.programs[static_cast<std::size_t>(prog)];
        layers.assign(static_cast<std::size_t>(numLayer + 1), LatmLayer{});
        for (std::int32_t lay = 0; lay <= numLayer; ++lay) {
            LatmLayer& layer = layers[static_cast<std::size_t>(lay)];
            // Pushed in step with streamCount, so streams[streamID] gives the program and layer.
            // PayloadLengthInfo relies on this to resolve a chunk's stream index.
            c.streams.emplace_back(prog, lay);
            layer.streamID = streamCount++;
            // The very first layer has nothing before it to share, so the stream carries no bit
            // for it and its configuration is read in full.
            layer.useSameConfig = (prog == 0 && lay == 0) ? 0 : r.ReadBits(1);
            if (layer.useSameConfig < 0) {
                return EsResult::kUnderflow;
            }
            if (layer.useSameConfig == 1) {
                const std::int32_t id = layer.streamID;
                // m_lastAsc is then the nearest earlier layer with a configuration of its own. The
                // copy overwrites the whole layer, which is why the flag and the stream number are
                // put back afterwards.
                if (m_haveAsc) {
                    layer = m_lastAsc;
                }
                layer.useSameConfig = 1;
                layer.streamID = id;
            } else if (c.audioMuxVersion == 0) {
                // Version 0 does not state the configuration's length. Passing 0 tells
                // AudioSpecificConfig not to look for a trailing extension, which could not be
                // told from the bits that follow.
                const std::int32_t result = AudioSpecificConfig(r, layer, 0);
                if (result != 0) {
                    return result;
                }
            } else {
                const std::int32_t ascLen = LatmGetValue(r);
                if (ascLen < 0) {
                    return EsResult::kOutOfSync;
                }
                const std::int64_t before = BitsLeft(r);
                const std::int32_t result = AudioSpecificConfig(r, layer, ascLen);
                if (result != 0) {
                    return result;
                }
                // The stated length decides where the next field starts. With 40 bits stated and
                // 25 used, the other 15 are skipped, whatever they hold.
                const std::int64_t used = before - BitsLeft(r);
                if (used < ascLen && !Skip(r, ascLen - used)) {
                    return EsResult::kUnderflow;
                }
            }
            layer.frameLengthType = r.ReadBits(3);
            // The type decides which length field follows here and how PayloadLengthInfo and
            // PayloadMux size the slot. A failed read is negative and ends in the default case.
            switch (layer.frameLengthType) {
            case 0:
                layer.latmBufferFullness = r.ReadBits(8);
                if (c.allStreamsSameTimeFraming == 0) {
                    if (lay == 0) {
                        return EsResult::kOutOfSync;
                    }
                    const LatmLayer& below = layers[static_cast<std::size_t>(lay - 1)];
                    if ((layer.audioObjectType == 6 || layer.audioObjectType == 20) &&
                        (below.audioObjectType == 8 || below.audioObjectType == 24)) {
                        layer.coreFrameOffset = r.ReadBits(6);
                    }
                }
                break;
            case 1: layer.frameLength = r.ReadBits(9); break;
            case 3:
            case 4:
            case 5: layer.CELPframeLengthTableIndex = r.ReadBits(6); break;
            case 6:
            case 7: layer.HVXCframeLengthTableIndex = r.ReadBits(1); break;
            case 2: break;
            default: return EsResult::kUnderflow;
            }
        }
    }
    c.otherDataPresent = r.ReadBits(1);
    if (c.otherDataPresent == 1) {
        if (c.audioMuxVersion == 1) {
            c.otherDataLenBits = LatmGetValue(r);
        } else {
            // The length comes in 8-bit digits, each preceded by a bit that says whether another
            // follows: 1, 0x01, 0, 0x2C gives 256 + 44 = 300. The cap is tested after the
            // multiplication and keeps the final cast within range.
            std::int64_t bits = 0;
            std::int32_t esc = 0;
            do {
                bits *= 256;
                esc = r.ReadBits(1);
                const std::int32_t tmp = r.ReadBits(8);
                if (esc < 0 || tmp < 0 || bits > 0x7FFFFF) {
                    return EsResult::kUnderflow;
                }
                bits += tmp;
            } while (esc == 1);
            c.otherDataLenBits = static_cast<std::int32_t>(bits);
        }
    }
    c.crcCheckPresent = r.ReadBits(1);
    if (c.crcCheckPresent == 1) {
        c.crcCheckSum = r.ReadBits(8);
    }
    if (c.otherDataPresent < 0 || c.crcCheckPresent < 0 || c.crcCheckSum < -1) {
        return EsResult::kUnderflow;
    }
    if (c.crcCheckPresent == 1 && c.crcCheckSum < 0) {
        return EsResult::kUnderflow;
    }
    return 0;
}

// ---- AudioSpecificConfig ------------------------------------------------------------------------

std::int32_t LatmParser::AudioSpecificConfig(BitReader& r, LatmLayer& layer, std::int64_t lengthBits)
{
    const std::int64_t start = BitsLeft(r);
    // Index 15 is an escape: the rate follows as a 24-bit number. For other indexes frequency is
    // left alone and the rate is looked up later.
    auto readFrequency = [&](std::int32_t& index, std::int32_t& frequency) {
        index = r.ReadBits(4);
        if (index == 15) {
            frequency = r.ReadBits(24);
        }
    };
    layer.audioObjectType = ReadAudioObjectType(r);
    readFrequency(layer.samplingFrequencyIndex, layer.samplingFrequency);
    layer.channelConfiguration = r.ReadBits(4);
    layer.sbrPresentFlag = -1;
    // Types 5 and 29 announce SBR, and 29 also PS, ahead of the real codec type. Type 5, index 6,
    // 2 channels, extension index 3, type 2 describes an AAC LC core at 24000 Hz with SBR output
    // at 48000 Hz. audioObjectType ends up holding the core type.
    if (layer.audioObjectType == 5 || layer.audioObjectType == 29) {
        layer.extensionAudioObjectType = 5;
        layer.sbrPresentFlag = 1;
        if (layer.audioObjectType == 29) {
            layer.psPresentFlag = 1;
        }
        readFrequency(layer.extensionSamplingFrequencyIndex, layer.extensionSamplingFrequency);
        layer.audioObjectType = ReadAudioObjectType(r);
        if (layer.audioObjectType == 22) {
            layer.extensionChannelConfiguration = r.ReadBits(4);
        }
    } else {
        layer.extensionAudioObjectType = 0;
    }
    if (layer.audioObjectType < 0 || layer.samplingFrequencyIndex < 0 || layer.channelConfiguration < 0) {
        return EsResult::kUnderflow;
    }
    // Other types have a different layout from here on. Without reading it, the position of the
    // fields after it would be unknown.
    if (!IsGaType(layer.audioObjectType)) {
        return EsResult::kNotImplemented;
    }
    std::int32_t result = GaSpecificConfig(r, layer);
    if (result != 0) {
        return result;
    }
    const std::int32_t t = layer.audioObjectType;
    // Of this range, types above 23 have already been refused, so 17 and 19 to 23 get here.
    if (t == 17 || (t >= 19 && t <= 27)) {
        layer.epConfig = r.ReadBits(2);
        if (layer.epConfig == 3) {
            layer.directMapping = r.ReadBits(1);
        }
    }
    // An SBR extension may also trail the configuration, behind the marker 0x2B7. Marker and type
    // take 11 + 5 = 16 bits, hence the limit. If the marker does not match, its 11 bits are spent,
    // but the caller counts them as used and still lands on the right position.
    if (layer.extensionAudioObjectType != 5 && lengthBits > 0 && lengthBits - (start - BitsLeft(r)) >= 16) {
        if (r.ReadBits(11) == 0x2B7) {
            layer.extensionAudioObjectType = ReadAudioObjectType(r);
            if (layer.extensionAudioObjectType == 5) {
                layer.sbrPresentFlag = r.ReadBits(1);
                if (layer.sbrPresentFlag == 1) {
                    readFrequency(layer.extensionSamplingFrequencyIndex, layer.extensionSamplingFrequency);
                    // The PS part needs 12 bits: the 11-bit marker 0x548 and the flag itself.
                    if (lengthBits - (start - BitsLeft(r)) >= 12 && r.ReadBits(11) == 0x548) {
                        layer.psPresentFlag = r.ReadBits(1);
                    }
                }
            } else if (layer.extensionAudioObjectType == 22) {
                layer.sbrPresentFlag = r.ReadBits(1);
                if (layer.sbrPresentFlag == 1) {
                    readFrequency(layer.extensionSamplingFrequencyIndex, layer.extensionSamplingFrequency);
                }
                layer.extensionChannelConfiguration = r.ReadBits(4);
            }
        }
    }
    // Saved before the caller reads the frame length fields, so a sharing layer reads those for
    // itself.
    m_lastAsc = layer;
    m_haveAsc = true;
    return 0;
}

// Mostly steps over fields to keep the reader in place for what follows; the three resilience
// flags are the part it stores.
std::int32_t LatmParser::GaSpecificConfig(BitReader& r, LatmLayer& layer)
{
    r.ReadBits(1);  // frameLengthFlag
    if (r.ReadBits(1) == 1) {
        r.ReadBits(14);  // coreCoderDelay
    }
    const std::int32_t extensionFlag = r.ReadBits(1);
    // Channel configuration 0 means that the channel layout is spelled out in the stream and has
    // to be passed over.
    if (layer.channelConfiguration == 0) {
        // program_config_element(), skipped field by field.
        r.ReadBits(4);
        r.ReadBits(2);
        r.ReadBits(4);
        const std::int32_t front = r.ReadBits(4);
        const std::int32_t side = r.ReadBits(4);
        const std::int32_t back = r.ReadBits(4);
        const std::int32_t lfe = r.ReadBits(2);
        const std::int32_t assoc = r.ReadBits(3);
        const std::int32_t cc = r.ReadBits(4);
        if (front < 0 || side < 0 || back < 0 || lfe < 0 || assoc < 0 || cc < 0) {
            return EsResult::kUnderflow;
        }
        // Three optional mixdown entries, each with its own presence bit.
        if (r.ReadBits(1) == 1) {
            r.ReadBits(4);
        }
        if (r.ReadBits(1) == 1) {
            r.ReadBits(4);
        }
        if (r.ReadBits(1) == 1) {
            r.ReadBits(3);
        }
        // Front, side, back and coupling entries take 5 bits, LFE and associated data entries 4.
        // One front, one back and one LFE entry make 10 + 4 = 14 bits.
        const std::int64_t bits = (front + side + back) * 5 + lfe * 4 + assoc * 4 + cc * 5;
        if (!Skip(r, bits)) {
            return EsResult::kUnderflow;
        }
        // byte_alignment() relative to the frame
        const std::int64_t offsetBits = (r.m_current - r.m_begin) * 8 + (8 - r.m_bitsLeft);
        if (offsetBits % 8 != 0 && !Skip(r, 8 - offsetBits % 8)) {
            return EsResult::kUnderflow;
        }
        // The comment's length is in bytes, at most 255, so the product stays small.
        const std::int32_t comment = r.ReadBits(8);
        if (comment < 0 || !Skip(r, comment * 8)) {
            return EsResult::kUnderflow;
        }
    }
    const std::int32_t t = layer.audioObjectType;
    if (t == 6 || t == 20) {
        r.ReadBits(3);  // layerNr
    }
    if (extensionFlag == 1) {
        if (t == 22) {
            r.ReadBits(5);
            r.ReadBits(11);
        }
        if (t == 17 || t == 19 || t == 20 || t == 23) {
            layer.aacSectionDataResilienceFlag = r.ReadBits(1);
            layer.aacScalefactorDataResilienceFlag = r.ReadBits(1);
            layer.aacSpectralDataResilienceFlag = r.ReadBits(1);
        }
        r.ReadBits(1);  // extensionFlag3
    }
    return extensionFlag < 0 ? EsResult::kUnderflow : 0;
}

// ---- Payload --------------------------------------------------------------------------------------

std::int32_t LatmParser::PayloadLengthInfo(BitReader& r, LatmConfig& c)
{
    auto slotLength = [&](LatmLayer& layer, bool auEnd) -> std::int32_t {
        if (layer.frameLengthType == 0) {
            std::int32_t total = 0;
            // Bytes are added up until one differs from 255: 255, 255, 10 gives 520. An exact
            // multiple of 255 therefore ends with a zero byte.
            for (;;) {
                const std::int32_t tmp = r.ReadBits(8);
                if (tmp < 0) {
                    return EsResult::kUnderflow;
                }
                total += tmp;
                if (tmp != 255) {
                    break;
                }
            }
            layer.MuxSlotLengthBytes = total;
            if (auEnd) {
                layer.AuEndFlag = r.ReadBits(1);
            }
        } else if (layer.frameLengthType == 3 || layer.frameLengthType == 5 || layer.frameLengthType == 7) {
            layer.MuxSlotLengthCoded = r.ReadBits(2);
        }
        return 0;
    };
    // With common framing the layers follow in program and layer order, so no indexes are sent.
    // Otherwise chunks name their stream and carry an end flag.
    if (c.allStreamsSameTimeFraming == 1) {
        for (auto& layers : c.programs) {
            for (LatmLayer& layer : layers) {
                const std::int32_t result = slotLength(layer, false);
                if (result != 0) {
                    return result;
                }
            }
        }
        return 0;
    }
    const std::int32_t numChunk = r.ReadBits(4);
    if (numChunk < 0) {
        return EsResult::kUnderflow;
    }
    for (std::int32_t chunk = 0; chunk <= numChunk; ++chunk) {
        const std::int32_t index = r.ReadBits(4);
        // The index comes straight from the stream and selects an entry of streams, so it must be
        // checked before use.
        if (index < 0 || index >= static_cast<std::int32_t>(c.streams.size())) {
            return EsResult::kOutOfSync;
        }
        const auto [prog, lay] = c.streams[static_cast<std::size_t>(index)];
        LatmLayer& layer = c.programs[static_cast<std::size_t>(prog)][static_cast<std::size_t>(lay)];
        layer.numChunk = numChunk;
        const std::int32_t result = slotLength(layer, true);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

// Steps over one subframe's payload using the lengths PayloadLengthInfo has just stored. The audio
// data itself is not looked at.
std::int32_t LatmParser::PayloadMux(BitReader& r, LatmConfig& c)
{
    if (c.allStreamsSameTimeFraming != 1) {
        return 0;
    }
    for (auto& layers : c.programs) {
        for (LatmLayer& layer : layers) {
            std::int64_t bits = 0;
            switch (layer.frameLengthType) {
            case 0: bits = 8LL * layer.MuxSlotLengthBytes; break;
            // A fixed length is coded 20 bytes short: a value of 100 means 120 bytes, or 960 bits.
            case 1: bits = 8LL * (layer.frameLength + 20); break;
            case 2: return EsResult::kOutOfSync;
            case 3:
            case 4:
            case 5:
                // CELP payloads: only a CELP object type uses them, and those are refused earlier.
                return EsResult::kNotImplemented;
            case 6: bits = (layer.HVXCframeLengthTableIndex & 1) ? 80 : 40; break;
            case 7: {
                // The row comes from the layer's table index and the column from the 2-bit code of
                // this subframe: index 1 with code 2 gives 25 bits. Both are masked, so an unset
                // value cannot index outside the table.
                static constexpr std::int32_t kHvxc[2][4] = {{40, 28, 2, 0}, {80, 40, 25, 3}};
                const std::int32_t coded = layer.MuxSlotLengthCoded & 3;
                bits = kHvxc[layer.HVXCframeLengthTableIndex & 1][coded];
                break;
            }
            default: break;
            }
            // Checked before skipping, so a length that overruns the frame rejects the whole
            // element.
            if (bits > BitsLeft(r)) {
                return EsResult::kOutOfSync;
            }
            Skip(r, bits);
        }
    }
    return 0;
}

// ---- The record -----------------------------------------------------------------------------------

const LatmLayer* LatmParser::FirstLayer() const
{
    if (m_config.programs.empty() || m_config.programs.front().empty()) {
        return nullptr;
    }
    return &m_config.programs.front().front();
}

// Describes the stream by its first layer alone. A flag is raised beside the value it vouches for,
// and unknown values leave theirs down.
void LatmParser::FillRecord()
{
    const LatmLayer* layer = FirstLayer();
    if (layer == nullptr) {
        return;
    }
    AudioEsInfo& info = m_info;
    auto rate = [](std::int32_t index, std::int32_t explicitRate, std::int32_t& out) {
        if (index == 15) {
            if (explicitRate == -1) {
                return false;
            }
            out = explicitRate;
            return true;
        }
        out = AacSamplingFrequency(index);
        return true;
    };
    std::int32_t hz = -1;
    // With SBR the decoder's output runs at the extension rate, so that is reported in place of
    // the core rate.
    if (layer->sbrPresentFlag == 1) {
        if (rate(layer->extensionSamplingFrequencyIndex, layer->extensionSamplingFrequency, hz)) {
            info.sampleRate = static_cast<std::uint32_t>(hz);
            info.flags |= AudioEsInfo::kSampleRate;
        }
    } else if (layer->samplingFrequencyIndex != -1) {
        if (rate(layer->samplingFrequencyIndex, layer->samplingFrequency, hz)) {
            info.sampleRate = static_cast<std::uint32_t>(hz);
            info.flags |= AudioEsInfo::kSampleRate;
        }
    }
    if (layer->audioObjectType != -1) {
        const std::int32_t t = layer->audioObjectType;
        const std::int32_t e = layer->extensionAudioObjectType;
        // Types 1 to 4 pass through and others become 0 with the flag still set, which says that
        // the type was read but has no value here.
        info.aacObjectType = t >= 1 && t <= 4 ? static_cast<std::uint32_t>(t) : 0;
        info.aacExtensionObjectType = e >= 1 && e <= 4 ? static_cast<std::uint32_t>(e) : 0;
        info.flags |= AudioEsInfo::kAacObjectType;
    }
    if (layer->channelConfiguration != -1) {
        const std::int32_t cc = layer->channelConfiguration;
        // Configurations 1 to 7 map to modes 34 to 40, so stereo, configuration 2, becomes 35.
        // Others give 0.
        info.audioMode = cc >= 1 && cc <= 7 ? static_cast<std::uint32_t>(33 + cc) : 0;
        info.flags |= AudioEsInfo::kAudioMode;
    }
}

std::int32_t LatmParser::GetSamplingFrequencyIndex() const
{
    const LatmLayer* layer = FirstLayer();
    return layer != nullptr ? layer->samplingFrequencyIndex : -1;
}

// Concerns the first layer's core rate, so with SBR it can differ from the sample rate that
// FillRecord reports.
std::int32_t LatmParser::GetSamplingFrequency() const
{
    const LatmLayer* layer = FirstLayer();
    if (layer == nullptr) {
        return -1;
    }
    const std::int32_t index = layer->samplingFrequencyIndex;
    if (index >= 0 && index <= 12) {
        return AacSamplingFrequency(index);
    }
    if (index < 0) {
        return layer->samplingFrequency;
    }
    return -1;
}

// Gives the core type, also for streams that announced SBR or PS first, and -1 before the first
// parsed frame.
std::int32_t LatmParser::GetAudioObjectType() const
{
    const LatmLayer* layer = FirstLayer();
    return layer != nullptr ? layer->audioObjectType : -1;
}

}  // namespace EsParser

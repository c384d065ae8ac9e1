/*
 * Searches audio payload bytes for a frame header and turns it into stream properties such as
 * sample rate, channel mode and bit rate. FindAudioFrames picks a parser by stream type class,
 * tries it where the sync bytes match, and uses the returned frame length to look for the next
 * sync word. The parsers read fields strictly in bitstream order, so a read whose result is
 * dropped still positions the reads after it. They run inside Guarded, which turns running out of
 * data into the same -1 as a malformed header. Flag bits in the record tell which fields were
 * filled.
 */
#include "filters/ZqDsDemux/tslib/AudioParsers.h"

#include "filters/ZqDsDemux/tslib/BitReader.h"

namespace ZqapiTs {

namespace {

constexpr std::int32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Configurations 1 to 7 become modes 13 to 19, so stereo (2) gives 14. This keeps clear of the
// modes the other parsers store: 1 to 4 for MPEG audio, 5 to 12 for AC-3 and E-AC-3. Any other
// configuration leaves mode 0 and does not set the flag.
void SetAacChannels(AudioStreamInfo& info, std::uint32_t configuration)
{
    if (configuration >= 1 && configuration <= 7) {
        info.channelMode = static_cast<std::int32_t>(12 + configuration);
        info.flags |= AudioStreamInfo::kChannelMode;
    } else {
        info.channelMode = 0;
    }
}

std::uint32_t ReadObjectType(BitReader& r)
{
    // 31 is the escape value: six more bits then extend the range to 32 to 95, so 31 followed by
    // 10 gives 42.
    const std::uint32_t type = r.ReadBits(5);
    return type == 31 ? 32 + r.ReadBits(6) : type;
}

void ParseAudioSpecificConfig(AudioStreamInfo& info, BitReader& r)
{
    std::uint32_t objectType = ReadObjectType(r);
    const std::uint32_t index = r.ReadBits(4);
    // Index 15 means the rate itself follows in 24 bits. Indexes 13 and 14 lie past the table and
    // give 0.
    if (index == 15) {
        info.sampleRate = static_cast<std::int32_t>(r.ReadBits(24));
    } else {
        info.sampleRate = index <= 12 ? kAacRates[index] : 0;
    }
    info.flags |= AudioStreamInfo::kSampleRate;
    const std::uint32_t channels = r.ReadBits(4);
    std::int32_t extension = 0;
    // Types 5 (SBR) and 29 (PS) wrap a core codec: the extension's own rate comes next, then the
    // core object type, which replaces the wrapper's. The sample rate kept is the first one read,
    // not the extension's.
    if (objectType == 5 || objectType == 29) {
        if (r.ReadBits(4) == 15) {
            r.ReadBits(24);
        }
        objectType = ReadObjectType(r);
        r.ReadBits(4);
        extension = 5;
    }
    info.audioObjectType = static_cast<std::int32_t>(objectType);
    info.extensionObjectType = extension;
    info.flags |= AudioStreamInfo::kObjectType;
    SetAacChannels(info, channels);
}

void SetDialogueNormalization(AudioStreamInfo& info, std::uint32_t dialnorm)
{
    // The header codes the level as a positive number of dB below full scale, so 27 is stored as
    // -27. 0 is reserved and leaves both field and flag untouched.
    if (dialnorm >= 1 && dialnorm <= 31) {
        info.dialogueNormalization = -static_cast<std::int32_t>(dialnorm);
        info.flags |= AudioStreamInfo::kDialogueNormalization;
    }
}

// A/52 frame sizes in 16-bit words by frmsizecod / 2 and fscod (48, 44.1, 32 kHz); 44.1 kHz
// frames hold one more word when frmsizecod is odd.
constexpr std::int32_t kAc3Kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr std::int32_t kAc3Words441[19] = {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253, 1393};

// A frame holds 1536 samples: 32 ms at 48 kHz, hence kbps * 2 words, and 48 ms at 32 kHz, hence
// kbps * 3. At 44.1 kHz the size is not a whole number, so it comes from a table. The caller must
// have limited frmsizecod to 37 (index 18, the last entry) and fscod to 2.
std::int32_t Ac3FrameWords(std::uint32_t fscod, std::uint32_t frmsizecod)
{
    const std::int32_t kbps = kAc3Kbps[frmsizecod / 2];
    switch (fscod) {
    case 0: return kbps * 2;
    case 1: return kAc3Words441[frmsizecod / 2] + static_cast<std::int32_t>(frmsizecod & 1);
    default: return kbps * 3;
    }
}

// MPEG audio bit rates in kbit/s by [MPEG-1 or not][layer 0-2][bitrate_index].
constexpr std::int16_t kMpegKbps[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

// Lets the parsers read without checking the remaining length each time. Fields written before the
// exception stay in the record, so a caller must discard the record on -1. Other exception types
// pass through.
template <typename Fn>
std::int32_t Guarded(Fn fn)
{
    try {
        return fn();
    } catch (const InvalidBitIdxExc&) {
        return -1;
    }
}

}  // namespace

std::int32_t ParseAdtsHeader(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length)
{
    // The reads below add up to exactly 56 bits, the 7 bytes of an ADTS header without its
    // optional CRC.
    if (length < 7) {
        return -1;
    }
    return Guarded([&]() -> std::int32_t {
        BitReader r(bytes, length);
        if (r.ReadBits(12) != 0xFFF) {
            return -1;
        }
        r.ReadBits(1);
        // The layer bits are zero in ADTS; MPEG audio, whose sync word also consists of ones, has
        // them nonzero.
        if (r.ReadBits(2) != 0) {
            return -1;
        }
        r.ReadBits(1);
        const std::uint32_t profile = r.ReadBits(2);
        const std::uint32_t index = r.ReadBits(4);
        if (index > 11) {
            return -1;
        }
        r.ReadBits(1);
        const std::uint32_t channels = r.ReadBits(3);
        const std::uint32_t original = r.ReadBits(1);
        r.ReadBits(3);
        const std::int32_t frameLength = static_cast<std::int32_t>(r.ReadBits(13));
        r.ReadBits(13);
        info.sampleRate = kAacRates[index];
        info.flags |= AudioStreamInfo::kSampleRate;
        // Reorders the coded profile: Main (0) becomes 2, LC (1) stays 1, SSR (2) becomes 3. Value
        // 3 gets 0 and no profile flag.
        static constexpr std::int32_t kProfile[4] = {2, 1, 3, 0};
        info.aacProfile = kProfile[profile];
        if (profile != 3) {
            info.flags |= AudioStreamInfo::kAacProfile;
        }
        SetAacChannels(info, channels);
        info.originalCopy = original != 0;
        info.flags |= AudioStreamInfo::kOriginalCopy;
        // The ADTS length includes the header, so it leads straight from this sync word to the
        // next.
        return frameLength;
    });
}

std::int32_t ParseLoasHeader(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length)
{
    return Guarded([&]() -> std::int32_t {
        BitReader r(bytes, length);
        if (r.ReadBits(11) != 0x2B7) {
            return -1;
        }
        const std::int32_t muxLength = static_cast<std::int32_t>(r.ReadBits(13));
        if (muxLength == 0) {
            return -1;
        }
        // A set bit means the frame reuses an earlier configuration. The length is then still
        // returned, so such a frame can be confirmed although its record has no flags set.
        if (r.ReadBits(1) == 0) {
            const std::uint32_t version = r.ReadBits(1);
            if (version == 1) {
                // The layout after a nonzero version extension bit is not defined, so nothing
                // behind it could be read.
                if (r.ReadBits(1) != 0) {
                    return -1;
                }
                const std::uint32_t bytesForValue = r.ReadBits(2);
                // The count is coded minus one, hence <=: a value of 0 still skips one byte.
                for (std::uint32_t i = 0; i <= bytesForValue; ++i) {
                    r.ReadBits(8);
                }
            }
            r.ReadBits(7);
            r.ReadBits(4);
            r.ReadBits(3);
            // In version 1 a length value precedes the audio configuration, so the configuration
            // is read only for version 0; version 1 yields just the frame length.
            if (version == 0) {
                ParseAudioSpecificConfig(info, r);
            }
        }
        // The coded length starts after the 3 bytes of sync word and length field: 200 puts the
        // next frame 203 bytes on.
        return muxLength + 3;
    });
}

std::int32_t ParseAc3Header(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length)
{
    if (length <= 5) {
        return -1;
    }
    return Guarded([&]() -> std::int32_t {
        BitReader r(bytes, length);
        if (r.ReadBits(16) != 0x0B77) {
            return -1;
        }
        r.ReadBits(16);
        const std::uint32_t fscod = r.ReadBits(2);
        const std::uint32_t frmsizecod = r.ReadBits(6);
        // These limits also keep the table lookups below in range. The 5 bits are the bitstream
        // id; E-AC-3 shares this sync word but uses 11 to 16, so the test tells the two formats
        // apart.
        if (fscod > 2 || frmsizecod > 37 || r.ReadBits(5) > 10) {
            return -1;
        }
        r.ReadBits(3);
        const std::uint32_t acmod = r.ReadBits(3);
        // The mix level fields exist only for some channel layouts and must be skipped exactly to
        // reach dialnorm: 3/2 (acmod 7) has centre and surround levels, 4 bits; stereo (2) has one
        // 2-bit field; mono (1) has none.
        if ((acmod & 1) != 0 && acmod != 1) {
            r.ReadBits(2);
        }
        if ((acmod & 4) != 0) {
            r.ReadBits(2);
        }
        if (acmod == 2) {
            r.ReadBits(2);
        }
        r.ReadBits(1);
        const std::uint32_t dialnorm = r.ReadBits(5);
        static constexpr std::int32_t kRates[3] = {48000, 44100, 32000};
        info.sampleRate = kRates[fscod];
        info.bitRate = 1000 * kAc3Kbps[frmsizecod / 2];
        info.flags |= AudioStreamInfo::kBitRate | AudioStreamInfo::kSampleRate;
        info.channelMode = static_cast<std::int32_t>(5 + acmod);
        info.flags |= AudioStreamInfo::kChannelMode;
        SetDialogueNormalization(info, dialnorm);
        // Words to bytes: frmsizecod 28 at 48 kHz is 384 kbit/s, 768 words, 1536 bytes.
        return 2 * Ac3FrameWords(fscod, frmsizecod);
    });
}

std::int32_t ParseEac3Header(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length)
{
    if (length <= 6) {
        return -1;
    }
    return Guarded([&]() -> std::int32_t {
        BitReader r(bytes, length);
        if (r.ReadBits(16) != 0x0B77) {
            return -1;
        }
        r.ReadBits(5);
        const std::uint32_t frmsiz = r.ReadBits(11);
        const std::uint32_t fscod = r.ReadBits(2);
        std::uint32_t fscod2 = 0;
        std::int64_t blocks = 6;
        // Value 3 selects the half sample rates. The next two bits then refine the rate instead of
        // giving the block count, which stays at 6.
        if (fscod == 3) {
            fscod2 = r.ReadBits(2);
            if (fscod2 == 3) {
                return -1;
            }
        } else {
            static constexpr std::int32_t kBlocks[4] = {1, 2, 3, 6};
            blocks = kBlocks[r.ReadBits(2)];
        }
        const std::uint32_t acmod = r.ReadBits(3);
        r.ReadBits(1);
        const std::uint32_t bsid = r.ReadBits(5);
        if (bsid < 11 || bsid > 16) {
            return -1;
        }
        const std::uint32_t dialnorm = r.ReadBits(5);
        static constexpr std::int32_t kRates[3] = {48000, 44100, 32000};
        static constexpr std::int32_t kHalfRates[3] = {24000, 22050, 16000};
        info.sampleRate = fscod == 3 ? kHalfRates[fscod2] : kRates[fscod];
        const std::int64_t frameBytes = (static_cast<std::int64_t>(frmsiz) + 1) * 2;
        // Each block is 256 samples. With frmsiz 767 at 48 kHz and 6 blocks, 1536 bytes last 1536
        // samples, giving 48000 bytes/s or 384000 bit/s.
        info.bitRate = static_cast<std::int32_t>(((info.sampleRate * frameBytes) / (blocks * 256)) * 8);
        info.flags |= AudioStreamInfo::kBitRate | AudioStreamInfo::kSampleRate;
        info.channelMode = static_cast<std::int32_t>(5 + acmod);
        info.flags |= AudioStreamInfo::kChannelMode;
        SetDialogueNormalization(info, dialnorm);
        return static_cast<std::int32_t>(frameBytes);
    });
}

std::int32_t ParseMpegAudioHeader(AudioStreamInfo& info, const std::uint8_t* bytes, std::int32_t length)
{
    if (length < 4) {
        return -1;
    }
    return Guarded([&]() -> std::int32_t {
        BitReader r(bytes, length);
        if (r.ReadBits(11) != 0x7FF) {
            return -1;
        }
        const std::uint32_t id = r.ReadBits(2);
        const std::uint32_t layerBits = r.ReadBits(2);
        // Both values are reserved. Layer bits of 0 are also what an ADTS header shows here.
        if (id == 1 || layerBits == 0) {
            return -1;
        }
        r.ReadBits(1);
        const std::uint32_t rateIndex = r.ReadBits(4);
        const std::uint32_t frequency = r.ReadBits(2);
        if (rateIndex == 15 || frequency == 3) {
            return -1;
        }
        const std::int32_t padding = static_cast<std::int32_t>(r.ReadBits(1));
        r.ReadBits(1);
        const std::uint32_t mode = r.ReadBits(2);
        r.ReadBits(2);
        const std::uint32_t copyright = r.ReadBits(1);
        const std::uint32_t original = r.ReadBits(1);
        r.ReadBits(2);
        // Stored version: 0 for MPEG-1, 1 for MPEG-2, 2 for MPEG-2.5. The layer is likewise
        // zero-based, so coded 3 (Layer I) becomes 0.
        info.mpegVersion = id == 3 ? 0 : id == 2 ? 1 : 2;
        info.layer = static_cast<std::int32_t>(3 - layerBits);
        info.flags |= AudioStreamInfo::kMpegVersion | AudioStreamInfo::kLayer;
        info.bitRate = 1000 * kMpegKbps[info.mpegVersion == 0 ? 0 : 1][info.layer][rateIndex];
        info.flags |= AudioStreamInfo::kBitRate;
        static constexpr std::int32_t kRates[3] = {44100, 48000, 32000};
        // The lower versions halve or quarter the MPEG-1 rates: 48000 becomes 24000 in MPEG-2 and
        // 12000 in MPEG-2.5.
        info.sampleRate = kRates[frequency] / (info.mpegVersion == 0 ? 1 : info.mpegVersion == 1 ? 2 : 4);
        info.flags |= AudioStreamInfo::kSampleRate;
        info.channelMode = static_cast<std::int32_t>(mode + 1);
        info.copyright = copyright != 0;
        info.originalCopy = original != 0;
        info.flags |= AudioStreamInfo::kChannelMode | AudioStreamInfo::kCopyright | AudioStreamInfo::kOriginalCopy;
        const std::int64_t bitRate = info.bitRate;
        const std::int64_t sampleRate = info.sampleRate;
        if (info.layer == 0) {
            return static_cast<std::int32_t>((12 * bitRate / sampleRate + padding) * 4);
        }
        // Layer III below MPEG-1 has 576 samples per frame instead of 1152, so the factor halves:
        // 64 kbit/s at 24 kHz gives 192 bytes.
        if (info.layer == 2 && info.mpegVersion != 0) {
            return static_cast<std::int32_t>(72 * bitRate / sampleRate + padding);
        }
        return static_cast<std::int32_t>(144 * bitRate / sampleRate + padding);
    });
}

std::unique_ptr<AudioStreamInfo> FindAudioFrames(std::int32_t streamTypeClass, const std::uint8_t* payload, std::int32_t length)
{
    using Parser = std::int32_t (*)(AudioStreamInfo&, const std::uint8_t*, std::int32_t);
    Parser parser = nullptr;
    std::uint8_t sync0 = 0;
    std::uint8_t sync1Min = 0;
    bool exactAc3 = false;
    // sync1Min serves as both mask and lower bound for the second byte. That works because it is a
    // run of leading ones: a byte has its top three bits set exactly when it is at least 0xE0.
    switch (streamTypeClass) {
    case 0x0F: parser = &ParseAdtsHeader; sync0 = 0xFF; sync1Min = 0xF0; break;
    case 0x11: parser = &ParseLoasHeader; sync0 = 0x56; sync1Min = 0xE0; break;
    case 0x81: case 256: parser = &ParseAc3Header; exactAc3 = true; break;
    case 0x87: case 257: parser = &ParseEac3Header; exactAc3 = true; break;
    case 0x03: case 0x04: parser = &ParseMpegAudioHeader; sync0 = 0xFF; sync1Min = 0xE0; break;
    default: return nullptr;
    }
    if (payload == nullptr) {
        return nullptr;
    }
    // A header can only start where its sync word does: the same test as for the next frame
    // (the LOAS and MPEG audio sync words are 11 bits, ADTS 12), so most offsets cost two byte reads.
    const std::uint8_t firstMask = exactAc3 ? 0xFF : static_cast<std::uint8_t>(sync1Min);
    for (std::int32_t i = 0; i + 1 < length; ++i) {
        if (exactAc3 ? (payload[i] != 0x0B || payload[i + 1] != 0x77)
                     : (payload[i] != sync0 || (payload[i + 1] & firstMask) != sync1Min)) {
            continue;
        }
        // Each candidate starts from an empty record, so a rejected one leaves nothing behind.
        AudioStreamInfo candidate;
        const std::int32_t len = parser(candidate, payload + i, length - i);
        if (len == -1) {
            continue;
        }
        const std::int64_t next = static_cast<std::int64_t>(i) + len;
        // With fewer than three bytes from the next frame's start to the end, the header is
        // accepted unconfirmed, so a payload holding one frame still gives a result. For 1000
        // bytes and a header at 0, length 998 is accepted here, while 997 goes on to the
        // comparison.
        if (next + 2 >= length) {
            return std::make_unique<AudioStreamInfo>(candidate);
        }
        const std::uint8_t a = payload[next];
        const std::uint8_t b = payload[next + 1];
        // On a mismatch the search resumes at the next byte rather than after the claimed frame,
        // since a false sync may sit just before the real header.
        if (exactAc3 ? (a == 0x0B && b == 0x77) : (a == sync0 && b >= sync1Min)) {
            return std::make_unique<AudioStreamInfo>(candidate);
        }
    }
    return nullptr;
}

}  // namespace ZqapiTs

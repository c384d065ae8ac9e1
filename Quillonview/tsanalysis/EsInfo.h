#pragma once

#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The elementary-stream descriptions and parsers as the analysis uses them. The parsers live with
// the elementary-stream subsystem; the analysis reaches them only through these interfaces and a
// factory, so the real ones plug in without any change here.

// Audio description of a PID; a field counts only when its bit is set in validBits.
struct AudioEsInfo {
    enum : std::uint32_t { kBitRate = 0x01, kSamplingFrequency = 0x02, kMode = 0x04, kLayer = 0x08, kExtra = 0x10 };
    std::uint32_t validBits = 0;
    std::uint32_t bitRate = 0;
    std::uint32_t samplingFrequency = 0;
    std::uint32_t mode = 0;
    // MPEG audio layer, 1 to 3.
    std::uint32_t layer = 0;
    std::vector<std::uint8_t> extra;

    bool operator==(const AudioEsInfo& other) const;
    bool operator!=(const AudioEsInfo& other) const { return !(*this == other); }
};

// Video description of a PID; a field counts only when its bit is set in validBits.
struct VideoEsInfo {
    enum : std::uint32_t { kSize = 0x01, kFrameRate = 0x02, kAspect = 0x04, kProfile = 0x08 };
    std::uint32_t validBits = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameRateNum = 0;
    std::uint32_t frameRateDen = 0;
    std::uint32_t aspectNum = 0;
    std::uint32_t aspectDen = 0;
    std::uint32_t profile = 0;
    std::uint32_t level = 0;

    bool operator==(const VideoEsInfo& other) const;
    bool operator!=(const VideoEsInfo& other) const { return !(*this == other); }
};

// An owned, polymorphic detail record of a PID's elementary stream (MPEG-H packets, for one).
class EsInfo {
public:
    virtual ~EsInfo() = default;
    // A deep copy, for the snapshot of the PID record.
    virtual std::unique_ptr<EsInfo> Clone() const = 0;
    // Forgets entries that are too old; called every second for a PID that did not time out.
    virtual void DropExpired() = 0;
};

namespace Ves {
// A video bitstream parser of one codec.
class VideoBsParser {
public:
    virtual ~VideoBsParser() = default;
    // Parses one PES payload; 0 on success.
    virtual int Parse(const std::uint8_t* bytes, std::size_t length, VideoEsInfo& info) = 0;
};
} // namespace Ves

namespace EsParser {
// An audio bitstream parser of one codec.
class AudioBsParser {
public:
    virtual ~AudioBsParser() = default;
    // Parses one PES payload; 0 on success.
    virtual int Parse(const std::uint8_t* bytes, std::size_t length, AudioEsInfo& info) = 0;
};
} // namespace EsParser

// Makes the parsers of each elementary-stream kind; null where the kind has none.
class IEsParserFactory {
public:
    virtual ~IEsParserFactory() = default;
    virtual std::unique_ptr<EsParser::AudioBsParser> CreateAudioParser(int kind) = 0;
    virtual std::unique_ptr<Ves::VideoBsParser> MakeVideoParser(int kind) = 0;
};

// MPEG-H: reassembles MHAS packets from successive PES payloads into the PID's detail record.
class IMhasAssembler {
public:
    virtual ~IMhasAssembler() = default;
    // A new, empty detail record for an MPEG-H PID.
    virtual std::unique_ptr<EsInfo> CreateRawMhasEsInfo() = 0;
    virtual void AssembleMhasPackets(EsInfo& info, const std::uint8_t* bytes, std::size_t length,
                                     TsRefTime arrival) = 0;
};

class PesBuffer;

// Teletext: the PES filter that feeds the PID's teletext decoder (creating it when needed).
class ITeletextPesFilter {
public:
    virtual ~ITeletextPesFilter() = default;
    virtual void FilterPes(int pid, const PesBuffer& pes) = 0;
};

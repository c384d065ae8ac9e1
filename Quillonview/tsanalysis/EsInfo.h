#pragma once

#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoBsParser.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The elementary-stream descriptions and parsers as the analysis uses them. The records and parsers
// live with the elementary-stream subsystem; the analysis makes its parsers through a factory, the
// real one unless a test binds another.

// An owned, polymorphic detail record of a PID's elementary stream (MPEG-H packets, for one).
class EsInfo {
public:
    virtual ~EsInfo() = default;
    // A deep copy, for the snapshot of the PID record.
    virtual std::unique_ptr<EsInfo> Clone() const = 0;
    // Forgets entries that are too old; called every second for a PID that did not time out.
    virtual void DropExpiredEntries() = 0;
};

// Makes the parsers of each elementary-stream kind; null where the kind has none.
class IEsParserFactory {
public:
    virtual ~IEsParserFactory() = default;
    virtual std::unique_ptr<EsParser::AudioBsParser> CreateAudioParser(int kind) = 0;
    virtual std::unique_ptr<Ves::VideoBsParser> MakeVideoParser(int kind) = 0;
};

// The factory of the elementary-stream subsystem's parsers.
class EsParserFactory final : public IEsParserFactory {
public:
    std::unique_ptr<EsParser::AudioBsParser> CreateAudioParser(int kind) override
    {
        return EsParser::CreateAudioParser(static_cast<std::uint32_t>(kind));
    }
    std::unique_ptr<Ves::VideoBsParser> MakeVideoParser(int kind) override
    {
        return Ves::MakeVideoParser(static_cast<std::uint32_t>(kind));
    }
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
    // The PID's packets were interrupted: the PES packet being collected was dropped.
    virtual void Interrupted(int /*pid*/) {}
    // The analysis starts afresh (reset or restart): every decoder is dropped.
    virtual void Clear() {}
};

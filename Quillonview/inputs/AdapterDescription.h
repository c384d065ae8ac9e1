#pragma once
// Shared descriptions of the inputs the operator can choose (hardware ports found by a scan, and
// files), with the source URL that opens each and the texts shown for it.

#include "Quillonview/inputs/Adapter.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class Adapter::Description {
public:
    explicit Description(Adapter::Kind kind) : m_kind(kind) {}
    virtual ~Description() = default;

    Adapter::Kind GetKind() const { return m_kind; }
    virtual std::u16string GetSourceUrl() const = 0;
    virtual std::u16string GetLocationText() const = 0;
    virtual std::u16string GetTypeName() const = 0;
    virtual std::u16string GetPortName() const = 0;
    virtual std::u16string GetPortTypeLong() const = 0;
    virtual std::u16string GetPortTypeShort() const = 0;

private:
    Adapter::Kind m_kind;
};

// A transport-stream file and what its probe found.
class Adapter::DescriptionFile : public Adapter::Description {
public:
    static constexpr uint32_t kDefaultRate = 10000000;   // bit/s when the file tells none
    static constexpr uint32_t kProbeBytes = 0x800000;    // the probe reads at most this much

    DescriptionFile() : Description(Adapter::kFile) {}
    static std::shared_ptr<DescriptionFile> Create() { return std::make_shared<DescriptionFile>(); }

    // Probes an open file: packet size and start offset (the first offset where four packets
    // line up), loop length and end offset (whole packets from the start offset), and the rate
    // from the PCRs of the first 8 MiB. False only without a file.
    bool Probe(std::FILE* file, std::u16string_view path);
    // The probe on bytes already in memory (the first bytes of a file of fileSize bytes).
    void ProbeBytes(const uint8_t* data, size_t length, uint64_t fileSize);
    // Forgets the file facts (the path stays).
    void ClearFacts();

    // The first offset of data where four packets of 188 (else 204) bytes line up, and that
    // size; false when the bytes (more than 1,019 are needed) hold none.
    static bool FindPacketStart(const uint8_t* data, size_t length, size_t& start, uint32_t& packetSize);
    // Rate in bit/s of 188-byte packets from the PCRs in data (whole packets of packetSize
    // bytes), bytes over PCR time as the analysis dump takes it; 0 when no PID gives one.
    static uint32_t EstimateRateFromPcr(const uint8_t* data, size_t length, uint32_t packetSize);

    std::u16string GetSourceUrl() const override;
    std::u16string GetLocationText() const override { return m_path; }
    std::u16string GetTypeName() const override;
    std::u16string GetPortName() const override { return m_path; }
    std::u16string GetPortTypeLong() const override { return u"File"; }
    std::u16string GetPortTypeShort() const override { return u"File"; }

    std::u16string m_path;
    uint64_t m_fileSize = 0;
    uint64_t m_loopLength = 0;
    uint64_t m_startOffset = 0;
    uint64_t m_endOffset = 0;
    uint32_t m_packetSize = 188;
    uint32_t m_rate = 0;
};

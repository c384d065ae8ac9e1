#pragma once
// The analysis of MMT services: the service analyzer that reads each MMTP packet of a service's
// flow, files its signalling messages in the signalling database and hands its MPU packets to the
// stream analyzer of their packet_id; the stream analyzer of one asset; and the protocol's part of
// building a service (one stream per asset whose identifier a ComponentInfo of the
// "BundleDescriptionMMT" names).

#include "Quillonview/atsc3/AnalyzerFramework.h"
#include "Quillonview/atsc3/SignalingXml.h"
#include "Quillonview/atsc3/mmt/MpTable.h"
#include "Quillonview/atsc3/mmt/MpuAssembler.h"

#include <cstdint>
#include <memory>
#include <string>

class ClockOffsetTracker;
namespace TableDecoder {
class ApplicationDecoders;
class Mp2TableDecoder;
}  // namespace TableDecoder

namespace Atsc3 {

// Files each signalling message of one service in the database: MP tables per table_id, a
// "PaTable" element for a PA message, the XML contents of an ATSC 3.0 message (types 0x0001,
// 0x0002, 0x8001) under their root element's name, and a described element for any other content
// type under the name, its content type for the unlisted ones, and the message_id.
class SignalingMessageAnalyzer : public SignalingMessageVisitor {
public:
    SignalingMessageAnalyzer(const ServiceId& id, ServiceSignalingDatabase& database)
        : m_serviceId(id), m_database(database) {}

    void VisitMmtAtsc3Message(const MmtAtsc3Message& message) override;
    void VisitMptMessage(const MptMessage& message) override;
    void VisitPaMessage(const PaMessage& message) override;
    void VisitGeneralSignalingMessage(const GeneralSignalingMessage&) override {}

    // The element name of a described content type ("Unknown" for the unlisted ones) and the
    // text of a compression value.
    static std::u16string ContentTypeName(std::uint16_t contentType);
    static std::u16string CompressionText(std::uint8_t compression);
    // The key a described message is filed under.
    static std::u16string DescribedKey(std::uint16_t contentType, std::uint32_t messageId);

private:
    ServiceId m_serviceId;
    ServiceSignalingDatabase& m_database;
};

class MmtStreamAnalyzer : public StreamAnalyzer {
public:
    // An MPEG-H stream files its MHAS packets with a copy of the application's light decoder;
    // without `decoders` its raw MPEG-H information stays empty.
    MmtStreamAnalyzer(const Service& service, const StreamInfo& stream,
                      const TableDecoder::ApplicationDecoders* decoders = nullptr);
    ~MmtStreamAnalyzer() override;

    void SetMpuTimestamps(const MpuTimestampList& timestamps) override;
    void HandlePacket(const std::uint8_t* payload, std::size_t size, std::int64_t receiveTime) override;
    // A record whose codec kind differs from the one the stream was made for starts the stream's
    // media handling afresh for the new kind (gathered fragments and descriptions are dropped).
    void UpdateStream(const StreamInfo& stream) override;
    std::shared_ptr<const AudioEsInfo> GetAudioInfo() const override { return m_assembler->GetAudioInfo(); }
    std::shared_ptr<const VideoEsInfo> GetVideoInfo() const override { return m_assembler->GetVideoInfo(); }
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo() const override;

    // At the end of an input (or of a capture's pass): the MPUs still gathered that have all their
    // parts are processed, and a sink that is attached then receives an empty delivery, which
    // tells the decoder that nothing follows these units for now, so that it gives out every
    // picture it holds back instead of waiting for units that are not coming.
    void Flush(std::int64_t receiveTime);
    const MpuAssembler& Assembler() const noexcept { return *m_assembler; }
    // The timestamp lists are taken at this steady-clock time instead of now (tests); 0 is now.
    void SetClockForTests(std::int64_t now) { m_testNow = now; }

private:
    void Deliver(std::vector<MediaSample>& samples, std::int64_t mpuTime, std::int64_t receiveTime);
    void CreateMedia();

    const TableDecoder::ApplicationDecoders* m_decoders;
    std::unique_ptr<MpuAssembler> m_assembler;
    std::unique_ptr<ClockOffsetTracker> m_clock;
    std::unique_ptr<RawMhasEsInfo> m_mhasInfo;
    std::unique_ptr<TableDecoder::Mp2TableDecoder> m_mhasDecoder;
    std::int64_t m_testNow = 0;
};

class MmtServiceAnalyzer : public ServiceAnalyzer {
public:
    using ServiceAnalyzer::ServiceAnalyzer;

    void HandlePacket(const std::uint8_t* datagram, std::size_t size, std::int64_t receiveTime) override;
    void AddOrUpdateStream(const Service& service, const StreamInfo& stream, std::uint32_t routeValue) override;
    std::shared_ptr<const AudioEsInfo> GetAudioInfo(StreamInfo stream) const override;
    std::shared_ptr<const VideoEsInfo> GetVideoInfo(StreamInfo stream) const override;
    std::unique_ptr<RawMhasEsInfo> GetRawMhasInfo(StreamInfo stream) const override;
    void SetSampleSink(const StreamKey& key, DecoderGraph::IMediaSink* sink) override;

    // One MMTP packet (a UDP payload) of the flow to `destination`:`port`.
    void HandleMmtpPacket(const std::uint8_t* data, std::size_t size, const Ipv4Address& destination,
                          std::uint16_t port, std::int64_t receiveTime);
    const StreamAnalyzerRegistry& Streams() const noexcept { return m_streams; }
    // Processes what every stream still gathers (end of input).
    void Flush(std::int64_t receiveTime) override;

private:
    void DistributeMpuTimestamps();

    StreamAnalyzerRegistry m_streams;
    SignalingReassembler m_reassembler;
};

// The MMT protocol's analysis (SLT protocol 2): its analyzers and its part of building a service.
class MmtProtocolAnalysis : public ProtocolAnalysis {
public:
    // The application's decoders, which MPEG-H streams copy their light decoder from (start-up,
    // before any analysis runs); none by default.
    void SetDecoders(const TableDecoder::ApplicationDecoders* decoders) { m_decoders = decoders; }

    std::unique_ptr<ServiceAnalyzer> CreateServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase& database,
                                                           SignalingChangedCallback onChanged) const override;
    std::unique_ptr<StreamAnalyzer> CreateStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                                         std::uint32_t routeValue) const override;
    void BuildStreams(Service& service, const ServiceSignalingDatabase& database, ServiceAnalyzer& analyzer,
                      StreamDatabase& streams) const override;

private:
    const TableDecoder::ApplicationDecoders* m_decoders = nullptr;
};

// The process's one instance, and its registration for protocol 2 (start-up), with the
// application's decoders when it has them.
MmtProtocolAnalysis& GetMmtProtocolAnalysis();
void RegisterMmtAnalysis(const TableDecoder::ApplicationDecoders* decoders = nullptr);

}  // namespace Atsc3

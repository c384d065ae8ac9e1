#pragma once
// The ROUTE protocol of the ATSC 3.0 analysis: its service and stream analyzers, and its part of
// building a service from the stored signalling (the name from the bundle description, one stream
// per LCT channel of the S-TSID, described by the MPD). A program registers it once at start-up
// with RegisterRouteAnalysis.

#include "Quillonview/atsc3/AnalyzerFramework.h"

namespace TableDecoder {
class ApplicationDecoders;
}

namespace Atsc3 {

class RouteAnalysis : public ProtocolAnalysis {
public:
    // The application's decoders, from which MPEG-H streams copy their MHAS templates (not
    // owned; set at start-up, before any analysis runs); without them MPEG-H packets are not filed.
    explicit RouteAnalysis(const TableDecoder::ApplicationDecoders* decoders = nullptr) : m_decoders(decoders) {}
    void SetDecoders(const TableDecoder::ApplicationDecoders* decoders) { m_decoders = decoders; }

    std::unique_ptr<ServiceAnalyzer> CreateServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase& database,
                                                           SignalingChangedCallback onChanged) const override;
    std::unique_ptr<StreamAnalyzer> CreateStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                                         std::uint32_t initToi) const override;
    void BuildStreams(Service& service, const ServiceSignalingDatabase& database, ServiceAnalyzer& analyzer,
                      StreamDatabase& streams) const override;

private:
    const TableDecoder::ApplicationDecoders* m_decoders;
};

// The process's one instance, and its registration for protocol 1 (start-up), with the
// application's decoders when it has them.
RouteAnalysis& GetRouteAnalysis();
void RegisterRouteAnalysis(const TableDecoder::ApplicationDecoders* decoders = nullptr);

// The content types of service guide files.
bool IsServiceGuideContentType(std::u16string_view type);

}  // namespace Atsc3

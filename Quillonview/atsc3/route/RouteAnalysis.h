#pragma once
// The ROUTE protocol of the ATSC 3.0 analysis: its service and stream analyzers, and its part of
// building a service from the stored signalling (the name from the bundle description, one stream
// per LCT channel of the S-TSID, described by the MPD). A program registers it once at start-up
// with RegisterRouteAnalysis.

#include "Quillonview/atsc3/AnalyzerFramework.h"

namespace TableDecoder {
class Mp2TableDecoder;
}

namespace Atsc3 {

class RouteAnalysis : public ProtocolAnalysis {
public:
    // `mhasDecoder` (not owned, may be null) holds the MHAS templates for MPEG-H streams; without
    // it their packets are not filed.
    explicit RouteAnalysis(TableDecoder::Mp2TableDecoder* mhasDecoder = nullptr) : m_mhasDecoder(mhasDecoder) {}

    std::unique_ptr<ServiceAnalyzer> CreateServiceAnalyzer(const ServiceId& id, ServiceSignalingDatabase& database,
                                                           SignalingChangedCallback onChanged) const override;
    std::unique_ptr<StreamAnalyzer> CreateStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                                         std::uint32_t initToi) const override;
    void BuildStreams(Service& service, const ServiceSignalingDatabase& database, ServiceAnalyzer& analyzer,
                      StreamDatabase& streams) const override;

private:
    TableDecoder::Mp2TableDecoder* m_mhasDecoder;
};

// Registers a process-wide RouteAnalysis for protocol 1 (once; later calls change nothing).
void RegisterRouteAnalysis();

// The content types of service guide files.
bool IsServiceGuideContentType(std::u16string_view type);

}  // namespace Atsc3

/*
 * Turns the signalling stored for a ROUTE service into its name and streams, and makes the
 * analyzers that read its packets. BuildStreams joins three stored tables: the bundle description
 * gives the name, the S-TSID the channels and the MPD what they carry. A finished entry goes into
 * the service, then to the service analyzer, whose audio or video information is last copied into
 * the stream database. One static instance serves the process and hands its decoder pointer to the
 * stream analyzers it creates.
 */
#include "Quillonview/atsc3/route/RouteAnalysis.h"

#include "Quillonview/atsc3/route/MpdStreamDescription.h"
#include "Quillonview/atsc3/route/RouteServiceAnalyzer.h"
#include "Quillonview/atsc3/route/RouteStreamAnalyzer.h"
#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/atsc3/route/Usbd.h"

namespace Atsc3 {

bool IsServiceGuideContentType(std::u16string_view type)
{
    return type == u"application/vnd.oma.bcast.sgdd+xml" || type == u"application/vnd.oma.bcast.sgdu";
}

std::unique_ptr<ServiceAnalyzer> RouteAnalysis::CreateServiceAnalyzer(const ServiceId& id,
                                                                      ServiceSignalingDatabase& database,
                                                                      SignalingChangedCallback onChanged) const
{
    return std::make_unique<RouteServiceAnalyzer>(id, &database, std::move(onChanged));
}

std::unique_ptr<StreamAnalyzer> RouteAnalysis::CreateStreamAnalyzer(const Service& service, const StreamInfo& stream,
                                                                    std::uint32_t initToi) const
{
    return std::make_unique<RouteStreamAnalyzer>(service, stream, initToi, m_decoders);
}

// Without an S-TSID only the name can be set; without an MPD the channels are still entered, with
// what the S-TSID tells.
void RouteAnalysis::BuildStreams(Service& service, const ServiceSignalingDatabase& database, ServiceAnalyzer& analyzer,
                                 StreamDatabase& streams) const
{
    const ServiceId& id = service.serviceId;
    if (const std::shared_ptr<const Usbd> usbd = database.FindUsbd(id); usbd && !usbd->names.empty())
        service.name = usbd->names.front().text;

    const std::shared_ptr<const Stsid> stsid = database.FindStsid(id);
    if (!stsid)
        return;
    const std::shared_ptr<const Ott::Dash::MPD> mpd = database.FindMpd(id);
    for (const StsidRs& rs : stsid->sessions) {
        // An address or port the session leaves out is the service's own: for a service on port
        // 5000, a session that gives only port 5001 keeps both addresses and takes 5001.
        const ServiceId flow{rs.sourceAddress.value_or(id.source), rs.destinationAddress.value_or(id.destination),
                             rs.destinationPort.value_or(id.port)};
        for (const StsidLs& ls : rs.channels) {
            StreamInfo entry;
            entry.key = StreamKey{flow, ls.tsi};
            entry.standardType = service.standardType;
            entry.bandwidth = ls.bandwidth;
            if (!ls.srcFlow)
                continue;
            const StsidSrcFlow& src = *ls.srcFlow;
            const StsidFdtInstance* fdt = src.efdt && src.efdt->fdtInstance ? &*src.efdt->fdtInstance : nullptr;
            if (fdt) {
                // The type of the whole FDT instance or that of its first file marks a guide;
                // later files are not looked at.
                const bool guide =
                    (fdt->contentType && IsServiceGuideContentType(*fdt->contentType)) ||
                    (!fdt->files.empty() && fdt->files.front().contentType &&
                     IsServiceGuideContentType(*fdt->files.front().contentType));
                if (guide)
                    entry.streamClass = kStreamClassServiceGuide;
            }
            const std::u16string contentInfo = src.contentInfo.value_or(std::u16string());
            const std::u16string location = fdt && !fdt->files.empty() ? fdt->files.front().contentLocation : u"";
            const std::uint32_t initToi = fdt && !fdt->files.empty() ? fdt->files.front().toi : 0;
            if (mpd)
                DescribeStreamFromMpd(*mpd, contentInfo, location, entry);

            service.SetStream(entry);
            // The entry must be finished here: its class decides whether a stream analyzer is
            // made, and the getters below ask for the stream by the key added now.
            analyzer.AddOrUpdateStream(service, entry, initToi);
            if (entry.streamClass == kStreamClassVideo) {
                streams.videoInfos[entry.key] = analyzer.GetVideoInfo(entry);
            } else if (entry.streamClass == kStreamClassAudio) {
                streams.SetAudioInfo(entry.key, analyzer.GetAudioInfo(entry));
                streams.SetRawMhasInfo(entry.key, analyzer.GetRawMhasInfo(entry));
            }
        }
    }
}

RouteAnalysis& GetRouteAnalysis()
{
    static RouteAnalysis analysis;
    return analysis;
}

void RegisterRouteAnalysis(const TableDecoder::ApplicationDecoders* decoders)
{
    // A stream analyzer receives the pointer when it is created, so the decoders are set before
    // the registration makes this instance available.
    GetRouteAnalysis().SetDecoders(decoders);
    RegisterProtocolAnalysis(kSlsRoute, &GetRouteAnalysis());
}

}  // namespace Atsc3

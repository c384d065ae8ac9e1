// A service-layer signalling object as a ROUTE service receives it: the multipart envelope split
// into its XML fragments, and each read by the reader of its root (S-TSID, user service bundle
// description, MPD), each LCT channel of the S-TSID then described from the MPD as the service
// analysis describes its streams. A text that is no multipart envelope is read as one fragment.

#include "fuzz/FuzzInput.h"

#include "Quillonview/atsc3/route/MpdStreamDescription.h"
#include "Quillonview/atsc3/route/SlsFragments.h"
#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/atsc3/route/Usbd.h"
#include "Quillonview/ott/manifest/DashParser.h"

#include <exception>
#include <optional>

int QvFuzz_Atsc3Sls(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text = QvFuzz::Utf8Text(data, size);
    std::vector<std::u16string> bodies;
    for (Atsc3::SlsFragment& fragment : Atsc3::SplitSlsObject(text))
        bodies.push_back(std::move(fragment.body));
    if (bodies.empty())
        bodies.push_back(text);
    std::optional<Atsc3::Stsid> stsid;
    std::optional<Ott::Dash::MPD> mpd;
    for (const std::u16string& body : bodies) {
        if (std::optional<Atsc3::Stsid> s = Atsc3::ParseStsid(body))
            stsid = std::move(s);
        (void)Atsc3::ParseUsbd(body);
        try {
            mpd = Ott::Dash::ParseMpdDocument(body);
        } catch (const std::exception&) {
            // A bad MPD is dropped where the service analysis reads one.
        }
    }
    if (!stsid || !mpd)
        return 0;
    for (const Atsc3::StsidRs& session : stsid->sessions) {
        for (const Atsc3::StsidLs& channel : session.channels) {
            Atsc3::StreamInfo entry;
            const std::u16string contentInfo =
                channel.srcFlow && channel.srcFlow->contentInfo ? *channel.srcFlow->contentInfo : std::u16string();
            Atsc3::DescribeStreamFromMpd(*mpd, contentInfo, u"init.mp4", entry);
        }
    }
    return 0;
}

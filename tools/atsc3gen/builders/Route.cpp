/*
 * Turns a folder of DASH files into a timed list of IPv4/UDP datagrams, together with a record of
 * the objects they carry. BuildRouteCarousel scans the folder into a map keyed by stream id, has
 * BuildSignalingObject describe the streams, and cuts the objects into LCT packets round by round.
 * The rounds are then joined into one sequence, on which losses and swaps are applied before send
 * times and IP headers are given out. Drop and swap positions therefore count over the whole run,
 * not per round. Packets point back to their object by index, which is how an object is marked as
 * no longer intact.
 */
#include "tools/atsc3gen/builders/Route.h"

#include "Quillonview/foundation/Ipv4Address.h"
#include "tools/atsc3gen/builders/Lls.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace Atsc3Gen {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so the lengths agree with those from
// fs::file_size. An empty file gives an empty string, while one that cannot be opened throws.
std::string ReadWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path.string());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One DASH stream, filled in whatever order the folder scan meets its files. An init that is still
// empty after the scan means that only media segments were found.
struct Representation {
    std::string init;                          // file name
    std::map<int, std::string> segments;       // number -> file name
};

// The destination written here is the same o.service that the ROUTE packets are sent to; the two
// must change together or the table would point receivers elsewhere.
std::string RouteSlt(const RouteCarouselOptions& o)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SLT xmlns=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/SLT/1.0/\" bsid=\"8086\">\n"
           "  <Service serviceId=\"" + std::to_string(o.serviceId) + "\" sltSvcSeqNum=\"0\" protected=\"false\""
           " majorChannelNo=\"50\" minorChannelNo=\"1\" serviceCategory=\"1\" shortServiceName=\"GEN-DASH\">\n"
           "    <BroadcastSvcSignaling slsProtocol=\"1\" slsMajorProtocolVersion=\"1\" slsMinorProtocolVersion=\"0\""
           " slsDestinationIpAddress=\"" + Ipv4DottedText(o.service.address) + "\" slsDestinationUdpPort=\"" +
           std::to_string(o.service.port) + "\" slsSourceIpAddress=\"" + Ipv4DottedText(o.source) + "\"/>\n"
           "  </Service>\n"
           "</SLT>\n";
}

// Describes the streams in an S-TSID and a USBD, then joins these and the MPD behind an envelope
// in one multipart text. Sizes are taken from the files on disk, so the files must stay unchanged
// until BuildRouteCarousel has read them, or the declared lengths would not match the objects
// sent.
std::string BuildSignalingObject(const RouteCarouselOptions& o, const std::string& mpd,
                                 const std::map<int, Representation>& reps, const fs::path& dir)
{
    std::string stsid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<S-TSID xmlns=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/S-TSID/1.0/\""
                        " xmlns:afdt=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/ATSC-FDT/1.0/\""
                        " xmlns:fdt=\"urn:ietf:params:xml:ns:fdt\">\n"
                        "  <RS dIpAddr=\"" + Ipv4DottedText(o.service.address) + "\" dPort=\"" +
                        std::to_string(o.service.port) + "\" sIpAddr=\"" + Ipv4DottedText(o.source) + "\">\n";
    for (const auto& [id, rep] : reps) {
        // The declared maximum has to cover the initialisation segment as well as the media. With
        // an init file of 800 bytes and segments of 50000 and 62000 bytes, largest ends at 62000.
        std::uintmax_t largest = fs::file_size(dir / rep.init);
        for (const auto& [n, file] : rep.segments)
            largest = std::max(largest, fs::file_size(dir / file));
        // Stream ids move up by one because TSI 0 belongs to the signalling, so stream 0 is
        // announced on TSI 1. The sending loops in BuildRouteCarousel apply the same id + 1 and
        // the same TOI 1 for the init file.
        stsid += "    <LS tsi=\"" + std::to_string(id + 1) + "\">\n"
                 "      <SrcFlow rt=\"true\">\n"
                 "        <EFDT maxTransportSize=\"" + std::to_string(largest) + "\">\n"
                 "          <FDT-Instance Expires=\"4294967295\" afdt:efdtVersion=\"1\" afdt:maxTransportSize=\"" +
                 std::to_string(largest) + "\" afdt:fileTemplate=\"chunk-stream" + std::to_string(id) +
                 "-$TOI$.m4s\">\n"
                 "            <fdt:File Content-Location=\"" + rep.init + "\" TOI=\"1\" Content-Length=\"" +
                 std::to_string(fs::file_size(dir / rep.init)) + "\"/>\n"
                 "          </FDT-Instance>\n"
                 "        </EFDT>\n"
                 "        <ContentInfo>" + std::to_string(id) + "</ContentInfo>\n"
                 "        <Payload codePoint=\"128\" formatId=\"1\" frag=\"0\" order=\"true\"/>\n"
                 "      </SrcFlow>\n"
                 "    </LS>\n";
    }
    stsid += "  </RS>\n</S-TSID>\n";
    const std::string usbd =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<BundleDescriptionROUTE xmlns=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/ROUTEUSD/1.0/\">\n"
        "  <UserServiceDescription serviceId=\"" + std::to_string(o.serviceId) + "\" serviceStatus=\"true\">\n"
        "    <Name lang=\"en\">Generated DASH</Name>\n"
        "    <ServiceLanguage>en</ServiceLanguage>\n"
        "    <DeliveryMethod><BroadcastAppService><BasePattern>chunk-</BasePattern></BroadcastAppService></DeliveryMethod>\n"
        "  </UserServiceDescription>\n"
        "</BundleDescriptionROUTE>\n";
    // Each metadataURI repeats the Content-Location of a part added below, so renaming one means
    // renaming the other.
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<metadataEnvelope xmlns=\"urn:3gpp:metadata:2005:MBMS:envelope\">\n"
        "  <item metadataURI=\"usbd.rusd\" version=\"1\" contentType=\"application/route-usd+xml\"/>\n"
        "  <item metadataURI=\"stsid.sls\" version=\"1\" contentType=\"application/route-s-tsid+xml\"/>\n"
        "  <item metadataURI=\"manifest.mpd\" version=\"1\" contentType=\"application/dash+xml\"/>\n"
        "</metadataEnvelope>\n";
    // As broadcast envelopes write it: no blank after the colons, an unquoted boundary.
    const std::string b = "boundary-content";
    std::string text = "Content-Type:Multipart/Related; boundary=" + b + ";\r\n"
                       "    type=\"application/mbms-envelope+xml\"\r\n\r\n";
    // Appends to text, so the order of the calls is the order of the parts. The blank line ends
    // the part's headers; under MIME rules the line break after the body belongs to the next
    // delimiter, not to the body.
    const auto part = [&](const std::string& type, const std::string& location, const std::string& body) {
        text += "--" + b + "\r\nContent-Type:" + type + "\r\nContent-Location:" + location + "\r\n\r\n" + body + "\r\n";
    };
    // Multipart/Related without a start parameter takes the first part as its root, so the
    // envelope has to lead to match the type parameter above.
    part("application/mbms-envelope+xml", "envelope.xml", envelope);
    part("application/route-usd+xml", "usbd.rusd", usbd);
    part("application/route-s-tsid+xml", "stsid.sls", stsid);
    part("application/dash+xml", "manifest.mpd", mpd);
    text += "--" + b + "--\r\n";
    return text;
}

}  // namespace

// Copies the piece and reads *transferLength before returning, so both need to live only for the
// duration of the call.
Bytes BuildLctPacket(std::uint32_t tsi, std::uint32_t toi, std::uint32_t startOffset, const std::uint8_t* piece,
                     std::size_t size, bool last, const std::uint64_t* transferLength)
{
    Bytes p;
    p.push_back(0x12);                                         // V = 1, C = 0, PSI = 2
    p.push_back(static_cast<std::uint8_t>(0xA0 | (last ? 1 : 0)));  // S = 1, O = 1, H = 0, A = 0, B
    // Counted in 32-bit words: the 16 bytes up to the end of the TOI make 4, and the 8 bytes of
    // EXT_TOL add 2. The start offset follows the header and is not counted.
    p.push_back(transferLength ? 6 : 4);                       // HDR_LEN
    p.push_back(0);                                            // CP
    PutBe32(p, 0);                                             // CCI
    PutBe32(p, tsi);
    PutBe32(p, toi);
    if (transferLength) {
        p.push_back(67);  // EXT_TOL, 48 bits
        p.push_back(2);
        // Six bytes, highest first: a length of 70000 (0x11170) goes out as 00 00 00 01 11 70.
        for (int shift = 40; shift >= 0; shift -= 8)
            p.push_back(static_cast<std::uint8_t>(*transferLength >> shift));
    }
    PutBe32(p, startOffset);
    p.insert(p.end(), piece, piece + size);
    return p;
}

// The sorted maps make the sending order depend on stream ids and segment numbers, not on the
// order in which the file system lists the folder. Without media segments there are no rounds, and
// the result holds the signalling text but no packets or objects.
RouteCarousel BuildRouteCarousel(const std::string& dashDir, const RouteCarouselOptions& o)
{
    const fs::path dir(dashDir);
    std::string mpd;
    std::map<int, Representation> reps;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.ends_with(".mpd")) {
            mpd = ReadWhole(entry.path());
        } else if (name.starts_with("init-stream") && name.ends_with(".m4s")) {
            reps[std::stoi(name.substr(11))].init = name;
        } else if (name.starts_with("chunk-stream") && name.ends_with(".m4s")) {
            // The search starts behind the 12 characters of "chunk-stream", so it finds the hyphen
            // between id and number. In "chunk-stream0-00012.m4s" that is position 13, which gives
            // stream 0 and segment 12, as stoi stops at the first character that is not a digit.
            const std::size_t dash = name.find('-', 12);
            if (dash == std::string::npos)
                continue;
            reps[std::stoi(name.substr(12))].segments[std::stoi(name.substr(dash + 1))] = name;
        }
    }
    if (mpd.empty() || reps.empty())
        throw std::runtime_error("no DASH presentation (MPD, init-stream*.m4s, chunk-stream*.m4s) in " + dashDir);
    // A media segment alone also creates an entry in reps. An empty init name must not get
    // further, because dir / "" would name the folder itself.
    for (const auto& [id, rep] : reps)
        if (rep.init.empty())
            throw std::runtime_error("no initialisation segment for stream " + std::to_string(id));

    RouteCarousel carousel;
    carousel.signalingObject = BuildSignalingObject(o, mpd, reps, dir);
    int rounds = 0;
    // The highest segment number counts, not how many there are: segments 1, 2 and 5 give five
    // rounds, the third and fourth without media for that stream.
    for (const auto& [id, rep] : reps)
        rounds = std::max(rounds, rep.segments.empty() ? 0 : rep.segments.rbegin()->first);

    // The object is held as an index because carousel.objects still grows, and may move its
    // elements, while packets are being made.
    struct RoutePacket {
        Bytes lct;
        std::size_t object;
    };
    std::vector<std::pair<std::uint64_t, Bytes>> lls;  // (round, datagram payload)
    std::vector<std::vector<RoutePacket>> roundPackets(static_cast<std::size_t>(rounds));

    // Cuts one object into packets of the given round and records it. The index is taken before
    // the push_back, so it names the entry added at the end, and bytes is moved only after the
    // loop has copied from it. With 1400 bytes per packet, 3000 bytes give offsets 0, 1400 and
    // 2800, the last flag going on the 200-byte piece. An empty object is recorded without any
    // packet; packetPayload must be above zero for the loop to advance.
    const auto send = [&](int round, std::uint32_t tsi, std::uint32_t toi, const std::string& file, Bytes bytes) {
        const std::size_t index = carousel.objects.size();
        const std::uint64_t total = bytes.size();
        for (std::size_t offset = 0; offset < bytes.size(); offset += o.packetPayload) {
            const std::size_t n = std::min(o.packetPayload, bytes.size() - offset);
            roundPackets[static_cast<std::size_t>(round)].push_back(
                {BuildLctPacket(tsi, toi, static_cast<std::uint32_t>(offset), bytes.data() + offset, n,
                                offset + n == bytes.size(), o.transferLength ? &total : nullptr),
                 index});
        }
        carousel.objects.push_back(RouteObjectSent{tsi, toi, file, std::move(bytes), true});
    };

    const Bytes plainSls(carousel.signalingObject.begin(), carousel.signalingObject.end());
    const Bytes sls = o.gzip ? Gzip(carousel.signalingObject) : plainSls;
    const std::uint32_t slsToi = o.gzip ? 0x80000001u : 1u;
    for (int round = 0; round < rounds; ++round) {
        send(round, 0, slsToi, "", sls);
        for (const auto& [id, rep] : reps) {
            const std::string data = ReadWhole(dir / rep.init);
            send(round, static_cast<std::uint32_t>(id + 1), 1, rep.init, Bytes(data.begin(), data.end()));
        }
        for (const auto& [id, rep] : reps) {
            // Rounds count from 0 and segments from 1, so round 0 sends segment 1 under TOI 2,
            // clear of the init file's TOI 1. A stream lacking this number sits the round out.
            const auto segment = rep.segments.find(round + 1);
            if (segment == rep.segments.end())
                continue;
            const std::string data = ReadWhole(dir / segment->second);
            send(round, static_cast<std::uint32_t>(id + 1), static_cast<std::uint32_t>(round + 2), segment->second,
                 Bytes(data.begin(), data.end()));
        }
    }

    // Loss and reordering over the ROUTE packets in sending order.
    std::vector<RoutePacket> all;
    // Swaps do not change the length of the list, so these positions still divide it into rounds
    // when the times are given out.
    std::vector<std::size_t> roundStart;
    for (auto& packets : roundPackets) {
        roundStart.push_back(all.size());
        for (auto& p : packets)
            all.push_back(std::move(p));
    }
    // Dropped packets are marked and stay in the list, which keeps their time slot and the
    // positions of the others. The elements are char because std::swap below needs real
    // references, which vector<bool> does not provide.
    std::vector<char> dropped(all.size(), 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (o.dropEvery > 0 && (i + 1) % static_cast<std::size_t>(o.dropEvery) == 0) {
            dropped[i] = 1;
            carousel.objects[all[i].object].intact = false;
        }
    }
    if (o.reorderEvery > 0) {
        // With reorderEvery 4, packets 3 and 4 trade places, then 7 and 8, counted from 0. A last
        // packet with nothing after it stays put, and a swap may cross the border between two
        // rounds.
        for (std::size_t i = static_cast<std::size_t>(o.reorderEvery) - 1; i + 1 < all.size();
             i += static_cast<std::size_t>(o.reorderEvery)) {
            carousel.objects[all[i].object].intact = false;
            carousel.objects[all[i + 1].object].intact = false;
            std::swap(all[i], all[i + 1]);
            // The mark moves with its packet, so the loss still hits the object whose intact flag
            // was cleared for it.
            std::swap(dropped[i], dropped[i + 1]);
        }
    }

    const std::string slt = RouteSlt(o);
    std::uint16_t identification = 1;
    std::size_t next = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::uint64_t start = static_cast<std::uint64_t>(round) * o.roundNs;
        carousel.packets.push_back({start, BuildIpv4Udp(o.source, 49152, kLlsGroup, kLlsPort,
                                                        BuildLlsPayload(LlsTable{1, 0, slt}), identification++)});
        const std::size_t end = round + 1 < rounds ? roundStart[static_cast<std::size_t>(round) + 1] : all.size();
        const std::size_t count = std::max<std::size_t>(1, end - next);
        for (std::size_t k = 0; next < end; ++next, ++k) {
            if (dropped[next])
                continue;
            // Three packets in a one-second round get k / 4 of it, so 0, 250 and 500 ms, plus 1000
            // ns that put them behind the SLT datagram. A dropped packet still advances k and
            // leaves a gap.
            const std::uint64_t time = start + 1000 + o.roundNs * k / (count + 1);
            carousel.packets.push_back(
                {time, BuildIpv4Udp(o.source, 50000, o.service.address, o.service.port, all[next].lct, identification++)});
        }
    }
    return carousel;
}

}  // namespace Atsc3Gen

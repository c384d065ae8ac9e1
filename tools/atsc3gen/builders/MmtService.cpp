/*
 * Turns fragmented MP4 files into a timed list of IP packets that carry one MMT service.
 * BuildMmtService reads the files, merges their movie fragments into one list by start time and
 * walks it once, passing signalling and then the MPU of each entry to MmtSender. The sender cuts
 * them to packet size, numbers the packets and appends them to the caller's vector. Its counters
 * and clock run on across calls, so the order of the calls decides the order and numbering of the
 * packets. The ids in the two XML texts have to agree with those in the signalling tables.
 */
#include "tools/atsc3gen/builders/MmtService.h"

#include "Quillonview/foundation/Ipv4Address.h"
#include "tools/atsc3gen/builders/Lls.h"
#include "tools/atsc3gen/builders/Mmt.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace Atsc3Gen {
namespace {

// The MPU of fragment n is sent with sequence number firstSequence + n, so the third fragment of
// an asset that starts at 1000 is MPU 1002.
struct MmtAsset {
    Fmp4File file;
    Uuid id{};
    std::uint16_t packetId = 0;
    std::uint32_t firstSequence = 0;
};

std::string UuidText(const Uuid& id)
{
    std::string text;
    char hex[3];
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        std::snprintf(hex, sizeof hex, "%02x", id[i]);
        text += hex;
    }
    return text;
}

// The sls destination has to be the flow MmtSender sends to, since that is where a receiver
// starting from this list looks for the signalling.
std::string MmtSlt(const Endpoint& flow, const Address& source, int serviceId)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SLT xmlns=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/SLT/1.0/\" bsid=\"8086\">\n"
           "  <Service serviceId=\"" + std::to_string(serviceId) + "\" sltSvcSeqNum=\"0\" protected=\"false\""
           " majorChannelNo=\"50\" minorChannelNo=\"2\" serviceCategory=\"1\" shortServiceName=\"GEN-MMT\">\n"
           "    <BroadcastSvcSignaling slsProtocol=\"2\" slsMajorProtocolVersion=\"1\" slsMinorProtocolVersion=\"0\""
           " slsDestinationIpAddress=\"" + Ipv4DottedText(flow.address) + "\" slsDestinationUdpPort=\"" +
           std::to_string(flow.port) + "\" slsSourceIpAddress=\"" + Ipv4DottedText(source) + "\"/>\n"
           "  </Service>\n"
           "</SLT>\n";
}

bool IsAudioEntry(const std::string& entry)
{
    return entry == "mp4a" || entry == "ac-4" || entry == "mhm1" || entry == "mha1";
}

// mmtPackageId has to equal the package id that BuildMmtService puts into the complete MP table,
// and componentId is the text form of the asset id used in the tables.
std::string BundleDescription(int serviceId, const std::vector<MmtAsset>& assets)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<BundleDescriptionMMT xmlns=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/MMTUSD/1.0/\">"
                      "<UserServiceDescription serviceId=\"" + std::to_string(serviceId) + "\">"
                      "<Name lang=\"en\">GEN-MMT</Name><MPUComponent mmtPackageId=\"GEN_MMT_1\"/>";
    for (const MmtAsset& asset : assets)
        xml += "<ComponentInfo componentType=\"" + std::string(IsAudioEntry(asset.file.sampleEntry) ? "0" : "1") +
               "\" componentRole=\"0\" componentId=\"" + UuidText(asset.id) + "\"/>";
    return xml + "</UserServiceDescription></BundleDescriptionMMT>\n";
}

// Seconds and fraction of base + ticks / timescale.
std::uint64_t NtpTime(std::uint32_t baseSeconds, std::uint64_t ticks, std::uint32_t timescale)
{
    const std::uint64_t seconds = baseSeconds + ticks / timescale;
    const std::uint64_t rest = ticks % timescale;
    // Rounded to the nearest 1/2^32 second: 1500 ticks at 1000 per second leave a rest of 500,
    // which becomes 0x80000000. The rest is below the 32-bit timescale, so the shift stays within
    // 64 bits.
    const std::uint64_t fraction = ((rest << 32) + timescale / 2) / timescale;
    return (seconds << 32) + fraction;
}

// Holds a sequence number for each packet_id, one packet counter for the MMTP flow, and an IP
// identification and a clock shared with the LLS packets. One sender has to serve the whole
// service, as a second would start them all again.
class MmtSender {
public:
    // Keeps a reference to `out`, which has to outlive the sender. maxPayload has to exceed the 22
    // header bytes of an MFU, or the piece size becomes zero or wraps around.
    MmtSender(std::vector<GeneratedPacket>& out, const Address& source, const Endpoint& flow, std::size_t maxPayload)
        : m_out(out), m_source(source), m_flow(flow), m_maxPayload(maxPayload)
    {
    }

    // The payloads (already with their payload headers) of one packet_id, at `timeNs`.
    void Send(std::uint8_t type, std::uint16_t packetId, std::uint64_t timeNs, const std::vector<Bytes>& payloads,
              bool randomAccess = false)
    {
        for (const Bytes& payload : payloads) {
            MmtpFields fields;
            fields.type = type;
            fields.packetId = packetId;
            // The low 16 bits of the seconds, then 16 bits of fraction: 2.5 s gives 0x00028000.
            fields.timestamp = static_cast<std::uint32_t>(((timeNs / 1000000000u) & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>((timeNs % 1000000000u) * 65536u / 1000000000u);
            fields.sequence = m_sequences[packetId]++;
            fields.counter = m_counter++;
            fields.randomAccess = randomAccess;
            // Packets for the same moment are spaced by 10 microseconds, so the times strictly
            // rise: three packets for time 0 get 10000, 20000 and 30000 ns. A large MPU can push
            // later packets past their own time.
            m_out.push_back({m_time = std::max(m_time + 10000, timeNs),
                             BuildIpv4Udp(m_source, 49152, m_flow.address, m_flow.port, BuildMmtpPacket(fields, payload),
                                          m_identification++)});
        }
    }

    void SendSignaling(std::uint16_t packetId, std::uint64_t timeNs, const Bytes& message)
    {
        std::vector<Bytes> payloads;
        const std::vector<Bytes> pieces = Cut(message, m_maxPayload - 2);
        // The counter tells how many pieces still follow: 2, 1, 0 for three pieces.
        for (std::size_t i = 0; i < pieces.size(); ++i)
            payloads.push_back(BuildSignalingPayload(FragmentIndicator(i, pieces.size()),
                                                     static_cast<std::uint8_t>(pieces.size() - 1 - i), pieces[i]));
        Send(2, packetId, timeNs, payloads);
    }

    // One MPU fragment of kind `type`, cut into packets; MFU pieces after the first keep the
    // sample's MFU fields.
    void SendMpuData(std::uint16_t packetId, std::uint64_t timeNs, std::uint8_t type, std::uint32_t sequence,
                     const MfuFields& mfu, const Bytes& data, bool randomAccess)
    {
        // 2 bytes of length, 6 for flags, counter and sequence number, and for an MFU 14 more for
        // three 32-bit and two 8-bit fields. This has to match what BuildMpuPayload writes, or
        // packets exceed the limit.
        const std::size_t header = 2 + 6 + (type == 2 ? 14 : 0);
        const std::vector<Bytes> pieces = Cut(data, m_maxPayload - header);
        std::vector<Bytes> payloads;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            payloads.push_back(BuildMpuPayload(type, FragmentIndicator(i, pieces.size()),
                                               static_cast<std::uint8_t>(pieces.size() - 1 - i), sequence, mfu, pieces[i]));
        Send(0, packetId, timeNs, payloads, randomAccess);
    }

    // Goes to the LLS group and port without an MMTP header, so it uses up no sequence number or
    // packet counter. The table is not cut and has to fit one datagram.
    void SendLls(std::uint64_t timeNs, const std::string& slt)
    {
        m_out.push_back({m_time = std::max(m_time + 10000, timeNs),
                         BuildIpv4Udp(m_source, 49152, kLlsGroup, kLlsPort, BuildLlsPayload(LlsTable{1, 0, slt}),
                                      m_identification++)});
    }

private:
    // Four pieces give 1, 2, 2, 3; an uncut unit gives 0.
    static int FragmentIndicator(std::size_t i, std::size_t count)
    {
        if (count == 1)
            return 0;
        return i == 0 ? 1 : (i + 1 == count ? 3 : 2);
    }

    // The last piece takes the rest: 3000 bytes at 1398 give 1398, 1398 and 204. Empty data still
    // gives one empty piece, so that a packet is sent for it.
    static std::vector<Bytes> Cut(const Bytes& data, std::size_t size)
    {
        std::vector<Bytes> pieces;
        for (std::size_t at = 0; at < data.size() || pieces.empty(); at += size)
            pieces.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + size)));
        // The counter of pieces to follow has 8 bits; the first of 256 pieces already needs 255.
        if (pieces.size() > 256)
            throw std::runtime_error("a fragment needs more than 256 packets");
        return pieces;
    }

    std::vector<GeneratedPacket>& m_out;
    Address m_source;
    Endpoint m_flow;
    std::size_t m_maxPayload;
    std::map<std::uint16_t, std::uint32_t> m_sequences;
    std::uint32_t m_counter = 0;
    std::uint16_t m_identification = 1;
    std::uint64_t m_time = 0;
};

}  // namespace

std::vector<GeneratedPacket> BuildMmtService(const std::vector<std::string>& files, const MmtServiceOptions& options)
{
    // Each asset has its own subset table id from 0x12 up. The fourteenth gets 0x1F; a fifteenth
    // would collide with 0x20, the complete table.
    if (files.empty() || files.size() > 14)
        throw std::invalid_argument("one to 14 assets");
    // 64 leaves room for data behind the largest payload header. 65000 plus 18 bytes of MMTP and
    // 28 of IP and UDP headers stays below the 65535 of a datagram.
    if (options.packetSize < 64 || options.packetSize > 65000)
        throw std::invalid_argument("packet size out of range");
    std::vector<MmtAsset> assets;
    // The index in the id keeps a file that is given twice from yielding two assets with the same
    // id.
    for (std::size_t i = 0; i < files.size(); ++i) {
        MmtAsset asset;
        asset.file = ReadFmp4File(files[i]);
        // Named by the file name alone, so that the same files give the same ids from any folder.
        asset.id = MakeAssetUuid(files[i].substr(files[i].find_last_of('/') + 1) + "#" + std::to_string(i));
        asset.packetId = static_cast<std::uint16_t>(35 + i);
        asset.firstSequence = 1000;
        assets.push_back(std::move(asset));
    }

    // The MPUs of all assets in the order of their start times.
    struct Event {
        std::uint64_t timeNs;
        std::size_t asset;
        std::size_t fragment;
    };
    std::vector<Event> events;
    for (std::size_t a = 0; a < assets.size(); ++a)
        for (std::size_t f = 0; f < assets[a].file.fragments.size(); ++f) {
            const std::uint64_t t = assets[a].file.fragments[f].baseDecodeTime;
            const std::uint32_t ts = assets[a].file.timescale;
            // Whole seconds are converted apart from the rest, because t * 1000000000 could
            // overflow. 135000 ticks at 90000 per second give 1 s plus 45000 ticks, so 1500000000
            // ns.
            events.push_back({t / ts * 1000000000u + (t % ts) * 1000000000u / ts, a, f});
        }
    // Stable, so that MPUs starting at the same time stay in the order of the files.
    std::stable_sort(events.begin(), events.end(), [](const Event& x, const Event& y) { return x.timeNs < y.timeNs; });

    const std::string slt = MmtSlt(options.flow, options.source, options.serviceId);
    const std::string bundle = BundleDescription(options.serviceId, assets);
    const Bytes bundleBytes = options.gzip ? Gzip(bundle) : Bytes(bundle.begin(), bundle.end());
    std::vector<MptAssetSpec> complete;
    for (const MmtAsset& asset : assets)
        complete.push_back({asset.id, asset.file.sampleEntry, asset.packetId, {}});

    std::vector<GeneratedPacket> packets;
    MmtSender sender(packets, options.source, options.flow, options.packetSize);
    std::uint64_t nextSignaling = 0;
    for (const Event& e : events) {
        // Tested only when an MPU starts, so the gap is at least a second and grows with long
        // fragments: starts at 0, 0.6 and 1.2 s send the signalling at 0 and 1.2 s.
        if (e.timeNs >= nextSignaling) {
            sender.SendLls(e.timeNs, slt);
            sender.SendSignaling(0, e.timeNs, BuildPaMessage(1, 1));
            sender.SendSignaling(0, e.timeNs, BuildMptMessage(0x20, 1, "GEN_MMT_1", complete));
            // The compression value has to follow the form of bundleBytes: 2 when gzipped above, 1
            // when plain.
            sender.SendSignaling(0, e.timeNs,
                                 BuildAtsc3Message(static_cast<std::uint16_t>(options.serviceId), 0x0001, 1, options.gzip ? 2 : 1, "",
                                                   bundleBytes));
            nextSignaling = e.timeNs + 1000000000u;
        }
        const MmtAsset& asset = assets[e.asset];
        const Fmp4Fragment& fragment = asset.file.fragments[e.fragment];
        const auto sequence = static_cast<std::uint32_t>(asset.firstSequence + e.fragment);

        // The asset's subset table: this MPU's presentation time and the previous one's.
        MptAssetSpec subset{asset.id, asset.file.sampleEntry, asset.packetId, {}};
        // The first MPU of an asset has none before it, so its table lists one time; the table for
        // MPU 1002 lists 1001 and 1002.
        for (std::size_t f = e.fragment > 0 ? e.fragment - 1 : 0; f <= e.fragment; ++f)
            subset.timestamps.emplace_back(asset.firstSequence + f,
                                           NtpTime(options.ntpBase, asset.file.fragments[f].baseDecodeTime, asset.file.timescale));
        // The version is the low byte of the sequence number, so it changes with each MPU: 1000
        // gives 232, 1023 gives 255 and 1024 gives 0.
        sender.SendSignaling(asset.packetId, e.timeNs,
                             BuildMptMessage(static_cast<std::uint8_t>(0x12 + e.asset),
                                             static_cast<std::uint8_t>(sequence), "", {subset}));

        // MPU metadata: "ftyp" of brand "mpuf", "mmpu", the movie box.
        Bytes metadata = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'p', 'u', 'f', 0, 0, 0, 0,
                          'm', 'p', 'u', 'f', 'i', 's', 'o', 'm'};
        const Bytes mmpu = BuildMmpuBox(sequence, asset.id);
        metadata.insert(metadata.end(), mmpu.begin(), mmpu.end());
        metadata.insert(metadata.end(), asset.file.moov.begin(), asset.file.moov.end());
        sender.SendMpuData(asset.packetId, e.timeNs, 0, sequence, {}, metadata, true);

        // Movie fragment metadata: the fragment's box and the header of its media data box.
        Bytes moof = fragment.moof;
        // The size counts the 8-byte box header too: samples of 100 and 50 bytes give 158.
        std::uint64_t mediaSize = 8;
        for (const Bytes& sample : fragment.samples)
            mediaSize += sample.size();
        PutBe32(moof, static_cast<std::uint32_t>(mediaSize));
        moof.insert(moof.end(), {'m', 'd', 'a', 't'});
        sender.SendMpuData(asset.packetId, e.timeNs, 1, sequence, {}, moof, false);

        // The MFUs: each sample behind its hint header.
        std::uint32_t offset = 8;
        for (std::size_t s = 0; s < fragment.samples.size(); ++s) {
            MfuFields mfu;
            mfu.sampleNumber = static_cast<std::uint32_t>(s + 1);
            // Counted from the start of the media data box, so samples of 100 and 50 bytes lie at
            // 8 and 108.
            mfu.offset = offset;
            Bytes data = BuildMmtHintHeader(sequence, mfu, static_cast<std::uint32_t>(fragment.samples[s].size()));
            data.insert(data.end(), fragment.samples[s].begin(), fragment.samples[s].end());
            sender.SendMpuData(asset.packetId, e.timeNs, 2, sequence, mfu, data, s == 0);
            offset += static_cast<std::uint32_t>(fragment.samples[s].size());
        }
    }
    return packets;
}

}  // namespace Atsc3Gen

/*
 * Runs one ATSC 3.0 analysis over a capture file or a receiver port and writes the result as JSON,
 * or as tree text when the options ask for it. The two Run functions check their arguments, open
 * the input and fill a DumpInput; Analyse then runs the same read loop for both. In mode 2 each
 * datagram goes through the STLTP demultiplexer, whose callback passes the inner packets to the
 * analyzer behind a made-up IPv4/UDP header; in the other modes the analyzer gets the datagram
 * directly. Nothing goes to `out` until the loop has ended and the demultiplexer and the MMT
 * streams have been flushed, so the counters and tables are final by then.
 */
#include "tools/atsc3dump/Atsc3Dump.h"
#include "tools/atsc3dump/RouteServicesDump.h"
#include "tools/atsc3dump/Atsc3DumpMmt.h"

#include "Quillonview/atsc3/Analyzer.h"
#include "Zqapi/swdemod/Stltp.h"
#include "Quillonview/atsc3/UdpDatagram.h"
#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"
#include "Quillonview/atsc3/trees/Atsc3Trees.h"
#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/inputs/Atsc3ChannelFlows.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/HardwareInputChannel.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/IpSourceManager.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sstream>
#include <vector>

namespace Atsc3Dump {
namespace {

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    // The loop variable must be unsigned: as a signed char, a UTF-8 byte such as 0xC3 would be
    // negative, pass the `< 0x20` test and index the hex table below its start.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// UTF-16 text is turned into UTF-8 first, which leaves the escaping to the byte version above.
std::string Quote(const std::u16string& text)
{
    return Quote(WideToUtf8(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string Flow(const Ipv4Address& a, std::uint16_t port)
{
    return Quote(Ipv4DottedText(a) + ":" + std::to_string(port));
}

// Values other than 0 and 2 read as route-mmt. RunAtsc3Dump refuses a chosen mode outside 0 to 2,
// but the probe's own mode is printed through here too.
const char* ModeName(std::int32_t mode)
{
    return mode == 0 ? "alp" : mode == 2 ? "stltp" : "route-mmt";
}

// "A.B.C.D:P" into an address and port; false when it is none.
bool ParseTunnel(const std::string& text, Ipv4Address& address, std::uint16_t& port)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    // Widening character by character is exact for the ASCII digits and dots of an address.
    const std::u16string host(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon));
    // The address is stored before the port is checked, so on a false return it may already have
    // changed; RunAtsc3Dump gives up in that case and does not use it.
    address = ParseDottedNumbers(host);
    try {
        // std::stoul throws when there is no leading number or the value overflows, and both end
        // as false. The range test has to come before the cast, because 65536 would otherwise wrap
        // to port 0.
        const unsigned long p = std::stoul(text.substr(colon + 1));
        if (p > 65535)
            return false;
        port = static_cast<std::uint16_t>(p);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Writes one L1 record as a JSON object, for the demultiplexer's record and the receiver's alike.
// The lock state comes from the caller: from the receiver's status, or from the demultiplexer as
// of the last datagram time.
void WriteL1(std::ostream& out, const Zqapi::ZqAtsc3L1Data& l1, bool locked)
{
    const auto& b = l1.m_Bootstrap;
    const auto& basic = l1.m_L1Basic;
    out << "{\"locked\": " << (locked ? "true" : "false") << ", \"bootstrap\": {\"minorVersion\": " << b.m_MinorVersion
        << ", \"minTimeToNext\": " << b.m_MinTimeToNext << ", \"systemBandwidth\": " << b.m_Bandwidth
        << ", \"bsrCoefficient\": " << b.m_BsrCoefficient << ", \"preambleStructure\": " << b.m_PreambleStructure
        << ", \"eaWakeup\": " << b.m_EasWakeup << "}, \"l1Basic\": {\"version\": " << basic.m_Version
        << ", \"frameLengthMode\": " << basic.m_FrameLengthMode << ", \"frameLength\": " << basic.m_FrameLength
        << ", \"numSubframes\": " << basic.m_NumSubframes << ", \"l1DetailSize\": " << basic.m_L1DetailSize
        << ", \"firstSubFftSize\": " << basic.m_FirstSubFftSize << ", \"firstSubGuardInterval\": "
        << basic.m_FirstSubGuardInterval << ", \"firstSubNumOfdmSymbols\": " << basic.m_FirstSubNumOfdmSymbols
        << ", \"firstSubPilotPattern\": " << basic.m_FirstSubPilotPattern << "}, \"l1Detail\": {\"version\": "
        << l1.m_L1Detail.m_Version << ", \"numRf\": " << l1.m_L1Detail.m_NumRf << ", \"subframes\": [";
    bool firstSubframe = true;
    for (const auto& s : l1.m_L1Detail.m_Subframes) {
        out << (firstSubframe ? "" : ", ") << "{\"fftSize\": " << s.m_FftSize << ", \"guardInterval\": " << s.m_GuardInterval
            << ", \"numOfdmSymbols\": " << s.m_NumOfdmSymbols << ", \"plps\": [";
        firstSubframe = false;
        // Reset for each subframe, because each one opens its own "plps" array and the first entry
        // must not be preceded by a comma.
        bool firstPlp = true;
        for (const auto& p : s.m_Plps) {
            out << (firstPlp ? "" : ", ") << "{\"id\": " << p.m_Id << ", \"lls\": " << (p.m_LlsFlag ? "true" : "false")
                << ", \"layer\": " << p.m_Layer << ", \"start\": " << p.m_PlpStart << ", \"size\": " << p.m_PlpSize
                << ", \"fecCodeLength\": " << p.m_FecCodeLength << ", \"fecOuterCode\": " << p.m_FecOuterCode
                << ", \"modulation\": " << p.m_Modulation << ", \"codeRate\": " << p.m_CodeRate
                << ", \"tiMode\": " << p.m_TiMode << "}";
            firstPlp = false;
        }
        out << "]}";
    }
    out << "]}}";
}

}  // namespace

// The decoders are a function-local static, so the address that RegisterDumpProtocols hands out
// stays valid until the program ends.
const TableDecoder::ApplicationDecoders& DumpDecoders()
{
    static TableDecoder::ApplicationDecoders decoders;
    // Loading runs once, as the initialiser of this static. The catch matters for that: if an
    // exception left the lambda, the static would count as uninitialised and the next call would
    // load again.
    static const bool prepared = [] {
        // A build without templates leaves the decoders empty: MPEG-H packets then go unfiled.
        try {
            decoders.Prepare(TableDecoder::TemplateSources::ProgramPresent());
        } catch (...) {
            return false;
        }
        return true;
    }();
    static_cast<void>(prepared);
    return decoders;
}

void RegisterDumpProtocols()
{
    Atsc3::RegisterAtsc3Protocols(&DumpDecoders());
}

namespace {

// Where the datagrams come from: a capture replayed once, or a receiver read for a while.
struct DumpInput {
    std::string key;   // "file" or "device"
    std::string name;  // the path, or SERIAL:PORT
    // Stays false for a receiver, whose "probe" value is then written as null.
    bool probed = false;
    InputParamsRecord probe;
    // Neither pointer owns its object. The Run functions keep the channel in a unique_ptr that
    // outlives the call to Analyse.
    InputChannel* channel = nullptr;
    // Null for a capture, and tested by Analyse to tell the two inputs apart. For a receiver it
    // points to the same object as `channel`.
    HardwareInputChannel* hardware = nullptr;
    // Asked before each turn of the read loop; false ends it. A capture answers from its pass
    // count, a receiver from its deadline.
    std::function<bool()> more;
};

// Does the work common to both inputs: reads until `more` says stop, flushes, then writes either
// the trees or the JSON. `input.channel` is dereferenced at once and must not be null. Bad
// arguments are turned away by the callers, so both ways out return true.
bool Analyse(DumpInput& input, std::int32_t mode, const Ipv4Address& tunnel, std::uint16_t tunnelPort,
             const Options& options, std::ostream& out)
{
    InputChannel* channel = input.channel;
    const InputParamsRecord& probe = input.probe;
    const bool probed = input.probed;
    Atsc3ChannelFlows flows(*channel);
    Atsc3::Analyzer analyzer(&flows);
    analyzer.SetEncapsulation(mode, tunnel, tunnelPort);
    std::uint64_t framesRead = 0, taken = 0, notTunnel = 0;
    std::vector<std::uint8_t> pseudo;
    // The callback refers to `analyzer` and `pseudo`, so both must be declared before the
    // demultiplexer and outlive it. Reusing one buffer saves an allocation per packet; its
    // contents are replaced at the next inner packet.
    Zqapi::StltpDemux demux([&](const std::uint8_t* packet, std::size_t size, std::uint8_t) {
        // The receiver's pseudo datagram, as the STLTP channel builds it.
        pseudo.assign(28 + size, 0);
        // The 28 bytes are a 20-byte IPv4 header and an 8-byte UDP header. 0x45 means version 4
        // with five 32-bit header words, 17 is the UDP protocol number, and both lengths are
        // big-endian. A 1000-byte packet gives a total length of 1028 (0x04 0x04) and a UDP length
        // of 1008 (0x03 0xF0). Addresses, ports and checksums keep the zeros from the assign.
        pseudo[0] = 0x45;
        pseudo[2] = static_cast<std::uint8_t>((28 + size) >> 8);
        pseudo[3] = static_cast<std::uint8_t>(28 + size);
        pseudo[9] = 17;
        pseudo[24] = static_cast<std::uint8_t>((size + 8) >> 8);
        pseudo[25] = static_cast<std::uint8_t>(size + 8);
        std::memcpy(pseudo.data() + 28, packet, size);
        analyzer.HandleDatagram(pseudo.data(), pseudo.size(), 0);
    });
    std::unique_ptr<EsOutput> esOutput = options.esOut ? std::make_unique<EsOutput>(*options.esOut) : nullptr;
    StreamTaps taps(options.esOut);
    std::int64_t time = 0;
    std::vector<std::uint8_t> packet;
    // The condition is asked again after each `continue`, so a receiver that delivers nothing
    // still reaches its deadline.
    while (input.more()) {
        if (esOutput)
            esOutput->Attach(analyzer);
        // A receiver's queue is waited on; a capture's replay is read as it comes.
        if (input.hardware != nullptr && !channel->WaitForData(20))
            continue;
        // Counted after the wait, so an idle receiver does not raise it. A read that ReadPacket
        // turns down raises this counter but not `taken`, and the JSON gives the difference as
        // notSubscribed: 100 reads with 90 taken give 10.
        ++framesRead;
        if (!channel->ReadPacket(packet))
            continue;
        ++taken;
        // An artificial clock: it advances by 1000 per accepted datagram and ignores capture
        // timestamps and wall time, so the same sequence of datagrams gets the same times. The
        // tenth accepted datagram has time 10000.
        time += 1000;
        if (mode == 2) {
            // The try spans the demultiplexer as well as the UDP parsing, so a std::exception
            // leaving either one counts the datagram as notTunnel and the loop goes on.
            try {
                const Atsc3::UdpDatagramView d = Atsc3::ParseUdpDatagram(packet.data(), packet.size());
                demux.HandleTunnelPayload(d.payload, d.payloadSize, time);
            } catch (const std::exception&) {
                ++notTunnel;
            }
        } else {
            analyzer.HandleDatagram(packet.data(), packet.size(), time);
        }
        // Services and streams come into being while datagrams are analysed, so taps are looked
        // for after each one; streams that have a tap are passed over.
        taps.Attach(analyzer);
    }
    // Comes before the MMT flush and the output, so that packets the demultiplexer hands out here
    // still reach the analyzer and its counters.
    demux.Flush();
    // What the receiver reports at the end: lock and L1 record.
    const InputStatusMsg hardwareStatus = input.hardware != nullptr ? input.hardware->GetStatus() : InputStatusMsg();
    // EsOutput leaves before the MMT flush below. The taps stay attached, so samples released by
    // that flush are still counted and, with a folder, written.
    if (esOutput)
        esOutput->Detach(analyzer);
    FinishMmt(analyzer, time);

    // This branch returns on its own, so the output is either tree text or JSON and not a mixture.
    if (options.trees) {
        // The trees as the document builds them from a snapshot of a file input (kind 6).
        Atsc3::Snapshot snapshot = analyzer.TakeSnapshot();
        Atsc3Trees::RefreshStreamDescriptions(analyzer, snapshot);
        Atsc3Trees::Atsc3DocumentTrees trees;
        Atsc3Trees::StreamDescriptions descriptions;
        // The descriptions hold plain pointers to the snapshot's database and to the local
        // decoder, so both must stay alive until the trees are built.
        descriptions.database = &snapshot.streamDatabase;
        // The document presents raw MPEG-H information with its copy of the full decoder.
        TableDecoder::Mp2TableDecoder documentDecoder;
        DumpDecoders().CopyFullInto(documentDecoder);
        descriptions.mhasDecoder = &documentDecoder;
        // The trees get an L1 record only when there is one to show: from a receiver while it is
        // locked, from a file in mode 2 once the demultiplexer has one. Otherwise the pointer is
        // null.
        const Zqapi::ZqAtsc3L1Data* l1 =
            input.hardware != nullptr ? (hardwareStatus.lock ? &hardwareStatus.receiver.m_atsc3L1 : nullptr)
            : mode == 2 && demux.HasL1() ? &demux.L1() : nullptr;
        Atsc3Trees::BuildAtsc3DocumentTrees(trees, snapshot, l1, descriptions,
                                            Atsc3Trees::StreamsRootLabel(input.hardware != nullptr ? 4 : 6, mode));
        out << Atsc3Trees::DumpAtsc3TreesText(trees);
        return true;
    }

    const Atsc3::Analyzer::Counters& c = analyzer.GetCounters();
    const Atsc3::LlsReceiver::Counters& lc = analyzer.GetLlsCounters();
    out << "{\n  \"" << input.key << "\": " << Quote(input.name) << ",\n";
    out << "  \"probe\": ";
    if (probed)
        out << "{\"mode\": " << probe.ip.atsc3InputMode << ", \"name\": " << Quote(ModeName(probe.ip.atsc3InputMode))
            << (probe.ip.atsc3InputMode != 1 ? ", \"tunnel\": " + Flow(tunnel, tunnelPort) : std::string()) << "},\n";
    else
        out << "null,\n";
    // The mode used for the analysis, which differs from the probe's when the options name
    // another: a capture probed as 1 and run with mode 2 shows 1 under "probe" and 2 here.
    out << "  \"mode\": {\"mode\": " << mode << ", \"name\": " << Quote(ModeName(mode));
    if (mode != 1)
        out << ", \"tunnel\": " << Flow(analyzer.GetSubscribedFlows().empty() ? tunnel : tunnel, tunnelPort);
    out << "},\n";
    // In mode 2 the analyzer sees inner packets and not tunnel datagrams, so "analysed" need not
    // match "taken". "notTunnel" adds the failures caught in the read loop to those the analyzer
    // counted itself.
    out << "  \"datagrams\": {\"framesRead\": " << framesRead << ", \"taken\": " << taken
        << ", \"notSubscribed\": " << framesRead - taken << ", \"analysed\": " << c.datagrams
        << ", \"malformed\": " << c.malformed << ", \"notTunnel\": " << c.notTunnel + notTunnel
        << ", \"fragments\": " << c.fragments << ", \"notUdp\": " << c.notUdp << ", \"lls\": " << c.lls
        << ", \"alpSignaling\": " << c.alpSignaling << ", \"alpOther\": " << c.alpOther
        << ", \"toServiceAnalyzers\": " << c.toService << ", \"withoutServiceAnalyzer\": " << c.noService << "},\n";
    out << "  \"lls\": {\"datagrams\": " << lc.datagrams << ", \"malformed\": " << lc.malformed
        << ", \"tablesTooLarge\": " << lc.tablesTooLarge << ", \"nestingTooDeep\": " << lc.nestingTooDeep
        << ", \"tablesRejected\": " << lc.tablesRejected << ", \"tables\": [";
    const Atsc3::LowLevelSignaling& lls = analyzer.GetLowLevelSignaling();
    bool first = true;
    // Three groups fill one array: the SLT, which has its own member and so gets its id written by
    // hand, then ids 2 to 7, then the other tables, which have a name but no id. `first` runs on
    // through all three, so the comma is right whichever group comes first.
    if (lls.slt) {
        out << "{\"id\": 1, \"root\": \"SLT\"}";
        first = false;
    }
    for (int id = 2; id <= 7; ++id) {
        if (lls.Table(id)) {
            out << (first ? "" : ", ") << "{\"id\": " << id << ", \"root\": " << Quote(lls.Table(id)->name) << "}";
            first = false;
        }
    }
    for (const auto& [name, table] : lls.otherTables) {
        out << (first ? "" : ", ") << "{\"root\": " << Quote(name) << "}";
        first = false;
    }
    out << "]},\n  \"slt\": ";
    if (lls.slt) {
        out << "{\"bsid\": [";
        for (std::size_t i = 0; i < lls.slt->bsids.size(); ++i)
            out << (i ? ", " : "") << lls.slt->bsids[i];
        out << "], \"services\": [";
        for (std::size_t i = 0; i < lls.slt->services.size(); ++i) {
            const Atsc3::SltService& s = lls.slt->services[i];
            out << (i ? "," : "") << "\n    {\"serviceId\": " << s.serviceId << ", \"serviceCategory\": " << s.serviceCategory
                << ", \"shortServiceName\": " << Quote(s.shortServiceName.value_or(u""));
            // Missing channel numbers and missing signalling leave their keys out, whereas a
            // missing short name is written as an empty string.
            if (s.majorChannelNo)
                out << ", \"majorChannelNo\": " << *s.majorChannelNo;
            if (s.minorChannelNo)
                out << ", \"minorChannelNo\": " << *s.minorChannelNo;
            if (s.broadcastSignaling) {
                const Atsc3::SltBroadcastSignaling& b = *s.broadcastSignaling;
                out << ", \"slsProtocol\": " << b.slsProtocol << ", \"slsDestinationIpAddress\": "
                    << Quote(Ipv4DottedText(b.slsDestinationIpAddress)) << ", \"slsDestinationUdpPort\": " << b.slsDestinationUdpPort;
                if (b.slsSourceIpAddress)
                    out << ", \"slsSourceIpAddress\": " << Quote(Ipv4DottedText(*b.slsSourceIpAddress));
            }
            out << "}";
        }
        out << "]},\n";
    } else {
        out << "null,\n";
    }
    out << "  \"flows\": [";
    first = true;
    for (const auto& [address, port] : analyzer.GetSubscribedFlows()) {
        out << (first ? "" : ", ") << Flow(address, port);
        first = false;
    }
    out << "],\n  \"serviceAnalyzers\": [";
    first = true;
    for (const auto& [id, serviceAnalyzer] : analyzer.GetServiceAnalyzers()) {
        out << (first ? "" : ", ") << Flow(id.destination, id.port);
        first = false;
    }
    out << "],\n  ";
    // WriteServices has to write its own key and value without a trailing comma: the text around
    // it supplies just the indentation before and the comma after.
    WriteServices(out, analyzer);
    out << ",\n  \"lmt\": ";
    if (lls.linkMapping) {
        out << "[";
        for (std::size_t i = 0; i < lls.linkMapping->plps.size(); ++i) {
            const Atsc3::LmtPlp& plp = lls.linkMapping->plps[i];
            // The cast prints the id as a number whatever its width; a byte-sized type would go to
            // the stream as a character.
            out << (i ? ", " : "") << "{\"plpId\": " << static_cast<int>(plp.plpId) << ", \"multicasts\": [";
            for (std::size_t j = 0; j < plp.multicasts.size(); ++j) {
                const Atsc3::LmtMulticast& m = plp.multicasts[j];
                out << (j ? ", " : "") << "{\"source\": " << Flow(m.sourceAddress, m.sourcePort)
                    << ", \"destination\": " << Flow(m.destinationAddress, m.destinationPort);
                // The session and context ids count only when their flags are set, so without the
                // flag the key is left out.
                if (m.sidFlag)
                    out << ", \"sid\": " << static_cast<int>(m.sid);
                if (m.compressedFlag)
                    out << ", \"contextId\": " << static_cast<int>(m.contextId);
                out << "}";
            }
            out << "]}";
        }
        out << "],\n";
    } else {
        out << "null,\n";
    }
    out << "  \"l1\": ";
    if (input.hardware != nullptr) {
        // Unlike the trees, the JSON shows the receiver's record without a lock too, marked
        // "locked": false.
        WriteL1(out, hardwareStatus.receiver.m_atsc3L1, hardwareStatus.lock);
        out << ",\n  \"receiver\": {\"dropped\": " << input.hardware->DroppedPackets() << "}\n";
    } else if (mode == 2 && demux.HasL1()) {
        // The lock is judged at the time of the last accepted datagram, on the artificial clock of
        // the read loop.
        WriteL1(out, demux.L1(), demux.Locked(time));
        const auto& dc = demux.GetCounters();
        out << ",\n  \"stltp\": {\"tunnelPackets\": " << dc.tunnelPackets << ", \"tunnelRejected\": " << dc.tunnelRejected
            << ", \"tunnelGaps\": " << dc.tunnelGaps << ", \"innerPackets\": " << dc.innerPackets
            << ", \"basebandPackets\": " << dc.basebandPackets << ", \"alpPackets\": " << dc.alpPackets
            << ", \"alpBytesDropped\": " << dc.alpBytesDropped << ", \"preambles\": " << dc.preambles
            << ", \"l1CrcMismatches\": " << dc.l1CrcMismatches << "}\n";
    } else {
        out << "null\n";
    }
    // The comma stands in front because the three branches above end without one.
    out << "  ,\"mmt\": ";
    WriteMmt(out, analyzer, taps);
    out << "\n}\n";
    return true;
}

}  // namespace

// Settles the mode and tunnel from the probe and the options, then opens the capture for the
// analysis proper. On failure it sets `error` and leaves `out` untouched.
bool RunAtsc3Dump(const std::string& path, const Options& options, std::ostream& out, std::string& error)
{
    if (!std::filesystem::is_regular_file(path)) {
        error = "cannot open " + path;
        return false;
    }
    const std::u16string path16 = Utf8ToWide(path.c_str(), static_cast<std::int32_t>(path.size()));
    InputParamsRecord probe;
    // Set before the probe, so a probe that leaves the record alone yields ROUTE/MMT.
    probe.ip.atsc3InputMode = 1;
    const bool probed = ProbeAtsc3Capture(path16, probe);
    std::int32_t mode = options.mode.value_or(probe.ip.atsc3InputMode);
    Ipv4Address tunnel{};
    // Copied as raw bytes: the order of the dotted address follows the memory layout of the field,
    // not its numeric value.
    std::memcpy(tunnel.data(), &probe.ip.destination, 4);
    std::uint16_t tunnelPort = static_cast<std::uint16_t>(probe.ip.port);
    // A given tunnel replaces the probe's address and port. It is parsed in every mode, so a
    // malformed one fails the run even where no tunnel is used.
    if (options.tunnel && !ParseTunnel(*options.tunnel, tunnel, tunnelPort)) {
        error = "bad tunnel " + *options.tunnel;
        return false;
    }
    // Covers the probe's value as well as the option's, since either may have supplied the mode.
    if (mode < 0 || mode > 2) {
        error = "bad mode";
        return false;
    }

    std::unique_ptr<InputChannel> channel = OpenAtsc3Capture(path16);
    auto* capture = dynamic_cast<CaptureInputChannel*>(channel.get());
    DumpInput input;
    input.key = "file";
    input.name = path;
    input.probed = probed;
    input.probe = probe;
    input.channel = channel.get();
    // Reading goes on while the channel is in its first pass, so no packet is counted twice. If
    // the channel is of another type the cast gave null, and the loop ends before its first read.
    input.more = [capture] { return capture && capture->GetPassCount() == 1; };
    return Analyse(input, mode, tunnel, tunnelPort, options, out);
}

// Checks the device text, duration, mode and port ability first, and opens the port once all of
// them pass.
bool RunAtsc3DumpDevice(const std::string& device, double seconds, const Options& options, std::ostream& out,
                        std::string& error)
{
    const std::size_t colon = device.find(':');
    std::int64_t serial = 0;
    std::int32_t port = 0;
    try {
        std::size_t used = 0;
        // `used` is the number of characters read and must reach the colon: "12a:1" stops after 2
        // while the colon is at 3, so it is refused. Without a colon, substr takes the whole text,
        // hence the separate npos test.
        serial = std::stoll(device.substr(0, colon), &used);
        if (colon == std::string::npos || used != colon)
            throw std::invalid_argument(device);
        const std::string portText = device.substr(colon + 1);
        port = std::stoi(portText, &used);
        // The port must use up its text as well, so "1x" is refused. Numbers out of range make
        // std::stoi throw and end in the same message.
        if (used != portText.size())
            throw std::invalid_argument(device);
    } catch (const std::exception&) {
        error = "bad device " + device + " (SERIAL:PORT)";
        return false;
    }
    // Written as a negated comparison so that NaN is refused too. The upper limit of 86400 seconds
    // is one day.
    if (!(seconds > 0.0) || seconds > 86400.0) {
        error = "bad seconds";
        return false;
    }
    if (options.mode && *options.mode != 0) {
        error = "a receiver delivers ALP packets: --mode alp only";
        return false;
    }
    if (!PortReceivesAtsc3(serial, port)) {
        error = "port " + device + " has no ATSC 3.0 reception";
        return false;
    }
    std::unique_ptr<HardwareInputChannel> hardware;
    try {
        hardware = std::make_unique<HardwareInputChannel>(serial, port);
    } catch (const std::runtime_error& e) {
        error = e.what();
        return false;
    }
    DumpInput input;
    input.key = "device";
    input.name = device;
    input.channel = hardware.get();
    input.hardware = hardware.get();
    // The deadline is set after the port is open, so opening does not use up reading time, and the
    // steady clock is unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    input.more = [end] { return std::chrono::steady_clock::now() < end; };
    // The receiver's pseudo datagrams carry no addresses: the tunnel is 0.0.0.0:0.
    return Analyse(input, 0, Ipv4Address{}, 0, options, out);
}

}  // namespace Atsc3Dump

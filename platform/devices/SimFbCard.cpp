/*
 * Simulates a capture card's block interface: Answer lists a port's blocks, arbitrates exclusive
 * holds and passes block commands to AnswerCommand. Commands store settings in a Port; when the
 * ring, DMA state, burst FIFO mode and source mode all allow it, GoLive loads the input and starts
 * the clock. The Fill functions then work out from elapsed time what should have been sent and
 * copy it into rings in host memory. They are called by the worker in Run about every 2 ms and by
 * the commands that ask for a write position. Both sides share ports, blocks and pipes under
 * m_mutex, which the functions named Locked expect to be held. The worker starts with the first
 * buffer given or the first SDI command handled.
 */
#include "platform/devices/SimFbCard.h"

#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimDemod.h"
#include "platform/devices/SimFbSdi.h"
#include "platform/devices/SimPcap.h"
#include "platform/devices/include/ZqSimBlocks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <initializer_list>

namespace Platform::Devices {

namespace {

// The constants with Af in their name are function codes that a caller sends in a
// kSimReqBlkFunction request; the other device numbers below are block types kept in m_blocks. The
// two number spaces overlap (13 is a function and also the DMA channel's type), so a value from
// one must not be compared with one from the other.
constexpr std::int32_t kSimFbAfAsiSdiRx = 2;
constexpr std::int32_t kSimFbAfDma = 7;
constexpr std::int32_t kSimFbAfSdiPhyOnly = 19;
constexpr std::int32_t kSimFbAfNw = 17;
constexpr std::int32_t kSimFbAfProbe = 6;
constexpr std::int32_t kSimFbNw = 46;
// A record's length field holds 8 bits of 8-byte units, so 255 * 8 = 2040 bytes is the longest
// record it can express.
constexpr std::int32_t kSimFbMaxRecord = 2040;
// The most datagrams one pass of the card's worker looks at: the lock is held a bounded time,
// whatever a capture's times ask.
constexpr std::int32_t kSimFbMaxDatagramsPerPass = 16384;
// Valid pipe unit numbers are 0 to 3; AnswerCommand refuses others before it indexes m_Pipes.
constexpr std::size_t kSimFbPipes = 4;
constexpr std::int32_t kSimFbAsiRx = 9;
constexpr std::int32_t kSimFbBurstFifo = 12;
constexpr std::int32_t kSimFbCdmac = 13;
constexpr std::int32_t kSimFbChSdi = 15;
constexpr std::int32_t kSimFbAfTsTrpRx = 27;
constexpr std::int32_t kSimFbAfDemodChannel = 31;
constexpr std::int32_t kSimFbSi2166 = 60;
constexpr std::int32_t kSimFbTsRxFmt = 68;
constexpr std::int32_t kSimFbAfAsiSdiMon = 1;
constexpr std::int32_t kSimFbAfAsiSdiTx = 3;
constexpr std::int32_t kSimFbAfSdiPhyOnlyTx = 20;
constexpr std::int32_t kSimFbSdiTxPhy = 50;
constexpr std::int32_t kSimFbSdiTxp = 57;
constexpr std::int32_t kSimFbAfCid = 4;
constexpr std::int32_t kSimFbAfIqDemodRx = 13;
constexpr std::int32_t kSimFbDataC = 20;
constexpr std::int32_t kSimFbIoSerIn = 29;
constexpr std::int32_t kSimFbIqDownSrc = 33;
constexpr std::int32_t kSimFbIqInv = 36;
constexpr std::int32_t kSimFbSwitch = 65;
constexpr std::int32_t kSimFbChsdirx = 14;
constexpr std::int32_t kSimFbSdiRx = 53;
constexpr std::int32_t kSimFbSdiTxf = 56;
constexpr std::int32_t kSimFbSdiDmx12g = 51;
// The pair rate of an IQ port before any SDR tune.
constexpr std::int64_t kSimFbIqDefaultRate = 1792000;
constexpr int kSimFbPsPacket = 200;  // a 12-byte header and one transport packet
constexpr int kSimFbCarrier = 188;
// An 8-byte time, room for up to 204 packet bytes and a 4-byte trailer at byte 212: 8 + 204 + 4 =
// 216.
constexpr int kSimFbUnit = 216;
// What the on-board burst FIFO holds back while a ring is full: units beyond it are lost.
constexpr std::int64_t kSimFbBurstUnits = 262144;
// The same limit in bytes, 262144 * 216 = 56623104, for the fills that count bytes or IQ pairs
// instead of units.
constexpr std::int64_t kSimFbBurstBytes = kSimFbBurstUnits * kSimFbUnit;
// A longer transport stream or IQ file is cut at this size, while an ALP capture whose records add
// up to more is refused as a whole.
constexpr std::streamoff kSimFbMaxFile = 64 * 1024 * 1024;

bool SimFbHas(const std::vector<int>& caps, int cap) { return std::find(caps.begin(), caps.end(), cap) != caps.end(); }

// Reads a T at byte offset at and returns false, leaving value untouched, when the request is too
// short. The copy goes through memcpy because request bytes have no guaranteed alignment; T must
// be trivially copyable.
template <class T>
bool SimFbTake(const std::vector<std::uint8_t>& in, std::size_t at, T& value)
{
    if (in.size() < at + sizeof(T)) return false;
    std::memcpy(&value, in.data() + at, sizeof(T));
    return true;
}

// Appends the value as 8 bytes in the host's byte order. Replies are plain sequences of such
// values, so the order of the calls in a command's case is the reply's layout.
void SimFbPut(std::vector<std::uint8_t>& out, std::int64_t v)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// The records of a pcap capture of link type 289 (ATSC 3.0 link-layer packets) and their times;
// false when the file is no such capture.
bool SimFbReadAlpCapture(const std::string& path, std::vector<std::vector<std::uint8_t>>& packets,
                         std::vector<std::int64_t>& timesNs)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::uint8_t head[24];
    if (!f.read(reinterpret_cast<char*>(head), 24)) return false;
    std::uint32_t magic = 0, link = 0;
    // Read in the host's byte order, so a capture written in the opposite order does not match
    // either magic and is refused.
    std::memcpy(&magic, head, 4);
    std::memcpy(&link, head + 20, 4);
    if ((magic != 0xA1B2C3D4u && magic != 0xA1B23C4Du) || link != 289) return false;
    // The magic tells the unit of the sub-second field: microseconds, scaled by 1000, or
    // nanoseconds, taken as they are.
    const std::int64_t fraction = magic == 0xA1B2C3D4u ? 1000 : 1;
    std::uint8_t rec[16];
    std::int64_t total = 0;
    while (f.read(reinterpret_cast<char*>(rec), 16)) {
        std::uint32_t sec = 0, sub = 0, incl = 0;
        std::memcpy(&sec, rec, 4);
        std::memcpy(&sub, rec + 4, 4);
        std::memcpy(&incl, rec + 8, 4);
        total += incl;
        // Both limits are checked before the buffer is allocated, so a corrupt length cannot ask
        // for gigabytes. Records read earlier stay in the output vectors on this false return; the
        // caller must ignore them.
        if (incl > 65535 + 8 || total > kSimFbMaxFile) return false;
        std::vector<std::uint8_t> packet(incl);
        // A record cut off at the end of the file is dropped and the complete ones before it are
        // kept.
        if (!f.read(reinterpret_cast<char*>(packet.data()), static_cast<std::streamsize>(incl))) break;
        packets.push_back(std::move(packet));
        // With microsecond times, second 2 and sub-second 500 give 2 * 1000000000 + 500 * 1000 =
        // 2000500000 ns.
        timesNs.push_back(std::int64_t{sec} * 1000000000 + std::int64_t{sub} * fraction);
    }
    // A capture with a header but no record counts as a failure, which lets LoadAlp use the first
    // and last time without checking.
    return !packets.empty();
}

}  // namespace

// One pipe of a network block: its ring in host memory, its filter, where it is in the capture.
struct SimFbCard::Pipe {
    bool m_Attached = false;
    std::uint64_t m_Holder = 0;  // the handle that attached it
    // A value from 0 to 4 given at attach; it does not affect playing and is handed back by the
    // properties command.
    std::int32_t m_Kind = 0;
    // Memory of the host, not owned here. It must stay valid until the buffer is freed or
    // replaced, the pipe is detached or the card is unplugged.
    std::uint8_t* m_Ring = nullptr;
    std::int32_t m_Size = 0;
    // Byte offsets into the ring: the card moves m_Write, the host moves m_Read by command. Equal
    // offsets mean an empty ring, so the card leaves 8 bytes unused to keep a full ring from
    // looking empty.
    std::int32_t m_Write = 0;
    std::int32_t m_Read = 0;
    bool m_Run = false;
    bool m_FltIpv6 = false;
    std::int32_t m_FltVlan = 0;
    std::array<std::uint8_t, 16> m_FltDestination{}, m_FltSource{};
    std::array<std::uint8_t, 16> m_Flt6Destination{}, m_Flt6Source{};  // the last IPv6 addresses given
    std::uint16_t m_FltDestPorts[3] = {}, m_FltSourcePorts[3] = {};
    bool m_FltEnable = false;
    // With a capture of 10 datagrams, 23 stands for index 3 of the third loop: 23 / 10 = 2 loops
    // done, 23 % 10 = 3.
    std::int64_t m_Next = 0;  // the next datagram to play, counted over the loops
    // The steady clock paces the playing and cannot jump; the wall time taken at the same moment
    // is the base for the times written into the records.
    std::chrono::steady_clock::time_point m_Start;
    std::int64_t m_StartWallNs = 0;
    // Records written, datagrams that could not be delivered, and datagrams too big for a record.
    // They survive stopping and restarting the pipe and go back to zero in Forget.
    std::int64_t m_Records = 0, m_RecordsLost = 0, m_TooLong = 0;

    // Tests a datagram against the pipe's filter; a disabled filter admits nothing. IP version and
    // VLAN number must be equal, an all-zero address matches any address, and one of the non-zero
    // destination ports must match. Source ports restrict only when at least one is set. With
    // destination ports {5000, 0, 0} and no source ports, a datagram to 5000 from any port passes
    // and one to 5001 does not.
    bool Admits(const SimPcapDatagram& d) const
    {
        if (!m_FltEnable || d.m_Ipv6 != m_FltIpv6 || d.m_VlanId != m_FltVlan) return false;
        // IPv4 addresses occupy the first 4 bytes of the 16-byte arrays, so comparing just those
        // is enough.
        const std::size_t size = m_FltIpv6 ? 16 : 4;
        const auto matches = [size](const std::array<std::uint8_t, 16>& wanted, const std::array<std::uint8_t, 16>& got) {
            const std::array<std::uint8_t, 16> any{};
            return std::memcmp(wanted.data(), any.data(), size) == 0 || std::memcmp(wanted.data(), got.data(), size) == 0;
        };
        if (!matches(m_FltDestination, d.m_Destination) || !matches(m_FltSource, d.m_Source)) return false;
        // A zero entry in either port list is an unused slot. dest starts false, so a filter
        // without any destination port admits nothing, whereas empty source ports leave anySource
        // true.
        bool dest = false, anySource = true, source = false;
        for (int i = 0; i < 3; ++i) {
            dest = dest || (m_FltDestPorts[i] != 0 && m_FltDestPorts[i] == d.m_DestinationPort);
            if (m_FltSourcePorts[i] != 0) anySource = false;
            source = source || (m_FltSourcePorts[i] != 0 && m_FltSourcePorts[i] == d.m_SourcePort);
        }
        return dest && (anySource || source);
    }
    // Detached or the card unplugged: the ring and the filter are forgotten.
    void Forget() { *this = Pipe{}; }
};

// One port of the card: its configuration, the loaded input, the settings written by commands, the
// DMA ring and the playing position. Commands and the worker share it under the card's mutex;
// m_SdiFrame is the one member the worker also uses with the mutex released.
struct SimFbCard::Port {
    std::vector<int> m_Caps;
    SimPortInput m_Input;
    // Set at the first attempt whatever its outcome, so an input that could not be read is not
    // tried again.
    bool m_Loaded = false;
    std::vector<std::uint8_t> m_File;
    int m_PacketSize = 0;  // 0: no signal
    // Whole packets in m_File; at least 1 whenever m_PacketSize is not 0, which the fills rely on
    // when they take a remainder by it.
    std::int64_t m_Packets = 0;
    // The blocks' settings.
    std::int32_t m_AsiMode = 0, m_Raw = 0, m_Polarity = 0, m_Setting = 0;
    std::int32_t m_BurstMode = 0, m_BurstConfig[2] = {0, 0};
    std::int32_t m_SdiMode = 0, m_SdiRate = 0;
    std::int32_t m_TxpMode = 0, m_TxPhyMode = 0;
    // The DMA ring in host memory.
    std::uint8_t* m_Ring = nullptr;
    std::int32_t m_RingSize = 0;
    // Byte offsets into the ring, advanced by the card (m_Write) and by the host's read pointer
    // command (m_Read). Equal offsets mean empty, so the fills keep at least 4 bytes free.
    std::int32_t m_Write = 0;
    std::int32_t m_Read = 0;
    bool m_DmaRun = false;
    // Playing: since when, the next packet due and the units lost.
    bool m_Live = false;
    std::chrono::steady_clock::time_point m_Start;
    std::int64_t m_StartWallNs = 0;
    std::int64_t m_Next = 0;
    // Fills that work in units add the number of units dropped, while the raw byte and IQ fills
    // add 1 each time they skip ahead. The count is kept over restarts.
    std::int64_t m_Overflows = 0;
    // The network block: MAC and link, the capture its pipes play, and the pipes.
    bool m_HasMac = false;
    std::uint8_t m_Mac[6] = {};
    bool m_LinkUp = true;
    bool m_CaptureLoaded = false;
    std::vector<SimPcapDatagram> m_Capture;
    // From the first datagram to one gap past the last, and no less than the datagrams' time on a
    // 10 Gbit/s line (a capture whose datagrams share one time loops no faster than a port sends).
    std::int64_t m_CaptureSpanNs = 0;
    std::array<Pipe, kSimFbPipes> m_Pipes;

    // Reads the capture the first time one of the port's pipes is started; the four pipes share it
    // and keep their own positions. On failure m_Capture stays empty, which makes FillPipeLocked
    // return at once.
    void LoadCapture()
    {
        if (m_CaptureLoaded) return;
        m_CaptureLoaded = true;
        std::string error;
        if (m_Input.m_PcapFile.empty() || !SimReadPcap(m_Input.m_PcapFile, m_Capture, error)) m_Capture.clear();
        if (m_Capture.empty()) return;
        const std::int64_t first = m_Capture.front().m_TimeNs, last = m_Capture.back().m_TimeNs;
        // A lone datagram has no gap, so 1 stands in and keeps the division below from dividing by
        // zero.
        const auto gaps = static_cast<std::int64_t>(m_Capture.size() > 1 ? m_Capture.size() - 1 : 1);
        // The repeat starts one mean gap after the last datagram. Datagrams at 0, 10 and 20 ms
        // have 2 gaps, so the span is 20 + 10 = 30 ms. The minimum of 1 ns keeps the span above
        // zero, since FillPipeLocked divides by it.
        m_CaptureSpanNs = last - first + std::max<std::int64_t>(1, (last - first) / gaps);
        // Each frame on the wire: its IP packet, the Ethernet header and check sequence, the
        // preamble and the gap (38 bytes), 0.8 ns a byte.
        std::int64_t wireNs = 0;
        // A 1000-byte IP packet takes (1000 + 38) * 8 / 10 = 830 ns in this integer arithmetic.
        for (const SimPcapDatagram& d : m_Capture) wireNs += (static_cast<std::int64_t>(d.m_Ip.size()) + 38) * 8 / 10;
        m_CaptureSpanNs = std::max(m_CaptureSpanNs, wireNs);
    }

    // Reads the port's input file once and finds its packet size. The ASI status queries and
    // GoLive both call it, so a signal can be reported before anything runs. When it returns early
    // or finds no packets, m_PacketSize stays 0, which the queries report as no signal.
    void Load()
    {
        if (m_Loaded) return;
        m_Loaded = true;
        // If the capture turns out unreadable, m_CarrierNs stays empty and the port plays nothing;
        // there is no fallback to the transport stream file.
        if (m_DemodKind == 6 && !m_Input.m_PcapFile.empty()) {
            LoadAlp();
            return;
        }
        // The fills divide by the bit rate, so a file without a positive one is not loaded. IQ
        // ports are exempt because GoLive takes their rate from the front end.
        if (m_Input.m_TsFile.empty() || (m_Input.m_RateBps <= 0 && m_DemodKind != 1)) return;
        std::ifstream f(m_Input.m_TsFile, std::ios::binary | std::ios::ate);
        const bool raw = RawBytes();
        if (!f) return;
        // The file was opened at its end, so tellg gives its size. The clamp also turns the -1 of
        // a failed tellg into 0.
        const std::streamoff size = std::clamp<std::streamoff>(f.tellg(), 0, kSimFbMaxFile);
        f.seekg(0);
        m_File.resize(static_cast<std::size_t>(size));
        f.read(reinterpret_cast<char*>(m_File.data()), static_cast<std::streamsize>(m_File.size()));
        // Keeps just the bytes that were really read, in case the read came up short.
        m_File.resize(static_cast<std::size_t>(f.gcount()));
        // Raw bytes and IQ pairs have no packet structure to look for, so m_PacketSize stays 0 and
        // their fills work from the size of m_File.
        if (raw || m_DemodKind == 1) {
            if (m_DemodKind == 1) m_File.resize(m_File.size() / 4 * 4);  // whole pairs
            return;
        }
        // Tries both packet sizes, 188 first, and accepts one when the sync byte 0x47 opens each
        // of the first 8 packets, or of as many as the file holds. A 1900-byte file that syncs at
        // 188 gives 10 packets, and the 20 bytes left over are not played.
        for (int s : {188, 204}) {
            const std::size_t n = m_File.size() / static_cast<std::size_t>(s);
            if (n == 0) continue;
            bool synced = true;
            for (std::size_t k = 0; k < std::min<std::size_t>(n, 8) && synced; ++k)
                synced = m_File[k * static_cast<std::size_t>(s)] == 0x47;
            if (synced) {
                m_PacketSize = s;
                m_Packets = static_cast<std::int64_t>(n);
                return;
            }
        }
    }
    // A demodulator port: 1 IQ pairs, 2 baseband frames, 3 its packet stream, 6 transparent
    // units (0: none), and its blocks.
    int m_DemodKind = 0;
    // The IQ chain's blocks, the carrier-ID input, and where the IQ file is.
    std::int32_t m_SwitchMode = 0, m_SwitchPos[2] = {0, 0}, m_RawCouplerMode = 0, m_IqCouplerMode = 0;
    // Bypass is on at first, so the ratio of 0 below has no effect until a command switches the
    // bypass off.
    std::int32_t m_DownMode = 0, m_Bypass = 1, m_InvMode = 0, m_Invert = 0, m_IoSerInMode = 0;
    // The down-sampler's output rate as a fraction of 2^32 of its input rate: 0x80000000 halves
    // it.
    std::int64_t m_Ratio = 0;
    // May be null, in which case GoLive falls back to the default pair rate.
    std::shared_ptr<SimDemodPort> m_Demod;
    std::int64_t m_IqRate = 0;   // pairs per second from the start
    std::int64_t m_IqPairs = 0;  // pairs delivered or lost since the start
    // The accepted settings of an IQ port's receive chain and of the carrier-ID input, one line
    // each, in the order they arrived.
    std::vector<std::string> m_Commands;
    std::int32_t m_ItfMode = 0, m_ItfOut[2] = {0, 0};
    std::int32_t m_FmtMode = 0, m_FmtRaw = 0, m_FmtMode2 = 0;
    // An ALP capture cut into carrier packets, each with its time from the capture's start.
    std::vector<std::uint8_t> m_Carriers;
    // Runs parallel to m_Carriers: entry i is the time of the 188 bytes from i * 188 on.
    std::vector<std::int64_t> m_CarrierNs;
    // The length of one loop; at least 1 ns once a capture is loaded, so the times keep rising
    // from loop to loop.
    std::int64_t m_CarrierSpanNs = 0;
    // Whether the port plays its file's bytes as they are (a probe port, a packet-stream port
    // fed a baseband file).
    bool RawBytes() const { return m_Probe || m_DemodKind == 2 || (m_DemodKind == 3 && m_Input.m_Baseband); }

    // Cuts the capture's ALP packets into carrier packets on PID 0x2D: one in which a packet
    // begins has bit 6 of byte 1 set and its byte 3 counts the bytes before it (184 data bytes
    // follow); any other has 185 data bytes from byte 3. With a PLP named, a PLP carrier (an
    // empty packet whose extension 0xF1 holds the PLP) stands before every packet.
    void LoadAlp()
    {
        // Works in two steps: the packets are first joined into one byte stream with a note of
        // where each begins, then that stream is cut into carriers without regard to packet ends,
        // so a packet may span several carriers and a carrier may hold several packets.
        std::vector<std::vector<std::uint8_t>> packets;
        std::vector<std::int64_t> times;
        if (!SimFbReadAlpCapture(m_Input.m_PcapFile, packets, times)) return;
        std::vector<std::uint8_t> stream;
        std::vector<std::pair<std::size_t, std::int64_t>> starts;  // offset, time
        for (std::size_t i = 0; i < packets.size(); ++i) {
            const std::int64_t t = times[i] - times.front();
            if (m_Input.m_Plp >= 0) {
                // The PLP carrier is noted as a packet start of its own, so a carrier's byte 3 can
                // point at it. It shares the time of the packet it precedes.
                starts.emplace_back(stream.size(), t);
                // The PLP number takes the upper six bits of the last byte: PLP 5 gives 5 << 2 =
                // 0x14.
                const std::uint8_t carrier[] = {0x08, 0x00, 0x05, 0xF1, 0x00,
                                                static_cast<std::uint8_t>((m_Input.m_Plp & 0x3F) << 2)};
                stream.insert(stream.end(), std::begin(carrier), std::end(carrier));
            }
            starts.emplace_back(stream.size(), t);
            stream.insert(stream.end(), packets[i].begin(), packets[i].end());
        }
        // pos is the next stream byte to send, b the first packet start not before pos, and now
        // the time of the packet that the byte at pos belongs to.
        std::size_t pos = 0, b = 0;
        std::int64_t now = 0;
        while (pos < stream.size()) {
            while (b < starts.size() && starts[b].first < pos) now = starts[b++].second;
            std::uint8_t c[kSimFbCarrier];
            // The last carrier may run out of stream; its unused tail then keeps this 0xFF
            // filling.
            std::memset(c, 0xFF, sizeof c);
            c[0] = 0x47;
            c[1] = 0x00;
            c[2] = 0x2D;
            std::size_t from = 3, room = 185;
            // With pos at 184 and the next start at 300, byte 3 becomes 116 and 184 data bytes
            // follow. With the next start at 400 the distance of 216 is too far, so 185 plain
            // bytes go out and pos becomes 369. A distance of exactly 184 also takes the pointer
            // form, because 185 plain bytes would carry the first byte of that packet unannounced.
            // The unsigned difference cannot wrap, as starts before pos were passed above.
            if (b < starts.size() && starts[b].first - pos <= 184) {
                c[1] = 0x40;
                c[3] = static_cast<std::uint8_t>(starts[b].first - pos);
                from = 4;
                room = 184;
                // A carrier that opens with a new packet takes that packet's time; one that opens
                // in the middle keeps the time of the packet being continued.
                if (starts[b].first == pos) now = starts[b].second;
            }
            const std::size_t n = std::min(room, stream.size() - pos);
            std::memcpy(c + from, stream.data() + pos, n);
            // Advances by the full room even when fewer bytes were left, which takes pos past the
            // end and finishes the loop.
            pos += room;
            m_Carriers.insert(m_Carriers.end(), c, c + kSimFbCarrier);
            m_CarrierNs.push_back(now);
        }
        const std::int64_t last = times.back() - times.front();
        const auto gaps = static_cast<std::int64_t>(times.size() > 1 ? times.size() - 1 : 1);
        // As with the datagram capture, one mean gap separates the last packet from the repeat.
        m_CarrierSpanNs = last + std::max<std::int64_t>(1, last / gaps);
    }

    // A probe port has no ASI receiver: its DMA channel and burst FIFO are all that must run.
    bool m_Probe = false;
    std::int64_t m_ProbeBytes = 0;  // of the file delivered or lost since the start
    // An SDI port that streams its frames through host memory (null for the others).
    std::unique_ptr<SimFbSdi> m_Sdi;
    SimFbSdi::DueFrame m_SdiFrame;  // the receive frame being built (the card's thread only)
    // True when the DMA channel is on, a ring is set, the burst FIFO is in mode 2 and the block
    // that feeds the port is in mode 2 as well. Probe ports and baseband ports have no such source
    // block and need just the first three. AnswerCommand compares the result before and after each
    // command, so the settings may come in any order and the last one needed starts the playing.
    bool Running() const
    {
        const bool source = m_DemodKind == 3   ? m_ItfMode == 2
                            : m_DemodKind == 6 ? m_FmtMode == 2
                            : m_DemodKind == 1 ? m_IqCouplerMode == 2
                                               : m_Probe || m_DemodKind == 2 || m_AsiMode == 2;
        return m_DmaRun && m_Ring != nullptr && m_BurstMode == 2 && source;
    }
};

SimFbCard::SimFbCard(const std::vector<SimPortConfig>& ports, std::vector<std::shared_ptr<SimDemodPort>> demod,
                     std::int32_t frameClockSlowdown)
{
    // Ids run from 1 across all ports and are not restarted per port, so an id is unique on the
    // card. They depend on the order in which the blocks are added below; inserting a block shifts
    // the ids of the ones after it.
    std::int32_t id = 1;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        auto p = std::make_unique<Port>();
        p->m_Caps = ports[i].m_Caps;
        p->m_Input = ports[i].m_Input;
        // The list of demodulators may be shorter than the list of ports; the remaining ports keep
        // a null pointer.
        if (i < demod.size()) p->m_Demod = demod[i];
        const int port = static_cast<int>(i);
        // An ASI input (INPUT and ASI capabilities) has an ASI receiver, a DMA channel and a
        // burst FIFO; an SDI-capable one a PHY-only SDI receiver as well.
        p->m_HasMac = ports[i].m_HasMac;
        std::copy(ports[i].m_Mac.begin(), ports[i].m_Mac.end(), p->m_Mac);
        p->m_LinkUp = ports[i].m_Network.m_LinkUp;
        if (SimFbHas(p->m_Caps, 94)) m_blocks.push_back({port, kSimFbNw, id++, 0, {}});
        // A probe port (MORVIKST capability): a DMA channel and a burst FIFO.
        p->m_Probe = SimFbHas(p->m_Caps, 88) && !SimFbHas(p->m_Caps, 86);
        if (p->m_Probe)
            for (std::int32_t type : {kSimFbCdmac, kSimFbBurstFifo}) m_blocks.push_back({port, type, id++, 0, {}});
        // A demodulator port: its packet-stream interface, or with TRPMODE its transparent
        // formatter, then a DMA channel and a burst FIFO.
        if (SimFbHas(p->m_Caps, 89) && !SimFbHas(p->m_Caps, 86)) {
            // With L3MODE the demodulator's baseband frames come through the DMA function alone.
            // With RX_IQ the IQ chain feeds the DMA function.
            p->m_DemodKind = SimFbHas(p->m_Caps, 67)    ? 2
                             : SimFbHas(p->m_Caps, 203) ? 1
                             : SimFbHas(p->m_Caps, 79)  ? 6
                                                        : 3;
            // These two kinds get the block whose mode Running checks. The IQ kind is switched by
            // its IQ coupler instead, and the baseband kind has no source block.
            if (p->m_DemodKind == 3 || p->m_DemodKind == 6)
                m_blocks.push_back({port, p->m_DemodKind == 6 ? kSimFbTsRxFmt : kSimFbSi2166, id++, 0, {}});
            for (std::int32_t type : {kSimFbCdmac, kSimFbBurstFifo}) m_blocks.push_back({port, type, id++, 0, {}});
            if (p->m_DemodKind == 1) {
                m_blocks.push_back({port, kSimFbSwitch, id++, 0, "RAW_ADC_SELECT"});
                // This block and the IQ coupler below share one type and are told apart by role
                // alone: AnswerCommand picks the mode field by comparing the role with IQ_COUPLER,
                // so the two strings must stay in step.
                m_blocks.push_back({port, kSimFbDataC, id++, 0, "RAW_ADC_COUPLER"});
                m_blocks.push_back({port, kSimFbIqDownSrc, id++, 0, {}});
                m_blocks.push_back({port, kSimFbIqInv, id++, 0, {}});
                m_blocks.push_back({port, kSimFbDataC, id++, 0, "IQ_COUPLER"});
                if (SimFbHas(p->m_Caps, 196)) m_blocks.push_back({port, kSimFbIoSerIn, id++, 0, {}});
            }
        }
        // An SDI port with an <sdi> element: its receive block, or its transmit FIFO (and with
        // QUADLINK the 12G demultiplexer between its two switches) beside the transmit blocks.
        if (ports[i].m_SdiFb.Present()) {
            // Created for inputs and outputs alike. Where it exists, it is offered the SDI,
            // switch, DMA and burst FIFO commands before the card's own handling.
            p->m_Sdi = std::make_unique<SimFbSdi>(ports[i].m_SdiFb, frameClockSlowdown);
            if (!p->m_Sdi->IsOutput()) {
                m_blocks.push_back({port, kSimFbChsdirx, id++, 0, {}});
                m_blocks.push_back({port, kSimFbSdiRx, id++, 0, {}});
                if (!SimFbHas(p->m_Caps, 86)) m_blocks.push_back({port, kSimFbChSdi, id++, 0, {}});
            } else {
                m_blocks.push_back({port, kSimFbSdiTxf, id++, 0, {}});
                if (SimFbHas(p->m_Caps, 71)) {
                    m_blocks.push_back({port, kSimFbSwitch, id++, 0, "SDI_DEMUX_IN"});
                    m_blocks.push_back({port, kSimFbSdiDmx12g, id++, 0, {}});
                    m_blocks.push_back({port, kSimFbSwitch, id++, 0, "SDI_DEMUX_OUT"});
                }
            }
        }
        if (SimFbHas(p->m_Caps, 52) && SimFbHas(p->m_Caps, 86)) {
            for (std::int32_t type : {kSimFbAsiRx, kSimFbCdmac, kSimFbBurstFifo}) m_blocks.push_back({port, type, id++, 0, {}});
            if (SimFbHas(p->m_Caps, 99)) m_blocks.push_back({port, kSimFbChSdi, id++, 0, {}});
        }
        // Transmit functions: a physical layer for an output, monitor or PHY-only output; a
        // protocol block for an output.
        const bool txStandard = SimFbHas(p->m_Caps, 86) || SimFbHas(p->m_Caps, 99);
        // A port with several of the output capabilities still gets one physical layer block; the
        // protocol block is added for capability 56 alone.
        if (txStandard && (SimFbHas(p->m_Caps, 54) || SimFbHas(p->m_Caps, 55) || SimFbHas(p->m_Caps, 56))) {
            if (SimFbHas(p->m_Caps, 56)) m_blocks.push_back({port, kSimFbSdiTxp, id++, 0, {}});
            m_blocks.push_back({port, kSimFbSdiTxPhy, id++, 0, {}});
            // An output's DMA function (its channel and burst FIFO move nothing here).
            if (SimFbHas(p->m_Caps, 56) && !SimFbHas(p->m_Caps, 52))
                for (std::int32_t type : {kSimFbCdmac, kSimFbBurstFifo}) m_blocks.push_back({port, type, id++, 0, {}});
        }
        // Any SDI input or internal input has a PHY-only receiver, with or without a signal.
        const bool hasPhyOnly = std::any_of(m_blocks.begin(), m_blocks.end(), [&](const Block& b) {
            return b.m_Port == port && b.m_Type == kSimFbChSdi;
        });
        const bool sdiOutput = p->m_Sdi && p->m_Sdi->IsOutput();
        const bool input = SimFbHas(p->m_Caps, 52) || SimFbHas(p->m_Caps, 53);
        // Earlier branches may have given the port this block already; the check keeps it to one
        // per port, so a function query does not list two receivers.
        if (!hasPhyOnly && !sdiOutput && input && SimFbHas(p->m_Caps, 99))
            m_blocks.push_back({port, kSimFbChSdi, id++, 0, {}});
        m_ports.push_back(std::move(p));
    }
}

SimFbCard::~SimFbCard()
{
    {
        // The flag changes under the mutex because the worker reads it there. The join comes after
        // the scope, since the worker needs the mutex to leave its wait and end.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void SimFbCard::Unplug()
{
    // A fill in progress holds this mutex, so once it is obtained no ring copy is under way, and
    // with the pointers cleared none follows. Loaded files and block modes are kept, and the
    // worker goes on running with nothing to fill.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& b : m_blocks) b.m_Holder = 0;
    for (auto& p : m_ports) {
        p->m_Ring = nullptr;
        p->m_RingSize = 0;
        p->m_DmaRun = false;
        p->m_Live = false;
        if (p->m_Sdi) p->m_Sdi->Unplug();
        for (auto& q : p->m_Pipes) q.Forget();
    }
}

std::vector<std::string> SimFbCard::SdiLog() const
{
    // Returns a copy made under the lock, since commands may add lines at the same time. The lines
    // number the ports from 1, while the index arguments of the functions below count from 0.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sdiLog;
}

std::int64_t SimFbCard::Overflows(int portIndex) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index outside the ports gives 0, the same as a port that has lost nothing.
    if (portIndex < 0 || static_cast<std::size_t>(portIndex) >= m_ports.size()) return 0;
    return m_ports[static_cast<std::size_t>(portIndex)]->m_Overflows;
}

std::vector<std::string> SimFbCard::Commands(int portIndex) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (portIndex < 0 || static_cast<std::size_t>(portIndex) >= m_ports.size()) return {};
    return m_ports[static_cast<std::size_t>(portIndex)]->m_Commands;
}

// Port, type and id must all match, so a valid id given with the wrong type finds nothing and
// returns null. The pointer stays good because m_blocks is not changed after construction. The
// caller holds m_mutex.
SimFbCard::Block* SimFbCard::FindBlock(std::int32_t port, std::int32_t type, std::int32_t id)
{
    for (auto& b : m_blocks)
        if (b.m_Port == port && b.m_Type == type && b.m_Id == id) return &b;
    return nullptr;
}

// ---- Requests ----

bool SimFbCard::Answer(const SimIoPtr& io)
{
    // Completes the request itself and returns true for the codes it knows; on false the request
    // is left uncompleted for the caller.
    const auto& in = io->Request();
    std::vector<std::uint8_t> reply;
    switch (io->Code()) {
    case kSimReqBlkCard: io->Complete(0); return true;
    // Lists the blocks of one function on one port in two stages: first by block type, then by the
    // port's capabilities, because several functions share the same block types.
    case kSimReqBlkFunction: {
        std::int32_t port = 0, function = 0;
        if (!SimFbTake(in, 0, port) || !SimFbTake(in, 4, function)) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        // A function code that none of the lines below names leaves this list empty and ends as
        // not found.
        std::vector<std::int32_t> types;
        if (function == kSimFbAfAsiSdiRx) types = {kSimFbAsiRx, kSimFbChsdirx, kSimFbSdiRx, kSimFbChSdi};
        if (function == kSimFbAfDma) types = {kSimFbCdmac, kSimFbBurstFifo};
        if (function == kSimFbAfSdiPhyOnly) types = {kSimFbChSdi};
        if (function == kSimFbAfNw) types = {kSimFbNw};
        if (function == kSimFbAfProbe) types = {kSimFbCdmac, kSimFbBurstFifo};
        if (function == kSimFbAfDemodChannel) types = {kSimFbSi2166};
        if (function == kSimFbAfTsTrpRx) types = {kSimFbTsRxFmt, kSimFbCdmac, kSimFbBurstFifo};
        if (function == kSimFbAfAsiSdiTx) types = {kSimFbSdiTxp, kSimFbSdiTxPhy, kSimFbSdiTxf, kSimFbSwitch, kSimFbSdiDmx12g};
        if (function == kSimFbAfAsiSdiMon || function == kSimFbAfSdiPhyOnlyTx) types = {kSimFbSdiTxPhy};
        if (function == kSimFbAfIqDemodRx) types = {kSimFbSwitch, kSimFbDataC, kSimFbIqDownSrc, kSimFbIqInv};
        if (function == kSimFbAfCid) types = {kSimFbIoSerIn};
        std::vector<SimWireBlock> found;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& b : m_blocks)
                if (b.m_Port == port && std::find(types.begin(), types.end(), b.m_Type) != types.end()) {
                    // The role starts zeroed and at most its size less one is copied, so it stays
                    // terminated even when it has to be cut.
                    SimWireBlock w{b.m_Type, b.m_Id, {}};
                    std::memcpy(w.m_Role, b.m_Role.data(), std::min(b.m_Role.size(), sizeof w.m_Role - 1));
                    found.push_back(w);
                }
        }
        // The transmit functions follow from the port's capabilities; the transparent function
        // is there only with its formatter.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const bool known = port >= 0 && static_cast<std::size_t>(port) < m_ports.size();
            // An unknown port is treated as having no capabilities; no block carries its number,
            // so the answer is not found in either case.
            const std::vector<int> none;
            const std::vector<int>& caps = known ? m_ports[static_cast<std::size_t>(port)]->m_Caps : none;
            // Without this test a port with just the monitor capability would seem to have the
            // transmit function, since both include its physical layer block.
            if ((function == kSimFbAfAsiSdiTx && !SimFbHas(caps, 56)) ||
                (function == kSimFbAfAsiSdiMon && !SimFbHas(caps, 55)) ||
                (function == kSimFbAfSdiPhyOnlyTx && !SimFbHas(caps, 54)) ||
                (function == kSimFbAfSdiPhyOnly && !SimFbHas(caps, 53)))
                found.clear();
            // The PHY-only receiver is an input's through its receive function, an internal
            // input's through the PHY-only function.
            if (function == kSimFbAfAsiSdiRx && !SimFbHas(caps, 52))
                found.erase(std::remove_if(found.begin(), found.end(),
                                           [](const SimWireBlock& w) { return w.m_TypeId == kSimFbChSdi; }),
                            found.end());
        }
        // DMA channels and burst FIFOs also belong to other kinds of port, so finding them says
        // nothing about this function; the formatter decides.
        if (function == kSimFbAfTsTrpRx &&
            std::none_of(found.begin(), found.end(), [](const SimWireBlock& w) { return w.m_TypeId == kSimFbTsRxFmt; }))
            found.clear();
        if (found.empty()) {
            io->Complete(kSimErrNotFound);
            return true;
        }
        const auto count = static_cast<std::int32_t>(found.size());
        // The reply is a 4-byte count followed directly by that many SimWireBlock structures.
        reply.resize(4 + found.size() * sizeof(SimWireBlock));
        std::memcpy(reply.data(), &count, 4);
        std::memcpy(reply.data() + 4, found.data(), found.size() * sizeof(SimWireBlock));
        io->Complete(0, reply);
        return true;
    }
    // Exclusive access to a block: command 1 takes it, 2 releases it, 3 and 4 only ask whether
    // another handle stands in the way. A break out of the inner switch leads to the in-use answer
    // at the end.
    case kSimReqBlkExclusive: {
        SimWireBlockRef ref{};
        std::int32_t command = 0;
        if (!SimFbTake(in, 0, ref) || !SimFbTake(in, sizeof ref, command)) {
            io->Complete(kSimErrInvalidArg);
            return true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Block* b = FindBlock(ref.m_Port, ref.m_TypeId, ref.m_BlockId);
        if (b == nullptr) {
            io->Complete(kSimErrNotFound);
            return true;
        }
        const std::uint64_t me = io->HandleId();
        // A handle does not block itself, so taking a block twice succeeds, and one release is
        // enough to free it.
        const bool other = b->m_Holder != 0 && b->m_Holder != me;
        switch (command) {
        case 1:
            if (other) break;
            b->m_Holder = me;
            io->Complete(0);
            return true;
        case 2:
            // A release by a handle that does not hold the block succeeds as well and changes
            // nothing.
            if (b->m_Holder == me) b->m_Holder = 0;
            io->Complete(0);
            return true;
        case 3:
        case 4:
            if (other) break;
            io->Complete(0);
            return true;
        default: io->Complete(kSimErrInvalidArg); return true;
        }
        io->Complete(kSimErrInUse);
        return true;
    }
    case kSimReqBlkCommand: AnswerCommand(io); return true;
    default: return false;
    }
}

void SimFbCard::AnswerCommand(const SimIoPtr& io)
{
    // Handles one block command: find the block, check holder and pipe, give the SDI object its
    // chance, then go through the table of commands. The request is completed once on each path,
    // and reply data goes out only with status 0.
    SimWireBlockCmd cmd{};
    if (!SimFbTake(io->Request(), 0, cmd)) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    // A pipe request of a port whose driver is slow waits before the card takes it up.
    std::int32_t latencyUs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Block* b = FindBlock(cmd.m_Block.m_Port, cmd.m_Block.m_TypeId, cmd.m_Block.m_BlockId);
        if (b != nullptr && b->m_Type == kSimFbNw) latencyUs = m_ports[static_cast<std::size_t>(b->m_Port)]->m_Input.m_PipeLatencyUs;
    }
    // Sleeps with the mutex released, so the worker and requests on other threads go on meanwhile.
    // The block is looked up afresh afterwards.
    if (latencyUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(latencyUs));
    std::vector<std::uint8_t> reply;
    std::uint32_t status = 0;
    bool startThread = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Block* b = FindBlock(cmd.m_Block.m_Port, cmd.m_Block.m_TypeId, cmd.m_Block.m_BlockId);
        if (b == nullptr) {
            io->Complete(kSimErrNotFound);
            return;
        }
        Port& p = *m_ports[static_cast<std::size_t>(b->m_Port)];
        const std::int64_t a0 = cmd.m_Args[0];
        // Settings need the block to be free or held by the caller; queries do not.
        const bool other = b->m_Holder != 0 && b->m_Holder != io->HandleId();
        // Taken before the command changes anything; the comparison at the end depends on it to
        // see a start.
        const bool wasRunning = p.Running();
        // A network block's commands are for one of its pipes.
        Pipe* pipe = nullptr;
        if (b->m_Type == kSimFbNw) {
            // The unit number in the block reference selects the pipe. It is checked for queries
            // and settings alike, because the cases below use pipe without a further check, apart
            // from attach.
            const std::int32_t unit = cmd.m_Block.m_Unit;
            if (unit < 0 || unit >= static_cast<std::int32_t>(kSimFbPipes)) {
                io->Complete(kSimErrInvalidArg);
                return;
            }
            pipe = &p.m_Pipes[static_cast<std::size_t>(unit)];
        }
        // True just for a pipe attached by another handle. A free pipe passes, so commands that
        // need an attached one test m_Attached themselves.
        const bool pipeOther = pipe != nullptr && pipe->m_Attached && pipe->m_Holder != io->HandleId();
        auto setting = [&](std::int32_t& field, std::initializer_list<std::int64_t> allowed) {
            // Writes a0 into field when the block is free or held by the caller and a0 is one of
            // the allowed values. Otherwise it sets status and leaves the field as it was.
            if (other) {
                status = kSimErrInUse;
                return;
            }
            if (std::find(allowed.begin(), allowed.end(), a0) == allowed.end()) {
                status = kSimErrInvalidArg;
                return;
            }
            field = static_cast<std::int32_t>(a0);
        };
        // The SDI port's own blocks and, on an SDI output, its DMA channel, burst FIFO and switches.
        std::vector<std::int64_t> sdiReply;
        const bool sdiSetting = b->m_Type == kSimFbChsdirx || b->m_Type == kSimFbSdiTxf ||
                                b->m_Type == kSimFbSdiDmx12g || b->m_Type == kSimFbSwitch ||
                                b->m_Type == kSimFbCdmac || b->m_Type == kSimFbBurstFifo;
        // The two status commands pass even when another handle holds the block, in line with the
        // rule that queries need no hold.
        if (p.m_Sdi && sdiSetting && other && cmd.m_Command != kSimChsdirxStatus && cmd.m_Command != kSimSdiTxfStatus) {
            io->Complete(kSimErrInUse);
            return;
        }
        // Commands the SDI object does not take, signalled by false, fall through to the general
        // handling below.
        if (p.m_Sdi && sdiSetting && p.m_Sdi->Command(b->m_Type, cmd, sdiReply, status)) {
            for (const std::int64_t v : sdiReply) SimFbPut(reply, v);
            // The worker moves the SDI frames and no DMA buffer command may have started it yet.
            // It waits for the mutex held here before its first pass.
            if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
            io->Complete(status, status == 0 ? reply : std::vector<std::uint8_t>{});
            return;
        }
        if (p.m_Sdi && b->m_Type == kSimFbSdiRx && cmd.m_Command == kSimSdiRxRawStatus) {
            // A negative standard means no signal. The reply has five values in both cases;
            // without a signal they are 0, 0, the negative code, -1 and 0.
            const std::int32_t code = p.m_Sdi->Standard();
            const bool on = code >= 0;
            SimFbPut(reply, on ? 1 : 0);
            SimFbPut(reply, on ? 1 : 0);
            SimFbPut(reply, code);
            SimFbPut(reply, on ? p.m_Sdi->LinkStd() : -1);
            SimFbPut(reply, on ? p.m_Sdi->PayloadId() : 0);
            io->Complete(0, reply);
            return;
        }
        if (p.m_Sdi && b->m_Type == kSimFbSdiTxPhy && cmd.m_Command == kSimSdiTxPhyStatus) {
            p.m_Sdi->Tick();
            SimFbPut(reply, p.m_Sdi->Underflow() ? 1 : 0);
            io->Complete(0, reply);
            return;
        }
        // Type and command are packed into one number: type 46 with command 3 would be 4603.
        // Command constants must stay below 100, or they would run into the next type's range.
        switch (b->m_Type * 100 + cmd.m_Command) {
        case kSimFbAsiRx * 100 + kSimAsiRxStatus: {
            // Loading here lets a caller see the signal before it has set up a ring. The file read
            // happens under the mutex, but once at most.
            p.Load();
            const bool signal = p.m_PacketSize != 0;
            // Reports 2 for 188-byte packets, 3 for 204-byte packets and 0 without a signal.
            SimFbPut(reply, !signal ? 0 : p.m_PacketSize == 188 ? 2 : 3);
            SimFbPut(reply, signal ? 1 : 0);
            SimFbPut(reply, signal ? 1 : 0);
            SimFbPut(reply, signal ? 0 : -1);
            break;
        }
        case kSimFbAsiRx * 100 + kSimAsiRxRate:
            p.Load();
            SimFbPut(reply, p.m_PacketSize != 0 ? p.m_Input.m_RateBps : 0);
            break;
        case kSimFbAsiRx * 100 + kSimAsiRxValue:
            p.Load();
            SimFbPut(reply, p.m_PacketSize != 0 ? 0x3 : 0);
            break;
        case kSimFbAsiRx * 100 + kSimAsiRxOpMode: setting(p.m_AsiMode, {0, 2}); break;
        case kSimFbAsiRx * 100 + kSimAsiRxRaw: setting(p.m_Raw, {0, 1}); break;
        case kSimFbAsiRx * 100 + kSimAsiRxPolarity: setting(p.m_Polarity, {0, 2, 3}); break;
        case kSimFbAsiRx * 100 + kSimAsiRxSetting: setting(p.m_Setting, {0, 1, 2}); break;
        case kSimFbBurstFifo * 100 + kSimBurstFifoOpMode: setting(p.m_BurstMode, {0, 1, 2}); break;
        case kSimFbBurstFifo * 100 + kSimBurstFifoConfigure:
            if (other) {
                status = kSimErrInUse;
                break;
            }
            p.m_BurstConfig[0] = static_cast<std::int32_t>(a0 & 0xFF);
            p.m_BurstConfig[1] = static_cast<std::int32_t>(cmd.m_Args[1] & 0xFF);
            break;
        case kSimFbBurstFifo * 100 + kSimBurstFifoStatus: SimFbPut(reply, p.m_Overflows); break;
        case kSimFbCdmac * 100 + kSimCdmacSetBuffer:
            if (other) {
                // Address and size must be positive multiples of 4096 and the size at most 1 GiB,
                // which keeps the offsets and the sums made from them within 32 bits.
                status = kSimErrInUse;
            } else if (a0 == 0 || a0 % 4096 != 0 || cmd.m_Args[1] <= 0 || cmd.m_Args[1] % 4096 != 0 ||
                       cmd.m_Args[1] > (std::int64_t{1} << 30)) {
                status = kSimErrInvalidArg;
            } else {
                // The card keeps the bare address and writes through it from the worker, so the
                // host must keep the memory mapped until the buffer is released.
                p.m_Ring = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(a0));
                p.m_RingSize = static_cast<std::int32_t>(cmd.m_Args[1]);
                // A new buffer starts empty with DMA off, even if the old one was running, so the
                // DMA state has to be set to 1 after the buffer.
                p.m_Read = p.m_Write = 0;
                p.m_DmaRun = false;
                // The first buffer on the card brings the worker to life; it then runs until the
                // card is destroyed, whatever happens to the buffers.
                startThread = !m_thread.joinable();
            }
            break;
        case kSimFbCdmac * 100 + kSimCdmacReleaseBuffer:
            if (other) {
                status = kSimErrInUse;
                break;
            }
            // Fills run under the same mutex, so the host may free the memory once this command
            // has been answered.
            p.m_Ring = nullptr;
            p.m_RingSize = 0;
            p.m_DmaRun = false;
            break;
        case kSimFbCdmac * 100 + kSimCdmacState:
            if (other) {
                status = kSimErrInUse;
            } else if (a0 != 0 && a0 != 1) {
                status = kSimErrInvalidArg;
            } else if (a0 == 1 && p.m_Ring == nullptr) {
                status = 0xE0000008u;  // not initialised
            } else {
                // Turning DMA on rewinds both offsets to an empty ring. Repeating the command
                // while it is on must not, as that would throw away data the host has yet to read.
                if (a0 == 1 && !p.m_DmaRun) p.m_Read = p.m_Write = 0;
                p.m_DmaRun = a0 == 1;
            }
            break;
        case kSimFbCdmac * 100 + kSimCdmacReset:
        case kSimFbCdmac * 100 + kSimCdmacClearFifo:
            // Both commands empty the ring by rewinding the offsets; clearing the FIFO is refused
            // while DMA runs, a reset is not.
            if (other)
                status = kSimErrInUse;
            else if (cmd.m_Command == kSimCdmacClearFifo && p.m_DmaRun)
                status = 0xE000000Fu;  // busy
            else
                p.m_Read = p.m_Write = 0;
            break;
        case kSimFbCdmac * 100 + kSimCdmacPointer:
            // Filling first makes the reported position current, so a host that polls does not
            // have to wait for the worker's next pass.
            FillLocked(p);
            SimFbPut(reply, p.m_Write);
            break;
        case kSimFbCdmac * 100 + kSimCdmacSetReadPointer:
            // Without a ring the size is 0, so the range check refuses every offset.
            if (other)
                status = kSimErrInUse;
            else if (a0 < 0 || a0 >= p.m_RingSize)
                status = kSimErrInvalidArg;
            else
                p.m_Read = static_cast<std::int32_t>(a0);
            break;
        case kSimFbNw * 100 + kSimNwAttach:
            // A pipe that is attached already is refused even to the handle that holds it. The
            // first argument has to repeat the unit number of the block reference.
            if (other || pipe == nullptr || pipe->m_Attached) {
                status = pipe == nullptr ? kSimErrInvalidArg : kSimErrInUse;
            } else if (a0 != cmd.m_Block.m_Unit || cmd.m_Args[1] < 0 || cmd.m_Args[1] > 4) {
                status = kSimErrInvalidArg;
            } else {
                pipe->m_Attached = true;
                pipe->m_Holder = io->HandleId();
                pipe->m_Kind = static_cast<std::int32_t>(cmd.m_Args[1]);
            }
            break;
        case kSimFbNw * 100 + kSimNwDetach:
            if (other || pipeOther)
                status = kSimErrInUse;
            else
                pipe->Forget();
            break;
        case kSimFbNw * 100 + kSimNwProperties:
            if (!pipe->m_Attached)
                status = 0xE0000008u;
            else
                SimFbPut(reply, pipe->m_Kind);
            break;
        case kSimFbNw * 100 + kSimNwAllocBuffer:
            // Needs an attached pipe. Address and size are multiples of 8 because records are,
            // which keeps each record aligned; the minimum of 4096 bytes leaves room for the
            // longest record of 2040 plus the 8-byte gap.
            if (other || pipeOther) {
                status = kSimErrInUse;
            } else if (!pipe->m_Attached) {
                status = 0xE0000008u;
            } else if (a0 == 0 || a0 % 8 != 0 || cmd.m_Args[1] < 4096 || cmd.m_Args[1] % 8 != 0 ||
                       cmd.m_Args[1] > (std::int64_t{1} << 30)) {
                status = kSimErrInvalidArg;
            } else {
                pipe->m_Ring = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(a0));
                pipe->m_Size = static_cast<std::int32_t>(cmd.m_Args[1]);
                pipe->m_Read = pipe->m_Write = 0;
                startThread = !m_thread.joinable();
            }
            break;
        case kSimFbNw * 100 + kSimNwFreeBuffer:
            if (other || pipeOther) {
                status = kSimErrInUse;
                break;
            }
            pipe->m_Ring = nullptr;
            pipe->m_Size = 0;
            pipe->m_Run = false;
            break;
        case kSimFbNw * 100 + kSimNwPipeState:
            if (other || pipeOther) {
                status = kSimErrInUse;
            } else if (a0 != 0 && a0 != 2) {
                status = kSimErrInvalidArg;
            } else {
                // Going from stopped to running plays the capture from its first datagram with
                // fresh clocks. Repeating state 2 on a running pipe changes nothing, and ring
                // offsets and counters are kept in both cases.
                if (a0 == 2 && !pipe->m_Run) {
                    // Comes before the clock is taken, so the time spent reading the file does not
                    // count as playing time.
                    p.LoadCapture();
                    pipe->m_Next = 0;
                    pipe->m_Start = std::chrono::steady_clock::now();
                    pipe->m_StartWallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
                }
                pipe->m_Run = a0 == 2;
            }
            break;
        case kSimFbNw * 100 + kSimNwFlush:
            if (other || pipeOther)
                status = kSimErrInUse;
            else
                pipe->m_Read = pipe->m_Write;
            break;
        case kSimFbNw * 100 + kSimNwWriteOffset:
            // Like the DMA pointer query, this brings the pipe up to the present before it
            // answers.
            FillPipeLocked(p, *pipe);
            SimFbPut(reply, pipe->m_Write);
            break;
        case kSimFbNw * 100 + kSimNwSetReadOffset:
            if (other || pipeOther)
                status = kSimErrInUse;
            else if (a0 < 0 || a0 >= pipe->m_Size || a0 % 8 != 0)
                status = kSimErrInvalidArg;
            else
                pipe->m_Read = static_cast<std::int32_t>(a0);
            break;
        case kSimFbNw * 100 + kSimNwMacAddress: {
            if (!p.m_HasMac) {
                status = kSimErrNotSupported;
                break;
            }
            std::int64_t mac = 0;
            // The first byte of the address lands in the lowest bits: 02:00:00:00:00:01 becomes
            // 0x010000000002.
            for (int i = 0; i < 6; ++i) mac |= std::int64_t{p.m_Mac[i]} << (8 * i);
            SimFbPut(reply, mac);
            break;
        }
        case kSimFbNw * 100 + kSimNwLinkState: SimFbPut(reply, p.m_LinkUp ? 1 : 6); break;
        case kSimFbNw * 100 + kSimNwIpFilter:
            if (other || pipeOther) {
                status = kSimErrInUse;
                break;
            }
        {
            // The fourth argument packs three 16-bit source ports in bits 0 to 47, the enable flag
            // in bit 48, the IPv6 flag in bit 49 and the VLAN number from bit 52 up.
            const auto bits = static_cast<std::uint64_t>(cmd.m_Args[3]);
            pipe->m_FltIpv6 = ((bits >> 49) & 1) != 0;
            pipe->m_FltVlan = static_cast<std::int32_t>(bits >> 52);
            // IPv6 addresses do not fit this command, so they are taken from the last IPv6 address
            // command. That one must come first; sent afterwards, it has no effect until this
            // command is repeated.
            if (pipe->m_FltIpv6) {
                pipe->m_FltDestination = pipe->m_Flt6Destination;
                pipe->m_FltSource = pipe->m_Flt6Source;
            } else {
                const auto v4 = [](std::int64_t a) {
                    std::array<std::uint8_t, 16> out{};
                    // The first octet comes from the highest of the four bytes: 0xEF000001 becomes
                    // 239, 0, 0, 1.
                    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (24 - 8 * i));
                    return out;
                };
                pipe->m_FltDestination = v4(a0);
                pipe->m_FltSource = v4(cmd.m_Args[2]);
            }
            for (int i = 0; i < 3; ++i) {
                // Port 0 sits in the lowest 16 bits: 0x13891388 gives 5000 and then 5001, with 0
                // as the unused third slot.
                pipe->m_FltDestPorts[i] = static_cast<std::uint16_t>(cmd.m_Args[1] >> (16 * i));
                pipe->m_FltSourcePorts[i] = static_cast<std::uint16_t>(bits >> (16 * i));
            }
            pipe->m_FltEnable = ((bits >> 48) & 1) != 0;
            break;
        }
        case kSimFbNw * 100 + kSimNwIpFilter6:
            if (other || pipeOther) {
                status = kSimErrInUse;
                break;
            }
            for (int i = 0; i < 16; ++i) {
                // Two arguments carry the destination and the next two the source, lowest byte
                // first: address byte 9 is bits 8 to 15 of the second word.
                const auto word = static_cast<std::uint64_t>(cmd.m_Args[i / 8]);
                const auto source = static_cast<std::uint64_t>(cmd.m_Args[2 + i / 8]);
                pipe->m_Flt6Destination[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * (i % 8)));
                pipe->m_Flt6Source[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(source >> (8 * (i % 8)));
            }
            break;
        case kSimFbNw * 100 + kSimNwCounters:
            SimFbPut(reply, pipe->m_Records);
            SimFbPut(reply, pipe->m_RecordsLost);
            SimFbPut(reply, pipe->m_TooLong);
            break;
        case kSimFbSi2166 * 100 + kSimSi2166OpMode: setting(p.m_ItfMode, {0, 2}); break;
        case kSimFbSi2166 * 100 + kSimSi2166Output:
            setting(p.m_ItfOut[0], {0, 1});
            // The second output value is stored only if the first was accepted, so a refused
            // command leaves the pair unchanged.
            if (status == 0) p.m_ItfOut[1] = static_cast<std::int32_t>(cmd.m_Args[1]);
            break;
        case kSimFbTsRxFmt * 100 + kSimTsRxFmtOpMode: setting(p.m_FmtMode, {0, 1, 2}); break;
        case kSimFbTsRxFmt * 100 + kSimTsRxFmtRaw: setting(p.m_FmtRaw, {0, 1}); break;
        case kSimFbTsRxFmt * 100 + kSimTsRxFmtMode2: setting(p.m_FmtMode2, {0, 1, 2}); break;
        case kSimFbSdiTxp * 100 + kSimSdiTxpOpMode:
            // The log line is written before the value is checked, so refused attempts show up in
            // the log too.
            m_sdiLog.push_back(std::to_string(b->m_Port + 1) + " TXP " + std::to_string(a0));
            setting(p.m_TxpMode, {0, 2});
            break;
        case kSimFbSdiTxPhy * 100 + kSimSdiTxPhyOpMode:
            m_sdiLog.push_back(std::to_string(b->m_Port + 1) + " TXPHY " + std::to_string(a0));
            setting(p.m_TxPhyMode, {0, 1, 2});
            // The SDI object hears of the new mode only after it was accepted.
            if (p.m_Sdi && status == 0) p.m_Sdi->SetPhyMode(p.m_TxPhyMode);
            break;
        case kSimFbSdiTxPhy * 100 + kSimSdiTxPhyControl:
            m_sdiLog.push_back(std::to_string(b->m_Port + 1) + " TXPHY control " + std::to_string(a0));
            if (other) status = kSimErrInUse;
            break;
        case kSimFbSwitch * 100 + kSimSwitchOpMode: setting(p.m_SwitchMode, {0, 1, 2}); break;
        case kSimFbSwitch * 100 + kSimSwitchControl:
            if (other) {
                status = kSimErrInUse;
                break;
            }
            // Any position other than 0 and 0 makes FillIqLocked deliver nothing.
            p.m_SwitchPos[0] = static_cast<std::int32_t>(a0);
            p.m_SwitchPos[1] = static_cast<std::int32_t>(cmd.m_Args[1]);
            break;
        case kSimFbDataC * 100 + kSimDataCOpMode:
            setting(b->m_Role == "IQ_COUPLER" ? p.m_IqCouplerMode : p.m_RawCouplerMode, {0, 1, 2});
            break;
        case kSimFbIqDownSrc * 100 + kSimIqDownSrcOpMode: setting(p.m_DownMode, {0, 1, 2}); break;
        case kSimFbIqDownSrc * 100 + kSimIqDownSrcRatio:
            if (other) {
                status = kSimErrInUse;
            } else if ((a0 != 0 && a0 != 1) || cmd.m_Args[1] < 0 || cmd.m_Args[1] > 0xFFFFFFFFLL) {
                status = kSimErrInvalidArg;
            } else {
                // Takes effect at the next start, because GoLive works out the pair rate once.
                p.m_Bypass = static_cast<std::int32_t>(a0);
                p.m_Ratio = cmd.m_Args[1];
            }
            break;
        case kSimFbIqInv * 100 + kSimIqInvOpMode: setting(p.m_InvMode, {0, 1, 2}); break;
        case kSimFbIqInv * 100 + kSimIqInvInversion: setting(p.m_Invert, {0, 1}); break;
        case kSimFbIoSerIn * 100 + kSimIoSerInOpMode: setting(p.m_IoSerInMode, {0, 1, 2}); break;
        case kSimFbChSdi * 100 + kSimChSdiOpMode:
            m_sdiLog.push_back(std::to_string(b->m_Port + 1) + " RXPHY " + std::to_string(a0));
            setting(p.m_SdiMode, {0, 2});
            break;
        case kSimFbChSdi * 100 + kSimChSdiRate:
            m_sdiLog.push_back(std::to_string(b->m_Port + 1) + " RXPHY rate " + std::to_string(a0));
            setting(p.m_SdiRate, {0, 1, 2, 3, 4});
            break;
        default: status = kSimErrNotSupported; break;
        }
        // The settings of the blocks a receive chain switches, for the tests' order checks.
        const char* name = nullptr;
        switch (b->m_Type) {
        // Pointer and status queries are left out, as their number depends on how often the host
        // polls and would make the logged sequence differ between runs.
        case kSimFbCdmac: name = cmd.m_Command == kSimCdmacPointer || cmd.m_Command == kSimCdmacSetReadPointer ? nullptr : "CDMAC"; break;
        case kSimFbBurstFifo: name = cmd.m_Command == kSimBurstFifoStatus ? nullptr : "BURSTFIFO"; break;
        case kSimFbSwitch: name = "SWITCH"; break;
        case kSimFbDataC: name = "DATAC"; break;
        case kSimFbIqDownSrc: name = "IQDOWNSRC"; break;
        case kSimFbIqInv: name = "IQINV"; break;
        case kSimFbIoSerIn: name = "IOSERIN"; break;
        default: break;
        }
        // Logs accepted commands of IQ ports, and those of the carrier-ID input on whichever port
        // has one. A line holds the name, the role if there is one, the command number and the
        // first two arguments, so command 1 setting the IQ coupler to mode 2 reads
        // "DATAC:IQ_COUPLER 1 2 0".
        if (name != nullptr && status == 0 && (p.m_DemodKind == 1 || b->m_Type == kSimFbIoSerIn)) {
            std::string line = name;
            if (!b->m_Role.empty()) line += ":" + b->m_Role;
            line += " " + std::to_string(cmd.m_Command);
            // The ring's address differs from run to run.
            const bool address = b->m_Type == kSimFbCdmac && cmd.m_Command == kSimCdmacSetBuffer;
            line += " " + std::to_string(address ? 0 : a0) + " " + std::to_string(cmd.m_Args[1]);
            p.m_Commands.push_back(std::move(line));
        }
        // Acts on the change from not running to running alone, so a later setting on a running
        // port does not restart its file. Once stopped, the port begins again at the first packet.
        if (!wasRunning && p.Running()) GoLive(p);
        if (!p.Running()) p.m_Live = false;
        if (startThread) m_thread = std::thread([this] { Run(); });
    }
    // The mutex has been released by now. A failed command gets an empty reply, even if values had
    // been collected.
    io->Complete(status, status == 0 ? reply : std::vector<std::uint8_t>{});
}

// ---- Playing into the rings ----

void SimFbCard::GoLive(Port& p)
{
    // The file is loaded before the clocks are read, so a slow first read does not make the port
    // start with a backlog. Positions go back to zero; the overflow count does not.
    p.Load();
    p.m_Live = true;
    p.m_Start = std::chrono::steady_clock::now();
    p.m_StartWallNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    p.m_Next = 0;
    p.m_ProbeBytes = 0;
    p.m_IqPairs = 0;
    if (p.m_DemodKind == 1) {
        // The ADC runs at the front end's rate; the down-sampler scales it unless bypassed.
        const std::int64_t fe = p.m_Demod ? p.m_Demod->FrontEndRate() : 0;
        const std::int64_t adc = fe > 0 ? fe : kSimFbIqDefaultRate;
        // At 1792000 pairs per second a ratio of 0x80000000 gives 896000. The product is formed in
        // 128 bits because a high rate times a 32-bit fraction can exceed 64. The rate holds until
        // the next start.
        p.m_IqRate = p.m_Bypass != 0 ? adc : static_cast<std::int64_t>((static_cast<__int128>(adc) * p.m_Ratio) >> 32);
    }
}

// The IQ file's pairs at the chain's rate, whole pairs into the ring; the burst FIFO holds back
// what does not fit, up to its size.
void SimFbCard::FillIqLocked(Port& p)
{
    if (!p.m_Live || p.m_File.empty() || p.m_Ring == nullptr || p.m_IqRate <= 0) return;
    if (p.m_SwitchPos[0] != 0 || p.m_SwitchPos[1] != 0) return;  // the raw ADC is not simulated
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - p.m_Start).count();
    // Pairs that should have gone out since the start: 1 ms at 1792000 per second is 1792. In 64
    // bits this product would overflow after less than an hour and a half at that rate.
    auto due = static_cast<std::int64_t>((static_cast<__int128>(elapsedNs) * p.m_IqRate) / 1000000000);
    const auto total = static_cast<std::int64_t>(p.m_File.size() / 4);
    if (!p.m_Input.m_Loop) due = std::min(due, total);
    // A pair is 4 bytes, so the FIFO's 56623104 bytes hold 14155776 pairs.
    constexpr std::int64_t kBurstPairs = kSimFbBurstBytes / 4;
    // When the host has fallen further behind than the FIFO can hold, the oldest pairs are skipped
    // and one overflow is counted for the whole skip.
    if (due - p.m_IqPairs > kBurstPairs) {
        ++p.m_Overflows;
        p.m_IqPairs = due - kBurstPairs;
    }
    const std::int32_t size = p.m_RingSize;
    // Unread bytes, with the ring's wrap taken into account: write 100, read 4000 and size 4096
    // give 196.
    const std::int32_t load = (p.m_Write - p.m_Read + size) % size;
    // Four bytes stay free so that a full ring does not end with equal offsets, which would read
    // as empty.
    const std::int64_t fits = std::min<std::int64_t>(due - p.m_IqPairs, std::max(0, size - load - 4) / 4);
    // The pairs in runs that neither the file's end nor the ring's end breaks.
    for (std::int64_t k = 0; k < fits;) {
        const std::int64_t from = (p.m_IqPairs + k) % total;
        // A run ends at whichever comes first: the last pair that fits, the end of the file or the
        // end of the ring. The lower bound of 1 makes sure the loop advances.
        const std::int64_t run = std::max<std::int64_t>(1, std::min({fits - k, total - from, std::int64_t(size - p.m_Write) / 4}));
        std::uint8_t* to = p.m_Ring + p.m_Write;
        std::memcpy(to, p.m_File.data() + static_cast<std::size_t>(from) * 4, static_cast<std::size_t>(run) * 4);
        // Negating the second sample of each pair inverts the spectrum. It is done on the copy in
        // the ring, so the loaded file stays as it was for the next loop.
        if (p.m_Invert != 0) {
            for (std::int64_t j = 0; j < run; ++j) {
                std::int16_t q = 0;
                std::memcpy(&q, to + 4 * j + 2, 2);
                q = static_cast<std::int16_t>(-q);
                std::memcpy(to + 4 * j + 2, &q, 2);
            }
        }
        p.m_Write = static_cast<std::int32_t>((p.m_Write + 4 * run) % size);
        k += run;
    }
    // Advances by what was delivered alone; the rest stays due and is tried again at the next
    // fill.
    p.m_IqPairs += std::max<std::int64_t>(0, fits);
}

void SimFbCard::FillProbeLocked(Port& p)
{
    if (!p.m_Live || p.m_File.empty() || p.m_Ring == nullptr) return;
    // The bytes due come from the elapsed time and the bit rate, rounded down to words: 1 ms at 10
    // Mbit/s is 1250 bytes, which becomes 1248.
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - p.m_Start).count();
    // Whole 4-byte words at the rate, the file's bytes as they are, looping when told to.
    auto due = static_cast<std::int64_t>(static_cast<double>(elapsedNs) * 1e-9 *
                                         static_cast<double>(p.m_Input.m_RateBps) / 8.0) / 4 * 4;
    const auto total = static_cast<std::int64_t>(p.m_File.size());
    if (!p.m_Input.m_Loop) due = std::min(due, total / 4 * 4);
    // A backlog above the FIFO's size moves the position forward and counts as one overflow,
    // however many bytes are skipped.
    if (due - p.m_ProbeBytes > kSimFbBurstBytes) {
        ++p.m_Overflows;
        p.m_ProbeBytes = due - kSimFbBurstBytes;
    }
    const std::int64_t n = due - p.m_ProbeBytes;
    if (n <= 0) return;
    const std::int32_t size = p.m_RingSize;
    const std::int32_t load = (p.m_Write - p.m_Read + size) % size;
    // Rounded down to whole words again and 4 bytes short of full, so the offsets stay multiples
    // of 4 and a full ring differs from an empty one.
    const std::int64_t fits = std::min<std::int64_t>(n, std::max(0, size - load - 4) / 4 * 4);
    for (std::int64_t done = 0; done < fits;) {
        const std::int64_t at = (p.m_ProbeBytes + done) % total;
        // A copy may cross neither the end of the file nor the end of the ring, so a pass can take
        // several pieces.
        const std::int64_t piece = std::min({fits - done, total - at, static_cast<std::int64_t>(size - p.m_Write)});
        std::memcpy(p.m_Ring + p.m_Write, p.m_File.data() + at, static_cast<std::size_t>(piece));
        p.m_Write = static_cast<std::int32_t>((p.m_Write + piece) % size);
        done += piece;
    }
    p.m_ProbeBytes += fits;  // the rest waits in the burst FIFO
}

// One packet of the demodulator's packet stream: header {0x48, type 2, seconds, nanoseconds,
// flags 0x80 (start), length - 1}, then the transport packet.
void SimFbCard::FillPacketStreamLocked(Port& p)
{
    // This format carries 188-byte packets only; a file found to have 204-byte packets plays
    // nothing here.
    if (!p.m_Live || p.m_PacketSize != 188 || p.m_Ring == nullptr) return;
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - p.m_Start).count();
    // The time one packet takes at the stream's rate: 188 bytes at 15.04 Mbit/s are 100000 ns. A
    // packet size of 188 implies that Load saw a positive rate.
    const double packetNs = 8.0 * p.m_PacketSize * 1e9 / static_cast<double>(p.m_Input.m_RateBps);
    auto due = static_cast<std::int64_t>(static_cast<double>(elapsedNs) / packetNs);
    if (!p.m_Input.m_Loop) due = std::min(due, p.m_Packets);
    // With 300000 packets due and none sent, the oldest 300000 - 262144 = 37856 are counted as
    // lost and skipped.
    if (due - p.m_Next > kSimFbBurstUnits) {
        p.m_Overflows += due - p.m_Next - kSimFbBurstUnits;
        p.m_Next = due - kSimFbBurstUnits;
    }
    std::uint8_t packet[kSimFbPsPacket];
    for (; p.m_Next < due; ++p.m_Next) {
        const std::int32_t size = p.m_RingSize;
        const std::int32_t load = (p.m_Write - p.m_Read + size) % size;
        // Leaves m_Next where it is, so the same packet is tried again at the next fill once the
        // host has read on.
        if (size - load - 4 < kSimFbPsPacket) break;  // held back in the burst FIFO
        // The stamp is the packet's nominal time in the stream, not the moment of copying, so a
        // packet that had to wait still carries an evenly spaced time.
        const std::int64_t t = p.m_StartWallNs + static_cast<std::int64_t>(static_cast<double>(p.m_Next) * packetNs);
        const auto sec = static_cast<std::uint32_t>(t / 1000000000);
        const auto ns = static_cast<std::uint32_t>(t % 1000000000);
        packet[0] = 0x48;
        packet[1] = 2;
        std::memcpy(packet + 2, &sec, 4);
        std::memcpy(packet + 6, &ns, 4);
        packet[10] = 0x80;
        packet[11] = 187;
        const auto index = static_cast<std::size_t>(p.m_Next % p.m_Packets);
        std::memcpy(packet + 12, p.m_File.data() + index * 188, 188);
        // A packet may wrap: at offset 4000 of a 4096-byte ring, 96 bytes go to the end, 104 to
        // the front, and the new offset is 104.
        const std::int32_t first = std::min(kSimFbPsPacket, size - p.m_Write);
        std::memcpy(p.m_Ring + p.m_Write, packet, static_cast<std::size_t>(first));
        if (first < kSimFbPsPacket) std::memcpy(p.m_Ring, packet + first, static_cast<std::size_t>(kSimFbPsPacket - first));
        p.m_Write = (p.m_Write + kSimFbPsPacket) % size;
    }
}

// The carrier packets of an ALP capture at the capture's pace, one transparent unit each.
void SimFbCard::FillCarriersLocked(Port& p)
{
    if (!p.m_Live || p.m_CarrierNs.empty() || p.m_Ring == nullptr) return;
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - p.m_Start).count();
    const auto count = static_cast<std::int64_t>(p.m_CarrierNs.size());
    std::uint8_t unit[kSimFbUnit];
    // Carriers are not evenly spaced, so there is no count of those due; the loop goes on until it
    // meets one whose time has not come, the ring is full or a capture that does not repeat is at
    // its end.
    for (;; ++p.m_Next) {
        const std::int64_t loop = p.m_Next / count;
        if (loop > 0 && !p.m_Input.m_Loop) return;
        const auto index = static_cast<std::size_t>(p.m_Next % count);
        // With 50 carriers and a span of 30 ms, number 103 is index 3 of the third loop and is due
        // 60 ms plus its own time after the start.
        const std::int64_t offsetNs = loop * p.m_CarrierSpanNs + p.m_CarrierNs[index];
        if (offsetNs > elapsedNs) return;
        const std::int32_t size = p.m_RingSize;
        const std::int32_t load = (p.m_Write - p.m_Read + size) % size;
        // Carriers that find no room are sent late and keep their original times; this fill drops
        // none and leaves the overflow count alone.
        if (size - load - 4 < kSimFbUnit) return;  // held back in the burst FIFO
        std::memset(unit, 0, sizeof unit);
        const std::int64_t t = p.m_StartWallNs + offsetNs;
        const auto sec = static_cast<std::uint32_t>(t / 1000000000);
        const auto ns = static_cast<std::uint32_t>(t % 1000000000);
        std::memcpy(unit, &sec, 4);
        std::memcpy(unit + 4, &ns, 4);
        std::memcpy(unit + 8, p.m_Carriers.data() + index * kSimFbCarrier, kSimFbCarrier);
        // The trailer: a fixed marker, the packet's size, and the low 16 bits of the running
        // number with the lower byte first, so unit 300 ends in 44, 1.
        unit[212] = 0x58;
        unit[213] = kSimFbCarrier;
        unit[214] = static_cast<std::uint8_t>(p.m_Next & 0xFF);
        unit[215] = static_cast<std::uint8_t>((p.m_Next >> 8) & 0xFF);
        const std::int32_t first = std::min(kSimFbUnit, size - p.m_Write);
        std::memcpy(p.m_Ring + p.m_Write, unit, static_cast<std::size_t>(first));
        if (first < kSimFbUnit) std::memcpy(p.m_Ring, unit + first, static_cast<std::size_t>(kSimFbUnit - first));
        p.m_Write = (p.m_Write + kSimFbUnit) % size;
    }
}

// Brings the port's ring up to the present, choosing the fill by the kind of port. The raw byte
// test has to come first, because it also covers a packet-stream port fed a baseband file, which
// the next test would otherwise claim. What remains is the transport stream path for ASI
// receivers. The caller holds m_mutex; calling it on a port that is not live does nothing.
void SimFbCard::FillLocked(Port& p)
{
    if (p.RawBytes()) {
        FillProbeLocked(p);
        return;
    }
    if (p.m_DemodKind == 3) {
        FillPacketStreamLocked(p);
        return;
    }
    if (p.m_DemodKind == 1) {
        FillIqLocked(p);
        return;
    }
    if (p.m_DemodKind == 6 && !p.m_CarrierNs.empty()) {
        FillCarriersLocked(p);
        return;
    }
    // A packet size other than 0 also guarantees a positive bit rate and at least one packet,
    // which the divisions below need.
    if (!p.m_Live || p.m_PacketSize == 0 || p.m_Ring == nullptr) return;
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - p.m_Start).count();
    const double packetNs = 8.0 * p.m_PacketSize * 1e9 / static_cast<double>(p.m_Input.m_RateBps);
    auto due = static_cast<std::int64_t>(static_cast<double>(elapsedNs) / packetNs);
    if (!p.m_Input.m_Loop) due = std::min(due, p.m_Packets);
    // What exceeds the burst FIFO is lost from the oldest end. Since m_Next jumps ahead, the host
    // sees the loss as a gap in the unit numbers.
    if (due - p.m_Next > kSimFbBurstUnits) {
        p.m_Overflows += due - p.m_Next - kSimFbBurstUnits;
        p.m_Next = due - kSimFbBurstUnits;
    }
    std::uint8_t unit[kSimFbUnit];
    for (; p.m_Next < due; ++p.m_Next) {
        const std::int32_t size = p.m_RingSize;
        const std::int32_t load = (p.m_Write - p.m_Read + size) % size;
        if (size - load - 4 < kSimFbUnit) break;  // held back in the burst FIFO
        std::memset(unit, 0, sizeof unit);
        // Computed from the packet's number, so units that waited in the burst FIFO keep the time
        // they were due.
        const std::int64_t t = p.m_StartWallNs + static_cast<std::int64_t>(static_cast<double>(p.m_Next) * packetNs);
        const auto sec = static_cast<std::uint32_t>(t / 1000000000);
        const auto ns = static_cast<std::uint32_t>(t % 1000000000);
        std::memcpy(unit, &sec, 4);
        std::memcpy(unit + 4, &ns, 4);
        const auto index = static_cast<std::size_t>(p.m_Next % p.m_Packets);
        // A 204-byte packet fills the space up to the trailer exactly; after a 188-byte one, 16
        // zero bytes remain.
        std::memcpy(unit + 8, p.m_File.data() + index * static_cast<std::size_t>(p.m_PacketSize),
                    static_cast<std::size_t>(p.m_PacketSize));
        unit[212] = 0x58;
        unit[213] = static_cast<std::uint8_t>(p.m_PacketSize);
        unit[214] = static_cast<std::uint8_t>(p.m_Next & 0xFF);
        unit[215] = static_cast<std::uint8_t>((p.m_Next >> 8) & 0xFF);
        const std::int32_t first = std::min(kSimFbUnit, size - p.m_Write);
        std::memcpy(p.m_Ring + p.m_Write, unit, static_cast<std::size_t>(first));
        if (first < kSimFbUnit) std::memcpy(p.m_Ring, unit + first, static_cast<std::size_t>(kSimFbUnit - first));
        p.m_Write = (p.m_Write + kSimFbUnit) % size;
    }
}

// One record: {marker 0xEEEE, length in 8-byte units, packet length (the IP packet + 2, counted
// from record byte 14), the UDP header's offset in 4-byte units, the valid bit}, the receive time
// {nanoseconds, seconds}, then the packet.
void SimFbCard::FillPipeLocked(Port& p, Pipe& q)
{
    // Plays the port's capture into one pipe, each pipe at its own position. Unlike the port's DMA
    // ring, nothing is held back here: a datagram that finds no room is counted as lost and passed
    // over. The caller holds m_mutex.
    if (!q.m_Run || !q.m_Attached || q.m_Ring == nullptr || p.m_Capture.empty()) return;
    const auto elapsedNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - q.m_Start).count();
    const auto count = static_cast<std::int64_t>(p.m_Capture.size());
    const std::int64_t first = p.m_Capture.front().m_TimeNs;
    std::uint8_t record[kSimFbMaxRecord];
    for (std::int32_t examined = 0;; ++q.m_Next, ++examined) {
        const std::int64_t loop = q.m_Next / count;
        if (loop > 0 && !p.m_Input.m_Loop) return;
        if (examined == kSimFbMaxDatagramsPerPass) {
            // Behind by whole loops of the capture: what the card could not send is lost.
            const std::int64_t due = elapsedNs / p.m_CaptureSpanNs * count;
            if (p.m_Input.m_Loop && due > q.m_Next) {
                q.m_RecordsLost += due - q.m_Next;
                q.m_Next = due;
            }
            return;
        }
        const SimPcapDatagram& d = p.m_Capture[static_cast<std::size_t>(q.m_Next % count)];
        // Times count from the first datagram, so the capture's own start date plays no part.
        const std::int64_t offsetNs = loop * p.m_CaptureSpanNs + d.m_TimeNs - first;
        if (offsetNs > elapsedNs) return;
        // Datagrams the filter rejects use up their turn and count as examined, but are neither
        // records nor losses.
        if (!q.Admits(d)) continue;
        const auto ipLength = static_cast<std::int32_t>(d.m_Ip.size());
        // A 16-byte header and the IP packet, rounded up to 8 bytes: 1000 bytes of IP give a
        // record of 1016.
        const std::int32_t length = (16 + ipLength + 7) / 8 * 8;
        // The largest IP packet that still fits is 2024 bytes, since 16 + 2024 = 2040.
        if (length > kSimFbMaxRecord) {
            ++q.m_TooLong;
            continue;
        }
        const std::int32_t size = q.m_Size;
        const std::int32_t load = (q.m_Write - q.m_Read + size) % size;
        // Records are multiples of 8, so a gap of 8 bytes keeps a full ring apart from an empty
        // one.
        if (size - load - 8 < length) {
            ++q.m_RecordsLost;
            continue;
        }
        std::memset(record, 0, static_cast<std::size_t>(length));
        const auto packetLength = static_cast<std::uint32_t>(ipLength + 2);
        // For a 1000-byte IP packet whose UDP header starts at byte 20, the fields are 1016 / 8 =
        // 127, packet length 1002 and UDP offset (16 + 20) / 4 = 9. The size limit above keeps the
        // first within its 8 bits and the second within its 11.
        const std::uint64_t word = 0xEEEEu | std::uint64_t(length / 8) << 16 | std::uint64_t(packetLength & 0x7FF) << 24 |
                                   std::uint64_t((16 + d.m_UdpStart) / 4) << 40 | std::uint64_t{1} << 48;
        const std::int64_t t = q.m_StartWallNs + offsetNs;
        // Seconds in the upper half and nanoseconds in the lower, so on a little-endian host the
        // nanoseconds come first in memory.
        const std::uint64_t time = std::uint64_t(t / 1000000000) << 32 | std::uint64_t(t % 1000000000);
        std::memcpy(record, &word, 8);
        std::memcpy(record + 8, &time, 8);
        std::memcpy(record + 16, d.m_Ip.data(), d.m_Ip.size());
        // A record that reaches the ring's end continues at its start, so the host must be ready
        // to read it in two parts.
        const std::int32_t head = std::min(length, size - q.m_Write);
        std::memcpy(q.m_Ring + q.m_Write, record, static_cast<std::size_t>(head));
        if (head < length) std::memcpy(q.m_Ring, record + head, static_cast<std::size_t>(length - head));
        q.m_Write = (q.m_Write + length) % size;
        ++q.m_Records;
    }
}

// The worker's loop. It holds m_mutex except while waiting and while building an SDI frame, so
// commands get in at those points; the wait of at most 2 ms sets the pace at which rings fill when
// nobody asks for a position.
void SimFbCard::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_wake.wait_for(lock, std::chrono::milliseconds(2));
        if (m_stop) break;
        for (auto& p : m_ports) {
            if (p->m_Sdi) {
                p->m_Sdi->Tick();
                // A receive frame is built without the lock (the port's object stays while the
                // card does), then written under it.
                SimFbSdi::DueFrame& frame = p->m_SdiFrame;
                if (p->m_Sdi->TakeDueFrame(frame)) {
                    // Going on with the loop after the lock was given up is possible because
                    // m_ports does not change after construction.
                    lock.unlock();
                    SimFbSdi::BuildFrame(frame);
                    lock.lock();
                    // The card may be on its way down after the unlocked stretch; this leaves the
                    // port loop, and the outer condition then ends the thread.
                    if (m_stop) break;
                    p->m_Sdi->PutFrame(frame);
                }
            }
            FillLocked(*p);
            // Runs for the pipes of every port; those that are not attached, have no ring or are
            // stopped return at once.
            for (auto& q : p->m_Pipes) FillPipeLocked(*p, q);
        }
    }
}

}  // namespace Platform::Devices

#pragma once
// The receive side of a simulated classic card's port. An ASI port: from each start of reception the port
// receives the packets of a transport-stream file at the catalogue's rate, converts them into the
// receive mode as the card's receiver does and holds them in its receive FIFO until they are
// read; when nobody reads, the FIFO overflows and whole packets are lost. Time is the host's
// steady clock: the packets due since the start are produced when a request looks at the port.
// An IP port receives the real datagrams for its destination on the host interface with the
// port's MAC (RTP of payload type 33 or plain UDP), puts RTP datagrams back in sequence order
// (a window of 8; a gap not filled by then is lost and counted), converts them per the receive
// mode and writes them into the FIFO the device library shares with it; its link follows that
// interface. An IP pair takes the second stream on the interface of the next port and merges
// the two by RTP sequence number, each datagram once.
//
// An ASI/SDI port set to SDI plays a file of SDI frames instead (SimSdiReceive.h). A port with the
// AVENC capability plays its file through the memoryless path as well: while the host buffer's
// DMA runs and its "RX" block enables it, it writes each packet due as a 212-byte unit into the
// host buffer and counts the bytes (ZqSimRequests.h); its units are always valid, and the
// counter starts from 1024 at each clear (so it wraps past 2^32 only after 4 GiB of units).
//
// What it cannot do: genlock, raw ASI symbols (mode 24 gives the packets' bytes as mode 20
// does), a measured rate on ASI ports (it reports the rate it plays at), inverted or damaged
// transport-stream input; on IP ports no FEC, no SDI over IP (SDI modes are taken, nothing
// arrives in them), no VLANs, no pair of plain UDP streams (the second path of a pair carries RTP
// only), and no counters beyond the first three statistics. Files of any size are played, read a
// window at a time as they play.

#include "platform/devices/SimSdiReceive.h"

#include <cstdint>
#include <deque>
#include <map>
#include <tuple>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform::Devices {

class SimIoRequest;

// <input ts="FILE" rate="BITS_PER_S" loop="0|1" fifo="BYTES"/> of a catalogue port, or with
// sdi="FILE" lines="625|525" in place of ts and rate (SimSdiReceive.h); baseband="FILE" in place of
// ts= plays any file's bytes as they are (a baseband recording that a demodulator port's samples
// stand for), in units of 64 bytes whatever the receive mode (a last part of fewer than 64 bytes is
// not played).
struct SimPortInput {
    std::string m_TsFile;  // empty: no input (no signal)
    // A function-block card's IP port: a pcap or pcapng capture played through the network pipe
    // (SimFbCard.h); pcap="FILE" in place of ts and rate. latency="US": each request to the
    // port's network pipes is answered that many microseconds late (a slow driver or bus).
    std::string m_PcapFile;
    std::int32_t m_PipeLatencyUs = 0;
    // A demodulator port's ATSC 3.0 capture (pcap of link type 289): the PLP its carriers name
    // before every packet (plp="N", 0-63); -1: none.
    std::int32_t m_Plp = -1;
    bool m_Baseband = false;
    // A DVB-S2 demodulator port's baseband frames: bbframes="FILE" modcod="N" pilots="0|1" in place
    // of ts=, the file a recording of bare baseband frames of the MODCOD's normal size (Kbch / 8
    // bytes: BBHEADER, data field, zero padding), an all-zero frame standing for a dummy frame.
    // In receive mode 21 (with or without time stamps) the port frames each as its demodulator
    // delivers it (SimL3Frames.h); it plays nothing in the other modes.
    bool m_BbFrames = false;
    std::int32_t m_Modcod = 4;
    bool m_Pilots = false;
    SimSdiInput m_Sdi;
    std::int64_t m_RateBps = 0;
    bool m_Loop = true;
    std::int32_t m_FifoSize = 8388608;
    // Network devices' data path: blocks (counted from 0) held back until the host asks again,
    // one block sent after its successor, blocks never sent.
    std::vector<int> m_RtxpDrop;
    int m_RtxpSwap = -1;
    std::vector<int> m_RtxpLose;
    bool operator==(const SimPortInput&) const = default;
};

// A named 64-bit property of a port: <property name="CAP_IPPAIR" value="1"/>.
struct SimPortProperty {
    std::string m_Name;
    std::int64_t m_Value = 0;
    bool operator==(const SimPortProperty&) const = default;
};

struct SimPortConfig;
struct SimIoItem;

class SimRxPort;
class SimIpRxPort;
class SimDemodPort;

// The receive sides of one card's ports.
class SimRxCard {
public:
    SimRxCard();
    ~SimRxCard();
    // Answers the receive requests (true); false for any other request. `ports` are the card's
    // port entries, whose I/O configuration tells the standard the port is set to.
    // `demod` holds the demodulator state of each port (null for a port without one): a
    // demodulator port plays its input only while it is locked.
    bool Answer(const std::shared_ptr<SimIoRequest>& io, std::vector<SimPortConfig>& ports, std::mutex& configMutex,
                const std::vector<std::shared_ptr<SimDemodPort>>& demod);

    // The register writes of a port's blocks, "<block> <offset> <mask> <shift> <value>", in order.
    std::vector<std::string> BlockWrites(int portIndex);
    std::uint32_t BlockRegister(int portIndex, const std::string& block, std::int32_t offset);
    // The card was unplugged: its ports forget who held them and what they received.
    void Unplug();

private:
    bool AnswerBlocks(const std::shared_ptr<SimIoRequest>& io, const SimPortConfig& config, std::int32_t port,
                      std::mutex& configMutex);

    SimRxPort* Port(std::size_t index, const SimPortConfig& config);
    bool AnswerIp(const std::shared_ptr<SimIoRequest>& io, std::vector<SimPortConfig>& ports, std::int32_t port);

    std::mutex m_mutex;
    std::vector<std::unique_ptr<SimRxPort>> m_ports;
    // The handle that holds each port exclusively (0: none).
    std::vector<std::uint64_t> m_holders;
    // The IP ports; each lives until the card goes, its receiver thread with it.
    std::vector<std::shared_ptr<SimIpRxPort>> m_ipPorts;
    // The ports' register blocks: {port, block, offset} to value, and the writes in order.
    std::map<std::tuple<int, std::string, std::int32_t>, std::uint32_t> m_registers;
    // The ports' own registers by {port, offset}.
    std::map<std::pair<int, std::int32_t>, std::uint32_t> m_portRegisters;
    std::map<int, std::vector<std::string>> m_blockWrites;
};

// Reads an <input> element's attributes; false with a reason.
bool SimParsePortInput(const std::string* ts, const std::string* rate, const std::string* loop, const std::string* fifo,
                       SimPortInput& input, std::string& error, const std::string* baseband = nullptr);

}  // namespace Platform::Devices

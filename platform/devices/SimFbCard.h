#pragma once
// The function blocks of a simulated PCIe card that is driven through them (the request set of
// include/ZqSimBlocks.h): which functions and blocks each port has, who holds each block, the
// ASI receivers' state, and the DMA channels whose rings lie in host memory. A thread of the card
// fills the running rings: from the moment a port's DMA channel, burst FIFO and ASI receiver all
// run, the port plays its <input> transport-stream file from the start at the catalogue's rate
// (looping when told to), one 216-byte transparent unit per packet, stamped with the packet's
// time. While the ring is full the on-board burst FIFO holds units back (up to 262,144 of them,
// some 56 MB); what passes that is lost and the burst FIFO's status word counts it.
//
// A probe port (MORVIKST capability, no ASI) has a probe function of a DMA channel and a burst
// FIFO: once both run, its <input baseband="FILE" rate="BITS_PER_S"/> file is written into the
// ring as it stands, in whole 4-byte words at the rate (looping when told to); the burst FIFO
// holds back as much while the ring is full.
//
// An IP port (IP capability) has a network function whose pipes (one per pipe type) deliver
// whole datagrams into rings in host memory (include/ZqSimBlocks.h): from each start of a pipe,
// the port plays its <input pcap="FILE"/> capture through that pipe at the capture's pace, each
// UDP datagram over IPv4 or IPv6 that the pipe's IP filter admits (its IP version, its VLAN tag or
// none, addresses and ports) written as one packet record stamped with the capture's time spacing
// from the start (looping when told to, the loops one average gap apart); a frame the capture cut
// short is written as captured. Its MAC and link come from the catalogue. With <input pcap="FILE"
// latency="US"/> every request to the network function's pipes is answered US microseconds late,
// the card going on meanwhile (requests of several threads overlap).
//
// A demodulator port (DEMOD capability, no ASI) has a packet-stream function (block SI2166ITF)
// and a DMA function, or with TRPMODE a transparent function (TSRXFMT, DMA channel, burst FIFO).
// Once its DMA channel, burst FIFO and source block run it plays from the start: a packet-stream
// port its <input ts= rate=> file as packet-stream packets (a 12-byte header before each 188-byte
// packet) or its <input baseband="FILE"> as the bytes stand; a transparent port its ts file as
// transparent units, or its <input pcap="FILE" plp="N"/> ATSC 3.0 capture (link type 289) at the
// capture's pace as carrier packets on PID 0x2D, a PLP carrier before every packet when the
// catalogue names a PLP. A demodulator port with L3MODE has the DMA function alone and plays its
// <input baseband="FILE" rate=> recording of the demodulator's baseband frames as the bytes stand
// (each frame already framed as the demodulator delivers it: time of day, 0xB8, PLS byte,
// counter, BBHEADER, data field, padding). The demodulator's service side is SimDemod's.
//
// Output, monitor and PHY-only output ports have transmit blocks that keep their operational
// modes and log the requests, and transmit nothing.
//
// A demodulator port with RX_IQ (and neither L3MODE nor TRPMODE) has the DMA function and the IQ
// function of include/ZqSimBlocks.h (raw-ADC selector and coupler, down-sampler, inverter, IQ
// coupler), with RX_CID also the carrier-ID function (IOSERIN). Once its DMA channel, burst FIFO
// and IQ coupler run, it plays its <input iq="FILE"/> (16-bit I/Q pairs) from the start as the
// chain's output, pair by pair as the file holds them, at the rate the chain was set to: the
// front end's rate of the port's last SDR tune (before one, 1,792,000 pairs/s), times the
// down-sampler's ratio unless bypassed. With the inverter on, each Q is negated. While the ring
// is full the burst FIFO holds back as much as for the other ports; what passes that is lost and
// counted.
//
// A port with an <sdi> element streams SDI frames through host memory (SimFbSdi.h): an input
// its signal through its CHSDIRX block's ring, an output the frames of its DMA channel's ring
// into its capture, both on the card's frame clock (<frameclock slowdown="N">: N times slower than
// the standards' rates).
//
// What it cannot do: SDI on the ASI ports and transmit ports without an <sdi> (no data arrives), a measured rate
// (the rate reported is the one it plays at), inverted or damaged input, polarity or raw
// reception beyond keeping the values; on IP ports datagrams from the host's network, IPv6
// extension headers before the UDP header, and IP fragments after the first; on IQ ports any
// filtering or resampling (the file is taken as the chain's output), raw ADC samples (a selector
// position other than (0, 0) delivers nothing), and carrier-ID data beyond running the IOSERIN.

#include "platform/devices/SimDriverNodes.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Devices {

struct SimPortConfig;
class SimDemodPort;

class SimFbCard {
public:
    // `demod`: the ports' demodulator states (by port index; null or missing for none);
    // `frameClockSlowdown`: how many times slower than the standards' rates the SDI ports' frame
    // clock runs (SimFbSdi.h).
    explicit SimFbCard(const std::vector<SimPortConfig>& ports,
                       std::vector<std::shared_ptr<SimDemodPort>> demod = {}, std::int32_t frameClockSlowdown = 1);
    ~SimFbCard();
    SimFbCard(const SimFbCard&) = delete;
    SimFbCard& operator=(const SimFbCard&) = delete;

    // Answers the function-block requests (true); false for any other request.
    bool Answer(const SimIoPtr& io);
    // The card was unplugged: rings and holders are forgotten, nothing is written any more.
    void Unplug();
    // Units lost because a ring was full, of a port (tests).
    std::int64_t Overflows(int portIndex) const;
    // The mode and control requests of the SDI transmit blocks and the PHY-only receivers in
    // their order, "PORT TXP MODE", "PORT TXPHY MODE", "PORT TXPHY control VALUE", "PORT RXPHY
    // MODE" and "PORT RXPHY rate CODE" (1-based ports; tests).
    std::vector<std::string> SdiLog() const;
    // The settings a port's DMA, burst-FIFO, IQ-chain and carrier-ID blocks took, oldest first:
    // "<block>[:<role>] <command> <args[0]> <args[1]>" (decimal), e.g. "DATAC:IQ_COUPLER 1 2 0";
    // the pointer and status queries are left out (tests).
    std::vector<std::string> Commands(int portIndex) const;

private:
    struct Block {
        int m_Port = 0;
        std::int32_t m_Type = 0;
        std::int32_t m_Id = 0;
        std::uint64_t m_Holder = 0;
        std::string m_Role;
    };
    struct Pipe;
    struct Port;

    Block* FindBlock(std::int32_t port, std::int32_t type, std::int32_t id);
    void AnswerCommand(const SimIoPtr& io);
    void Run();
    void FillLocked(Port& p);
    void FillPipeLocked(Port& p, Pipe& q);
    void FillProbeLocked(Port& p);
    void FillPacketStreamLocked(Port& p);
    void FillCarriersLocked(Port& p);
    void FillIqLocked(Port& p);
    void GoLive(Port& p);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Block> m_blocks;
    std::vector<std::unique_ptr<Port>> m_ports;
    std::vector<std::string> m_sdiLog;
    std::thread m_thread;
    bool m_stop = false;
};

}  // namespace Platform::Devices

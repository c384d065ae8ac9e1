#pragma once
// Simulated second-generation devices: the catalogue's description of one (its information,
// properties, ports with functions, blocks, traits and streams, register sets with their fields
// and named values, VPD) and the node behind it, which answers the access layer's requests byte
// for byte: information and status, the driver's device list and blobs, descriptor chunks,
// exclusive access (with the guard of include/ZqBb2Guard.h), LEDs, restart, VPD, device events
// and register batches on a register file per block.
//
// The chunks come from an encoder of the descriptor format of our own, written from the format
// (not from the library's reader), or from raw chunk files that the catalogue names.
//
// DMA streams, numbered in the order of the descriptor's stream table (ports in order, each
// port's streams in catalogue order): the set-buffer request hands over the caller's own
// buffer (its reply buffer), and from each start the node's thread writes the stream's file into
// it as a ring, looping, at the rate of the start request in bit/s, never into the last 4 bytes
// before the read offset; what does not fit is lost and shows as bit 1 (2) of the stream's status
// until the next status request (bit 0: running). A stream without a file delivers nothing.
//
// What the node cannot do: bus transfers, restart (acknowledged, nothing restarts), a burst FIFO
// counting the streams' losses, anything a real device does beyond answering these requests.
//
// The catalogue form, children of <device family="bb2" type= serial= firmware=>:
//   <bb2 level="3" key2="1" version="6.5.0" name="..." bus="PCIE" status="..."/>
//     bus="USB": a device on USB. Its descriptor then has the USB buffer sizes
//     ("Usb.ReadBufferSize" 4096, "Usb.WriteBufferSize" 4096) unless <property> gives them, and
//     its status says the speed it was enumerated at, the usbspeed of its <device>.
//   <property name="Device.Vendor" text="..."/> or value="5"; scope= and index= (default 1, 0)
//   <chunk id="16" file="/path/to/chunk.bin"/>       the chunk's bytes as they stand
//   <blob file="/path/to/blob.bin"/>                 the device-list blob's bytes as they stand
//   <registerset id="1"><field name="Control.BlockEnable" values="1" access="1" mode="0"/></registerset>
//   <values id="1"><value name="ENABLED" value="1"/></values>
//   <port>                                           ports are numbered from 1 in the descriptor
//     <function name="AsiRx" blocks="RxData BurstFifo"/>
//     <block role="RxData" number="0" registerset="1"/>
//     <trait name="RX_ASI"/>   <trait name="RX_RFFREQ" ranges="47000000-880000000"/>   value="5"
//     <stream name="Rx" kind="0" file="/path/to/samples.bin"/>
//   </port>
//   <vpd keyword="PN" text="..."/>                   the read-only section
//
// An SDR receive port is one element in its <port>:
//   <sdr file="/path/to/iq.bin" rffreq="47000000-862000000" bandwidth="..." samplerate="..."
//        traits="RX_DVBT RX_DVBT2" omit="TestModeSelect"/>
// It adds the function "IqDemodRxUsb" with its ten blocks (register sets and named values of the
// chain's block types, the burst FIFO's configuration preset) and the DMA stream "RxData", and the
// traits RX_IQ, RX_RFFREQ, RX_BANDWIDTH and RX_SAMPLRATE (ranges as <trait> writes them; the
// defaults fit a UHF receiver) with the flags `traits` names. `omit` leaves blocks out. The
// stream plays the file's 16-bit I/Q pairs (little-endian I then Q, looping) as IQ packets:
// 8192 pairs (the packer's "Control.NumIqSamples") of the packer's "Control.SampleSize" bits
// as read at the stream's start, at the start's rate; what a full ring loses counts in the burst
// FIFO's "OverUnderflowCnt".

//
// An SDI port of a device without frame memory is one element in its <port>:
//   <sdi standard="67" picture="/path/to/picture.v210" tone="/path/to/tone.s32" channels="4"
//        vanc="/path/to/vanc.txt"/>   (VANC packets a line each: "LINE DID SDID BYTE...", hexadecimal
//                                      but for the decimal line)
//   <sdi standard="67" capture="/path/to/capture.raw"/>   or loop="N" in place of capture
// The first receives (function "SdiRx": block "CHSDIRX" and the DMA stream "SdiRxData"): from
// each start the stream's ring gets the frames of the port's signal at the standard's frame
// rate (SimSdiSignal's words, a 2160-line picture on four 1080-line links, laid out as
// SimSdiRing.h says, the header numbering frames from 0 with the time of day), and the block's
// "Status.FrameCount" names the last frame written (-1 from a start to the first frame);
// "Status.Locked" is 1 from the first frame written to the stop, "Status.VideoStandard" names
// the port's standard and "Status.LinkStandard" -1, or for a 2160-line standard the link
// standard of linkstd="N" (0 four links in two-sample interleave, 1 four links in square
// division, 2 one 6G link up to 30 Hz, 3 one 12G link at 50 to 60 Hz; without it 3, or 2 up to
// 30 Hz), which also divides the picture into its links. The second transmits (function "SdiTx":
// blocks "BURSTFIFO", "SDITXF", "SDITXP", "SDITXPHY" and the DMA stream "SdiTxData", the
// CDMAC channel): while "SDITXPHY" runs, one frame a frame period is taken from the ring (the
// stream's read-offset request names the host's write offset, its status the device's read
// offset), its timing references, line CRCs and ANC checksums are filled in as a transmitter
// does (SimSdiFinishFrame) and its words are appended to the capture file; "SDITXF"'s
// "Status.FrameCount" names the last frame sent by the 16-bit number of its header (-1 while
// the PHY does not run and until the first frame has gone), and a period without a whole frame sets
// "SDITXPHY"'s "Status.Underflow". With loop="N" the frames go, as the receive block writes them
// (numbered by that port), into the ring of receive port N, which then gets no frames of its own
// (a receive port there needs no picture). Every block has "Control.OperationalMode" (IDLE, STANDBY,
// RUN) and "Config.WordWidth" (128: the rings' 16-byte words); "SDITXPHY"'s "Control.OutputDelay"
// keeps the output delay in ns it is given (nothing is delayed).
// The port has the receive or transmit traits of the rates up to its standard's (RX_HDSDI for
// 1080i50; RX_12GSDI, RX_3GSDI and RX_HDSDI for 2160p50, RX_6GSDI too up to 30 Hz).
// What these blocks cannot do: 3G level B, frame events other than the counters.

#include "platform/devices/SimDriverNodes.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Devices {

struct SimBb2Property {
    std::string m_Name;
    std::int32_t m_Scope = 1;  // as the library keeps it: 1 the device
    std::int32_t m_Index = 0;
    bool m_IsText = false;
    std::int64_t m_Int = 0;
    std::string m_Text;
    bool operator==(const SimBb2Property&) const = default;
};

struct SimBb2Trait {
    std::string m_Name;
    std::int32_t m_Kind = 0;  // 0 a flag, 1 a value, 2 ranges
    std::int64_t m_Value = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_Ranges;
    bool operator==(const SimBb2Trait&) const = default;
};

struct SimBb2Block {
    std::string m_Role;
    std::int32_t m_Number = 0;
    std::int32_t m_RegisterSet = 0;
    std::map<std::string, std::int32_t> m_Presets;  // field name -> value the register file starts with
    bool operator==(const SimBb2Block&) const = default;
};

struct SimBb2Function {
    std::string m_Name;
    std::vector<std::string> m_Blocks;  // roles of the port's blocks
    bool operator==(const SimBb2Function&) const = default;
};

struct SimBb2Stream {
    std::string m_Name;
    std::int32_t m_Kind = 0;
    std::string m_File;  // what the stream delivers; empty: nothing
    bool m_Iq = false;   // an SDR port's "RxData": the file's IQ pairs as packets
    // An SDI port's stream (SimBb2Sdi.cpp): 1 the receive ring, 2 the transmit ring.
    std::int32_t m_SdiDirection = 0;
    std::int32_t m_SdiStandard = -1;
    std::string m_SdiPicture, m_SdiTone, m_SdiCapture, m_SdiVanc;
    std::int32_t m_SdiChannels = 0;
    std::int32_t m_SdiLoop = 0;  // transmit: the 1-based receive port the frames loop into, 0 none
    std::int32_t m_SdiLinkStd = -1;  // receive, 2160-line standards: how the links carry it (SimSdiLinks.h)
    bool operator==(const SimBb2Stream&) const = default;
};

struct SimBb2Port {
    std::vector<SimBb2Function> m_Functions;
    std::vector<SimBb2Block> m_Blocks;
    std::vector<SimBb2Trait> m_Traits;
    std::vector<SimBb2Stream> m_Streams;
    bool operator==(const SimBb2Port&) const = default;
};

struct SimBb2Field {
    std::int32_t m_RegisterSet = 0;
    std::string m_Name;
    std::int32_t m_Access = 0;  // 0 to 3
    std::int32_t m_Mode = 0;    // 0 or 1
    std::int32_t m_ValueSet = -1;
    bool operator==(const SimBb2Field&) const = default;
};

struct SimBb2Value {
    std::int32_t m_ValueSet = 0;
    std::string m_Name;
    std::uint32_t m_Value = 0;
    bool operator==(const SimBb2Value&) const = default;
};

struct SimBb2Config {
    std::int32_t m_Level = 0;  // the information record's level word
    std::int32_t m_Key2 = 0;   // the device list's second key
    std::array<std::int32_t, 3> m_Version{6, 5, 0};
    // How many times slower than the standards' rates the SDI ports' frame clock runs (1 and up):
    // frames received and sent alike.
    std::int32_t m_ClockSlowdown = 1;
    std::string m_Name;
    std::string m_Bus = "PCIE";
    std::vector<SimBb2Property> m_Properties;
    std::map<std::int32_t, std::string> m_ChunkFiles;
    std::string m_BlobFile;  // the device-list blob's bytes as they stand; empty: made from chunks 0-3
    std::vector<SimBb2Field> m_Fields;
    std::vector<SimBb2Value> m_Values;
    std::vector<SimBb2Port> m_Ports;
    bool operator==(const SimBb2Config&) const = default;
};

// A catalogue element as the catalogue's reader hands it over.
struct SimBb2Element {
    std::string m_Name;
    std::vector<std::pair<std::string, std::string>> m_Attrs;
    std::vector<SimBb2Element> m_Children;
    const std::string* Attr(const char* name) const;
};

// Reads the second-generation parts of a <device family="bb2"> element; false with a reason.
bool SimReadBb2(const SimBb2Element& device, SimBb2Config& out, std::string& error);
// Adds an SDR receive chain (the <sdr> element of a port) to the port and the configuration.
bool SimAddBb2Sdr(const SimBb2Element& sdr, SimBb2Port& port, SimBb2Config& config, std::string& error);
// Adds an SDI port's blocks (the <sdi> element of a port, SimBb2Sdi.cpp) to the port and the
// configuration.
bool SimAddBb2Sdi(const SimBb2Element& sdi, SimBb2Port& port, SimBb2Config& config, std::string& error);
// IQ pairs (16-bit I, then Q) as the chain's packets of n pairs of w bits; empty for w not 10, 12
// or 16, or 2 n w no multiple of 32. The pairs loop to fill the last packet.
std::vector<std::uint8_t> SimPackIq(const std::vector<std::uint8_t>& pairs, std::int32_t n, std::int32_t w);

// ---- the encoder of the descriptor format ----

class SimBb2Encoder {
public:
    // Integers in their shortest form, big-endian; texts NUL-ended.
    static void PutInt(std::vector<std::uint8_t>& out, std::int64_t v);
    static void PutText(std::vector<std::uint8_t>& out, const std::string& s);
    // A table: a count, then records {tag, body length, body}.
    static std::vector<std::uint8_t> Table(std::uint8_t tag, const std::vector<std::vector<std::uint8_t>>& bodies);
};

// What the device looks like from its node: everything the requests need.
struct SimBb2Identity {
    std::int32_t m_TypeNumber = 0;
    std::int64_t m_Serial = 0;
    std::int32_t m_Firmware = 0;
    std::map<std::string, std::vector<std::uint8_t>> m_Vpd;
    std::array<std::int32_t, 4> m_Driver{1, 0, 0, 0};
    // The bus speed a device on USB was enumerated at (the catalogue's usbspeed: 0 full speed,
    // 1 high speed, 2 super speed); a device on PCIe has none.
    std::int32_t m_UsbSpeed = 1;
};

class SimBb2Node {
public:
    SimBb2Node(SimBb2Identity identity, SimBb2Config config);
    ~SimBb2Node();
    SimBb2Node(const SimBb2Node&) = delete;
    SimBb2Node& operator=(const SimBb2Node&) = delete;

    // The descriptor chunk of an id (empty for one it has none of), from its file when the
    // catalogue names one; false when that file cannot be read.
    bool Chunk(std::int32_t id, std::vector<std::uint8_t>& out) const;
    // Answers one request of the access layer.
    void Answer(const SimIoPtr& io);
    // Raises a device event (code 1 or 2) to a waiting event request, or keeps it for the next.
    void RaiseEvent(std::int32_t code);
    // What the device was last told: its LED entries (5 levels each) and its restarts.
    std::vector<std::array<std::uint8_t, 5>> LastLed() const;
    int Restarts() const;
    // The device was unplugged: its streams forget their buffers and write nothing more.
    void Unplug();
    // Bytes of a stream lost because its ring was full (tests).
    std::int64_t StreamLosses(int stream) const;
    // The register batches the device was sent, oldest first (the last 256), one line per
    // operation: "W <block role> <field> <value>" or "R <block role> <field>".
    std::vector<std::vector<std::string>> Batches() const;
    // How many register batches the device was sent since it was made.
    std::int64_t BatchCount() const;

private:
    std::vector<std::uint8_t> InfoChunk(std::int32_t id) const;
    std::vector<std::uint8_t> DescriptorChunk(std::int32_t id) const;
    std::vector<std::uint8_t> Blob() const;
    void AnswerDevice(const SimIoPtr& io);
    void AnswerDriver(const SimIoPtr& io);
    void AnswerBrp(const SimIoPtr& io);
    void AnswerVpd(const SimIoPtr& io);
    void AnswerStream(const SimIoPtr& io);
    void SetStreamBuffer(const SimIoPtr& io);
    struct Stream;
    void MakeStreams();
    void FillLocked(Stream& s);
    // The SDI rings: frames written into a receive ring, drained from a transmit ring.
    // The SDI rings: frames written into a receive ring, drained from a transmit ring, one a
    // pass of the stream thread, the lock left while a frame is built or read.
    void FillSdiRxLocked(Stream& s, std::unique_lock<std::mutex>& lock);
    void DrainSdiTxLocked(Stream& s, std::unique_lock<std::mutex>& lock);
    void RunStreams();

    const SimBb2Identity m_identity;
    const SimBb2Config m_config;
    mutable std::mutex m_mutex;
    std::map<std::int32_t, std::uint64_t> m_holders;  // function position (-1: the device) -> handle
    std::vector<std::array<std::uint8_t, 5>> m_led;
    int m_restarts = 0;
    bool m_eventsEnabled = false;
    std::vector<SimIoPtr> m_eventWaiters;
    std::vector<std::int32_t> m_events;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> m_registers;  // (block, field) -> value
    std::map<std::pair<int, std::string>, std::vector<std::uint8_t>> m_vpd;    // (section, keyword)
    std::vector<std::unique_ptr<Stream>> m_streams;
    std::vector<std::string> m_blockRoles;  // by block position
    std::vector<std::vector<std::string>> m_batches;
    std::int64_t m_batchCount = 0;
    std::condition_variable m_streamWake;
    std::thread m_streamThread;
    bool m_stopStreams = false;
};

}  // namespace Platform::Devices

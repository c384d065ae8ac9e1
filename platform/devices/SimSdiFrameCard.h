#pragma once
// The frame-buffer side of a simulated PCIe card's SDI ports (the requests of
// include/ZqSimRequests.h from kSimReqFbBase). Each such port keeps an on-board ring of frame
// buffers and answers the frame-buffer requests from it:
//
// - An input port receives the signal of its <sdi> element (SimSdiSignal: the picture's lines, the
//   tone embedded as audio, the ST 352 identifier and the listed VANC packets), frame after frame
//   at the standard's rate on the host's steady clock, from each start on: a run started at frame F
//   holds signal frame n - F (plus the frames skipped) in frame n. In ring mode frame n lands in
//   slot n mod N; otherwise every frame lands in the slot last named by the fill request. Each
//   completed frame carries its start and end time in 54 MHz ticks of the steady clock. A stopped
//   port keeps its ring to be read.
// - An output port plays, frame after frame from its start, the ring slot of the frame due
//   (frame c in slot c mod N; while c goes out, frames c + 1 to c + N - 1 can be written, and
//   while the port is stopped any frame, to go out when its turn comes); the card fills in the EAV and SAV words, the HD line numbers and
//   line CRCs and the checksum of every ANC packet, as the hardware does, and hands the frame to
//   capture="FILE" (16-bit little-endian words, the whole frame line after line: what
//   `sdi read ... raw 128` writes; with capture-last="N" only the last N frames played before the
//   port stops, written when it stops) and to the input port loop="N" names (1-based), which then
//   receives the played frames in place of a signal of its own. Until something is written a
//   slot holds a blank frame (timing references, blanking, no ANC).
//
// Transfers take a descriptor {frame, start line, lines, kind, data format, p1..p5, option}:
// kind 1 the horizontal blanking (with p3 set: EAV, HANC and SAV, else the HANC words alone; a
// write with p3 set may also be compact: per line the EAV, the line's packets and the SAV, and
// four words of 0x3FF a stream at the end),
// kind 2 (and 0) the active part (with p1 1 and 8-bit symbols a read of its luma symbols alone),
// kind 4 whole lines; p2 the scaling (1 full, 2 half, 3
// quarter; reads of the active part only, in any of the three formats: each output pixel pair
// the chroma of the first of its k input pairs on the last of its k lines, each luma the mean
// of k x k input lumas, at 10 bits); p4 a line stride in bytes (-1: lines packed
// one after the other); data formats 32 (8-bit), 64 (10-bit packed, least significant bit first)
// and 128 (16-bit words). The size is the symbols' bits rounded up to 256 bits (with a stride,
// stride x lines). A read or write names host memory by address; both the address and the size
// must be multiples of the card's DMA alignment (kSimFbDmaAlignment), and at most 16 MiB move
// per request.
//
// An input port also reports what its receiver sees: the detected standard and the ST 352
// identifier (the raster's own, or those of detected="CODE" and vpid="0xBYTES4321" for a signal
// it cannot generate, such as one 3G link of a 2160-line picture), an audio status per channel of
// its tone (present, PCM, 48 kHz, the channel status it embeds), and the ST 2020 packets of its
// metadata="FILE": the file's bytes (RDD 6 frames as a stream carries them) cut into packets of
// DID 0x45 and SDID 1 (or metadata-sdid="2..9"), a payload descriptor byte and up to 254 bytes
// each, sent on VANC line 13 of every frame and answered to the metadata request.
//
// Matrix mode (kSimReqFbMxStart, include/ZqSimRequests.h): the ring's slots are the port's
// on-board buffers, addressed by index; the host programs the buffer an input writes or an output
// plays next, and the port raises a frame interrupt at the end of every frame period, on a frame
// grid the card's ports share (so the ports of one picture interrupt at the same tick), with its
// time on the card's 54 MHz reference clock (the host's steady clock). An output plays the
// buffer of each period into its capture or looped input at the tick that ends the period, and a
// buffer keeps what was written into it until it is written again. An output started with an
// ST 352 identifier (and without the identifier flag, which leaves the packets to the host)
// inserts it into every frame it plays, as the hardware does: on the raster's payload lines,
// behind the packets at the start of the horizontal blanking (HD: of the Y stream), or over the
// ST 352 packet found there (not on a 3G level-B output). Each transfer's duration is
// reported (the time the copy took here: no real DMA timing). A test shapes a port's interrupts
// with ShapeInterrupts: the next interrupts dropped (the counter runs on, so the next raised
// interrupt shows the gap) or raised late by a fixed time (their reported time is when they were
// raised).
//
// One link of a 2160-line picture: <sdi standard="64" linkstd="1" link="0" picture="BIG.v210"/>
// on each of four ports; the port's raster is the 1080-line link code of the standard's rate
// (SimSdiLinks.h), its picture the link's part of the 3840 x 2160 picture in square division
// (linkstd 1) or two-sample interleave (linkstd 0). A 3G level-B standard (57, 59, 61) carries the
// level-B words of SimSdiSignal.h (lines alternating between links A and B) and interrupts
// alternately for its two halves: the frame of an interrupt of the first half begins with a line
// of link A, that of the second half with one of link B.
//
// What it cannot do: dual-link on two ports, the
// ST 352 identifiers of 2160-line links (a link embeds its 1080-line raster's unless vpid= says
// otherwise), a detected standard other than the catalogue's, genlock, the MSB-first 10-bit format (256), the
// ANC2 kind (3) of the generic transfers, and any port routing.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/SimDriverNodes.h"
#include "platform/devices/SimSdiSignal.h"

namespace Platform::Devices {

// <sdi standard="67" picture="P.v210" tone="T.s32" channels="4" vanc="V.txt" frames="4"
//      capture="FILE" loop="N"/> of a port: the standard's code; for an input port the picture,
// tone and VANC list as SimSdiSignal takes them (SimSdiReceive.h's forms); the ring's frames (2 to
// 64); for an output port (capture or loop given) where the played frames go.
struct SimSdiFbPortConfig {
    std::int32_t m_Standard = -1;  // -1: the port has no frame buffer
    std::string m_Picture;
    std::string m_Tone;
    std::int32_t m_Channels = 4;
    std::string m_Vanc;
    std::int32_t m_Frames = 4;
    bool m_Output = false;
    std::string m_Capture;
    std::int32_t m_Loop = 0;  // 1-based input port fed by this output; 0 none
    std::int32_t m_Detected = -1;  // the standard the receiver reports; -1 the raster's
    std::uint32_t m_Vpid = 0;      // the identifier it reports; 0 the raster's
    std::string m_Metadata;
    std::int32_t m_MetadataSdid = 1;
    std::string m_Stream;  // a USB device's port: a word stream to replay in place of the signal
    std::int32_t m_LinkStd = -1;  // 2160-line standards: 0 two-sample interleave, 1 square division
    std::int32_t m_Link = -1;     // the link (0 to 3) the port carries
    std::int32_t m_CaptureLast = 0;  // an output's capture keeps only its last N frames; 0 all
    bool Present() const { return m_Standard != -1; }
    bool operator==(const SimSdiFbPortConfig&) const = default;
};

// Reads the attributes of an <sdi> element (null for an absent one); false with a reason.
bool SimParseSdiFbPort(const std::string* standard, const std::string* picture, const std::string* tone,
                       const std::string* channels, const std::string* vanc, const std::string* frames,
                       const std::string* capture, const std::string* loop, SimSdiFbPortConfig& out,
                       std::string& error);

// Reads the receiver attributes of an input <sdi> (null for an absent one) into `out`; false
// with a reason.
bool SimParseSdiFbStatus(const std::string* detected, const std::string* vpid, const std::string* metadata,
                         const std::string* metadataSdid, SimSdiFbPortConfig& out, std::string& error);

// Reads the link attributes of an <sdi> (null for an absent one): a 2160-line standard needs
// both, any other standard neither; false with a reason.
bool SimParseSdiFbLinks(const std::string* linkStd, const std::string* link, SimSdiFbPortConfig& out,
                        std::string& error);

// The raster a port's words follow: a 2160-line standard's link raster, else the standard's own
// (a level-B standard's is the level-A raster of its rate with its lines on alternate links); false for a standard the card cannot carry.
bool SimSdiFbRasterOf(std::int32_t standard, SimSdiRaster& raster);

// A test's hold on a port's frame interrupts: the next `m_Drop` are not raised; the `m_DelayCount`
// after those (-1: all) are raised `m_DelayTicks` late.
struct SimSdiIrqShape {
    std::int32_t m_Drop = 0;
    std::int64_t m_DelayTicks = 0;
    std::int32_t m_DelayCount = 0;
};

class SimSdiSignal;
// The signal of an input <sdi>: its picture, tone, VANC list and metadata read and generated
// (with the driver's form of the metadata packets when asked); false when a file cannot be read
// or the signal cannot be generated.
bool SimLoadSdiSignal(const SimSdiFbPortConfig& config, SimSdiSignal& signal, std::vector<std::uint8_t>* metadataWords);
// A file of at most 256 MiB (an empty path reads nothing); false when it cannot be read.
bool SimReadSdiFile(const std::string& path, std::vector<std::uint8_t>& out);

inline constexpr std::int32_t kSimFbDmaAlignment = 32;

class SimSdiFrameCard {
public:
    // One entry per port of the card (ports without <sdi> hold a config that is not present).
    // The card's clock runs `slowdown` times slower than the steady clock: its frames,
    // interrupts, transfer times and reference clock alike, so that a host that needs longer
    // than a real frame period for its work keeps the card's pace.
    explicit SimSdiFrameCard(const std::vector<SimSdiFbPortConfig>& ports, std::int32_t slowdown = 1);
    ~SimSdiFrameCard();
    SimSdiFrameCard(const SimSdiFrameCard&) = delete;
    SimSdiFrameCard& operator=(const SimSdiFrameCard&) = delete;

    // Answers the frame-buffer requests (true); false for any other request.
    bool Answer(const SimIoPtr& io);
    // The card was unplugged: every port stops.
    void Unplug();
    // Shapes the port's coming interrupts (0-based port); false for a port without frame buffer.
    bool ShapeInterrupts(std::int32_t port, const SimSdiIrqShape& shape);

private:
    struct Port;
    struct Transfer;

    Port* PortOf(std::int32_t index);
    void AdvanceLocked(Port& p, std::int64_t nowNs);
    void AdvanceMatrixLocked(Port& p, std::int64_t nowNs);
    void CompleteMatrixLocked(Port& p, std::int64_t startNs, std::int64_t endNs,
                              std::shared_ptr<std::vector<std::uint16_t>> words);
    void RaiseLocked(Port& p, std::int64_t tickNs, std::int64_t buffer);
    void ReleaseLateLocked(Port& p, std::int64_t nowNs);
    void FinishBufferLocked(Port& p, std::int64_t buffer);
    void AnswerMatrixLocked(Port& p, std::int32_t portIndex, std::uint32_t code, const std::vector<std::uint8_t>& in,
                            std::int64_t now, std::unique_lock<std::mutex>& lock, SimReplyBytes& reply,
                            std::uint32_t& status);
    void PlayLocked(Port& p, std::int64_t frameNumber, std::int64_t startNs, std::int64_t endNs);
    std::shared_ptr<std::vector<std::uint16_t>> PlayedWordsLocked(Port& p, std::int64_t buffer);
    void EmitLocked(Port& p, std::shared_ptr<std::vector<std::uint16_t>> out, std::int64_t startNs, std::int64_t endNs);
    std::shared_ptr<const std::vector<std::uint16_t>> SignalWords(Port& p, std::int64_t index);
    static void StartCapture(Port& p);
    static void StopCapture(Port& p);
    std::uint32_t CheckTransfer(const Port& p, const Transfer& t, std::int64_t& bytes) const;
    // Called with the card's lock in `lock`, which they let go of while they copy.
    std::uint32_t Read(Port& p, const Transfer& t, std::uint8_t* dst, std::int64_t size, std::int64_t& moved,
                       std::unique_lock<std::mutex>& lock);
    std::uint32_t Write(Port& p, const Transfer& t, const std::uint8_t* src, std::int64_t size, std::int64_t& moved,
                        std::unique_lock<std::mutex>& lock);
    static void ReadWords(const SimSdiRaster& raster, const Transfer& t, const std::vector<std::uint16_t>& words,
                          std::uint8_t* dst, std::int64_t size);
    static void WriteWords(const SimSdiRaster& raster, const Transfer& t, const std::uint8_t* src, std::int64_t size,
                           std::vector<std::uint16_t>& words);
    void AnswerAvStatusLocked(Port& p, std::uint32_t code, SimReplyBytes& reply);

    // The card's time in nanoseconds: the steady clock's at the epoch, then slowed down.
    std::int64_t NowNs() const;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::unique_ptr<Port>> m_ports;
    const std::int64_t m_epochNs;  // the frame grid of matrix mode starts here
    const std::int64_t m_slowdown;
};

}  // namespace Platform::Devices

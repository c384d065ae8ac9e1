#pragma once
// The SDI port of a simulated card driven through function blocks (include/ZqSimBlocks.h): the
// card has no frame memory for it, its frames stream through DMA rings in host memory in the
// ring format of SimSdiRing.h (16-byte ring words).
//
// An input port (<sdi standard= picture= tone= channels=>): from each start of its CHSDIRX block
// (with a ring and a configuration) the ring gets the frames of the port's signal at the
// standard's frame rate on the host's steady clock, numbered from 0 with the time of day; a frame
// that does not fit before the read pointer (4 bytes kept free) is lost. The status names the last
// frame received, written or lost (-1 from a start to the first frame), locked from the first
// frame to the stop, the port's standard and, for a 2160-line standard, the link standard of its
// linkstd="N" (SimBb2Device.h's values; without it 3, or 2 up to 30 Hz), which also divides the
// picture into the links the ring carries (SimSdiRing.h). The SDIRX block's status names the same
// standard and link standard and the payload identifier of PayloadId() below.
//
// An output port (<sdi standard= capture="FILE">): while its SDITXPHY runs and its CDMAC channel
// runs, one frame a frame period is taken from the ring at the card's read offset up to the
// host's write offset; its timing references, line CRCs and ANC checksums are filled in as a
// transmitter does (SimSdiFinishFrame, 1080- and 625/525-line frames) and its words are
// appended to the capture; SDITXF's status counts the frames sent; a period without a whole
// frame sets the PHY's underflow flag until the PHY starts again.
//
// The port's frame clock may run a whole number of times slower than the standard's rate (the
// card's <frameclock slowdown="N">): frames are received and sent N times slower, and what the
// port reports follows that clock (the frame numbers of the status, SDITXF's count, the
// underflow of a period without a frame); the time of day a frame carries stays the host's.
//
// What it cannot do: loop="N" (frames go to the capture only), the output delay (the PHY's
// control value is kept, nothing is delayed), the switches and the 12G demultiplexer beyond
// keeping their settings, the driver's constants and the threshold beyond keeping them.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/SimSdiFrameCard.h"
#include "platform/devices/SimSdiRing.h"
#include "platform/devices/include/ZqSimBlocks.h"

namespace Platform::Devices {

class SimFbSdi {
public:
    // `slowdown`: how many times slower than the standard's rate the frame clock runs (1 and up).
    explicit SimFbSdi(const SimSdiFbPortConfig& config, std::int32_t slowdown = 1)
        : m_Config(config), m_Slowdown(std::max<std::int32_t>(slowdown, 1))
    {
    }

    bool IsOutput() const { return m_Config.m_Output; }
    // The standard of the port's signal (-1: none) and, for a 2160-line one, its link standard
    // (-1 for others).
    std::int32_t Standard() const { return m_Config.m_Standard; }
    std::int32_t LinkStd() const;
    // The ST 352 payload identifier its receiver reads (byte 1 in bits 0-7): vpid= when the
    // catalogue gives one, else that of the port's signal: the raster's own for an HD or SD
    // standard; for a 2160-line standard that of its transport as the port's link (the first)
    // carries it: 0xCE on one 12G link, 0xC0 on one 6G link, 0x97 on four 3G links (0x98 for a
    // level-B standard), with the picture rate of the standard in byte 2. 0 for none.
    std::uint32_t PayloadId() const;
    // A command of block type 14, 56 or 51, or (output ports) 13, 12 or 65; false for a command
    // this port leaves to the card. `status` is the driver's code (0 done).
    bool Command(std::int32_t type, const SimWireBlockCmd& cmd, std::vector<std::int64_t>& reply,
                 std::uint32_t& status);
    // The SDITXPHY's mode as the card keeps it.
    void SetPhyMode(std::int32_t mode);
    bool Underflow() const { return m_Underflow; }
    // The card was unplugged: the ring is forgotten.
    void Unplug()
    {
        m_Ring = nullptr;
        m_Size = 0;
        m_Running = false;
    }
    // Drains the transmit ring as far as the time has come (an input's ring is filled by the
    // three steps below).
    void Tick();
    // A receive frame due now, taken off the schedule: its number and the start it belongs to;
    // false when none is due. Under the card's lock.
    struct DueFrame {
        std::int64_t m_Number = 0;
        std::int64_t m_Epoch = 0;
        const SimSdiRxRing* m_Signal = nullptr;
        std::vector<std::uint8_t> m_Bytes;
    };
    bool TakeDueFrame(DueFrame& frame);
    // Builds its words: without the card's lock, so that the host's commands are answered while a
    // frame is made.
    static void BuildFrame(DueFrame& frame);
    // Writes it into the ring unless the port stopped or started again meanwhile (a frame that
    // does not fit is lost). Under the card's lock.
    void PutFrame(const DueFrame& frame);
    // The settings kept (tests): "<block> <command> <args[0]> <args[1]>", the ring addresses as 0.
    const std::vector<std::string>& Settings() const { return m_Settings; }

private:
    void Drain();
    std::int64_t FramesDue() const;

    SimSdiFbPortConfig m_Config;
    const std::int64_t m_Slowdown;
    std::unique_ptr<SimSdiRxRing> m_Rx;
    bool m_Failed = false;
    std::uint8_t* m_Ring = nullptr;
    std::int64_t m_Size = 0;
    std::int64_t m_Write = 0;  // receive: the card's; transmit: the host's
    std::int64_t m_Read = 0;   // receive: the host's; transmit: the card's
    bool m_Configured = false;
    bool m_Running = false;    // CHSDIRX receiving, or the transmit CDMAC running
    std::int32_t m_PhyMode = 0, m_TxfMode = 0, m_DemuxMode = 0, m_FifoMode = 0;
    std::chrono::steady_clock::time_point m_Start;
    std::int64_t m_Frames = 0;  // written or sent since the start
    std::int64_t m_Epoch = 0;   // counts the receive starts and stops
    std::int64_t m_LastFrame = -1;
    std::int64_t m_Sent = 0;
    bool m_Underflow = false;
    std::vector<std::uint8_t> m_Bytes;
    SimSdiTxFrame m_TxFrame;  // the frame drained last: its words' room serves the next one
    std::vector<std::string> m_Settings;
};

}  // namespace Platform::Devices

#pragma once
// The SDI inputs of a simulated USB device (the requests of include/ZqSimRequests.h from
// kSimReqUsbSdiBase). The device streams its frames as 32-bit little-endian words into a memory
// area its receiver registers: a header {total size, overflow flag, 8, n, first index}, n
// descriptors {filled, bytes} and n sub-buffers. A frame is the start word 0xF0000000, a header
// word (bits 0-7 the device's frame count modulo 256, bits 8-11 the frame mode), its payload and
// the end word 0x000FFFFF. Payloads by frame mode (V active symbols a line, L active lines):
//
// - 2 and 15: the whole frame, every symbol of every line, 10-bit packed (least significant bit
//   first) or one byte a symbol (its upper 8 bits);
// - 7, 8, 9, 10: the active picture, 10-bit packed, 8-bit, or 8-bit reduced to half or quarter
//   size in both directions;
// - 1, 3, 4, 5, 6: line after line, the line's horizontal ancillary packets as 10-bit symbols
//   ending with 0x3FE (HD: the C and Y streams interleaved C first, each ending with its own
//   0x3FE), a line-header symbol (bit 8 field 2, bit 7 a blanking line), padding to the word; on
//   a blanking line its vertical ancillary packets the same way; on a picture line (modes 3 to 6)
//   the line's picture 10-bit packed, 8-bit, or reduced on the last line of each group of 2 or 4
//   lines of its field.
//
// Reduced pictures: each group Cb Y Cr Y of k groups over k lines keeps the chroma of the first
// group on the last line, each luma the mean of the k x k 10-bit lumas, to 8 bits (what the PCIe
// cards' scaled reads give). Blocks are padded to whole words.
//
// Each registered area gets the signal from its frame 0 on (the device's count from 0), or the
// stream file from its start. The stream runs at the standard's rate on the host's steady clock
// from a non-zero frame-mode request on; a mode request while it runs applies from the next frame
// (the answer is that frame's count). A request while the first index is -1 restarts the stream:
// the device clears the descriptors it filled, begins at sub-buffer 0 and writes 0 as the first
// index. A chunk goes only into a free sub-buffer; when none frees within 200 ms (five periods of
// 25 Hz) the device sets the overflow flag and stops until the next restart. A port with
// stream="FILE" sends the file's bytes once, a sub-buffer at a time as they are taken, in place of
// frames, whatever the mode. A port with nothing to send (its files cannot be read) answers every
// request but never begins a stream.
//
// The frame clock may run a whole number of times slower than the standard's rate (the device's
// <frameclock slowdown="N">): frames come N times slower and the overflow's wait for a free
// sub-buffer is N times longer, as the device's own waits are counted in its frames; the device
// answers N to kSimReqUsbClockSlowdown, so that the host's port clock keeps the same pace.
//
// What it cannot do: the standards SimSdiSignal cannot generate, bandwidth limits, halted ports.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/devices/SimDriverNodes.h"
#include "platform/devices/SimSdiFrameCard.h"
#include "platform/devices/SimSdiSignal.h"

namespace Platform::Devices {

// The words of frame `signalFrame` of a signal in a frame mode, from the start word to the end
// word (a header carrying `sequence`); empty for a mode the device does not stream.
std::vector<std::uint32_t> SimSdiUsbEncodeFrame(const SimSdiSignal& signal, std::int64_t signalFrame,
                                                std::int32_t frameMode, std::uint8_t sequence);
// What making a frame's words needs besides them, kept from one frame to the next.
struct SimSdiUsbScratch {
    std::vector<std::uint16_t> m_Frame;  // the signal's frame
    std::vector<std::uint16_t> m_C, m_Y;  // a run's packets, stream by stream
    std::vector<std::uint8_t> m_Bytes, m_Row;  // 8-bit payloads
    SimSdiSignal::Scratch m_Signal;
};
// The same words appended to `out`.
void SimSdiUsbEncodeFrame(const SimSdiSignal& signal, std::int64_t signalFrame, std::int32_t frameMode,
                          std::uint8_t sequence, std::vector<std::uint32_t>& out, SimSdiUsbScratch& scratch);

inline constexpr std::int32_t kSimUsbSubBufferSize = 256 * 1024;

class SimSdiUsbDevice {
public:
    // `slowdown`: how many times slower than the standards' rates the frame clock runs (1 and up).
    explicit SimSdiUsbDevice(const std::vector<SimSdiFbPortConfig>& ports, std::int32_t slowdown = 1);
    ~SimSdiUsbDevice();
    SimSdiUsbDevice(const SimSdiUsbDevice&) = delete;
    SimSdiUsbDevice& operator=(const SimSdiUsbDevice&) = delete;

    // Answers the USB SDI requests (true); false for any other request.
    bool Answer(const SimIoPtr& io);
    // The device was unplugged: every stream stops and no area is touched again.
    void Unplug();
    // The overflows a port flagged (0-based port).
    int Overflows(int portIndex) const;

private:
    struct Port;
    static void Run(Port& p);
    static void StopThread(Port& p);

    std::vector<std::unique_ptr<Port>> m_ports;
    const std::int32_t m_slowdown;
};

}  // namespace Platform::Devices

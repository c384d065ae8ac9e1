#pragma once
// DVB-S2 and DVB-S2X baseband frames as a demodulator delivers them ("L3 frames"), and the
// transport stream taken back out of them.
//
// An L3 frame: a prefix (header-offset bytes: a 4-byte time stamp on classic devices, the 8-byte
// time of day on second-generation ones), 0xB8, the PLS byte (the PLS code rotated left by one
// bit), a byte not interpreted, the frame counter, the 10-byte BBHEADER of EN 302 307-1 (MATYPE-1,
// MATYPE-2, UPL, DFL, SYNC, SYNCD, CRC-8 XOR MODE; big-endian) and ceil(DFL / 8) data-field
// bytes; in full-frame mode padding up to Kbch / 8 bytes from the BBHEADER on follows.
//
// L3FrameAssembler finds and checks frames in the raw byte stream; L3TsExtractor undoes the mode
// adaptation of transport-stream frames of one input stream: packet CRC-8s checked (each sits in
// the next packet's sync position), sync bytes restored, deleted null packets re-inserted, packets
// cut by the frame's end completed from the next frame. Neither allocates after construction nor
// locks: the owner runs them on its receive thread.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <memory>

namespace Zqapi {

// The CRC-8 of DVB-S2 (polynomial 0xD5, most significant bit first, initial value 0).
std::uint8_t Dvbs2Crc8(const std::uint8_t* data, int length) noexcept;

// What a PLS byte tells: constellation code (32 QPSK, 33 8-PSK, 34 16-APSK, 35 32-APSK, 60-67 the
// DVB-S2X ones), code-rate code, pilots, frame size (0 normal, 8 short) and K = Kbch / 8 bytes;
// all -1 for a code not listed.
struct PlsInfo {
    std::int32_t m_Constellation = -1;
    std::int32_t m_CodeRate = -1;
    std::int32_t m_Pilots = -1;
    std::int32_t m_FrameSize = -1;
    std::int32_t m_K = -1;
};
PlsInfo DecodePls(std::uint8_t plsByte) noexcept;
// Bits per symbol of a constellation code; -1 for others.
int PlsBitsPerSymbol(std::int32_t constellation) noexcept;

class L3FrameAssembler {
public:
    static constexpr int kDataBytes = 1048576;
    static constexpr int kPartialBytes = 8 + 4 + 10 + 7274;  // the largest frame and prefix
    static constexpr std::uint32_t kMaxDfl = 0xE300;

    L3FrameAssembler();

    void SetHeaderOffset(int offset, bool fullFrame) noexcept;
    int HeaderOffset() const noexcept { return m_offset; }
    // Where the next bytes go and how many fit; Commit adds them.
    void GetWriteArea(std::uint8_t*& area, int& free) noexcept;
    void Commit(int n) noexcept;
    // The next whole frame (from its prefix on; padding included in full-frame mode) or null when
    // it has not all arrived; ZQAPI_E_OUT_OF_SYNC when the bytes at the read position are no frame.
    ZQAPI_RESULT GetFrame(const std::uint8_t*& frame, int& length) noexcept;
    // Padding of the frame handed out last.
    int Padding() const noexcept { return m_padding; }
    // After the frame was used.
    void Release() noexcept;
    // After ZQAPI_E_OUT_OF_SYNC: searches the next valid header; whether one was found.
    bool Resync() noexcept;
    void Reset() noexcept;

    // The header check of a candidate frame start (the BBHEADER 4 bytes after the 0xB8).
    bool HeaderValid(const std::uint8_t* p) const noexcept;

private:
    // n contiguous bytes of the current frame, or null while they have not arrived.
    const std::uint8_t* Gather(int n) noexcept;
    void Advance(int n) noexcept;

    std::unique_ptr<std::uint8_t[]> m_partial;
    int m_partialCount = 0;
    std::unique_ptr<std::uint8_t[]> m_data;
    int m_read = 0;
    int m_write = 0;
    int m_lastLength = 0;
    int m_offset = 8;
    bool m_fullFrame = false;
    int m_padding = 0;
};

// The symbol rate of a DVB-S2 signal estimated from the frames' counters and receive times, and
// the dummy frames between two delivered frames that the counter and the time tell of. Each dummy
// frame stands as an 18-byte record (time stamp, 0xB8, 0, 0, counter, ten zero bytes). A gap of
// more than kMaxDummies dummy frames (a pause in the signal, a clock jump) gets kMaxDummies
// records; the estimate still counts the whole gap.
class L3DummyFrames {
public:
    static constexpr int kHistory = 20;
    static constexpr int kMaxDummies = 1024;
    static constexpr double kDefaultRate = 27500000.0;

    struct Gap {
        int m_Count = 0;                 // records to write, at most kMaxDummies
        std::uint32_t m_FirstTime = 0;   // 54 MHz ticks of the first one
        std::uint32_t m_Step = 0;        // ticks between them
        std::uint8_t m_FirstCounter = 0;
    };

    // For a delivered frame: its time (54 MHz ticks), counter and PLS byte; `outOfSync`: the first
    // frame after a start or a loss of sync (no dummies, the history starts again).
    Gap Frame(std::uint32_t ticks, std::uint8_t counter, std::uint8_t pls, bool outOfSync) noexcept;
    // The mean of the history in symbols per second; the default rate while it is empty.
    double Rate() const noexcept;
    int Samples() const noexcept { return m_count; }
    // The record of dummy frame i of the gap (18 bytes: the time stamp first).
    static void Record(const Gap& gap, int i, std::uint8_t* record) noexcept;

private:
    double m_history[kHistory] = {};
    int m_count = 0;
    int m_index = 0;
    std::uint32_t m_lastTicks = 0xFFFFFFFFu;
    std::uint8_t m_lastCounter = 0;
};

// Receives each transport packet taken out of the frames (188 bytes).
class IL3PacketSink {
public:
    virtual ~IL3PacketSink() = default;
    virtual void OnPacket(const std::uint8_t* packet) = 0;
};

class L3TsExtractor {
public:
    explicit L3TsExtractor(IL3PacketSink* sink);

    // -1 or -2: the first stream of a multiple-stream signal is taken as stream 0.
    void SetSelectedIsi(std::int32_t isi) noexcept { m_isi = isi; }
    std::int32_t SelectedIsi() const noexcept { return m_isi; }
    // One frame without its padding (`offset` the prefix length). `resynced`: the frame is the
    // first after a loss of sync, so that a packet held from before is not completed with it.
    // Returns how many packets were delivered (null packets included).
    int Frame(const std::uint8_t* frame, int length, int offset, bool resynced) noexcept;
    // Forgets a held partial packet.
    void Reset() noexcept { m_held = 0; }
    // Of the packets the last Frame delivered, the null packets it re-inserted.
    int LastNullPackets() const noexcept { return m_nulls; }

private:
    void Deliver(const std::uint8_t* packet, int upl, bool npd, int& count) noexcept;

    IL3PacketSink* m_sink;
    std::int32_t m_isi = 0;
    int m_held = 0;
    int m_nulls = 0;
    std::uint8_t m_partial[192] = {};
    std::uint8_t m_null[188] = {};
};

}  // namespace Zqapi

#pragma once
// Stand-in for the DAB demodulator of the modulator kit: reads ETI-NI frames (EN 300 799) from a
// frame-aligned recording of 6,144-byte frames instead of receiving an ensemble off the air. It
// checks each frame's sync word and header CRC, the CRC of every FIB of the FIC, and cuts the
// sub-channel streams by the frame's stream characterisation. It cannot tune, measure a signal,
// lock to a transmission or correct errors: a bad frame is only counted and skipped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ModKit {

inline constexpr std::size_t kEtiFrameSize = 6144;
inline constexpr std::size_t kFibSize = 32;
inline constexpr std::size_t kFigAreaSize = 30;

// CRC-16 of EN 300 799 and EN 300 401 (polynomial 0x1021, preset 0xFFFF, sent inverted).
std::uint16_t Crc16Ccitt(const std::uint8_t* data, std::size_t length);

struct EtiStream {
    std::int32_t subChId = 0;
    std::int32_t startAddress = 0;  // SAD, capacity units
    std::int32_t protection = 0;    // TPL
    std::size_t offset = 0;         // first byte in the frame
    std::size_t length = 0;         // bytes (STL x 8)
};

struct EtiFrame {
    std::int32_t frameCount = 0;   // FCT
    std::int32_t mode = 0;         // 1 to 4
    bool ficPresent = false;
    std::vector<EtiStream> streams;
    std::size_t ficOffset = 0;
    std::size_t ficLength = 0;     // 96 or 128 bytes
};

enum class EtiFrameError { None, Sync, HeaderCrc, Length };

// Parses one frame in place; nothing is read outside the 6,144 bytes.
EtiFrameError ParseEtiFrame(const std::uint8_t* frame, EtiFrame& out);

// Calls back for every good FIB's FIG area (30 bytes) and counts the FIBs whose CRC fails.
class EtiFicSplitter {
public:
    template <class F>
    void Split(const std::uint8_t* frame, const EtiFrame& parsed, F&& onFigArea)
    {
        if (!parsed.ficPresent)
            return;
        for (std::size_t at = 0; at + kFibSize <= parsed.ficLength; at += kFibSize) {
            const std::uint8_t* fib = frame + parsed.ficOffset + at;
            const std::uint16_t stored = static_cast<std::uint16_t>((fib[30] << 8) | fib[31]);
            if (static_cast<std::uint16_t>(~Crc16Ccitt(fib, kFigAreaSize)) != stored) {
                ++badFibs;
                continue;
            }
            ++goodFibs;
            onFigArea(fib, kFigAreaSize);
        }
    }
    std::uint64_t goodFibs = 0;
    std::uint64_t badFibs = 0;
};

// Reads a recording frame by frame.
class EtiFileReader {
public:
    EtiFileReader() = default;
    ~EtiFileReader();
    EtiFileReader(const EtiFileReader&) = delete;
    EtiFileReader& operator=(const EtiFileReader&) = delete;

    bool Open(const std::string& path);
    // The next whole frame, or false at the end (a trailing partial frame is counted as short).
    bool ReadFrame(std::array<std::uint8_t, kEtiFrameSize>& frame);
    std::uint64_t ShortTail() const { return m_shortTail; }

private:
    std::FILE* m_file = nullptr;
    std::uint64_t m_shortTail = 0;
};

}  // namespace ModKit

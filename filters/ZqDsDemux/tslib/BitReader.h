#pragma once
// Bounded readers of the elementary-stream parsers: a byte cursor (BytePtr) and an MSB-first bit
// reader (BitReader). Both throw when a read would pass the end; each parser catches what its own
// reader throws. Also the shared routines: Exp-Golomb codes, removal of emulation-prevention
// bytes and the start-code search, and the base classes of the parsers a PID keeps between PES
// packets.

#include "filters/ZqDsDemux/tslib/ZqTp.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace ZqapiTs {

struct VideoStreamInfo;
class ZqPidInfo;

// A byte cursor over a caller's buffer.
struct BytePtr {
    class OutOfRange : public std::exception {
    public:
        const char* what() const noexcept override { return "OutOfRange: BytePtr tried to read beyond its buffer."; }
    };

    BytePtr(const std::uint8_t* d, std::int32_t s) noexcept : data(d), size(s) {}

    // The next byte; throws OutOfRange at the end, leaving the position unchanged.
    std::uint8_t ReadByte()
    {
        if (position >= size) {
            throw OutOfRange();
        }
        return data[position++];
    }
    // Big-endian values of 2 and 4 bytes.
    std::uint32_t Read16() { const std::uint32_t h = ReadByte(); return (h << 8) | ReadByte(); }
    std::uint32_t Read32() { const std::uint32_t h = Read16(); return (h << 16) | Read16(); }

    std::int32_t position = 0;
    const std::uint8_t* data;
    std::int32_t size;
};

// MSB-first bit reader; throws InvalidBitIdxExc when a read passes the end.
struct BitReader {
    BitReader() noexcept = default;
    BitReader(const std::uint8_t* data, std::int32_t length) noexcept : current(data), end(data + (length > 0 ? length : 0)) {}

    // The next n bits (0 to 32); n = 0 reads nothing and returns 0.
    std::uint32_t ReadBits(std::int32_t n);
    // Bits not yet read.
    std::int64_t BitsLeft() const noexcept
    {
        return current >= end ? 0 : static_cast<std::int64_t>(end - current - 1) * 8 + bitsLeft;
    }

    const std::uint8_t* current = nullptr;
    const std::uint8_t* end = nullptr;
    std::int32_t bitsLeft = 8;
};

// Exp-Golomb codes: kind 0 or 1 ue(v), kind 2 se(v); any other kind returns 0 and reads nothing.
std::int32_t ReadExpGolomb(std::int32_t kind, BitReader& reader);
inline std::int32_t ReadUe(BitReader& r) { return ReadExpGolomb(0, r); }
inline std::int32_t ReadSe(BitReader& r) { return ReadExpGolomb(2, r); }

// Copy of an H.264/H.265 unit without its emulation-prevention bytes (00 00 03 -> 00 00).
std::vector<std::uint8_t> RemoveEmulationPrevention(const std::uint8_t* bytes, std::int32_t length);

// Index of the next 00 00 01 at or after `from` whose start lies before length - 4, or -1.
std::int32_t FindStartCode(const std::uint8_t* bytes, std::int32_t from, std::int32_t length) noexcept;

// Base of the parsers that a PID keeps between PES packets.
class BsParser {
public:
    explicit BsParser(std::int32_t type) noexcept : parserType(type) {}
    virtual ~BsParser() = default;

    BitReader reader;
    // 3 for the JPEG 2000 parser, 4 for the JPEG XS parser.
    std::int32_t parserType;
};

// The video-parser interface of the kept parsers.
class VesParser : public BsParser {
public:
    using BsParser::BsParser;
    // 0 when the payload was accepted, 14 when not.
    virtual std::int32_t Parse(ZqPidInfo* pid, const std::uint8_t* payload, std::int32_t length, VideoStreamInfo& out) = 0;
    // The start-code rule of every parser: the free FindStartCode.
    virtual std::int32_t FindStartCode(const std::uint8_t* bytes, std::int32_t from, std::int32_t length) const noexcept
    {
        return ZqapiTs::FindStartCode(bytes, from, length);
    }
    virtual std::int32_t GetStreamKind() const { return 13; }
    virtual std::int32_t FillInfo(VideoStreamInfo& out) = 0;
    // Eleven yes/no queries of the interface, after FillInfo in its order. The kept parsers answer
    // each with false, and nothing in the library asks them.
    virtual bool Query6() const { return false; }
    virtual bool Query7() const { return false; }
    virtual bool Query8() const { return false; }
    virtual bool Query9() const { return false; }
    virtual bool Query10() const { return false; }
    virtual bool Query11() const { return false; }
    virtual bool Query12() const { return false; }
    virtual bool Query13() const { return false; }
    virtual bool Query14() const { return false; }
    virtual bool Query15() const { return false; }
    virtual bool Query16() const { return false; }
};

}  // namespace ZqapiTs

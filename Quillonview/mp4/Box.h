#pragma once
// The common ground of the ISO base media file reader: the box header, the full-box header and
// the exceptions of the library. Boxes are read out of a segment held in memory through a
// ByteReader, which throws OutOfBoundsException at the end of its range; nothing is ever written.
//
// Every box class reads its whole box, header included, in Parse, starting at the box's first
// byte; a container may peek a child's header first with the Box(const ByteReader&) constructor.

#include "Quillonview/foundation/ByteReader.h"

#include <array>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace Mp4 {

// A four-character code as a big-endian 32-bit number: FourCc("moov").
constexpr std::uint32_t FourCc(const char (&code)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

class IParsable {
public:
    virtual void Parse(ByteReader& reader) = 0;

protected:
    ~IParsable() = default;
};

// A box header with a size of 0.
class BoxEmptyException : public std::exception {
public:
    const char* what() const noexcept override { return "Box: zero size"; }
};

class NotImplementedException : public std::runtime_error {
public:
    explicit NotImplementedException(const std::string& text) : std::runtime_error("NotImplementedException: " + text) {}
};

class Box : public IParsable {
public:
    Box() = default;
    // Peeks the header of the box at the reader's position; the reader does not move.
    explicit Box(const ByteReader& reader);
    Box(const Box&) = default;
    Box& operator=(const Box&) = default;
    Box(Box&&) = default;
    Box& operator=(Box&&) = default;
    virtual ~Box() = default;

    // Reads the header: size (0 throws BoxEmptyException before the type is read), type, the
    // 64-bit size when size is 1, the user type of a "uuid" box.
    void Parse(ByteReader& reader) override;

    // Bytes the header takes in the file.
    std::uint32_t HeaderSize() const;

    std::uint32_t m_size = 0;
    std::uint32_t m_type = 0;
    std::uint64_t m_largesize = 0;
    std::array<std::uint8_t, 16> m_usertype{};
};

class FullBox : public Box {
public:
    // The box header, then version (8 bits) and flags (24 bits).
    void Parse(ByteReader& reader) override;

    std::uint8_t m_version = 0;
    std::uint32_t m_flags = 0;
};

// Bytes of a box not yet read: its 32-bit size minus what the reader advanced since `start`
// (negative when the fields ran past the size).
std::int64_t BytesLeftInBox(const Box& box, const ByteReader& reader, const std::uint8_t* start);

// Entries of a table that take no bytes in the file (a run without per-sample fields, a compact
// size table of an unknown field size) are not bounded by the data: this many at most.
inline constexpr std::uint64_t kMaxEntriesWithoutBytes = 1u << 18;

// Throws OutOfBoundsException, before anything is sized by it, when `count` entries of
// `bytesEach` bytes each cannot fit in what the reader has left.
void CheckCount(std::uint64_t count, std::uint64_t bytesEach, const ByteReader& reader);

// The rest of a box as a fixed-length text: n = its 32-bit size minus what was read since
// `start`; nothing for n <= 0, else n - 1 bytes of text and a terminator byte read and dropped.
std::string ReadFixedText(const Box& box, ByteReader& reader, const std::uint8_t* start);

// Moves the reader forward by a box's 32-bit size (OutOfBoundsException, without moving, when
// that passes the end).
void SkipBox(ByteReader& reader, std::uint32_t size);

}  // namespace Mp4

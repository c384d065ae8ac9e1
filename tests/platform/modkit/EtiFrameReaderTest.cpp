/*
 * Checks the reading of ETI frames against frames made by a fixture builder. A good frame is
 * parsed into a description that holds offsets into the frame, and the splitter then uses both to
 * deliver the FIG areas. For the error cases a copy is damaged at chosen bytes, with the header
 * checksum renewed where the error lies behind that check. The file reader is tested with one
 * whole frame followed by a fragment.
 */
#include "platform/modkit/EtiFrameReader.h"
#include "tools/dabgen/DabFixtureBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

namespace EtiFrameReaderTestLocal {

namespace {

// The second sub-channel starts at 36, where the first, 36 units long from 0, ends. Tests repeat
// these ids, addresses and sizes as literals, so a change here must be followed there.
DabGen::EnsembleSpec Spec()
{
    DabGen::EnsembleSpec e;
    e.eid = 0x1001;
    e.ecc = 0xE1;
    e.label = "Test";
    e.subChannels = {{1, 0, 36, true, 0, 2, 0, 48}, {7, 36, 64, false, 0, 0, 33, 128}};
    e.services = {{0x1101, "One", 1, 63}, {0x1107, "Seven", 7, 0}};
    return e;
}

// Renews the header checksum for a header with nst stream entries, complemented and with the high
// byte first. For nst = 2 it covers the 14 bytes 4 to 17 and is stored in 18 and 19. Without it a
// changed length would be reported as HeaderCrc and the length checks would not be reached.
void Recrc(std::vector<std::uint8_t>& f, std::size_t nst)
{
    const std::uint16_t crc = static_cast<std::uint16_t>(~ModKit::Crc16Ccitt(f.data() + 4, 4 + nst * 4 + 2));
    f[8 + nst * 4 + 2] = static_cast<std::uint8_t>(crc >> 8);
    f[8 + nst * 4 + 3] = static_cast<std::uint8_t>(crc);
}

}  // namespace

TEST(EtiFrameReader, CrcOfTheStandards)
{
    // CRC-16/CCITT-FALSE check value, and the FIB check of a known FIG area.
    const std::string check = "123456789";
    EXPECT_EQ(ModKit::Crc16Ccitt(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x29B1);
    // Six bytes go in and a 32-byte block comes out: the area filled up to 30 bytes, then the
    // complemented checksum, high byte first.
    const DabGen::Bytes fib = DabGen::Fib({0x05, 0x00, 0x10, 0x01, 0x00, 0x00});
    EXPECT_EQ(static_cast<std::uint16_t>(~ModKit::Crc16Ccitt(fib.data(), 30)), (fib[30] << 8) | fib[31]);
}

TEST(EtiFrameReader, CutsTheStreamsByTheirCharacterisation)
{
    // Different fill bytes for the two streams, so that reading the first and last byte of each
    // shows an offset or length that is off.
    std::vector<DabGen::Bytes> payloads = {DabGen::Bytes(144, 0x11), DabGen::Bytes(384, 0x77)};
    const DabGen::Bytes f = DabGen::EtiFrame(Spec(), 3, payloads);
    ModKit::EtiFrame parsed;
    ASSERT_EQ(ModKit::ParseEtiFrame(f.data(), parsed), ModKit::EtiFrameError::None);
    EXPECT_EQ(parsed.frameCount, 3);
    EXPECT_EQ(parsed.mode, 1);
    EXPECT_TRUE(parsed.ficPresent);
    EXPECT_EQ(parsed.ficLength, 96u);
    ASSERT_EQ(parsed.streams.size(), 2u);
    EXPECT_EQ(parsed.streams[0].subChId, 1);
    EXPECT_EQ(parsed.streams[0].length, 144u);
    EXPECT_EQ(parsed.streams[1].subChId, 7);
    EXPECT_EQ(parsed.streams[1].startAddress, 36);
    EXPECT_EQ(parsed.streams[1].length, 384u);
    EXPECT_EQ(f[parsed.streams[0].offset], 0x11);
    EXPECT_EQ(f[parsed.streams[0].offset + 143], 0x11);
    EXPECT_EQ(f[parsed.streams[1].offset], 0x77);
    EXPECT_EQ(f[parsed.streams[1].offset + 383], 0x77);
    ModKit::EtiFicSplitter splitter;
    int areas = 0;
    splitter.Split(f.data(), parsed, [&](const std::uint8_t*, std::size_t length) {
        EXPECT_EQ(length, 30u);
        ++areas;
    });
    // 96 bytes of FIC are three blocks of 32, each with 30 bytes of FIG area and a 2-byte checksum
    // that is not delivered.
    EXPECT_EQ(areas, 3);
    EXPECT_EQ(splitter.badFibs, 0u);
}

TEST(EtiFrameReader, BadFramesAndFibs)
{
    const DabGen::Bytes good = DabGen::EtiFrame(Spec(), 0, {});
    struct Case {
        const char* name;
        std::function<void(DabGen::Bytes&)> change;
        ModKit::EtiFrameError error;
    };
    const Case cases[] = {
        {"sync", [](DabGen::Bytes& f) { f[2] = 0x00; }, ModKit::EtiFrameError::Sync},
        {"header bit", [](DabGen::Bytes& f) { f[4] ^= 0x40; }, ModKit::EtiFrameError::HeaderCrc},
        {"frame length beyond the frame",
         [](DabGen::Bytes& f) {
             // Sets the 11 bits of the frame length, three here and eight in the next byte, to
             // 2047 and leaves the other five bits of this byte alone.
             f[6] |= 0x07;
             f[7] = 0xFF;
             Recrc(f, 2);
         },
         ModKit::EtiFrameError::Length},
        {"stream beyond the frame length",
         [](DabGen::Bytes& f) {
             // Stream entries take four bytes each from byte 8, so the second one is 12 to 15. Its
             // length, the low two bits here and all of the next byte, becomes 1023.
             f[14] |= 0x03;
             f[15] = 0xFF;
             Recrc(f, 2);
         },
         ModKit::EtiFrameError::Length},
        {"more streams than the frame length holds",
         [](DabGen::Bytes& f) {
             f[5] = 0xFF;
             // The count is now 127, so the checksum is expected after 127 entries, at bytes 518
             // and 519, and has to be written there and not after the two real ones.
             Recrc(f, 127);
         },
         ModKit::EtiFrameError::Length},
    };
    for (const Case& c : cases) {
        DabGen::Bytes f = good;
        c.change(f);
        ModKit::EtiFrame parsed;
        EXPECT_EQ(ModKit::ParseEtiFrame(f.data(), parsed), c.error) << c.name;
    }
    // A FIB with a flipped bit is counted and its FIG area never delivered.
    DabGen::Bytes f = good;
    ModKit::EtiFrame parsed;
    ASSERT_EQ(ModKit::ParseEtiFrame(f.data(), parsed), ModKit::EtiFrameError::None);
    // Byte 5 of the second block. The header is untouched, so the description parsed before the
    // change still fits.
    f[parsed.ficOffset + 32 + 5] ^= 0x10;
    ModKit::EtiFicSplitter splitter;
    std::vector<std::size_t> delivered;
    splitter.Split(f.data(), parsed, [&](const std::uint8_t* area, std::size_t) { delivered.push_back(area - f.data()); });
    EXPECT_EQ(splitter.badFibs, 1u);
    // The areas are pointers into the frame itself, so subtracting its start gives their offsets:
    // the first block at 0 and the third at 64, counted from the FIC.
    EXPECT_EQ(delivered, (std::vector<std::size_t>{parsed.ficOffset, parsed.ficOffset + 64}));
}

TEST(EtiFrameReader, FileReaderCountsAShortTail)
{
    const std::string path = ::testing::TempDir() + "/tail49.eti";
    DabGen::Bytes bytes = DabGen::EtiFrame(Spec(), 0, {});
    bytes.resize(bytes.size() + 100, 0x55);
    // The temporary stream is closed at the end of this statement, so the whole file is written
    // before the reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ModKit::EtiFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::array<std::uint8_t, ModKit::kEtiFrameSize> frame{};
    EXPECT_TRUE(reader.ReadFrame(frame));
    EXPECT_FALSE(reader.ReadFrame(frame));
    EXPECT_EQ(reader.ShortTail(), 100u);
    EXPECT_FALSE(ModKit::EtiFileReader().Open(path + ".missing"));
    std::filesystem::remove(path);
}

}  // namespace EtiFrameReaderTestLocal

// Hostile input: random descriptor loops, sections and packets decoded by the built-in templates
// must never read outside their bytes (the sanitizers watch), never hang and always end in lines.

#include <gtest/gtest.h>

#include <random>

#include "Quillonview/tabledecoder/eval/EvalTestUtil.h"

namespace HostileDataTestLocal {

using namespace EvalTest;

namespace {

// The length is drawn from 0 to maximum inclusive, so empty input occurs too and callers must
// check before they index.
Bytes RandomBytes(std::mt19937& random, std::size_t maximum)
{
    std::uniform_int_distribution<std::size_t> size(0, maximum);
    // Drawn as int because the standard distribution does not support 8-bit types.
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(size(random));
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(byte(random));
    }
    return bytes;
}

TEST(HostileData, RandomDescriptorLoopsEndInLines)
{
    auto decoder = ProgramPsiDecoder();
    // The fixed seed repeats the same inputs on each run, so a failing one can be reproduced.
    std::mt19937 random(12012);
    std::uniform_int_distribution<int> tag(0, 0x40);
    for (int i = 0; i < 3000; ++i) {
        Bytes bytes = RandomBytes(random, 40);
        if (!bytes.empty()) {
            bytes[0] = static_cast<std::uint8_t>(tag(random));  // mostly tags with templates
        }
        GenTreeNode root;
        decoder->DecodeDescriptors(bytes.data(), bytes.size(), root);
        // Even a lone tag byte without a length must leave a line; only empty input may leave the
        // root without children.
        if (!bytes.empty()) {
            EXPECT_GT(root.ChildCount(), 0u);
        }
    }
}

TEST(HostileData, RandomSectionBodiesAreContained)
{
    auto decoder = ProgramPsiDecoder();
    std::mt19937 random(72072);
    for (const std::uint8_t tableId : {0x00, 0x01, 0x02, 0x3B}) {
        for (int i = 0; i < 500; ++i) {
            // LongSection fills in a matching length and CRC_32, so the randomness lies in the
            // payload and the decoder gets as far as interpreting it.
            const Bytes section = LongSection(tableId, static_cast<std::uint16_t>(i), RandomBytes(random, 200));
            const std::string text = DecodeTable(*decoder, {section}, 0x100);
            EXPECT_FALSE(text.empty());
        }
    }
}

TEST(HostileData, ProbesOfRandomSectionsNeverFailLoudly)
{
    auto decoder = ProgramPsiDecoder();
    std::mt19937 random(30030);
    for (int i = 0; i < 2000; ++i) {
        const Bytes section = RandomBytes(random, 16);
        std::int32_t values[3];
        // The third argument cycles through 0 to 3, while the expectations below stay the same for
        // all four values.
        const bool found = decoder->ProbeTableIdExt(section.data(), section.size(), i % 4, values);
        // A probe succeeds when at least 5 bytes are there and the top bit of byte 1, the section
        // syntax bit, is set. The extension is then bytes 3 and 4, high byte first: 0x12, 0x34
        // gives 0x1234.
        if (section.size() >= 5 && (section[1] & 0x80) != 0) {
            EXPECT_TRUE(found);
            EXPECT_EQ(values[0], (section[3] << 8) | section[4]);
        } else {
            EXPECT_FALSE(found);
        }
    }
}

TEST(HostileData, RandomMhasPacketsAreShownOrMismatched)
{
    auto decoder = ProgramPsiDecoder();
    std::mt19937 random(14214);
    for (int i = 0; i < 1000; ++i) {
        const Bytes packet = RandomBytes(random, 30);
        GenTreeNode root;
        // The decoded result is not checked; the call just has to return. The check below builds a
        // new cursor, so it starts at the first bit again.
        decoder->DecodeMpegHPacket(root, TableDecoder::BitCursor(packet.data(), packet.size()));
        EXPECT_FALSE(decoder->CheckMpegHPacket(1, TableDecoder::BitCursor(packet.data(), packet.size())))
            << "the PSI document has no MPEG-H template";
    }
}

}  // namespace

}  // namespace HostileDataTestLocal

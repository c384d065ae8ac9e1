/*
 * Checks which bytes of a block reach a recording's file and what the recorder answers to whoever
 * feeds it. Start opens the file, Write returns the bytes consumed or -1 when nothing is
 * recording, and Stop returns the total written, which is compared with the file read back. A
 * write that fails closes the recording by itself and leaves one message to be fetched.
 */
#include "Quillonview/inputs/Recorder.h"
#include "InputsTestSupport.h"

#include <gtest/gtest.h>

namespace RecorderTestLocal {

namespace {

using namespace InputsTest;

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Each packet is filled with its index. With fewer than 72 packets, 0x47 occurs only at packet
// starts, so a search cannot lock onto payload.
std::vector<uint8_t> Packets(size_t count, uint32_t size, size_t junk = 0)
{
    std::vector<uint8_t> bytes(junk, 0x11);
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> p(size, static_cast<uint8_t>(i));
        p[0] = 0x47;
        bytes.insert(bytes.end(), p.begin(), p.end());
    }
    return bytes;
}

// `consumed` includes the skipped junk, `written` does not, and a cut-off last packet is in
// neither: 1,500 - 30 leaves 1,470 bytes, so 7 packets of 204 (1,428) are written and 42 bytes
// remain.
struct FirstWriteCase {
    const char* name;
    size_t junk;
    uint32_t packetSize;
    size_t blockLength;
    int64_t consumed;
    uint64_t written;
};

TEST(Recorder, FirstWriteSkipsToThePacketStartAndKeepsWholePackets)
{
    const FirstWriteCase cases[] = {
        // 100 bytes before a packet start, 1,000-byte block: 752 written, 852 consumed.
        {"junk then 188", 100, 188, 1000, 852, 752},
        {"204-byte packets", 30, 204, 1500, 30 + 1428, 1428},
        // 800 bytes: no search, whole 188-byte packets from the first byte.
        {"short first block", 0, 188, 800, 752, 752},
    };
    TempDir dir;
    for (const FirstWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> block = Packets(20, c.packetSize, c.junk);
        Recorder rec;
        ASSERT_TRUE(rec.Start(Wide(dir.File("rec.ts"))));
        EXPECT_EQ(rec.Write(block.data(), c.blockLength), c.consumed);
        EXPECT_EQ(rec.GetBytesWritten(), c.written);
        EXPECT_EQ(rec.Stop(), c.written);
        const std::vector<uint8_t> file = ReadFile(dir.File("rec.ts"));
        ASSERT_EQ(file.size(), c.written);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), block.begin() + static_cast<long>(c.blockLength == 800 ? 0 : c.junk)));
    }
}

TEST(Recorder, NotRecordingAndOpenFailures)
{
    Recorder rec;
    const uint8_t byte = 0x47;
    EXPECT_EQ(rec.Write(&byte, 1), -1);
    EXPECT_FALSE(rec.Start(u""));
    EXPECT_FALSE(rec.Start(u"/no/such/folder/rec.ts"));
    EXPECT_FALSE(rec.IsOpen());
}

// A full disk: the recording ends and says so once; the block still counts as consumed, so read
// point 2 never waits on a file that takes nothing.
TEST(Recorder, FailingWriteEndsTheRecordingWithoutHoldingTheBytes)
{
    Recorder rec;
    // This Linux device opens normally and refuses every write for lack of space, so the failure
    // comes in Write, not in Start.
    ASSERT_TRUE(rec.Start(u"/dev/full"));
    const std::vector<uint8_t> block = Packets(50, 188);
    EXPECT_EQ(rec.Write(block.data(), block.size()), static_cast<int64_t>(block.size()));
    EXPECT_FALSE(rec.IsOpen());
    std::u16string text;
    ASSERT_TRUE(rec.TakeFailure(text));
    EXPECT_EQ(text.rfind(u"ERROR: Recording stopped", 0), 0u);
    EXPECT_FALSE(rec.TakeFailure(text));
    EXPECT_EQ(rec.Write(block.data(), block.size()), -1);
}

}  // namespace

}  // namespace RecorderTestLocal

// The bounded readers on the per-packet road: a real capture held in memory, walked packet by
// packet through ByteReader (header, adaptation field) and BitReader (PCR and PES time stamps),
// with the per-PID counters in a flat array as the analysis keeps them.

#include "Quillonview/foundation/BitReader.h"
#include "Quillonview/foundation/ByteReader.h"

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the file once, on the first call. A file that cannot be opened leaves the string empty,
// which the caller's size test turns into a skip.
const std::string& Capture()
{
    static const std::string bytes = [] {
        std::ifstream in(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return bytes;
}

struct Counters {
    std::uint64_t packets = 0;
    std::uint64_t pcrSum = 0;
    std::uint64_t ptsSum = 0;
};

// Takes the reader by value, so the caller's position is untouched. A read beyond the packet is
// expected to throw, and the caller catches it.
void WalkPacket(ByteReader packet, std::array<Counters, 8192>& pids)
{
    packet.ReadUInt8();
    const std::uint32_t header = static_cast<std::uint32_t>(packet.ReadUInt(2));
    const std::uint8_t control = packet.ReadUInt8();
    // The low 13 bits are the PID, at most 8191, so the index fits the array without a check.
    // Header 0x4100 means PID 0x100 with the unit start bit 0x4000 set.
    Counters& c = pids[header & 0x1FFF];
    ++c.packets;
    if ((control & 0x20) != 0) {
        const std::uint8_t length = packet.ReadUInt8();
        // A reader of its own keeps the PCR read inside the adaptation field. A length of 0 is
        // legal and leaves no flags byte, hence the test before ReadUInt8.
        ByteReader field = packet.CreateReader(length);
        if (length > 0 && (field.ReadUInt8() & 0x10) != 0) {
            BitReader bits(field.Current(), field.End());
            // The 33-bit base is read as 3 and 30 bits so that each part fits 32 bits. Base times
            // 300 plus the extension gives 27 MHz ticks: base 90000 with extension 0 is
            // 27,000,000, one second.
            const std::int64_t high = bits.ReadBits(3);
            const std::int64_t low = bits.ReadBits(30);
            bits.ReadBits(6);
            const std::int64_t ext = bits.ReadBits(9);
            c.pcrSum += static_cast<std::uint64_t>(((high << 30) | low) * 300 + ext);
        }
        // Moves to the payload by the stated length, however much of the field was read.
        packet.Skip(length);
    }
    // The 14 bytes are 6 of start code, stream id and length, 3 of flags and header length, and 5
    // of PTS; the value 1 is the start code 00 00 01.
    if ((header & 0x4000) != 0 && (control & 0x10) != 0 && packet.Remaining() >= 14 && packet.PeekUInt(3) == 1) {
        packet.Skip(6);
        BitReader bits(packet.Current(), packet.End());
        bits.ReadBits(8);
        // Values 2 and 3 mean that a PTS is there, alone or with a DTS. Its 33 bits come as 3, 15
        // and 15, with a marker bit to drop after each of the first two.
        if (bits.ReadBits(2) >= 2) {
            bits.ReadBits(14);
            bits.ReadBits(4);
            const std::int64_t high = bits.ReadBits(3);
            bits.ReadBits(1);
            const std::int64_t mid = bits.ReadBits(15);
            bits.ReadBits(1);
            const std::int64_t low = bits.ReadBits(15);
            c.ptsSum += static_cast<std::uint64_t>((high << 30) | (mid << 15) | low);
        }
    }
}

// Packets per second: the walk reads the header, the PCR and the PES time stamps, not every byte.
void BM_ReaderPacketHeadersOnCapture(benchmark::State& state)
{
    const std::string& bytes = Capture();
    if (bytes.size() < 188) {
        state.SkipWithError("capture test-072.ts not available");
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t packets = bytes.size() / 188;
    // Static because it takes 196,608 bytes, much for a stack; the sums carry on from pass to
    // pass.
    static std::array<Counters, 8192> pids;
    for (auto _ : state) {
        for (std::size_t i = 0; i < packets; ++i) {
            // One try per packet, so a throw ends that packet's walk and not the pass.
            try {
                WalkPacket(ByteReader(data + i * 188, 188), pids);
            } catch (const std::exception&) {
                // a damaged packet: counted nowhere here
            }
        }
        benchmark::DoNotOptimize(pids);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packets));
}
BENCHMARK(BM_ReaderPacketHeadersOnCapture);

void BM_BitReaderMixedWidths(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(1 << 16);
    // The fixed seed gives the same bytes and widths in every run, which keeps results comparable.
    std::mt19937 rng(1);
    for (auto& b : buffer) {
        b = static_cast<std::uint8_t>(rng());
    }
    std::vector<std::int32_t> widths(4096);
    for (auto& w : widths) {
        // Widths run from 1 to 24, so a value read is never negative and a negative return can
        // only mean the end.
        w = 1 + static_cast<std::int32_t>(rng() % 24);
    }
    for (auto _ : state) {
        BitReader bits(buffer.data(), buffer.size());
        std::int64_t sum = 0;
        std::size_t k = 0;
        for (;;) {
            // The mask wraps the index at 4096 and works only while the number of widths is that
            // power of two.
            const std::int32_t v = bits.ReadBits(widths[k++ & 4095]);
            if (v < 0) {
                break;
            }
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(BM_BitReaderMixedWidths);

void BM_ByteReaderUInt32(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(1 << 16, 0x5A);
    for (auto _ : state) {
        ByteReader r(buffer.data(), buffer.size());
        std::uint64_t sum = 0;
        // Stops before a read could cross the end; 65,536 bytes give exactly 16,384 reads with no
        // tail.
        while (r.Remaining() >= 4) {
            sum += r.ReadUInt32();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(buffer.size()));
}
BENCHMARK(BM_ByteReaderUInt32);

}  // namespace

BENCHMARK_MAIN();

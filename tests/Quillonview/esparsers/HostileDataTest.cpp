// Every parser on random bytes, on random bytes behind start codes and sync words, and on every
// cut of the fixture streams' payloads: under the sanitizers any read outside the buffer or
// overflow fails the run; the parsers must also return.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/EsBitReader.h"
#include "Quillonview/esparsers/VideoBsParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace HostileDataTestLocal {

namespace {

using namespace EsTest;

const std::uint32_t kVideoKinds[] = {9, 10, 11, 12, 13, 16, 17};
const std::uint32_t kAudioKinds[] = {2, 5, 6, 7, 14, 15};

void Feed(std::uint32_t kind, const std::uint8_t* data, std::size_t size)
{
    if (EsStreamKind::IsVideoKind(kind)) {
        static thread_local std::unique_ptr<Ves::VideoBsParser> parsers[32];
        auto& p = parsers[kind];
        if (!p) {
            p = Ves::MakeVideoParser(kind);
        }
        VideoEsInfo out;
        p->Parse(data, static_cast<std::int32_t>(size), &out);
    } else {
        static thread_local std::unique_ptr<EsParser::AudioBsParser> parsers[32];
        auto& p = parsers[kind];
        if (!p) {
            p = EsParser::CreateAudioParser(kind);
        }
        AudioEsInfo out;
        p->Parse(data, static_cast<std::int32_t>(size), out);
    }
}

// Random bytes with the prefixes each parser looks for sprinkled in.
std::vector<std::uint8_t> Noise(std::mt19937& rng, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(rng());
    }
    static const std::vector<std::vector<std::uint8_t>> marks = {
        {0, 0, 1, 0x67}, {0, 0, 1, 0x06}, {0, 0, 1, 0x42, 0x01}, {0, 0, 1, 0x4E, 0x01}, {0, 0, 1, 0xB3},
        {0, 0, 1, 0xB5}, {0, 0, 1, 0xB2, 'G', 'A', '9', '4'}, {0, 0, 1, 0x0F}, {0, 0, 1, 0x0E}, {0, 0, 1, 0xB0},
        {0xFF, 0xFD}, {0xFF, 0xF1}, {0x0B, 0x77}, {0x56, 0xE0}, {0xAC, 0x40}, {0xAC, 0x41, 0x00, 0x40},
        {'e', 'l', 's', 'm', 'f', 'r', 'a', 't'}};
    for (int i = 0; i < static_cast<int>(size / 32); ++i) {
        const auto& mark = marks[rng() % marks.size()];
        const std::size_t at = rng() % size;
        for (std::size_t j = 0; j < mark.size() && at + j < size; ++j) {
            bytes[at + j] = mark[j];
        }
    }
    return bytes;
}

}  // namespace

TEST(HostileData, RandomPayloadsStayInBounds)
{
    std::mt19937 rng(20261217);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = 1 + rng() % 3000;
        const std::vector<std::uint8_t> bytes = Noise(rng, size);
        for (const std::uint32_t kind : kVideoKinds) {
            Feed(kind, bytes.data(), bytes.size());
        }
        for (const std::uint32_t kind : kAudioKinds) {
            Feed(kind, bytes.data(), bytes.size());
        }
    }
}

TEST(HostileData, TruncatedAndCorruptedFixturePayloads)
{
    const std::string dir = std::string(QV_SOURCE_DIR) + "/tests/fixtures/esparsers/";
    const std::pair<const char*, std::uint32_t> streams[] = {
        {"avc_720x576i25_sar16x11", 10}, {"hevc_3840x2160p50_main10_hdr", 12}, {"mpeg2_720x576i25_4x3", 9},
        {"mp2_48k_stereo_192k", 2},      {"aac_adts_44k_5_1", 14},             {"aac_latm_48k_stereo", 15},
        {"ac3_48k_5_1_448k", 5},         {"eac3_48k_5_1_256k", 6}};
    std::mt19937 rng(7);
    for (const auto& [name, kind] : streams) {
        SCOPED_TRACE(name);
        const auto pes = PesPayloads(ReadFile(dir + name + ".ts"), 0x100);
        ASSERT_FALSE(pes.empty());
        const std::vector<std::uint8_t>& first = pes.front();
        // Every cut of the first payload's head (where the parameter sets are), then sampled cuts.
        const std::size_t dense = std::min<std::size_t>(first.size(), 400);
        for (std::size_t cut = 1; cut <= first.size(); cut += cut < dense ? 1 : 97) {
            std::vector<std::uint8_t> copy(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(cut));
            Feed(kind, copy.data(), copy.size());
        }
        // Flipped bits in the headers.
        for (int i = 0; i < 200; ++i) {
            std::vector<std::uint8_t> copy = first;
            const std::size_t at = rng() % std::min<std::size_t>(copy.size(), 200);
            copy[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            Feed(kind, copy.data(), copy.size());
        }
    }
}

TEST(HostileData, ExpGolombReadsAreBounded)
{
    // ue(v) values and what follows them; a code with more than 30 leading zeros reads as -1, so
    // no loop count can come from it, and a 32-bit field is read in two halves.
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int32_t ue;
    };
    const Case cases[] = {
        {{0x80}, 0},
        {{0x40}, 1},
        {{0x38}, 6},
        {{0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}, -1},  // 31 zeros
        {{0x00, 0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFC}, 0x7FFFFFFE},  // 30 zeros, then 30 ones
        {{0x00, 0x00}, -1},
    };
    for (const Case& c : cases) {
        BitReader r(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(EsBits::ReadUe(r), c.ue);
    }
    const std::uint8_t word[] = {0x80, 0x00, 0x00, 0x01, 0xAB};
    BitReader r(word, sizeof word);
    EXPECT_EQ(static_cast<std::uint32_t>(EsBits::Read32(r)), 0x80000001u);
    EXPECT_EQ(r.ReadBits(8), 0xAB);
    BitReader whole(word, sizeof word);
    EXPECT_EQ(whole.ReadBits(32), -1) << "the plain reader refuses 32 bits in one read";
    // An SPS made of such codes ends without running away.
    std::vector<std::uint8_t> sps = {0, 0, 0, 1, 0x67, 100, 0, 40};
    sps.insert(sps.end(), 64, 0x00);
    sps.push_back(0x80);
    for (const std::uint32_t kind : {10u, 12u}) {
        auto p = Ves::MakeVideoParser(kind);
        VideoEsInfo out;
        EXPECT_LE(p->Parse(sps.data(), static_cast<std::int32_t>(sps.size()), &out), EsResult::kNotFound);
    }
}

}  // namespace HostileDataTestLocal

// Random, truncated and corrupted input through every road of the library; under the sanitizers
// this proves that nothing reads out of bounds, overflows or hangs.
#include "EngineFeed.h"

#include "filters/ZqDsDemux/tslib/AudioParsers.h"
#include "filters/ZqDsDemux/tslib/SiText.h"
#include "filters/ZqDsDemux/tslib/VideoParsers.h"

#include <gtest/gtest.h>

#include <random>

namespace HostileDataTestLocal {

using namespace ZqapiTs;
using TsBuild::Bytes;

namespace {

// Keeps the low 8 bits of each draw. The generator is passed by reference, so successive calls
// continue one sequence instead of repeating the same bytes.
Bytes Random(std::mt19937& rng, std::size_t n)
{
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

}  // namespace

TEST(HostileData, RandomBytesThroughThePacketInputInEveryStandard)
{
    // A fixed seed makes a failing run repeatable; an added or removed draw changes all the input
    // that follows it.
    std::mt19937 rng(27);
    for (std::uint32_t standard = 0; standard < 4; ++standard) {
        TsInfoImpl engine;
        engine.SetStandard(standard);
        // The bit rate is anything from 0 to 49,999,999.
        TsPacketInputImpl input(&engine, static_cast<std::int32_t>(rng() % 50000000));
        const Bytes noise = Random(rng, 200000);
        for (std::size_t at = 0; at < noise.size();) {
            // Chunks are 1 to 3000 bytes, so they end anywhere within a packet. The lower bound of
            // 1 guarantees that the loop advances, and the cap stops it at the end of the noise.
            const std::size_t n = std::min<std::size_t>(1 + rng() % 3000, noise.size() - at);
            input.Push(noise.data() + at, static_cast<std::int32_t>(n));
            at += n;
        }
        // No result is compared: getting here without a crash, hang or sanitizer report is the
        // pass.
        SUCCEED();
    }
}

TEST(HostileData, CorruptedFixturesKeepSyncByteAndPidFieldsButRandomiseTheRest)
{
    // Packets that keep their sync byte reach every check; random headers, adaptation fields,
    // pointer fields, sections and PES bytes follow.
    std::mt19937 rng(2027);
    for (const char* name : {"two_programs.ts", "dvb_ac3_eac3.ts", "es_hevc_main10.ts", "es_h264_1080i.ts", "es_aac_latm.ts"}) {
        SCOPED_TRACE(name);
        Bytes ts = TsBuild::ReadFile(TsBuild::Fixture(name));
        // Each whole packet gets 0 to 3 random writes, so about a quarter of them stay as they
        // were and keep the engine supplied with valid tables.
        for (std::size_t i = 0; i + 188 <= ts.size(); i += 188) {
            const int hits = static_cast<int>(rng() % 4);
            for (int h = 0; h < hits; ++h) {
                // The offset runs from 1 to 187. Byte 0, the sync byte, is spared, but bytes 1 and
                // 2 can be hit, which moves a packet to another PID.
                ts[i + 1 + rng() % 187] = static_cast<std::uint8_t>(rng());
            }
        }
        for (const std::uint32_t standard : {kStandardDvb, kStandardAtsc, kStandardIsdb}) {
            auto engine = EngineFeed::Feed(ts, standard, 5000000);
            // 120 seconds on the engine's clock of 54,000,000 ticks per second.
            const std::int64_t later = 120LL * 54000000;
            engine->ProcessTime(&later);  // time-outs and removals of whatever was stored
        }
    }
}

TEST(HostileData, TruncatedPayloadsThroughEveryParser)
{
    std::mt19937 rng(11);
    for (const char* name : {"es_mpeg2.ts", "es_h264_1080i.ts", "es_h264_1080p.ts", "es_hevc_main10.ts", "es_aac_adts.ts",
                             "es_aac_latm.ts", "es_mp2.ts", "es_ac3.ts", "es_eac3.ts"}) {
        SCOPED_TRACE(name);
        // Every PES payload of the PID, cut at random lengths and with random bytes changed.
        auto engine = std::make_unique<TsInfoImpl>();
        engine->SetStandard(kStandardDvb);
        std::vector<Bytes> payloads;
        // A PES header has 9 fixed bytes, the last of which (byte 8) gives the length of the
        // optional fields. With b[8] = 5 the payload starts at byte 14. Testing n > 9 first makes
        // sure that b[8] exists before it is read.
        engine->AddPesListener(0x100, {[](void* user, std::int32_t, const std::uint8_t* b, std::int32_t n) {
                                           if (n > 9 && n >= 9 + b[8]) {
                                               static_cast<std::vector<Bytes>*>(user)->emplace_back(b + 9 + b[8], b + n);
                                           }
                                       },
                                       &payloads});
        const Bytes ts = TsBuild::ReadFile(TsBuild::Fixture(name));
        TsPacketInputImpl input(engine.get(), 5000000);
        input.Push(ts.data(), static_cast<std::int32_t>(ts.size()));
        ASSERT_FALSE(payloads.empty());
        // Every payload goes to every parser whatever its codec, so most parsers here also see
        // data of a foreign format.
        for (Bytes p : payloads) {
            for (int round = 0; round < 20; ++round) {
                // The length runs from 0 to the full size; the + 1 also keeps the modulus above
                // zero for an empty payload. Each cut is a fresh copy in its own heap block, so
                // changes do not pile up and AddressSanitizer can see a read past the cut.
                Bytes cut(p.begin(), p.begin() + static_cast<long>(rng() % (p.size() + 1)));
                // Only odd rounds change a byte, so even rounds test pure truncation. XOR with 1
                // to 255 always alters the byte, and the empty check avoids a modulus of zero.
                if (!cut.empty() && round % 2 == 1) cut[rng() % cut.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
                const auto n = static_cast<std::int32_t>(cut.size());
                // New for each round but shared by the five video parsers, so the later ones run
                // on whatever the earlier ones stored.
                PidInfoImpl pid(10, 10, 10);
                ParseMpegVideoPes(&pid, cut.data(), n);
                ParseVc1Pes(&pid, cut.data(), n);
                ParseAvcPes(&pid, cut.data(), n);
                ParseHevcPes(&pid, cut.data(), n);
                ParseJ2kPes(&pid, cut.data(), n);
                for (int cls : {0x03, 0x0F, 0x11, 0x81, 0x87}) FindAudioFrames(cls, cut.data(), n);
                DvbTextToWide(cut.data(), n);
                AtscSegmentToWide(cut.data(), n, 1 + static_cast<int>(rng() % 2), 0);
            }
        }
    }
}

TEST(HostileData, RandomSectionsOnEveryFollowedPid)
{
    std::mt19937 rng(99);
    for (const std::uint32_t standard : {kStandardDvb, kStandardAtsc, kStandardIsdb}) {
        TsInfoImpl engine;
        engine.SetStandard(standard);
        std::int64_t t = 0;
        // One continuity counter for each value of the 13-bit PID, so that interleaved PIDs do not
        // share one.
        int cc[8192] = {};
        const int pids[] = {0, 1, 0x10, 0x11, 0x12, 0x14, 0x1FFB, 0x1000};
        for (int i = 0; i < 800; ++i) {
            const int pid = pids[rng() % 8];
            // A section with a valid CRC but a random body of random length.
            const int tableId = pid == 0 ? 0 : pid == 1 ? 1 : static_cast<int>(rng() % 256);
            // Up to 399 bytes, so some sections fit in one packet and others span several.
            Bytes body = Random(rng, rng() % 400);
            Bytes section = TsBuild::LongSection(tableId, static_cast<int>(rng() % 4), static_cast<int>(rng() % 3), 0, 0, body);
            for (const Bytes& p : TsBuild::SectionPackets(pid, cc[pid], section)) {
                engine.ProcessPacket(p.data(), 188, &t);
                // Moves time by 0 to 49 ms per packet, so neighbouring packets can share an
                // arrival time.
                t += 54000 * static_cast<std::int64_t>(rng() % 50);
            }
        }
    }
}

}  // namespace HostileDataTestLocal

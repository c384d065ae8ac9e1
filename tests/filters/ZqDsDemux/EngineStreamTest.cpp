// The information engine on whole ffmpeg streams: services against ffprobe, continuity errors
// against tshark, bit rates and the TS rate of a constant-rate stream, and a change of
// transport_stream_id in mid-stream.
#include "EngineFeed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace EngineStreamTestLocal {

using namespace ZqapiTs;

namespace {

// The class our engine gives a stream that ffprobe names by codec.
bool ClassMatches(const std::string& codec, std::int32_t cls)
{
    if (codec == "mpeg2video") return cls == 0x02;
    if (codec == "h264") return cls == 0x1B;
    if (codec == "hevc") return cls == 0x24;
    if (codec == "mp2") return cls == 0x03 || cls == 0x04;
    if (codec == "aac") return cls == 0x0F;
    if (codec == "ac3") return cls == 256 || cls == 0x81;
    if (codec == "eac3") return cls == 257 || cls == 0x87;
    return false;
}

}  // namespace

TEST(EngineServices, EqualFfprobePrograms)
{
    // dvb_ac3_eac3.ts signals AC-3 and E-AC-3 as stream type 6 with descriptors: classes 256/257.
    for (const std::string file : {"two_programs.ts", "dvb_ac3_eac3.ts"}) {
        SCOPED_TRACE(file);
        auto engine = EngineFeed::Feed(TsBuild::ReadFile(TsBuild::Fixture(file)), kStandardDvb, 2000000);
        std::set<int> seen;
        for (const auto& w : TsBuild::Expected("program")) {
            if (w[1] != file) continue;
            const int number = std::atoi(w[2].c_str());
            seen.insert(number);
            const auto f = TsBuild::Fields(w, 3);
            ASSERT_EQ(engine->m_services.count(number), 1u) << number;
            const ServiceRecord& s = engine->m_services.at(number);
            EXPECT_EQ(s.pmtPid, std::atoi(f.at("pmt").c_str()));
            EXPECT_EQ(s.pcrPid, std::atoi(f.at("pcr").c_str()));
            std::string streams = f.at("streams");
            std::size_t index = 0;
            for (std::size_t at = 0; at < streams.size();) {
                const std::size_t comma = std::min(streams.find(',', at), streams.size());
                const std::string item = streams.substr(at, comma - at);
                at = comma + 1;
                const int pid = std::atoi(item.c_str());
                const std::string codec = item.substr(item.find(':') + 1);
                ASSERT_LT(index, s.streams.size());
                EXPECT_EQ(s.streams[index].pid, pid);
                ASSERT_NE(engine->m_pids[pid], nullptr);
                EXPECT_TRUE(ClassMatches(codec, engine->m_pids[pid]->streamTypeClass))
                    << pid << " " << codec << " class " << engine->m_pids[pid]->streamTypeClass;
                ++index;
            }
            EXPECT_EQ(index, s.streams.size());
        }
        EXPECT_EQ(seen.size(), engine->m_services.size());
        EXPECT_FALSE(seen.empty());
    }
}

TEST(EngineServices, Ac3DescriptorClassIsDvbOnly)
{
    auto atsc = EngineFeed::Feed(TsBuild::ReadFile(TsBuild::Fixture("dvb_ac3_eac3.ts")), kStandardAtsc, 2000000);
    ASSERT_NE(atsc->m_pids[257], nullptr);
    EXPECT_EQ(atsc->m_pids[257]->streamTypeClass, 6);
    EXPECT_EQ(atsc->m_pids[258]->streamTypeClass, 6);
}

TEST(EngineContinuity, InjectedErrorsEqualTsharkCount)
{
    for (const auto& w : TsBuild::Expected("ccdrops")) {
        SCOPED_TRACE(w[1]);
        auto engine = EngineFeed::Feed(TsBuild::ReadFile(TsBuild::Fixture(w[1])), kStandardDvb, 2000000);
        EngineFeed::IndicatorLog log;
        std::int32_t errors = 0;
        for (const auto& p : engine->m_pids) {
            errors += p ? p->ccErrors : 0;
        }
        EXPECT_EQ(errors, std::atoi(w[2].c_str()));
    }
}

TEST(EngineMeasurements, PidRatesAndTsRateOfAConstantRateStream)
{
    const TsBuild::Bytes ts = TsBuild::ReadFile(std::string(QV_SOURCE_DIR) + "/tests/fixtures/tsanalysis/cbr600k.ts");
    ASSERT_FALSE(ts.empty());
    constexpr double kMuxRate = 600000;
    // The rate over the whole stream, as tshark's counts give it: intervals of 5 packet slots
    // (1504 bits at 600 kbit/s are 135,360 ticks) and a window longer than the stream; a last
    // time step closes the last interval.
    constexpr std::int64_t kSlot = 135360;
    auto engine = std::make_unique<TsInfoImpl>();
    engine->SetStandard(kStandardDvb);
    engine->SetBitrateParams(5 * kSlot, 250, 10);
    TsPacketInputImpl input(engine.get(), static_cast<std::int32_t>(kMuxRate));
    input.Push(ts.data(), static_cast<std::int32_t>(ts.size()));
    const std::int64_t end = static_cast<std::int64_t>(ts.size() / 188) * kSlot + 1;
    engine->ProcessTime(&end);
    // The TS rate follows the 60-second average of 100 ms counts.
    EXPECT_NEAR(engine->m_tsRate, kMuxRate, kMuxRate * 0.005);
    double total = 0;
    for (const auto& w : TsBuild::Expected("packets")) {
        if (w[2] == "all") total = std::atof(w[3].c_str());
    }
    ASSERT_GT(total, 0);
    const double duration = total * 1504 / kMuxRate;
    int checked = 0;
    for (const auto& w : TsBuild::Expected("packets")) {
        if (w[2] == "all") continue;
        const int pid = std::atoi(w[2].c_str());
        const double count = std::atof(w[3].c_str());
        if (count < 200) continue;  // too few packets per window for a steady rate
        SCOPED_TRACE(pid);
        ASSERT_NE(engine->m_pids[pid], nullptr);
        const double expected = count * 1504 / duration;
        EXPECT_NEAR(engine->m_pids[pid]->bitRate, expected, expected * 0.01);
        EXPECT_LE(engine->m_pids[pid]->minBitRate, engine->m_pids[pid]->maxBitRate);
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(EngineTransportStreamId, ANewIdResetsAfterThePacketAndKeepsSync)
{
    const TsBuild::Bytes ts = TsBuild::ReadFile(TsBuild::Fixture("two_tsids.ts"));
    auto engine = std::make_unique<TsInfoImpl>();
    engine->SetStandard(kStandardDvb);
    EngineFeed::IndicatorLog log;
    log.Attach(*engine);
    std::vector<std::int32_t> ids;
    struct Watch {
        static void OnTable(void* user, const TableKey* key, const ZqTable*, bool)
        {
            if (key->tableId == 0) static_cast<std::vector<std::int32_t>*>(user)->push_back(key->ext1);
        }
    };
    engine->AddTableListenerAll({&Watch::OnTable, &ids});
    TsPacketInputImpl input(engine.get(), 2000000);
    input.Push(ts.data(), static_cast<std::int32_t>(ts.size()));
    EXPECT_TRUE(engine->m_sync);
    EXPECT_EQ(log.Count(kTsSyncLoss), 0);
    EXPECT_EQ(engine->m_transportStreamId, 22);
    ASSERT_EQ(engine->m_services.size(), 1u);
    EXPECT_EQ(engine->m_services.begin()->first, 7);
    EXPECT_EQ(engine->m_services.begin()->second.streams.size(), 1u);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 11);
    EXPECT_EQ(ids.back(), 22);
    // The PAT of the new stream is kept as the first table of the fresh state.
    TableKey patKey;
    patKey.pid = 0;
    patKey.tableId = 0;
    patKey.ext1 = 22;
    EXPECT_EQ(engine->m_tables.count(patKey), 1u);
}

}  // namespace EngineStreamTestLocal

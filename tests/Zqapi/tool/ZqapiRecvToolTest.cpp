// qv-zqapi recv: what an ASI or IP port of a simulated card described by a catalogue file
// receives, written to standard output, with the port's rate, status, flags and IP statistics on
// standard error.

#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "tests/FileBytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ZqapiRecvToolTestLocal {

namespace {

using RecvRun = ZqapiToolTestSupport::ShellRun;

RecvRun RunRecv(const std::filesystem::path& catalogue, const std::string& arguments, const std::filesystem::path& dir)
{
    return ZqapiToolTestSupport::ShellWithErr(
        "QUILLONVIEW_SIMULATED_DEVICES='" + catalogue.string() + "' '" + QV_ZQAPI_TOOL + "' recv " + arguments,
        dir / "stderr.txt");
}

TEST(ZqapiRecvTool, WritesWhatThePortReceives)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_recv_tool";
    std::filesystem::create_directories(dir);
    // 100 packets of 204 bytes that tell themselves apart.
    std::string ts;
    for (int k = 0; k < 100; ++k) {
        std::string p(204, '\0');
        p[0] = 0x47;
        p[2] = static_cast<char>(k);
        for (int i = 3; i < 204; ++i) p[static_cast<std::size_t>(i)] = static_cast<char>(k + i);
        ts += p;
    }
    std::ofstream(dir / "in204.ts", std::ios::binary) << ts;
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="2180" serial="2180000999">
    <port caps="52 80 86">
      <io group="0" value="21"/><io group="1" value="34"/><io group="16" value="19"/>
      <input ts=")" << (dir / "in204.ts").string()
                             << R"(" rate="4080000" loop="1"/>
    </port>
    <port caps="56 86"><io group="0" value="25"/></port>
  </device>
</catalogue>)";

    // Mode 17: each packet's first 188 bytes, the file played twice and a half.
    RecvRun run = RunRecv(catalogue, "2180000999 1 --mode 17 --bytes " + std::to_string(250 * 188), dir);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (int k = 0; k < 250; ++k) expected += ts.substr(static_cast<std::size_t>(k % 100) * 204, 188);
    EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes";
    // 4080000 bit/s of 204-byte packets count as 3760000 of 188-byte ones.
    EXPECT_EQ(run.err, "rate 3760000 status 3 -1 1 flags 0 0\nZQAPI_OK\n");

    // Mode 20 keeps the packets and the wire rate.
    run = RunRecv(catalogue, "2180000999 1 --mode 20 --bytes 2040", dir);
    EXPECT_TRUE(run.out == ts.substr(0, 2040));
    EXPECT_EQ(run.err, "rate 4080000 status 3 -1 1 flags 0 0\nZQAPI_OK\n");

    // An output port is no input; a mode the port refuses ends before any byte.
    run = RunRecv(catalogue, "2180000999 2", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ZQAPI_E_NO_ZQ_INPUT\n");
    // A port that is no card IP port has no IP statistics.
    run = RunRecv(catalogue, "2180000999 1 --mode 20 --bytes 204 --stats", dir);
    EXPECT_EQ(run.err, "rate 4080000 status 3 -1 1 flags 0 0\nipstat ZQAPI_E_NOT_SUPPORTED\nZQAPI_OK\n");
    run = RunRecv(catalogue, "2180000999 1 --mode 24", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("ZQAPI_E_INVALID_MODE\n"), std::string::npos) << run.err;
}

// A port without on-board memory (the AVENC capability) receives through the memoryless path: its
// units become the packets of each mode as the Python re-framing gives them.
TEST(ZqapiRecvTool, MemorylessPortGivesTheFileInEachMode)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / ("zqapi_recv_tool_memless_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string ts;
    for (int k = 0; k < 61; ++k) {
        std::string p(204, '\0');
        p[0] = 0x47;
        p[2] = static_cast<char>(k);
        for (int i = 3; i < 204; ++i) p[static_cast<std::size_t>(i)] = static_cast<char>(k * 3 + i);
        ts += p;
    }
    std::ofstream(dir / "in204.ts", std::ios::binary) << ts;
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="2180" serial="2180000998">
    <port caps="52 80 87">
      <io group="0" value="21"/>
      <property name="REGISTERS_RX" value="768"/>
      <input ts=")" << (dir / "in204.ts").string()
                             << R"(" rate="8160000" loop="1"/>
    </port>
  </device>
</catalogue>)";
    constexpr int kUnits = 150;
    std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/reframe.py'";
    for (int mode : {17, 18, 19, 20})
        command += " '" + (dir / "in204.ts").string() + "' " + std::to_string(mode) + " " + std::to_string(kUnits) + " '" +
                   (dir / ("want" + std::to_string(mode))).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (int mode : {17, 18, 19, 20}) {
        const std::string want = QvTest::ReadFileBytes<std::string>(dir / ("want" + std::to_string(mode)));
        const RecvRun run = RunRecv(catalogue, "2180000998 1 --mode " + std::to_string(mode) + " --bytes " +
                                                   std::to_string(want.size()), dir);
        EXPECT_EQ(run.status, 0) << mode << ": " << run.err;
        EXPECT_TRUE(run.out == want) << mode << ": " << run.out.size() << " bytes";
        // The rate counts 188 of each 204 bytes except in mode 20; the port is locked.
        const std::string rate = mode == 20 ? "8160000" : "7520000";
        EXPECT_EQ(run.err, "rate " + rate + " status 2 -1 1 flags 0 0\nZQAPI_OK\n") << mode;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// An ASI port of a card driven through function blocks: an ffmpeg transport stream of more than
// the DMA ring's 2 MiB, received in the channel's 1 MiB pieces, is the file (cmp).
TEST(ZqapiRecvTool, FunctionBlockCardAsiPortGivesTheFile)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_recv_tool_fb";
    std::filesystem::create_directories(dir);
    const auto ts = dir / "source.ts";
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=6:size=320x240:rate=25 "
                             "-c:v mpeg2video -b:v 2M -muxrate 3000000 -f mpegts '" + ts.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << "ffmpeg could not make the source";
    const auto size = std::filesystem::file_size(ts);
    ASSERT_GT(size, 2u * 1048576u);
    ASSERT_EQ(size % 188, 0u);
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="2190" serial="2190000555" blocks="1">
    <port caps="52 80 86">
      <io group="0" value="21"/><io group="1" value="34"/><io group="16" value="19"/>
      <input ts=")" << ts.string() << R"(" rate="40000000" loop="1"/>
    </port>
  </device>
</catalogue>)";
    RecvRun run = RunRecv(catalogue, "2190000555 1 --mode 17 --bytes " + std::to_string(size), dir);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto out = dir / "received.ts";
    std::ofstream(out, std::ios::binary) << run.out;
    EXPECT_EQ(std::system(("cmp '" + out.string() + "' '" + ts.string() + "'").c_str()), 0);
    EXPECT_EQ(run.err, "rate 40000000 status 2 -1 1 flags 0 0\nZQAPI_OK\n");
}

// A demodulator port of a card driven through function blocks: tuned with a "ZqDemodPars" form,
// its input stream chosen, the card's packet stream of an ffmpeg transport stream (past the
// 1 MiB DMA ring) comes out as the file (cmp). Without parameters reception cannot start.
TEST(ZqapiRecvTool, FunctionBlockCardDemodulatorPortGivesTheFile)
{
    // A folder and a service pipe of its own: copies of the test may run side by side.
    PlatformTest::ScratchFolder scratch;
    const std::filesystem::path dir = scratch / "tool";
    std::filesystem::create_directories(dir);
    PlatformTest::EnvGuard pipeDir{"ZQAPI_PIPE_DIR"};
    pipeDir.Set((scratch / "run").string());
    const auto ts = dir / "source.ts";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=3:size=320x240:rate=25 "
                           "-c:v mpeg2video -b:v 2M -muxrate 3000000 -f mpegts '" + ts.string() + "'").c_str()),
              0);
    const auto size = std::filesystem::file_size(ts);
    ASSERT_GT(size, 1048576u);
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="2191" serial="2191000654" blocks="1">
    <port caps="52 80 89 198 200"><input ts=")" << ts.string() << R"(" rate="40000000" loop="1"/></port>
  </device>
</catalogue>)";
    const std::string dvbt = "'<ZqDemodPars mod=\"9\"><T cr=\"0\" bw=\"3\" co=\"16\" gu=\"256\" il=\"4096\" mode=\"65536\"/></ZqDemodPars>'";
    RecvRun run = RunRecv(catalogue,
                          "2191000654 1 --demod " + dvbt + " --freq 474000000 --isi 5 --mode 17 --bytes " +
                              std::to_string(size),
                          dir);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto out = dir / "received.ts";
    std::ofstream(out, std::ios::binary) << run.out;
    EXPECT_EQ(std::system(("cmp '" + out.string() + "' '" + ts.string() + "'").c_str()), 0);
    EXPECT_NE(run.err.find("status 2 0 1 flags 0 0\nZQAPI_OK\n"), std::string::npos) << run.err;

    struct Refused {
        std::string arguments;
        int status;
        std::string result;
    };
    const Refused refused[] = {
        {"2191000654 1 --bytes 188", 1, "ZQAPI_E_INVALID_MODTYPE\n"},  // nothing tuned
        {"2191000654 1 --demod " + dvbt + " --freq 4 --bytes 188", 1, "ZQAPI_E_INVALID_FREQ\n"},
        {"2191000654 1 --demod " + dvbt + " --bytes 188", 2, ""},  // a form needs its frequency
        {"2191000654 1 --isi 256", 2, ""},
        {"2191000654 1 --demod '<nonsense/>' --freq 474000000", 2, ""},
    };
    for (const auto& r : refused) {
        const RecvRun bad = RunRecv(catalogue, r.arguments, dir);
        EXPECT_EQ(bad.status, r.status) << r.arguments << ": " << bad.err;
        EXPECT_TRUE(bad.out.empty()) << r.arguments;
        if (!r.result.empty()) {
            EXPECT_GE(bad.err.size(), r.result.size()) << r.arguments;
            EXPECT_EQ(bad.err.substr(bad.err.size() - std::min(bad.err.size(), r.result.size())), r.result) << r.arguments;
        }
    }
}

// An IP port of a card driven through function blocks plays a capture through its network pipe:
// an ffmpeg transport stream as RTP with SMPTE 2022-1 FEC (the Python sender of the FEC engine's
// tests, one media packet per row dropped, each in another column, and neighbours swapped). With
// --fec the dropped packets come back and are counted missing; without FEC they are lost.
//
// The capture starts when the port's pipe runs, which the tool's FIFO reset restarts, and the
// datagrams that arrive before receive control is switched on go nowhere: on a busy machine the
// output may begin at any datagram k. What the test expects follows from k: the stream from k on,
// every drop after k counted missing, and rebuilt when the other packets of its row, or of its
// column, all came after k (a group cut by the start cannot be repaired, and is lost).
TEST(ZqapiRecvTool, FunctionBlockCardIpPortRecoversWithFec)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    // A folder and a service pipe of its own: copies of the test may run side by side.
    PlatformTest::ScratchFolder scratch;
    const std::filesystem::path dir = scratch / "tool";
    std::filesystem::create_directories(dir);
    PlatformTest::EnvGuard pipeDir{"ZQAPI_PIPE_DIR"};
    pipeDir.Set((scratch / "run").string());
    const auto ts = dir / "source.ts";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=6:size=320x240:rate=25 "
                           "-c:v mpeg2video -b:v 1M -muxrate 3000000 -f mpegts '" + ts.string() + "'").c_str()),
              0);
    const std::string source = QvTest::ReadFileBytes<std::string>(ts);
    constexpr int kPerDatagram = 7 * 188;
    constexpr int kRow = 10, kColumn = 10;  // L and D of the FEC matrix
    const int media = static_cast<int>(source.size() / kPerDatagram);
    // Once the capture has ended the reorder window holds back its last three windows of media
    // packets (3 x (L x D + 12)). Each run reads half of what comes before them, and the drops lie
    // within that half: every drop after the start has been counted when the statistics are read,
    // however the machine paces the run, and the output may start up to that half late.
    const int reads = (media - 3 * (kRow * kColumn + 12)) / 2;
    ASSERT_GT(reads, 4 * kRow * kColumn);
    struct Capture {
        std::string flags, name;
        int media = 0, drops = 0;
        std::vector<bool> sent;  // per media packet: sent or dropped
    };
    Capture fec{"--drop --swap", "fec", 0, 0, {}}, plain{"--drop --no-fec", "plain", 0, 0, {}};
    for (Capture* c : {&fec, &plain}) {
        const auto log = dir / (c->name + ".bin");
        const std::string counts = ZqapiNetTest::Capture(
            "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/fec_2022_1.py' '" + ts.string() + "' '" +
            log.string() + "' '" + (dir / (c->name + ".pcap")).string() + "' 5004 " + std::to_string(kRow) + " " +
            std::to_string(kColumn) + " " + c->flags + " --drop-below=" + std::to_string(reads) + " --dest=239.3.0.1");
        ASSERT_EQ(std::sscanf(counts.c_str(), "%d %d", &c->media, &c->drops), 2) << counts;
        ASSERT_EQ(c->media, media);
        ASSERT_GT(c->drops, 4 * kColumn);
        // The sender's log: [u16 port][u16 length][u32 media index] and the datagram, little-endian.
        const std::string sent = QvTest::ReadFileBytes<std::string>(log);
        c->sent.assign(static_cast<std::size_t>(media), false);
        for (std::size_t at = 0; at + 8 <= sent.size();) {
            const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(sent[at + i])); };
            const unsigned port = byte(0) | byte(1) << 8, length = byte(2) | byte(3) << 8;
            const unsigned index = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
            if (port == 5004 && index < c->sent.size()) c->sent[index] = true;
            at += 8 + length;
        }
        ASSERT_EQ(std::count(c->sent.begin(), c->sent.end(), false), c->drops);
    }
    const auto catalogue = [&](const Capture& c) {
        const auto path = dir / "catalogue.xml";
        std::ofstream(path) << R"(<catalogue>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="pcie" type="2191" serial="2191000321" blocks="1">
    <port caps="80 94" mac="02:00:5e:10:07:01"><input pcap=")" << (dir / (c.name + ".pcap")).string()
                                   << R"(" loop="0"/></port>
  </device>
</catalogue>)";
        return path;
    };
    RecvRun withFec, withoutFec;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.9.7.1/24 dev qvfb0"));
            withFec = RunRecv(catalogue(fec),
                              "2191000321 1 --ip 239.3.0.1:5004 --fec --stats --mode 19 --bytes " +
                                  std::to_string(reads * kPerDatagram),
                              dir);
            withoutFec = RunRecv(catalogue(plain),
                                 "2191000321 1 --ip 239.3.0.1:5004 --stats --mode 19 --bytes " +
                                     std::to_string(reads * kPerDatagram),
                                 dir);
        },
        "qvfb0", "qvfb1", "02:00:5e:10:07:01");
    if (!skip.empty()) GTEST_SKIP() << skip;

    const auto datagram = [&](int i) {
        return source.substr(static_cast<std::size_t>(i) * kPerDatagram, static_cast<std::size_t>(kPerDatagram));
    };
    // Whether the drop d came back: the other packets of its row, or of its column, all sent at
    // or after k.
    const auto rebuilt = [&](const Capture& c, int d, int k) {
        const int block = d / (kRow * kColumn) * kRow * kColumn, row = d % (kRow * kColumn) / kRow, column = d % kRow;
        const auto whole = [&](bool alongRow) {
            for (int j = 0; j < (alongRow ? kRow : kColumn); ++j) {
                const int m = block + (alongRow ? row * kRow + j : j * kRow + column);
                if (m != d && (m < k || !c.sent[static_cast<std::size_t>(m)])) return false;
            }
            return true;
        };
        return whole(true) || whole(false);
    };
    struct Expected {
        int start = -1;
        unsigned missing = 0, lost = 0;
    };
    // The output from its first datagram on, as the run must have given it: the first start k
    // whose expectation it equals.
    const auto explain = [&](const Capture& c, const std::string& out, bool repairs) {
        Expected e;
        if (out.size() < static_cast<std::size_t>(kPerDatagram)) return e;
        for (int k = 0; k < media && e.start < 0; ++k) {
            if (!c.sent[static_cast<std::size_t>(k)] || out.compare(0, kPerDatagram, datagram(k)) != 0) continue;
            std::string want;
            unsigned missing = 0, lost = 0;
            for (int i = k; i < media && want.size() < out.size(); ++i) {
                const bool back = !c.sent[static_cast<std::size_t>(i)] && repairs && rebuilt(c, i, k);
                missing += c.sent[static_cast<std::size_t>(i)] ? 0 : 1;
                lost += c.sent[static_cast<std::size_t>(i)] || back ? 0 : 1;
                if (c.sent[static_cast<std::size_t>(i)] || back) want += datagram(i);
            }
            if (want == out) e = Expected{k, missing, lost};
        }
        return e;
    };
    const auto ipstat = [](const RecvRun& run, unsigned& total, unsigned& missing, unsigned& lost) {
        const std::size_t at = run.err.find("ipstat ");
        return at != std::string::npos && std::sscanf(run.err.c_str() + at, "ipstat %u %u %u", &total, &missing, &lost) == 3;
    };

    EXPECT_EQ(withFec.status, 0) << withFec.err;
    ASSERT_EQ(withFec.out.size(), static_cast<std::size_t>(reads) * kPerDatagram) << withFec.err;
    const Expected f = explain(fec, withFec.out, true);
    ASSERT_GE(f.start, 0) << "the output with FEC is no run of the stream from one of its datagrams";
    unsigned total = 0, missing = 0, lost = 0;
    ASSERT_TRUE(ipstat(withFec, total, missing, lost)) << withFec.err;
    EXPECT_EQ(missing, f.missing) << "output from media packet " << f.start;
    EXPECT_EQ(lost, f.lost) << "output from media packet " << f.start;

    // Without FEC every datagram since the reset is counted, in receive control or not.
    EXPECT_EQ(withoutFec.status, 0) << withoutFec.err;
    ASSERT_EQ(withoutFec.out.size(), static_cast<std::size_t>(reads) * kPerDatagram) << withoutFec.err;
    const Expected p = explain(plain, withoutFec.out, false);
    EXPECT_GE(p.start, 0) << "the output without FEC is no run of the stream from one of its datagrams";
    ASSERT_TRUE(ipstat(withoutFec, total, missing, lost)) << withoutFec.err;
    EXPECT_EQ(lost, static_cast<unsigned>(plain.drops));
    EXPECT_EQ(missing, lost);
}

// The network-card port for any local address: the parameters reach the channel; with no sender
// the read ends with a time-out instead of waiting for ever.
TEST(ZqapiRecvTool, NetworkCardPortWithoutSenderTimesOut)
{
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_recv_tool_nic";
    std::filesystem::create_directories(dir);
    const auto catalogue = dir / "empty.xml";
    std::ofstream(catalogue) << "<catalogue/>";
    RecvRun run = RunRecv(catalogue, "4611686018427387904 1 --ip 127.0.0.1:47999 --bytes 1316", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err, "rate 0 status 0 -1 0 flags 0 0\nZQAPI_E_TIMEOUT\n");
    // A source filter that is no address, and a port out of range, are refused before anything.
    run = RunRecv(catalogue, "4611686018427387904 1 --ip 127.0.0.1:47999@nowhere", dir);
    EXPECT_EQ(run.status, 2);
    run = RunRecv(catalogue, "4611686018427387904 1 --ip 127.0.0.1:70000", dir);
    EXPECT_EQ(run.status, 2);
}


// A card's IP port in a network namespace of the test's own: a Python sender's RTP datagrams, one
// lost and two swapped, give the stream without the lost one and the card's counters.
TEST(ZqapiRecvTool, CardIpPortCountsWhatTheStreamLacks)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    const std::filesystem::path dir = std::filesystem::path(QV_BINARY_DIR) / "zqapi_recv_tool_ip";
    std::filesystem::create_directories(dir);
    std::string ts;
    for (int k = 0; k < 210; ++k) {
        std::string p(188, '\0');
        p[0] = 0x47;
        p[2] = static_cast<char>(k);
        for (int i = 3; i < 188; ++i) p[static_cast<std::size_t>(i)] = static_cast<char>(k * 7 + i);
        ts += p;
    }
    std::ofstream(dir / "in.ts", std::ios::binary) << ts;
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <device family="pcie" type="2162" serial="2162000777">
    <port caps="80 94" mac="02:00:5e:10:03:01"><property name="CAP_IPPAIR" value="0"/></port>
  </device>
</catalogue>)";
    std::string order, expected;
    for (int k = 0; k < 30; ++k) {
        const int seq = k == 3 ? 4 : k == 4 ? 3 : k;
        if (seq == 12) continue;
        order += (order.empty() ? "" : ",") + std::to_string(seq);
        expected += ts.substr(static_cast<std::size_t>(k) * 7 * 188, 7 * 188);
    }
    RecvRun run;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip addr add 10.9.0.1/24 dev qvtl0") &&
                        ZqapiNetTest::Shell("ip addr add 10.9.0.2/24 dev qvtl1") &&
                        ZqapiNetTest::Shell("sysctl -w net.ipv4.conf.all.accept_local=1 net.ipv4.conf.qvtl0.accept_local=1 "
                                            "net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.qvtl0.rp_filter=0"));
            // The sender is up before the tool starts, and sends once the card and the channel
            // listen on the port.
            const auto ready = dir / "sender.ready";
            std::filesystem::remove(ready);
            const std::string sender = "python3 '" + std::string(QV_SOURCE_DIR) +
                                       "/tests/Zqapi/inpchannel/ts_sender.py' 5020 --ready '" + ready.string() +
                                       "' --listeners 2 --source 10.9.0.2 --dest 239.3.0.1 --rate 5000000 seqs '" +
                                       (dir / "in.ts").string() + "' 7 " + order;
            ASSERT_TRUE(ZqapiNetTest::Shell("(" + sender + ") &"));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(std::filesystem::exists(ready)) << "the sender did not start";
            run = RunRecv(catalogue,
                          "2162000777 1 --ip 239.3.0.1:5020 --mode 19 --stats --bytes " + std::to_string(expected.size()),
                          dir);
        },
        "qvtl0", "qvtl1", "02:00:5e:10:03:01");
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes";
    EXPECT_NE(run.err.find(" status 2 -1 1 flags 0 0\nipstat 29 1 1\nZQAPI_OK\n"), std::string::npos) << run.err;
}

// IPv6 and a VLAN on a function-block card's IP port: the address in brackets, the capture's
// datagrams to the group (a looping capture, so reception may begin at any datagram) come out as
// the source from a datagram's start on, the group's VLAN-tagged copies not among them. A VLAN's
// host adapter is not known on this platform: with --vlan the parameters are refused with the
// network layer's answer. Addresses of two versions and a VLAN out of range are usage errors.
TEST(ZqapiRecvTool, FunctionBlockCardIpv6PortAndVlan)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    PlatformTest::ScratchFolder scratch;
    const std::filesystem::path& dir = scratch.Path();
    ASSERT_FALSE(dir.empty());
    std::string ts;
    for (int k = 0; k < 140; ++k) {
        std::string p(188, '\0');
        p[0] = 0x47;
        p[4] = static_cast<char>(k);
        for (int i = 5; i < 188; ++i) p[static_cast<std::size_t>(i)] = static_cast<char>(k * 5 + i);
        ts += p;
    }
    std::ofstream(dir / "in.ts", std::ios::binary) << ts;
    std::string datagrams;
    for (int k = 0; k < 20; ++k) {
        datagrams += "0 fd00:7::9 ff15::7:1 4000 5004 " + (dir / "in.ts").string() + "@" + std::to_string(k * 1316) + "+1316\n";
        datagrams += "7 fd00:7::9 ff15::7:1 4000 5004 1316*47\n";
    }
    std::ofstream(dir / "datagrams.txt") << datagrams;
    ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/udp_capture.py' '" +
                           (dir / "v6.pcapng").string() + "' < '" + (dir / "datagrams.txt").string() + "'")
                              .c_str()),
              0);
    const auto catalogue = dir / "catalogue.xml";
    std::ofstream(catalogue) << R"(<catalogue>
  <driver name="ZqPcie" version="2.1.0.0"/>
  <device family="pcie" type="2191" serial="2191000322" blocks="1">
    <port caps="80 94" mac="02:00:5e:10:07:02"><input pcap=")" << (dir / "v6.pcapng").string() << R"(" loop="1"/></port>
  </device>
</catalogue>)";
    for (const char* bad : {"--ip [ff15::7:1]:5004@10.0.0.1", "--ip [ff15::7:1]:5004 --vlan 4096"}) {
        EXPECT_EQ(RunRecv(catalogue, std::string("2191000322 1 ") + bad, dir).status, 2) << bad;
    }
    RecvRun plain, tagged;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            ASSERT_TRUE(ZqapiNetTest::Shell("ip -6 addr add fd00:7::3/64 dev qvfb6c nodad"));
            plain = RunRecv(catalogue, "2191000322 1 --ip [ff15::7:1]:5004 --mode 17 --bytes " + std::to_string(10 * 1316),
                            dir);
            tagged = RunRecv(catalogue, "2191000322 1 --ip [ff15::7:1]:5004 --vlan 7 --bytes 1316", dir);
        },
        "qvfb6c", "qvfb6d", "02:00:5e:10:07:02");
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.out.size(), 10u * 1316) << plain.err;
    const auto first = static_cast<std::size_t>(static_cast<unsigned char>(plain.out[4]));
    ASSERT_EQ(first % 7, 0u);
    const std::string twice = ts + ts;
    EXPECT_TRUE(plain.out == twice.substr(first * 188, plain.out.size())) << "from packet " << first;
    EXPECT_EQ(tagged.status, 1);
    EXPECT_NE(tagged.err.find("ZQAPI_E_NWAP_DRIVER"), std::string::npos) << tagged.err;
}

}  // namespace

}  // namespace ZqapiRecvToolTestLocal

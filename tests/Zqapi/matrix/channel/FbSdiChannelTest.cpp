// The memoryless SDI channels on a simulated card driven through function blocks, whose SDI ports
// stream through DMA rings in host memory: such a card is memoryless where a card with a port
// hardware layer is not; the receive channel hands out the port's frames; frames sent come out of
// the output's capture as they were written; the output delays reach the main port's physical
// layer and the slave port bound to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "RxEventsPerFrame.h"
#include "Zqapi/device/Device.h"
#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiRing.h"

namespace FbSdiChannelTestLocal {

using namespace Zqapi;
using Platform::Devices::SimSdiPack10;
using Platform::Devices::SimSdiRxRing;
using Platform::Devices::SimSdiUnpack10;

// Two serials for two cards with the same ports: the first is driven through function blocks, the
// second is not.
constexpr std::int64_t kSerial = 2172000317;
constexpr std::int64_t kHalSerial = 2172000318;
constexpr std::int32_t k1080i50 = 67;

// Turns capability names into the numbers the simulated port configuration takes, in the order
// given.
std::vector<int> Caps(std::initializer_list<const char*> names)
{
    std::vector<int> out;
    for (const char* n : names)
        out.push_back(CapabilityFromName(n));
    return out;
}

// Repeatable filler for a v210 picture: the same seed gives the same bytes. The mask clears the
// top two bits of each 32-bit word, which v210 leaves unused beside its three 10-bit samples. If n
// is no multiple of 4, the last bytes stay 0.
std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
        x = x * 1664525u + 1013904223u;
        const std::uint32_t v = x & 0x3FFFFFFFu;
        std::memcpy(&out[i], &v, 4);
    }
    return out;
}

class FbSdiChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side from sharing files. Tests
        // within one process do share the names, so the files are removed after each.
        const std::string stem = ::testing::TempDir() + "fbsdi_" + std::to_string(::getpid());
        m_PicturePath = stem + ".v210";
        m_TonePath = stem + ".s32";
        m_Capture = stem + ".raw";
        // A v210 line of 1920 pixels takes 1920 / 6 * 16 = 5120 bytes, and there are 1080 of them.
        m_Picture = RandomBytes(5120u * 1080u, 21);
        // 48000 values for each of the four channels set below. The low byte of each value is
        // cleared, which leaves 24 significant bits at the top of the word.
        m_Tone.resize(48000 * 4);
        std::uint32_t x = 3;
        for (auto& s : m_Tone) {
            x = x * 1103515245u + 12345u;
            s = std::int32_t(x & 0xFFFFFF00u);
        }
        std::ofstream(m_PicturePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Picture.data()), std::streamsize(m_Picture.size()));
        std::ofstream(m_TonePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Tone.data()), std::streamsize(m_Tone.size() * 4));
        // The send test compares the whole capture with what it sent, so a file left over under
        // the same name would spoil the result.
        std::remove(m_Capture.c_str());

        using namespace Platform::Devices;
        SimDeviceConfig card;
        card.m_Family = "pcie";
        card.m_FunctionBlocks = true;
        card.m_TypeNumber = 2172;
        card.m_Serial = kSerial;
        SimPortConfig in;
        in.m_Caps = Caps({"INPUT", "SDI", "HDSDI", "1080I50", "MATRIX2"});
        in.m_Io = {{0, 21, 21, -1, -1}};
        in.m_SdiFb.m_Standard = k1080i50;
        in.m_SdiFb.m_Picture = m_PicturePath;
        in.m_SdiFb.m_Tone = m_TonePath;
        in.m_SdiFb.m_Channels = 4;
        SimPortConfig out;
        out.m_Caps = Caps({"OUTPUT", "SDI", "HDSDI", "1080I50", "MATRIX2"});
        out.m_Io = {{0, 25, 25, -1, -1}};
        out.m_SdiFb.m_Standard = k1080i50;
        out.m_SdiFb.m_Output = true;
        out.m_SdiFb.m_Capture = m_Capture;
        // Port 3: a double-buffered output bound to port 2.
        SimPortConfig slave;
        slave.m_Caps = Caps({"OUTPUT", "SDI", "HDSDI", "1080I50", "DBLBUF"});
        slave.m_Io = {{0, 25, 27, 2, -1}};
        // Ports are numbered from 1 in this order: 1 is the input, 2 the output with the capture,
        // 3 the slave.
        card.m_Ports = {in, out, slave};
        // A copy of the finished card, so the two differ in the function blocks and the serial
        // alone. A different answer from IsMemless then comes down to that flag.
        SimDeviceConfig hal = card;
        hal.m_FunctionBlocks = false;
        hal.m_Serial = kHalSerial;
        SimCatalogue c;
        c.m_Devices = {card, hal};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
        std::string error;
        // Built from the same picture, tone and channel count as input port 1, so LinkFrame gives
        // the words to expect for a frame number without reading them from the card.
        ASSERT_TRUE(m_Signal.Init(k1080i50, m_Picture, m_Tone, 4, {}, 16, error)) << error;
    }
    void TearDown() override
    {
        // The card is let go before the catalogue it was found in is cleared. This also runs when
        // an assertion in SetUp failed, so it has to cope with a half-finished setup.
        m_Card.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
        for (const std::string& p : {m_PicturePath, m_TonePath, m_Capture})
            std::remove(p.c_str());
    }

    ZqDevice m_Card;
    SimSdiRxRing m_Signal;  // what the input port receives, built alike
    std::vector<std::uint8_t> m_Picture;
    std::vector<std::int32_t> m_Tone;
    std::string m_PicturePath, m_TonePath, m_Capture;
};

TEST_F(FbSdiChannel, ACardDrivenThroughFunctionBlocksIsMemoryless)
{
    ASSERT_NE(m_Card.GetDevice(), nullptr);
    EXPECT_TRUE(m_Card.GetDevice()->IsMemless());
    ZqDevice hal;
    ASSERT_EQ(hal.AttachToSerial(kHalSerial), ZQAPI_OK);
    ASSERT_NE(hal.GetDevice(), nullptr);
    EXPECT_FALSE(hal.GetDevice()->IsMemless());
    // Its ports are no matrix rows of the memoryless channels.
    ZqMxPort row(ZqVideoStandard{k1080i50, 0}, -1);
    // Adding the port to a row succeeds; it is the channel's Attach that turns the card down, and
    // it must leave the channel unattached.
    ASSERT_EQ(row.AddPort(&hal, 1), ZQAPI_OK);
    MxChannelMemlessRx rx;
    EXPECT_EQ(rx.Attach(*row.Impl()), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_FALSE(rx.IsAttached());
    hal.Detach();
}

TEST_F(FbSdiChannel, TheReceiveChannelHandsOutThePortsFrames)
{
    ZqMxPort row(ZqVideoStandard{k1080i50, 0}, -1);
    ASSERT_EQ(row.AddPort(&m_Card, 1), ZQAPI_OK);
    MxChannelMemlessRx rx;
    ASSERT_EQ(rx.Attach(*row.Impl()), ZQAPI_OK);
    // The block is the channel's: a channel of another user of the card cannot have it.
    ZqDevice second;
    // A second handle on the same card is allowed. What can't be shared is the receive block of
    // port 1, so the refusal comes at the channel's Attach and not here.
    ASSERT_EQ(second.AttachToSerial(kSerial), ZQAPI_OK);
    ZqMxPort secondRow(ZqVideoStandard{k1080i50, 0}, -1);
    ASSERT_EQ(secondRow.AddPort(&second, 1), ZQAPI_OK);
    MxChannelMemlessRx other;
    EXPECT_EQ(other.Attach(*secondRow.Impl()), ZQAPI_E_IN_USE);
    ASSERT_EQ(rx.Configure(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1), 4), ZQAPI_OK);
    std::int32_t value = 0, sub = 0;
    ASSERT_EQ(m_Card.GetIoConfig(1, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
    EXPECT_EQ(sub, k1080i50);
    ASSERT_EQ(rx.Run(0), ZQAPI_OK);
    // The ring space of one whole frame: its header and then all its lines, each with the layout's
    // full line size.
    const std::int64_t frameBytes =
        rx.GetHeaderBytes() + std::int64_t(rx.GetLineLayout()->m_LineBytes) * rx.GetNumLines();
    std::vector<MxSdiLineDesc> descs(64);
    int read = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read < 2 && std::chrono::steady_clock::now() < deadline) {
        MxFrameEvent event;
        // Used to pace the loop. A timeout is normal and leads to another look at the ring; any
        // other error ends the test.
        const ZQAPI_RESULT e = rx.WaitFrameEvent(event, 100);
        ASSERT_TRUE(e == ZQAPI_OK || e == ZQAPI_E_TIMEOUT) << e;
        std::int64_t number = -1, waiting = 0;
        ZqTimeOfDay time;
        // No header to be found yet is no failure: the loop comes round again until the deadline.
        if (ZqFailed(rx.SyncToFrameHeader(number, time, -1)))
            continue;
        // The frame is read only once it is in the ring from header to last line. Otherwise
        // GetLines could come up empty halfway and trip the check on n below.
        rx.GetPal()->GetLoad(waiting);
        if (waiting < frameBytes)
            continue;
        number = -1;
        ASSERT_EQ(rx.ReadFrameHeader(number, time, false), ZQAPI_OK);
        EXPECT_NE(time.m_Seconds, 0u);
        std::vector<std::uint16_t> want;
        // The reference is chosen by the number the header gave, not by the loop's count, so it
        // doesn't matter which frame the channel happened to join at.
        m_Signal.LinkFrame(0, number, want);
        // Words per line, from the reference. For 1080i50 that is 1440 of horizontal ancillary
        // data and 3840 active, 5280 together.
        const std::size_t wpl = want.size() / std::size_t(rx.GetNumLines());
        for (std::int32_t done = 0; done < rx.GetNumLines();) {
            std::int32_t n = 0;
            // Asks for up to 64 lines, always from the first unreleased one (offset 0), and takes
            // however many come. Of 1125 lines, full batches would leave 37 for the eighteenth
            // call.
            ASSERT_EQ(rx.GetLines(std::min<std::int32_t>(64, rx.GetNumLines() - done), descs.data(), 0, n), ZQAPI_OK);
            // With no line handed out, done would stand still and the loop would never end.
            ASSERT_GT(n, 0);
            for (std::int32_t i = 0; i < n; ++i) {
                const MxSdiLineDesc& d = descs[std::size_t(i)];
                // Joins the ancillary and active parts, which have separate pointers, into one
                // line in the order the reference has them.
                std::vector<std::uint16_t> line(std::size_t(d.m_Hanc[0].m_Symbols + d.m_Active.m_Symbols));
                SimSdiUnpack10(d.m_Hanc[0].m_Data, d.m_Hanc[0].m_Symbols, line.data());
                SimSdiUnpack10(d.m_Active.m_Data, d.m_Active.m_Symbols, line.data() + d.m_Hanc[0].m_Symbols);
                ASSERT_EQ(line.size(), wpl);
                // Compares every word of the line, not just the picture, so a shift or a changed
                // check word anywhere in it shows up.
                ASSERT_TRUE(std::equal(line.begin(), line.end(), want.begin() + std::ptrdiff_t((done + i) * wpl)))
                    << "frame " << number << " line " << done + i;
            }
            // Comes after the comparison because a release gives the lines' ring space back for
            // new data. It also makes the next unread line the one at offset 0.
            ASSERT_EQ(rx.ReleaseLines(n), ZQAPI_OK);
            done += n;
        }
        ++read;
    }
    // Catches the deadline: the loop also ends quietly when fewer than two frames came in 20
    // seconds.
    EXPECT_EQ(read, 2);
    ZqChsdirxStatus status;
    ASSERT_EQ(rx.GetRxStatus(status), ZQAPI_OK);
    EXPECT_TRUE(status.m_Locked);
    EXPECT_EQ(status.m_VidStd, k1080i50);
    EXPECT_EQ(rx.Stop(), ZQAPI_OK);
    EXPECT_EQ(rx.Detach(), ZQAPI_OK);
    // Given back at the detach.
    EXPECT_EQ(other.Attach(*secondRow.Impl()), ZQAPI_OK);
    // This channel holds the block through the second handle, so it lets go before that handle is
    // detached.
    EXPECT_EQ(other.Detach(), ZQAPI_OK);
    second.Detach();
}

TEST_F(FbSdiChannel, SentFramesComeOutOfTheCaptureAndTheDelaysReachThePhysicalLayers)
{
    // 100 samples of delay on port 2.
    ZqMxPort row(ZqVideoStandard{k1080i50, 0}, -1);
    ASSERT_EQ(row.AddPort(&m_Card, 2, 0, 100), ZQAPI_OK);
    MxChannelMemlessTx tx;
    ASSERT_EQ(tx.Attach(*row.Impl()), ZQAPI_OK);
    // Port 3 was never added to the row. The channel finds it through its binding to port 2.
    EXPECT_EQ(tx.GetSlavePorts(), std::vector<std::int32_t>{3});
    ASSERT_EQ(tx.Configure(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1), 4), ZQAPI_OK);
    // 100 samples at 74.25 MHz: 1346.8 ns, on the main port and on the slave bound to it.
    const std::vector<std::string> log = Platform::Devices::SimDevices::Instance().SdiBlockLog(kSerial);
    // The clock follows from the standard: 2640 samples by 1125 lines by 25 frames is 74.25 MHz.
    // 100 / 74.25 MHz is 1346.80 ns, cut to whole nanoseconds, so 1346 and not 1347. Each log line
    // starts with the port number, which tells the main port's entry from the slave's.
    EXPECT_NE(std::find(log.begin(), log.end(), "2 TXPHY control 1346"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "3 TXPHY control 1346"), log.end());
    // From here lines can be queued although output hasn't started. All three frames are written
    // before Run, so nothing drains the ring meanwhile and it must have room for them together.
    ASSERT_EQ(tx.Standby(0), ZQAPI_OK);
    const MxSdiLineLayout& l = *tx.GetLineLayout();
    std::vector<std::uint16_t> sent;
    std::vector<MxSdiLineDesc> descs(64);
    for (std::int64_t k = 0; k < 3; ++k) {
        std::vector<std::uint16_t> frame;
        m_Signal.LinkFrame(0, k, frame);
        // Collects the three frames end to end, in the form the capture is compared with later.
        sent.insert(sent.end(), frame.begin(), frame.end());
        std::int64_t offset = 0;
        ASSERT_EQ(tx.WriteFrameHeader(std::uint16_t(k), offset), ZQAPI_OK);
        const std::size_t wpl = frame.size() / std::size_t(tx.GetNumLines());
        for (std::int32_t done = 0; done < tx.GetNumLines();) {
            std::int32_t n = 0;
            // May hand out fewer buffers than asked for, so the loop counts by n and looks up its
            // source lines at done + i.
            ASSERT_EQ(tx.GetLineBuffers(std::min<std::int32_t>(64, tx.GetNumLines() - done), descs.data(), n),
                      ZQAPI_OK);
            ASSERT_GT(n, 0);
            for (std::int32_t i = 0; i < n; ++i) {
                const MxSdiLineDesc& d = descs[std::size_t(i)];
                const std::uint16_t* w = frame.data() + std::size_t(done + i) * wpl;
                std::vector<std::uint8_t> packed;
                // Each part is packed and copied to its own pointer, so nothing is assumed about
                // the gap between them in the ring. At ten bits a symbol, 1440 symbols make 1800
                // bytes and 3840 make 4800.
                SimSdiPack10(w, l.m_Hanc[0].m_Symbols, 1, packed);
                std::memcpy(d.m_Hanc[0].m_Data, packed.data(), packed.size());
                // SimSdiPack10 appends to the vector. Without the clear, the ancillary bytes would
                // be copied again in front of the active ones.
                packed.clear();
                SimSdiPack10(w + l.m_Hanc[0].m_Symbols, l.m_Active.m_Symbols, 1, packed);
                std::memcpy(d.m_Active.m_Data, packed.data(), packed.size());
            }
            // Lines count as queued only with the commit, so it follows the copying of the whole
            // batch.
            ASSERT_EQ(tx.CommitLines(n, descs.data(), true), ZQAPI_OK);
            done += n;
        }
    }
    ASSERT_EQ(tx.Run(0), ZQAPI_OK);
    std::vector<std::uint16_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        MxFrameEvent event;
        // The result is ignored on purpose: the call just spaces out the looks at the capture
        // file, and a timeout does as well as an event.
        tx.WaitFrameEvent(event, 40);
        std::ifstream f(m_Capture, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The file is read anew each round while it may still be growing. Halving the size drops
        // an odd last byte, so a word caught half written isn't compared.
        got.assign(bytes.size() / 2, 0);
        if (!got.empty())
            std::memcpy(got.data(), bytes.data(), got.size() * 2);
    }
    // Checked for equality, not for at least as many, so a capture already longer than the three
    // frames fails too.
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    // The ring ran dry after the third frame.
    const auto dry = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!tx.IsPhyFlagSet() && std::chrono::steady_clock::now() < dry)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(tx.IsPhyFlagSet());
    EXPECT_EQ(tx.Stop(), ZQAPI_OK);
    // The underflow flag belongs to the run: Stop must clear it, so the next run doesn't start
    // with an old one.
    EXPECT_FALSE(tx.IsPhyFlagSet());
    EXPECT_EQ(tx.Detach(), ZQAPI_OK);
    EXPECT_TRUE(tx.GetSlavePorts().empty());
}

}  // namespace FbSdiChannelTestLocal

namespace FbSdiChannelTestLocal {

// A 2160-line picture on four 3G links of a card driven through function blocks: the three ports
// but the main one become 3G-SDI 1080p50 inputs (the one that can only be an internal input, an
// internal input), their PHY-only receivers are taken through the receive function their
// direction names, set to the 3G rate and run with the channel, and the main port's ring hands
// out the frames.
TEST(FbSdiQuadLink, TheOtherLinksArePhyOnlyReceiversOfTheirPortsAndTheFramesCome)
{
    using namespace Platform::Devices;
    constexpr std::int64_t serial = 2172000319;
    constexpr std::int32_t k2160p50 = 50, k3gSdi = 32, k1080p50 = 56, kInput = 21, kIntInput = 22;
    SimDeviceConfig card;
    card.m_Family = "pcie";
    card.m_FunctionBlocks = true;
    card.m_TypeNumber = 2172;
    card.m_Serial = serial;
    // Port 1, the one port here with the quad-link capability and a signal of its own. Its ring
    // delivers the complete 2160-line frames.
    SimPortConfig main;
    main.m_Caps = Caps({"INPUT", "SDI", "3GSDI", "1080P50", "MATRIX2", "QUADLINK"});
    main.m_Io = {{0, kInput, kInput, -1, -1}};
    main.m_SdiFb.m_Standard = k2160p50;
    main.m_SdiFb.m_LinkStd = 0;
    SimPortConfig link;
    link.m_Caps = Caps({"INPUT", "SDI", "3GSDI", "1080P50", "MATRIX2"});
    SimPortConfig internal;
    internal.m_Caps = Caps({"INTINPUT", "SDI", "3GSDI", "1080P50", "MATRIX2"});
    // The same configuration serves ports 2 and 3; port 4 is the one that can only be an internal
    // input.
    card.m_Ports = {main, link, link, internal};
    SimCatalogue c;
    c.m_Devices = {card};
    SimDevices::Instance().Install(c);
    ZqDevice device;
    ASSERT_EQ(device.AttachToSerial(serial), ZQAPI_OK);

    ZqMxPort quad(ZqVideoStandard{k2160p50, 0}, MX_LINKSTD_QUAD_2SI);
    ASSERT_EQ(quad.AddPort(&device, 1), ZQAPI_OK);
    // The row holds just port 1. Resolving it adds the ports of the other links, which makes four
    // for the channel to attach to.
    const MxPortImpl links = quad.Impl()->ResolveLinks();
    ASSERT_EQ(links.m_Ports.size(), 4u);
    MxChannelMemlessRx rx;
    ASSERT_EQ(rx.Attach(links), ZQAPI_OK);
    ASSERT_NE(rx.GetSlavePorts(), nullptr);
    // Port 1 isn't in the list: it is the main port, and the slaves are the three others in
    // ascending order.
    EXPECT_EQ(rx.GetSlavePorts()->GetPorts(), (std::vector<std::int32_t>{2, 3, 4}));
    for (std::int32_t port = 2; port <= 4; ++port) {
        std::int32_t value = 0, sub = 0;
        ASSERT_EQ(device.GetIoConfig(port, ZQAPI_IOCONFIG_IODIR, value, sub), ZQAPI_OK);
        // Ports 2 and 3 become plain inputs and port 4 an internal one, with the same number
        // expected as value and sub value.
        EXPECT_EQ(value, port == 4 ? kIntInput : kInput) << port;
        EXPECT_EQ(sub, value) << port;
        ASSERT_EQ(device.GetIoConfig(port, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
        EXPECT_EQ(value, k3gSdi) << port;
        EXPECT_EQ(sub, k1080p50) << port;
    }
    // Each receiver got the 3G rate before its first mode, and the attach leaves it running.
    const std::vector<std::string> log = SimDevices::Instance().SdiBlockLog(serial);
    for (const char* port : {"2", "3", "4"}) {
        std::vector<std::string> mine;
        // Picks the entries that begin with this port's number and RXPHY, then cuts the first two
        // characters: "2 RXPHY rate 2" becomes "RXPHY rate 2". This relies on port numbers of one
        // digit.
        for (const std::string& line : log)
            if (line.rfind(std::string(port) + " RXPHY", 0) == 0)
                mine.push_back(line.substr(2));
        // Has to stop the test, since front and back below need at least one entry.
        ASSERT_FALSE(mine.empty()) << port;
        EXPECT_EQ(mine.front(), "RXPHY rate 2") << port;
        EXPECT_EQ(mine.back(), "RXPHY 2") << port;
    }

    ASSERT_EQ(rx.Configure(MxVidStdPropsSdi(ZqVideoStandard{k2160p50, 0}, MX_LINKSTD_QUAD_2SI), 2), ZQAPI_OK);
    ASSERT_EQ(rx.Run(0), ZQAPI_OK);
    // One deadline for both waits below, the first event and the full frame, so together they
    // can't take more than about a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MxFrameEvent event;
    ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
    while (r == ZQAPI_E_TIMEOUT && std::chrono::steady_clock::now() < deadline)
        r = rx.WaitFrameEvent(event, 100);
    ASSERT_EQ(r, ZQAPI_OK);
    ZqChsdirxStatus status;
    ASSERT_EQ(rx.GetRxStatus(status), ZQAPI_OK);
    EXPECT_TRUE(status.m_Locked);
    EXPECT_EQ(status.m_VidStd, k2160p50);
    const std::int64_t frameBytes =
        rx.GetHeaderBytes() + std::int64_t(rx.GetNumLines()) * rx.GetLineLayout()->m_LineBytes;
    std::int64_t waiting = 0;
    // Also ends if GetLoad fails; the check after it then fails unless a full frame had already
    // been seen.
    while (rx.GetPal()->GetLoad(waiting) == ZQAPI_OK && waiting < frameBytes &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(waiting, frameBytes);
    EXPECT_EQ(rx.Stop(), ZQAPI_OK);
    EXPECT_EQ(rx.Detach(), ZQAPI_OK);
    device.Detach();
    // Destroyed with the channel, the slave ports put their receivers to idle.
    const std::vector<std::string> after = SimDevices::Instance().SdiBlockLog(serial);
    SimDevices::Instance().Clear();
    for (const char* port : {"2", "3", "4"}) {
        // Keeps the last matching entry. A port without any leaves it empty, which fails the
        // comparison as well.
        std::string last;
        for (const std::string& line : after)
            if (line.rfind(std::string(port) + " RXPHY", 0) == 0)
                last = line.substr(2);
        EXPECT_EQ(last, "RXPHY 0") << port;
    }
}

// The receive port of a card whose frame clock runs eight times slower than the standard's rate
// (a 1080i50 frame every 320 ms): the frame events are per the card's own frames, at most four a
// frame, not an event every quarter of the standard's period while the count stands.
TEST_F(FbSdiChannel, OnASlowedFrameClockTheReceiveEventsArePerTheCardsOwnFrames)
{
    // Swaps the fixture's card for a slowed one under the same serial. The handle is detached
    // before its catalogue goes and attached again below, so TearDown works as for the other
    // tests.
    m_Card.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
    using namespace Platform::Devices;
    SimDeviceConfig card;
    card.m_Family = "pcie";
    card.m_FunctionBlocks = true;
    card.m_TypeNumber = 2172;
    card.m_Serial = kSerial;
    // A quarter of the standard's 40 ms frame is 10 ms. Events timed by that would number about 32
    // in a card frame of 320 ms, well apart from the four allowed.
    card.m_Card.m_FrameClockSlowdown = 8;
    SimPortConfig in;
    in.m_Caps = Caps({"INPUT", "SDI", "HDSDI", "1080I50", "MATRIX2"});
    in.m_Io = {{0, 21, 21, -1, -1}};
    in.m_SdiFb.m_Standard = k1080i50;
    in.m_SdiFb.m_Picture = m_PicturePath;
    card.m_Ports = {in};
    SimCatalogue c;
    c.m_Devices = {card};
    SimDevices::Instance().Install(c);
    ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);

    ZqMxPort row(ZqVideoStandard{k1080i50, 0}, -1);
    ASSERT_EQ(row.AddPort(&m_Card, 1), ZQAPI_OK);
    MxChannelMemlessRx rx;
    ASSERT_EQ(rx.Attach(*row.Impl()), ZQAPI_OK);
    ASSERT_EQ(rx.Configure(MxVidStdPropsSdi(ZqVideoStandard{k1080i50, 0}, -1), 4), ZQAPI_OK);
    ASSERT_EQ(rx.Run(0), ZQAPI_OK);
    // Eight frames at 320 ms each make this take about two and a half seconds.
    const auto byFrame = MxChannelTest::CollectRxEventsPerFrame(rx, 8);
    EXPECT_EQ(rx.Stop(), ZQAPI_OK);
    EXPECT_EQ(rx.Detach(), ZQAPI_OK);
    // Placed after Stop and Detach, so a wrong count doesn't leave the channel running when the
    // test returns.
    ASSERT_EQ(byFrame.size(), 8u);
    MxChannelTest::ExpectRxEventsOfDeviceFrames(byFrame);
}

}  // namespace FbSdiChannelTestLocal

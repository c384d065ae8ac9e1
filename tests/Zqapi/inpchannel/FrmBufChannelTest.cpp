// The input channel of a frame-buffer card's ports, through the public input channel: a 1080i50
// port delivers whole frames, each passing the frame sync check and equal word for word to the
// frame the simulated card generates; a reader that falls behind finds overflow flagged; a read
// after reception stopped ends with a time-out instead of waiting; an ASI port of the same card
// delivers its transport stream exactly into buffers at every offset 0 to 63 of an aligned block;
// an SPI port reads its SPI mode and standard.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Zqapi/inpchannel/FrmBufInpChannel.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

namespace FrmBufChannelTestLocal {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using namespace std::chrono_literals;
using Platform::Devices::SimDevices;

namespace {

constexpr std::int64_t kSerial = 2172000908;
constexpr int kSpi = 100;
constexpr std::int32_t kSdiPort = 1, kAsiPort = 2, kSpiPort = 3, kWideAsiPort = 4;

// 10-bit words packed least significant bit first.
std::vector<std::uint8_t> Pack10(const std::vector<std::uint16_t>& w)
{
    std::vector<std::uint8_t> out((w.size() * 10 + 7) / 8 + 4, 0);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::size_t bit = i * 10;
        const std::uint32_t x = std::uint32_t(w[i] & 0x3FF) << (bit % 8);
        out[bit / 8] |= std::uint8_t(x);
        out[bit / 8 + 1] |= std::uint8_t(x >> 8);
        out[bit / 8 + 2] |= std::uint8_t(x >> 16);
    }
    out.resize((w.size() * 10 + 7) / 8);
    return out;
}

}  // namespace

class FrmBufChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Tone.resize(1920 * 4);  // one frame's samples: every frame carries the same audio
        std::uint32_t x = 99;
        for (auto& v : m_Tone) {
            x = x * 1103515245u + 12345u;
            v = std::int32_t(x & 0xFFFFFF00u);
        }
        WriteFile(Path("tone.s32"), std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(m_Tone.data()),
                                                              reinterpret_cast<const std::uint8_t*>(m_Tone.data()) +
                                                                  m_Tone.size() * 4));
        m_Ts = MakeTs(2000, 188);
        WriteFile(Path("in.ts"), m_Ts);

        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        SimPortConfig sdi = Port({kInput, kSdi, kMatrix}, {{0, 21, 21, -1, -1}, {1, 40, 67, -1, -1}});
        sdi.m_SdiFb.m_Standard = 67;
        sdi.m_SdiFb.m_Tone = Path("tone.s32");
        sdi.m_SdiFb.m_Frames = 64;
        sdi.m_Signal = {true, 40, 67};  // what the port's I/O-standard detection finds
        d.m_Ports.push_back(sdi);
        SimPortConfig asi = Fed(Port({kInput, kAsi, kTs, kMatrix}, AsiInput()), Path("in.ts"), kRate);
        asi.m_Properties.push_back({"DMA_MEM_ALIGNMENT", 256});  // bits: 32 bytes
        d.m_Ports.push_back(asi);
        SimPortConfig spi = Port({kInput, kSpi, kTs}, {{0, 21, -1, -1, -1}, {1, 48, -1, -1, -1},
                                                      {6, 3, -1, -1, -1}, {7, 5, -1, -1, -1}});
        spi.m_Properties.push_back({"SPI_QUERY_1", (std::int64_t{5} << 32) | 3});
        spi.m_Properties.push_back({"SPI_QUERY_4", static_cast<std::int64_t>(0xFFFFFFFEFFFFFFFFull)});
        d.m_Ports.push_back(spi);
        SimPortConfig wide = Fed(Port({kInput, kAsi, kTs, kMatrix}, AsiInput()), Path("in.ts"), kRate);
        wide.m_Properties.push_back({"DMA_MEM_ALIGNMENT", 1024});  // 128 bytes: more than the bounce buffer holds
        d.m_Ports.push_back(wide);
        Platform::Devices::SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }
    std::string Path(const char* name) const { return (m_Scratch / name).string(); }

    PlatformTest::ScratchFolder m_Scratch;
    ZqDeviceInt m_Card;
    std::vector<std::int32_t> m_Tone;
    std::vector<std::uint8_t> m_Ts;
};

TEST_F(FrmBufChannel, SdiFramesArriveWholeAndAReaderBehindFindsOverflow)
{
    // The card's frames: input frame n carries signal frame n from the start.
    Platform::Devices::SimSdiSignal reference;
    std::string error;
    ASSERT_TRUE(reference.Init(67, {}, m_Tone, 4, {}, error)) << error;
    std::vector<std::vector<std::uint8_t>> cardFrames;
    const auto cardFrame = [&](std::size_t k) -> const std::vector<std::uint8_t>& {
        while (cardFrames.size() <= k) {
            std::vector<std::uint16_t> words;
            reference.Frame(std::int64_t(cardFrames.size()), words);
            cardFrames.push_back(Pack10(words));
        }
        return cardFrames[k];
    };
    const std::size_t frameBytes = cardFrame(0).size();

    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kSdiPort, true, false), ZQAPI_OK);
    std::int32_t mode = 0;
    ASSERT_EQ(ch.GetRxMode(mode), ZQAPI_OK);
    EXPECT_EQ(mode, 0x5100);  // whole frames of 10-bit symbols
    std::vector<std::uint8_t> frame(frameBytes);
    EXPECT_EQ(ch.Read(frame.data(), 64), ZQAPI_E_TIMEOUT) << "nothing comes while reception is stopped";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // A frame is read once the FIFO holds it: a loaded machine may take longer than a read's stall.
    const auto awaitFrame = [&] {
        std::int32_t load = 0;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (load < std::int32_t(frameBytes) && std::chrono::steady_clock::now() < until) {
            ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
            if (load < std::int32_t(frameBytes)) std::this_thread::sleep_for(5ms);
        }
    };
    // Frames of the card in their order (a slow capture passes some over, as many as it fell behind):
    // each one of the frames the card can have made by the time it is read, 25 a second from the
    // start, and later than the one before.
    std::size_t next = 0;
    for (int k = 0; k < 2; ++k) {
        awaitFrame();
        ASSERT_EQ(ch.Read(frame.data(), std::int32_t(frame.size())), ZQAPI_OK) << k;
        const std::size_t made = std::size_t((std::chrono::steady_clock::now() - started) / 40ms) + 2;
        EXPECT_EQ(CheckSdiFrameSync(frame.data(), std::int64_t(frame.size()), ZqVideoStandard{67, 0}, 0x40), ZQAPI_OK);
        std::size_t match = next;
        while (match < made && frame != cardFrame(match)) ++match;
        ASSERT_LT(match, made) << "frame " << k << " is none of the card's frames " << next << " to " << made - 1;
        next = match + 1;
    }
    // Not reading: the capture runs more than five frames ahead, or the FIFO fills.
    std::int32_t status = 0, latched = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    do {
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    } while ((latched & 2) == 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(latched & 2, 2);
    ASSERT_EQ(ch.ClearFlags(2), ZQAPI_OK);
    // What is read next is still whole frames.
    awaitFrame();
    ASSERT_EQ(ch.Read(frame.data(), std::int32_t(frame.size())), ZQAPI_OK);
    EXPECT_EQ(CheckSdiFrameSync(frame.data(), std::int64_t(frame.size()), ZqVideoStandard{67, 0}, 0x40), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    ASSERT_EQ(ch.Detach(0), ZQAPI_OK);
}

// The frame check judges the caller's words from the buffer's start, where the frame is, however
// far into it the last read began; a damaged frame restarts reception and is discarded.
TEST_F(FrmBufChannel, TheFrameCheckLooksAtTheWholeFrameFromTheBufferStart)
{
    Platform::Devices::SimSdiSignal reference;
    std::string error;
    ASSERT_TRUE(reference.Init(67, {}, m_Tone, 4, {}, error)) << error;
    std::vector<std::uint16_t> symbols;
    reference.Frame(0, symbols);
    const std::vector<std::uint8_t> packed = Pack10(symbols);

    FrmBufInpChannel ch(kSdiPort - 1);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    const std::int32_t words = ch.FrameSize() / 4;
    ASSERT_GE(std::size_t(words) * 4, packed.size());
    std::vector<std::uint32_t> frame(std::size_t(words), 0);
    std::memcpy(frame.data(), packed.data(), packed.size());
    for (const std::int32_t readStart : {0, 1, 100, words / 2, words}) {
        SCOPED_TRACE(readStart);
        std::int32_t count = words;
        bool valid = false;
        ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data() + readStart, count, valid), ZQAPI_OK);
        EXPECT_TRUE(valid);
        EXPECT_EQ(count, words);
    }
    std::int32_t count = words;
    bool valid = true;
    EXPECT_EQ(ch.CheckSdiFrame(frame.data(), frame.data() + words + 1, count, valid), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ch.CheckSdiFrame(frame.data(), frame.data() - 1, count, valid), ZQAPI_E_INVALID_ARG);
    EXPECT_FALSE(valid);
    // Short of a frame, or damaged: discarded, and reception starts again.
    count = words - 1000;
    valid = true;
    ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data(), count, valid), ZQAPI_OK);
    EXPECT_FALSE(valid);
    EXPECT_EQ(count, 0);
    frame[0] ^= 0xFFu;
    count = words;
    valid = true;
    ASSERT_EQ(ch.CheckSdiFrame(frame.data(), frame.data(), count, valid), ZQAPI_OK);
    EXPECT_FALSE(valid);
    EXPECT_EQ(count, 0);
    std::int32_t control = 0;
    ASSERT_EQ(ch.GetRxControl(control), ZQAPI_OK);
    EXPECT_EQ(control, 1);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
}

TEST_F(FrmBufChannel, AsiPortReadsItsStreamExactlyAtEveryOffset)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kAsiPort, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::vector<std::uint8_t> block(4096 + 64);
    auto* base = block.data() + (64 - reinterpret_cast<std::uintptr_t>(block.data()) % 64) % 64;
    std::vector<std::uint8_t> got;
    for (int offset = 0; offset < 64; ++offset) {
        // Lengths that cross the 64-byte DMA unit in every way, some shorter than one.
        const std::int32_t n = 5 + (offset * 37) % 300;
        std::int32_t load = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (load < n && std::chrono::steady_clock::now() < deadline) {
            ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
            if (load < n) std::this_thread::sleep_for(1ms);
        }
        std::memset(base, 0xEE, 1024);
        ASSERT_EQ(ch.Read(base + offset, n), ZQAPI_OK) << offset;
        EXPECT_EQ(base[offset + n], 0xEE) << "written past the end at offset " << offset;
        if (offset > 0) {
            EXPECT_EQ(base[offset - 1], 0xEE) << "written before the start at offset " << offset;
        }
        got.insert(got.end(), base + offset, base + offset + n);
    }
    ASSERT_LE(got.size(), m_Ts.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), m_Ts.begin()));
    // A read of more than is held moves nothing.
    EXPECT_EQ(ch.Read(base, 64 << 20), ZQAPI_E_INVALID_SIZE);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);

    // An alignment above 64 bytes is refused at the attach, which leaves the port free: a second
    // try meets the same refusal rather than a port in use.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ZqInpChannel wide;
        EXPECT_EQ(wide.AttachToPort(&m_Card, kWideAsiPort, true, false), ZQAPI_E_NOT_SUPPORTED) << attempt;
    }
}

// The status of both personalities: the SDI port gives its detected standard and the clock the
// card reports (the simulated card's transport-stream receiver sees none on that port), the ASI
// port its packet size, clock, ASI lock and polarity; neither has an invalid-byte count or a rate
// check.
TEST_F(FrmBufChannel, StatusOfEachPersonality)
{
    ZqInpChannel sdi, asi;
    ASSERT_EQ(sdi.AttachToPort(&m_Card, kSdiPort, true, false), ZQAPI_OK);
    ASSERT_EQ(asi.AttachToPort(&m_Card, kAsiPort, true, false), ZQAPI_OK);
    ASSERT_EQ(asi.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(asi.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(sdi.SetRxControl(1), ZQAPI_OK);
    std::this_thread::sleep_for(100ms);
    std::int32_t out[6] = {7, 7, 7, 7, 7, 7};
    ASSERT_EQ(sdi.GetStatus(out[0], out[1], out[2], out[3], out[4], out[5]), ZQAPI_OK);
    EXPECT_EQ(out[0], 67) << "the detected standard";
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 0) << "the card's clock detection";
    EXPECT_EQ(out[3], -1);
    EXPECT_EQ(out[4], -1);
    EXPECT_EQ(out[5], -1);
    ASSERT_EQ(asi.GetStatus(out[0], out[1], out[2], out[3], out[4], out[5]), ZQAPI_OK);
    EXPECT_EQ(out[0], 2) << "188-byte packets";
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 1) << "clock detected";
    EXPECT_EQ(out[3], 1) << "ASI lock";
    EXPECT_EQ(out[4], -1);
    EXPECT_EQ(out[5], 0) << "not inverted";
    EXPECT_EQ(sdi.Detach(0), ZQAPI_OK);
    EXPECT_EQ(asi.Detach(0), ZQAPI_OK);
}

TEST_F(FrmBufChannel, ChannelRulesAndTheSpiPort)
{
    // Exclusive access only; the frame buffer's receive mode rules.
    FrmBufInpChannel shared(kSdiPort - 1);
    EXPECT_EQ(shared.Attach(m_Card.GetDevice(), false), ZQAPI_E_EXCL_MANDATORY);
    FrmBufInpChannel sdi(kSdiPort - 1);
    ASSERT_EQ(sdi.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    EXPECT_EQ(sdi.DataFormat(), 64);
    EXPECT_EQ(sdi.SetRxMode(0x15100), ZQAPI_OK);  // bit 16: the other 10-bit packing
    EXPECT_EQ(sdi.DataFormat(), 256);
    EXPECT_EQ(sdi.SetRxMode(0x1200), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(sdi.SetRxMode(0x1001100), ZQAPI_E_INVALID_MODE);
    ASSERT_EQ(sdi.SetRxMode(0x9100), ZQAPI_OK);  // 16-bit symbols: 5280 x 1125 x 2 bytes a frame
    EXPECT_EQ(sdi.FrameSize(), 5280 * 1125 * 2);
    EXPECT_EQ(sdi.SlotSize() % 32, 0);
    EXPECT_GE(sdi.FifoSize(), FrmBufInpChannel::kFifoTarget);
    std::int32_t load = -1;
    EXPECT_EQ(sdi.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);

    // The public channel makes an SPI channel for the port; a shared one reads the configuration.
    ZqInpChannel spi;
    ASSERT_EQ(spi.AttachToPort(&m_Card, kSpiPort, true, false), ZQAPI_OK);
    ASSERT_EQ(spi.Detach(0), ZQAPI_OK);
    SpiInpChannel direct(kSpiPort - 1);
    ASSERT_EQ(direct.Attach(m_Card.GetDevice(), false), ZQAPI_OK);
    EXPECT_EQ(direct.SpiMode(), 3);
    EXPECT_EQ(direct.SpiStd(), 5);

    // The input polarity through the channel interface, on this card's ports (type 2172).
    InpChannel& polarity = sdi;
    for (const std::int32_t value : {0, 2, 3}) EXPECT_EQ(polarity.PolarityControl(value), ZQAPI_OK) << value;
    EXPECT_EQ(polarity.PolarityControl(1), ZQAPI_E_INVALID_MODE);
    InpChannel& spiPolarity = direct;
    EXPECT_EQ(spiPolarity.PolarityControl(3), ZQAPI_OK);
    // The input equaliser likewise: on or off, nothing else.
    EXPECT_EQ(spiPolarity.SetEqualiser(1), ZQAPI_OK);
    EXPECT_EQ(spiPolarity.SetEqualiser(0), ZQAPI_OK);
    EXPECT_TRUE(ZqFailed(spiPolarity.SetEqualiser(2)));
}

// The SPI-only queries reach the port as they are and give its answers back; other channels do
// not offer them.
TEST_F(FrmBufChannel, TheSpiQueriesAreThePortsAnswers)
{
    SpiInpChannel spi(kSpiPort - 1);
    std::int32_t one = 0, two = 0;
    EXPECT_EQ(spi.SpiQuerySingle(1, one), ZQAPI_E_NOT_ATTACHED);
    ASSERT_EQ(spi.Attach(m_Card.GetDevice(), false), ZQAPI_OK);
    struct Case {
        std::int32_t query;
        ZQAPI_RESULT result;
        std::int32_t first, second;
    } const cases[] = {
        {1, ZQAPI_OK, 3, 5},
        {4, ZQAPI_OK, -1, -2},
        {2, ZQAPI_E_NOT_FOUND, 0, 0},
    };
    for (const Case& c : cases) {
        one = two = 0;
        EXPECT_EQ(spi.SpiQuerySingle(c.query, one), c.result) << c.query;
        EXPECT_EQ(one, c.first) << c.query;
        one = 0;
        EXPECT_EQ(spi.SpiQueryPair(c.query, one, two), c.result) << c.query;
        EXPECT_EQ(one, c.first) << c.query;
        EXPECT_EQ(two, c.second) << c.query;
    }
    FrmBufInpChannel frames(kAsiPort - 1);
    ASSERT_EQ(frames.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    InpChannel& base = frames;
    EXPECT_EQ(base.SpiQueryPair(1, one, two), ZQAPI_E_NOT_SUPPORTED);
}

}  // namespace FrmBufChannelTestLocal

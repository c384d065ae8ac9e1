// The DMA transfer action on the simulated PCIe card's SDI ports: a received frame's raw lines and
// horizontal blanking arrive byte for byte as the card's independent encoder made them, the
// ancillary area learns its valid size from the bytes that came (16-, 10- and 8-bit symbols, and
// 0 after a failed read); a transmit writes the buffer into the port's frame; failures store
// their code and signal without moving anything.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/SdiTiming.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiSignal.h"
#include "tests/Zqapi/matrix/actions/ActionTestFrames.h"
#include "tests/Zqapi/sdi/SdiTestSignals.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace MxActionDmaTransferTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;
using ActionTestFrames::TestCollection;
using ActionTestFrames::TestFrame;

namespace {

constexpr std::int64_t kSerial = 2180000991;

struct ActionRef {
    explicit ActionRef(MxActionDma* a) : action(a) {}
    ~ActionRef() { MxReleaseAction(action); }
    ActionRef(const ActionRef&) = delete;
    MxActionDma* action;
};

// A channel whose ancillary read reports a number of bytes, or fails.
class CountingChannel : public HdChannel {
public:
    CountingChannel() : HdChannel(false) {}
    ZQAPI_RESULT ReadAnc(ZqFrameBufTrParsAnc2& tr, std::int32_t option) override
    {
        m_Option = option;
        tr.m_BufSize = m_Bytes;
        return m_Answer;
    }
    std::int32_t m_Bytes = 0;
    ZQAPI_RESULT m_Answer = ZQAPI_OK;
    std::int32_t m_Option = -1;

protected:
    std::int32_t Category() const noexcept override { return 0; }
    std::int32_t HalFlag() const noexcept override { return 1; }
};

}  // namespace

class MxActionDmaTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Picture = SdiTestSignals::Picture(720, 576, 5);
        m_Tone = SdiTestSignals::Tone(48000, 21);
        SdiTestSignals::WriteFile((m_Scratch / "sd.v210").string(), m_Picture.data(), m_Picture.size());
        SdiTestSignals::WriteFile((m_Scratch / "tone.s32").string(), m_Tone.data(), m_Tone.size() * 4);
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        SimPortConfig in;
        in.m_Caps = {52, 99};
        in.m_SdiFb.m_Standard = 89;
        in.m_SdiFb.m_Picture = (m_Scratch / "sd.v210").string();
        in.m_SdiFb.m_Tone = (m_Scratch / "tone.s32").string();
        in.m_SdiFb.m_Frames = 8;
        SimPortConfig out;
        out.m_Caps = {56, 99};
        out.m_SdiFb.m_Standard = 89;
        out.m_SdiFb.m_Output = true;
        out.m_SdiFb.m_Capture = (m_Scratch / "capture.raw").string();
        out.m_SdiFb.m_Frames = 8;
        d.m_Ports = {in, out};
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    // Receives on the input port until a frame is complete and stops it; that frame's number.
    std::int64_t ReceiveOne(HdChannelPcie& ch)
    {
        EXPECT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
        std::int32_t slot = 0, kind = 0;
        std::int64_t start = 0, end = 0, frame = -1;
        ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
        for (int i = 0; i < 100 && r == ZQAPI_E_TIMEOUT; ++i) {
            frame = -1;
            r = ch.WaitFrame(slot, start, end, frame, kind);
        }
        EXPECT_EQ(r, ZQAPI_OK);
        EXPECT_EQ(ch.Stop(), ZQAPI_OK);
        return r == ZQAPI_OK ? frame - 1 : -1;
    }

    SimSdiSignal Reference() const
    {
        SimSdiSignal s;
        std::string error;
        EXPECT_TRUE(s.Init(89, m_Picture, m_Tone, 4, {}, error)) << error;
        return s;
    }

    PlatformTest::ScratchFolder m_Scratch;
    std::vector<std::uint8_t> m_Picture;
    std::vector<std::int32_t> m_Tone;
    ZqDeviceInt m_Card;
};

// A whole 625-line frame of raw lines in 16-bit words and its horizontal blanking (with timing
// references) come as the encoder made frame k; the area's valid size is the symbols received.
TEST_F(MxActionDmaTransfer, ReceivedRawLinesAndBlankingAreTheSignalsFrame)
{
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    const std::int32_t lines = props.GetNumLines(), perLine = props.GetNumSymsPerLine();
    const std::int32_t blank = props.GetNumHancSyms(true);
    TestCollection collection;
    TestFrame frame(collection, 89);
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), 1, 1, {}), ZQAPI_OK);
    const std::int64_t k = ReceiveOne(ch);
    ASSERT_GE(k, 0);
    std::vector<std::uint16_t> words;
    Reference().Frame(k, words);

    ActionRef raw(new MxActionDma());
    MxRawSdiTrSettings rs;
    rs.m_WordBits = 128;
    rs.m_NumLines = lines;
    auto* rawBuf = new MxDataBufRawSdi(nullptr, 0);
    ASSERT_EQ(rawBuf->InitFromTrPars(rs, props, 1), ZQAPI_OK);
    raw.action->SetBuf(rawBuf);
    rawBuf->Release();
    raw.action->SetTrPars(new ZqFrameBufTrParsRaw(0, nullptr, 0, 128, 1, lines));
    ASSERT_EQ(raw.action->AllocateBuf(frame), ZQAPI_OK);
    ASSERT_EQ(raw.action->SetFrame(k), ZQAPI_OK);

    ActionRef anc(new MxActionDma());
    auto* ancBuf = new MxDataBufAnc();
    const ZqFrameBufTrParsAnc2 ancPars(0, nullptr, 0, 128, 1, lines, 2, 1);
    ASSERT_EQ(ancBuf->InitFromTrPars(ancPars, props, 0), ZQAPI_OK);
    anc.action->SetBuf(ancBuf);
    ancBuf->Release();
    anc.action->SetTrPars(new ZqFrameBufTrParsAnc2(ancPars));
    ASSERT_EQ(anc.action->AllocateBuf(frame), ZQAPI_OK);
    ASSERT_EQ(anc.action->SetFrame(k), ZQAPI_OK);

    EXPECT_EQ(raw.action->Transfer(0, ch, true), ZQAPI_OK);
    EXPECT_EQ(raw.action->WaitDone(0), ZQAPI_OK);
    EXPECT_EQ(std::memcmp(rawBuf->m_Desc->m_Data, words.data(), words.size() * 2), 0);

    EXPECT_EQ(anc.action->Transfer(0, ch, true), ZQAPI_OK);
    EXPECT_EQ(anc.action->m_Result, ZQAPI_OK);
    const auto* hanc = reinterpret_cast<const std::uint16_t*>(ancBuf->m_Planes[0].m_Data);
    for (std::int32_t j = 0; j < lines; ++j)
        ASSERT_EQ(std::memcmp(hanc + std::size_t(j) * blank, words.data() + std::size_t(j) * perLine, std::size_t(blank) * 2), 0)
            << "line " << j + 1;
    // 288 words a line, 625 lines: 360000 bytes, already a multiple of 32.
    EXPECT_EQ(ancBuf->GetValidSize(), blank * lines);
}

// A video buffer made from its transfer's parameters receives field 1 of frame k as the encoder
// made it, each line where the buffer's line list puts it: 10-bit packed Cb Y Cr Y, and the
// luma symbols alone in 8 bits.
TEST_F(MxActionDmaTransfer, AVideoBufferMadeForItsTransferHoldsTheFieldsLines)
{
    const MxVidStdPropsSdi standard(ZqVideoStandard{89, 0}, -1);
    const MxFramePropsSdi& props = standard.m_FrameProps;
    const std::int32_t perLine = props.GetNumSymsPerLine(), blank = props.GetNumHancSyms(true);
    const std::int32_t first = props.GetFirstVideoLine(1), lines = props.GetNumVideoLines(1);
    ASSERT_EQ(lines, 288);
    TestCollection collection;
    TestFrame frame(collection, 89);
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), 1, 1, {}), ZQAPI_OK);
    const std::int64_t k = ReceiveOne(ch);
    ASSERT_GE(k, 0);
    std::vector<std::uint16_t> words;
    Reference().Frame(k, words);

    struct Case {
        const char* name;
        std::int32_t dataFormat, videoFormat, symbols, width;
        bool lumaOnly;
    };
    const Case cases[] = {
        {"10-bit Cb Y Cr Y", 64, ZQAPI_FBTR_VIDFMT_UYVY, 1440, 10, false},
        {"8-bit luma", 32, 1, 720, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZqFrameBufTrParsVideo pars(0, nullptr, 0, c.dataFormat, first, lines, 1, 1, -1, c.videoFormat);
        auto* buf = new MxDataBufVideo(1, nullptr, -1);
        ASSERT_EQ(buf->InitFromTrPars(pars, standard), ZQAPI_OK);
        ActionRef dma(new MxActionDma());
        dma.action->SetBuf(buf);
        buf->Release();
        dma.action->SetTrPars(new ZqFrameBufTrParsVideo(pars));
        ASSERT_EQ(dma.action->AllocateBuf(frame), ZQAPI_OK);
        ASSERT_EQ(dma.action->SetFrame(k), ZQAPI_OK);
        ASSERT_EQ(dma.action->Transfer(0, ch, true), ZQAPI_OK);
        ASSERT_EQ(dma.action->m_Result, ZQAPI_OK);
        for (std::int32_t j = 0; j < lines; ++j) {
            MxLineSegments segments;
            ASSERT_EQ(buf->GetLineSegments(j, segments), ZQAPI_OK);
            ASSERT_EQ(segments.size(), 1u);
            ASSERT_EQ(segments[0].m_NumSymbols, c.symbols);
            const ZqSdiSymbolPtr line(segments[0].m_Data, c.symbols, c.width);
            const std::uint16_t* active = words.data() + std::size_t(first + j - 1) * perLine + blank;
            for (std::int32_t i = 0; i < c.symbols; ++i) {
                const std::uint32_t want = c.lumaOnly ? active[2 * i + 1] >> 2 : active[i];
                ASSERT_EQ(line.GetSymbol(i), want) << "line " << first + j << " symbol " << i;
            }
        }
    }
}

// A transmit writes the raw buffer into the output port's frame, which goes out as written.
TEST_F(MxActionDmaTransfer, ATransmitWritesThePortsFrame)
{
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    const std::int32_t lines = props.GetNumLines();
    std::vector<std::uint16_t> words;
    Reference().Frame(2, words);
    TestCollection collection;
    TestFrame frame(collection, 89);
    HdChannelPcie tx(true);
    ASSERT_EQ(tx.Attach(m_Card.GetDevice(), 2, 2, {}), ZQAPI_OK);
    ActionRef raw(new MxActionDma());
    MxRawSdiTrSettings rs;
    rs.m_WordBits = 128;
    rs.m_NumLines = lines;
    auto* rawBuf = new MxDataBufRawSdi(nullptr, 0);
    ASSERT_EQ(rawBuf->InitFromTrPars(rs, props, 1), ZQAPI_OK);
    raw.action->SetBuf(rawBuf);
    rawBuf->Release();
    raw.action->SetTrPars(new ZqFrameBufTrParsRaw(0, nullptr, 0, 128, 1, lines));
    ASSERT_EQ(raw.action->AllocateBuf(frame), ZQAPI_OK);
    std::memcpy(rawBuf->m_Desc->m_Data, words.data(), words.size() * 2);
    // The first frames of the output's ring, then it plays them.
    for (std::int64_t f = 0; f < 4; ++f) {
        raw.action->ResetDone();
        ASSERT_EQ(raw.action->SetFrame(f), ZQAPI_OK);
        ASSERT_EQ(raw.action->Transfer(0, tx, true), ZQAPI_OK) << f;
        EXPECT_EQ(raw.action->m_TrPars->m_BufSize, std::int32_t(words.size() * 2));
    }
    ASSERT_EQ(tx.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    std::int32_t slot = 0, kind = 0;
    std::int64_t start = 0, end = 0, played = 3;
    ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
    for (int i = 0; i < 100 && r == ZQAPI_E_TIMEOUT; ++i) {
        played = 3;
        r = tx.WaitFrame(slot, start, end, played, kind);
    }
    ASSERT_EQ(r, ZQAPI_OK);
    ASSERT_EQ(tx.Stop(), ZQAPI_OK);
    std::vector<char> captured = QvTest::ReadFileBytes<std::vector<char>>((m_Scratch / "capture.raw").string());
    const std::size_t bytes = words.size() * 2;
    ASSERT_GE(captured.size(), bytes * 3);
    EXPECT_EQ(std::memcmp(captured.data() + bytes * 2, words.data(), bytes), 0);
}

// Nothing moves without ok, without memory, or into a buffer of another kind; each failure is
// stored and signalled.
TEST_F(MxActionDmaTransfer, FailuresStoreTheirCodeAndSignal)
{
    const MxFramePropsSdi props(ZqVideoStandard{89, 0});
    TestCollection collection;
    TestFrame frame(collection, 89);
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), 1, 1, {}), ZQAPI_OK);
    MxRawSdiTrSettings rs;
    rs.m_WordBits = 128;
    rs.m_NumLines = 1;
    auto* rawBuf = new MxDataBufRawSdi(nullptr, 0);
    ASSERT_EQ(rawBuf->InitFromTrPars(rs, props, 1), ZQAPI_OK);
    ActionRef raw(new MxActionDma());
    raw.action->SetBuf(rawBuf);
    rawBuf->Release();
    raw.action->SetTrPars(new ZqFrameBufTrParsRaw(0, nullptr, 0, 128, 1, 1));

    EXPECT_EQ(raw.action->Transfer(0, ch, false), ZQAPI_E_INTERNAL);
    EXPECT_EQ(raw.action->WaitDone(0), ZQAPI_OK);
    raw.action->ResetDone();
    EXPECT_EQ(raw.action->Transfer(0, ch, true), ZQAPI_E_NOT_INITIALIZED);  // no memory yet
    EXPECT_EQ(raw.action->m_Result, ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(raw.action->WaitDone(0), ZQAPI_OK);
    ASSERT_EQ(raw.action->AllocateBuf(frame), ZQAPI_OK);
    // Video parameters for a raw buffer.
    raw.action->SetTrPars(new ZqFrameBufTrParsVideo(0, nullptr, 0, 128, 23, 1));
    raw.action->ResetDone();
    EXPECT_EQ(raw.action->Transfer(0, ch, true), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(raw.action->WaitDone(0), ZQAPI_OK);
    // The port's own refusal: a frame its ring never held.
    raw.action->SetTrPars(new ZqFrameBufTrParsRaw(0, nullptr, 0, 128, 1, 1));
    ASSERT_EQ(ch.Start(0, true, 0, 0, 0, 0, 0), ZQAPI_OK);
    ASSERT_EQ(raw.action->SetFrame(1000), ZQAPI_OK);
    EXPECT_EQ(raw.action->Transfer(0, ch, true), ZQAPI_E_INVALID_FRAME);
    EXPECT_EQ(ch.Stop(), ZQAPI_OK);
}

// The symbols of a received ancillary area from the bytes the channel reports: 100 bytes are 50
// 16-bit symbols, 80 10-bit ones and 100 8-bit ones (rounded down to an even count); a failed
// read leaves none. Every transfer hands the channel the option 200.
TEST(MxActionDmaAncSize, ValidSizeFollowsTheBytesReceived)
{
    TestCollection collection;
    TestFrame frame(collection, 89);
    const MxFramePropsSdi& props = frame.m_VidStd.m_FrameProps;
    struct Case {
        std::int32_t format, bytes;
        ZQAPI_RESULT answer;
        std::int32_t symbols;
    };
    const Case cases[] = {
        {128, 100, ZQAPI_OK, 50}, {64, 100, ZQAPI_OK, 80}, {256, 100, ZQAPI_OK, 80},
        {32, 100, ZQAPI_OK, 100}, {64, 101, ZQAPI_OK, 80}, {32, 101, ZQAPI_OK, 100},
        {128, 100, ZQAPI_E_INVALID_FRAME, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.bytes);
        const ZqFrameBufTrParsAnc2 pars(0, nullptr, 0, c.format, 1, 4, 2, 1);
        auto* buf = new MxDataBufAnc();
        ASSERT_EQ(buf->InitFromTrPars(pars, props, 0), ZQAPI_OK);
        ActionRef dma(new MxActionDma());
        dma.action->SetBuf(buf);
        buf->Release();
        dma.action->SetTrPars(new ZqFrameBufTrParsAnc2(pars));
        ASSERT_EQ(dma.action->AllocateBuf(frame), ZQAPI_OK);
        buf->SetValidSize(7);
        CountingChannel channel;
        channel.m_Bytes = c.bytes;
        channel.m_Answer = c.answer;
        EXPECT_EQ(dma.action->Transfer(0, channel, true), c.answer);
        EXPECT_EQ(channel.m_Option, 200);
        // One stream: the valid size is the count itself (capped by the area).
        EXPECT_EQ(buf->GetValidSize(), c.symbols);
    }
}

// A frame used again for another period runs its transfers again: the reset of its DMA data
// leaves none of them done, so that nothing waiting on a transfer takes the last period's.
TEST(MxDmaDataReset, NoTransferIsDoneAfterTheResetUntilItRunsAgain)
{
    TestCollection collection;
    TestFrame frame(collection, 89);
    MxDmaData data(&frame);
    for (int i = 0; i < 2; ++i)
        data.m_Actions.push_back(new MxActionDma());
    CountingChannel channel;
    for (MxActionDma* a : data.m_Actions) {
        // Not ok: the transfer only stores its failure and signals, as after a failed prerequisite.
        EXPECT_EQ(a->Transfer(0, channel, false), ZQAPI_E_INTERNAL);
        EXPECT_EQ(a->WaitDone(0), ZQAPI_OK);
    }
    data.Reset();
    for (MxActionDma* a : data.m_Actions)
        EXPECT_EQ(a->WaitDone(0), ZQAPI_E_TIMEOUT);
    EXPECT_EQ(data.m_Actions[1]->Transfer(0, channel, false), ZQAPI_E_INTERNAL);
    EXPECT_EQ(data.m_Actions[0]->WaitDone(0), ZQAPI_E_TIMEOUT);
    EXPECT_EQ(data.m_Actions[1]->WaitDone(0), ZQAPI_OK);
}

}  // namespace MxActionDmaTransferTestLocal

// The DMA-based engine's actions: the execution contract (a failed prerequisite travels down the
// graph, every action signals, waiters on other threads wake), the initialisation of raw, video
// and ancillary transmit buffers once (SD raw lines with four-word timing references), the DMA
// action's frame numbers, and the line 21 and WSS actions on their one-line buffers.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/matrix/actions/MxVbiActions.h"
#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "tests/Zqapi/matrix/actions/ActionTestFrames.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace MxActionTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;

using ActionTestFrames::TestCollection;
using ActionTestFrames::TestFrame;

// An action whose result the test sets.
class Step : public MxAction {
public:
    explicit Step(ZQAPI_RESULT result) : MxAction(kTf), m_Outcome(result) {}
    ZQAPI_RESULT Execute(IMxFrame&, bool ok) override
    {
        m_SawOk = ok;
        return Finish(ok ? m_Outcome : ZQAPI_E_INTERNAL);
    }
    ZQAPI_RESULT m_Outcome;
    bool m_SawOk = false;
};

// A raw buffer of n lines from `first` with its own memory.
struct RawBuffer {
    RawBuffer(std::int32_t format, std::int32_t first, std::int32_t n, std::int32_t bytes, std::int32_t stride = -1)
        : memory(std::size_t(bytes), 0xEE), buf(new MxDataBufRawSdi(nullptr, 0))
    {
        buf->m_Desc->m_Data = memory.data();
        buf->m_Desc->m_Size = bytes;
        buf->m_Desc->m_LineBytes = stride;
        buf->m_Desc->m_StartLine = first;
        buf->m_Desc->m_NumLines = n;
        buf->m_Desc->m_Format = format;
        buf->m_BufState = 2;
    }
    ~RawBuffer()
    {
        buf->Release();
    }
    std::uint16_t Word16(std::size_t i) const { return std::uint16_t(memory[2 * i] | memory[2 * i + 1] << 8); }
    std::vector<std::uint8_t> memory;
    MxDataBufRawSdi* buf;
};

struct ActionRef {
    explicit ActionRef(MxAction* a) : action(a) {}
    ~ActionRef() { MxReleaseAction(action); }
    MxAction* action;
};

TEST(MxActionContract, AFailedPrerequisiteTravelsDownAndEveryActionSignals)
{
    TestCollection collection;
    TestFrame frame(collection, 89);
    ActionRef first(new Step(ZQAPI_E_INVALID_BUF));
    ActionRef second(new Step(ZQAPI_OK));
    ActionRef third(new Step(ZQAPI_OK));
    second.action->m_Prerequisites.push_back(first.action);
    third.action->m_Prerequisites.push_back(second.action);
    // The dependants run on threads of their own and wait for their prerequisites.
    std::thread t3([&] { third.action->RunAfterPrerequisites(frame); });
    std::thread t2([&] { second.action->RunAfterPrerequisites(frame); });
    EXPECT_EQ(third.action->WaitDone(0), ZQAPI_E_TIMEOUT);
    first.action->RunAfterPrerequisites(frame);
    t2.join();
    t3.join();
    EXPECT_EQ(first.action->m_Result, ZQAPI_E_INVALID_BUF);
    EXPECT_FALSE(static_cast<Step*>(second.action)->m_SawOk);
    EXPECT_EQ(second.action->m_Result, ZQAPI_E_INTERNAL);
    EXPECT_EQ(third.action->m_Result, ZQAPI_E_INTERNAL);
    for (MxAction* a : {first.action, second.action, third.action})
        EXPECT_EQ(a->WaitDone(0), ZQAPI_OK);
    // Done stays done until reset; after a reset and good prerequisites the chain succeeds.
    for (MxAction* a : {first.action, second.action, third.action})
        a->ResetDone();
    EXPECT_EQ(third.action->WaitDone(0), ZQAPI_E_TIMEOUT);
    static_cast<Step*>(first.action)->m_Outcome = ZQAPI_OK;
    for (MxAction* a : {first.action, second.action, third.action})
        a->RunAfterPrerequisites(frame);
    EXPECT_TRUE(static_cast<Step*>(third.action)->m_SawOk);
    EXPECT_EQ(third.action->m_Result, ZQAPI_OK);
    EXPECT_EQ(first.action->m_Type, MxAction::kTf);
}

TEST(MxActionInitRaw, SdLinesGetFourWordTimingReferencesAndHdLinesTheirLineNumbers)
{
    TestCollection collection;
    {
        TestFrame sd(collection, 89);
        const MxFramePropsSdi& t = sd.m_VidStd.m_FrameProps;
        const std::int32_t symbols = t.GetNumSymsPerLine();
        ASSERT_EQ(symbols, 1728);
        RawBuffer raw(2, 1, 2, symbols * 2 * 2);
        MxActionInit init;
        init.SetBuf(raw.buf);
        ASSERT_EQ(init.Execute(sd, true), ZQAPI_OK);
        // Line 1 (field 1, vertical blanking): EAV 3FF 000 000 2D8, blanking, SAV 3FF 000 000 2AC.
        const std::uint16_t eav[] = {0x3FF, 0x000, 0x000, 0x2D8, 0x200, 0x040};
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(raw.Word16(i), eav[i]) << i;
        const std::size_t sav = 4 + std::size_t(t.GetNumHancSyms(false));
        const std::uint16_t savWords[] = {0x040, 0x3FF, 0x000, 0x000, 0x2AC, 0x200};
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(raw.Word16(sav - 1 + i), savWords[i]) << i;
        EXPECT_EQ(raw.Word16(std::size_t(symbols) - 1), 0x040);
        EXPECT_EQ(raw.Word16(std::size_t(symbols)), 0x3FF);  // line 2
        EXPECT_EQ(raw.Word16(std::size_t(symbols) + 3), 0x2D8);
        EXPECT_EQ(init.m_Result, ZQAPI_OK);
        EXPECT_TRUE(init.m_Done);
        // Later runs only signal: the buffer keeps what the first run wrote.
        std::fill(raw.memory.begin(), raw.memory.end(), 0);
        init.ResetDone();
        EXPECT_EQ(init.WaitDone(0), ZQAPI_OK);  // stays signalled
        ASSERT_EQ(init.Execute(sd, true), ZQAPI_OK);
        EXPECT_EQ(raw.Word16(0), 0u);
    }
    {
        // 8-bit SD symbols: the values shifted right by two.
        TestFrame sd(collection, 89);
        RawBuffer raw(0, 1, 1, 1728);
        MxActionInit init;
        init.SetBuf(raw.buf);
        ASSERT_EQ(init.Execute(sd, true), ZQAPI_OK);
        const std::uint8_t eav[] = {0xFF, 0x00, 0x00, 0xB6, 0x80, 0x10};
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(raw.memory[i], eav[i]) << i;
    }
    {
        TestFrame hd(collection, 67);
        const std::int32_t symbols = hd.m_VidStd.m_FrameProps.GetNumSymsPerLine();
        // One line with a stride of its own, 16-bit words.
        RawBuffer raw(2, 1, 2, (symbols * 2 + 64) * 2, symbols * 2 + 64);
        MxActionInit init;
        init.SetBuf(raw.buf);
        ASSERT_EQ(init.Execute(hd, true), ZQAPI_OK);
        const std::uint16_t eav[] = {0x3FF, 0x3FF, 0x000, 0x000, 0x000, 0x000, 0x2D8, 0x2D8,
                                     0x204, 0x204, 0x200, 0x200, 0x000, 0x000, 0x000, 0x000, 0x200, 0x040};
        for (std::size_t i = 0; i < 18; ++i)
            EXPECT_EQ(raw.Word16(i), eav[i]) << i;
        // The second line at the stride: line 2's LN0.
        const std::size_t second = std::size_t(symbols + 32);
        EXPECT_EQ(raw.Word16(second), 0x3FF);
        EXPECT_EQ(raw.Word16(second + 8), 0x208);
        EXPECT_EQ(raw.Word16(std::size_t(symbols)), 0xEEEE);  // the stride's gap is left alone
    }
}

TEST(MxActionInitRaw, FailuresSignalAndAFailedRunIsTriedAgain)
{
    TestCollection collection;
    TestFrame sd(collection, 89);
    RawBuffer small(2, 1, 2, 1728 * 2 * 2 - 1);
    MxActionInit init;
    init.SetBuf(small.buf);
    // ok false: ZQAPI_E_INTERNAL, nothing written, not done; the next frame waits for its own
    // run rather than read this frame's failure.
    EXPECT_EQ(init.Execute(sd, false), ZQAPI_E_INTERNAL);
    EXPECT_EQ(init.WaitDone(0), ZQAPI_OK);
    EXPECT_FALSE(init.m_Done);
    EXPECT_EQ(small.memory[0], 0xEE);
    init.ResetDone();
    EXPECT_EQ(init.WaitDone(0), ZQAPI_E_TIMEOUT);
    // A buffer too small for its lines is not written past, and is tried again next frame.
    EXPECT_EQ(init.Execute(sd, true), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(small.memory[0], 0xEE);
    EXPECT_EQ(init.WaitDone(0), ZQAPI_OK);
    EXPECT_FALSE(init.m_Done);
    init.ResetDone();
    EXPECT_EQ(init.WaitDone(0), ZQAPI_E_TIMEOUT);
    small.buf->m_Desc->m_NumLines = 1;  // now the buffer holds its lines
    EXPECT_EQ(init.Execute(sd, true), ZQAPI_OK);
    EXPECT_EQ(small.Word16(0), 0x3FF);
    EXPECT_TRUE(init.m_Done);
    // A buffer of another kind keeps ZQAPI_E_INTERNAL.
    MxActionInit other;
    auto* audio = new MxDataBufAudio();
    other.SetBuf(audio);
    audio->Release();
    EXPECT_EQ(other.Execute(sd, true), ZQAPI_E_INTERNAL);
    MxActionInit none;
    EXPECT_EQ(none.Execute(sd, true), ZQAPI_E_INTERNAL);
    EXPECT_EQ(none.WaitDone(0), ZQAPI_OK);
}

// A prepared action stays signalled, so the transfers that depend on it pass it at once and read
// its result on their threads while the encode thread runs it again for the same frame: those
// runs store nothing, whatever they are given.
TEST(MxActionInitRaw, APreparedActionsLaterRunsLeaveItsResultAlone)
{
    TestCollection collection;
    TestFrame sd(collection, 89);
    RawBuffer raw(2, 1, 1, 1728 * 2);
    MxActionInit init;
    init.SetBuf(raw.buf);
    ASSERT_EQ(init.Execute(sd, true), ZQAPI_OK);
    EXPECT_EQ(init.Execute(sd, false), ZQAPI_OK);
    EXPECT_EQ(init.m_Result, ZQAPI_OK);
    init.ResetDone();
    EXPECT_EQ(init.WaitDone(0), ZQAPI_OK);

    constexpr int kPeriods = 2000;
    std::atomic<int> failed{0};
    std::thread transfer([&] {
        for (int i = 0; i < kPeriods; ++i)
            if (init.WaitDone(1000) != ZQAPI_OK || ZqFailed(init.m_Result))
                failed.fetch_add(1);
    });
    for (int i = 0; i < kPeriods; ++i) {
        init.ResetDone();
        (void)init.Execute(sd, true);
    }
    transfer.join();
    EXPECT_EQ(failed.load(), 0);
}

TEST(MxActionInitVideoAndAnc, PicturesGoBlackAndAncillaryAreasEmpty)
{
    TestCollection collection;
    TestFrame frame(collection, 89);
    auto* video = new MxDataBufVideo(1, nullptr, 0);
    MxVideoBufSettings settings;
    settings.m_PxFmt = MX_PXFMT_UYVY8;
    settings.m_NumLines1 = 4;
    ASSERT_EQ(video->Init(settings, frame.m_VidStd.GetVideoProps(MX_PXFMT_UYVY8)), ZQAPI_OK);
    MxActionInit initVideo;
    initVideo.SetBuf(video);
    video->Release();
    ASSERT_EQ(initVideo.AllocateBuf(frame), ZQAPI_OK);
    ASSERT_EQ(video->m_BufState, 2);
    ASSERT_EQ(initVideo.Execute(frame, true), ZQAPI_OK);
    const MxVideoBufPlane& plane = video->m_Desc->m_Planes[0];
    ASSERT_NE(plane.m_Data, nullptr);
    ASSERT_EQ(plane.m_NumLines, 4);
    ASSERT_EQ(video->m_Desc->m_Width, 720);
    const std::uint8_t black[] = {0x80, 0x10, 0x80, 0x10};
    for (std::int32_t l = 0; l < 4; ++l)
        for (std::int32_t i = 0; i < 1440; ++i)
            ASSERT_EQ(plane.m_Data[l * plane.m_Stride + i], black[i % 4]) << l << " " << i;

    for (std::int32_t kind : {2, 4}) {
        SCOPED_TRACE(kind);
        auto* anc = new MxDataBufAnc();
        if (kind == 2)
            ASSERT_EQ(anc->InitHanc(frame.m_VidStd.GetHancProps(MX_PXFMT_UYVY16), 0), ZQAPI_OK);
        else
            ASSERT_EQ(anc->InitVanc(frame.m_VidStd.GetVancProps(MX_PXFMT_UYVY16).at(0), 0), ZQAPI_OK);
        MxActionInit initAnc;
        initAnc.SetBufAndUse(anc);
        anc->Release();
        EXPECT_EQ(anc->m_Uses.size(), 1u);
        ASSERT_EQ(initAnc.AllocateBuf(frame), ZQAPI_OK);
        ASSERT_EQ(initAnc.Execute(frame, true), ZQAPI_OK);
        const std::int32_t words = anc->GetValidSize();
        EXPECT_GT(words, 0);
        const auto* w = reinterpret_cast<const std::uint16_t*>(anc->m_Planes[0].m_Data);
        std::int32_t flags = 0;
        std::int32_t blanking = 0;
        for (std::int32_t i = 0; i + 2 < words; ++i) {
            if (w[i] == 0x000 && w[i + 1] == 0x3FF && w[i + 2] == 0x3FF)
                ++flags;
            if (w[i] == 0x200 || w[i] == 0x040)
                ++blanking;
        }
        EXPECT_EQ(flags, 0);
        EXPECT_GT(blanking, words / 2);
    }
}

TEST(MxActionDmaFrames, TheDeviceFrameIsSetOnlyOnceTheBufferHasMemory)
{
    TestCollection collection;
    TestFrame frame(collection, 89);
    auto* dma = new MxActionDma();
    dma->SetTrPars(new ZqFrameBufTrPars(0, 77, nullptr, 0, 0, 1, -1, 0, 0, 0, 0));
    EXPECT_EQ(dma->SetFrame(3), ZQAPI_E_INVALID_BUF);  // no buffer
    auto* video = new MxDataBufVideo(1, nullptr, 0);
    MxVideoBufSettings settings;
    settings.m_PxFmt = MX_PXFMT_UYVY8;
    settings.m_NumLines1 = 4;
    ASSERT_EQ(video->Init(settings, frame.m_VidStd.GetVideoProps(MX_PXFMT_UYVY8)), ZQAPI_OK);
    dma->SetBuf(video);
    video->Release();
    EXPECT_EQ(dma->SetFrame(3), ZQAPI_E_INVALID_BUF);  // no memory yet
    EXPECT_EQ(dma->m_TrPars->m_Frame, 77);
    EXPECT_EQ(dma->Execute(frame, true), ZQAPI_E_NOT_IMPLEMENTED);
    EXPECT_EQ(dma->m_ChannelIndex, -1);
    EXPECT_EQ(dma->m_Type, MxAction::kDma);

    MxDmaData data(&frame);
    data.m_Actions.push_back(dma);
    ASSERT_EQ(data.AllocateBuffers(), ZQAPI_OK);
    EXPECT_EQ(video->m_BufState, 2);
    EXPECT_EQ(dma->m_TrPars->m_Frame, 0);
    data.SetBufIdx(5);
    EXPECT_EQ(dma->m_TrPars->m_Frame, 5);
    EXPECT_EQ(dma->SetFrame(9), ZQAPI_OK);
    EXPECT_EQ(dma->m_TrPars->m_Frame, 9);
}

// A one-line buffer: 720 luma samples, with or without a chroma plane.
struct LineBuffer {
    explicit LineBuffer(bool chroma) : luma(720, 0xEE), cb(720, 0xEE), buf(new MxDataBufVideo(1, nullptr, 0))
    {
        MxVideoBufDesc& d = *buf->m_Desc;
        d.m_PxFmt = chroma ? MX_PXFMT_YUV422P2_8 : MX_PXFMT_Y8;
        d.m_NumPlanes = chroma ? 2 : 1;
        d.m_Width = 720;
        d.m_NumLines = 1;
        d.m_Planes[0].m_Data = luma.data();
        d.m_Planes[0].m_Size = 720;
        if (chroma) {
            d.m_Planes[1].m_Data = cb.data();
            d.m_Planes[1].m_Size = 720;
        }
    }
    ~LineBuffer()
    {
        buf->Release();
    }
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> cb;
    MxDataBufVideo* buf;
};

TEST(MxVbiActions, CaptionsAreSentOnceAndRead)
{
    TestCollection collection;
    TestFrame ntsc(collection, 88);
    ZqMxLine21 sent;
    sent.m_Bytes[0] = 0x94;
    sent.m_Bytes[1] = 0x2C;
    sent.m_Valid = true;
    LineBuffer tx(true);
    MxActionLine21Enc enc(&sent);
    enc.SetBuf(tx.buf);
    ASSERT_EQ(enc.Execute(ntsc, true), ZQAPI_OK);
    EXPECT_EQ(enc.m_Result, ZQAPI_OK);
    EXPECT_FALSE(sent.m_Valid);
    EXPECT_EQ(tx.cb, std::vector<std::uint8_t>(720, 128));

    LineBuffer rx(false);
    rx.luma = tx.luma;
    rx.buf->m_Desc->m_Planes[0].m_Data = rx.luma.data();
    ZqMxLine21 read;
    MxActionLine21Dec dec(&read);
    dec.SetBuf(rx.buf);
    ASSERT_EQ(dec.Execute(ntsc, true), ZQAPI_OK);
    EXPECT_EQ(dec.m_Result, ZQAPI_OK);
    EXPECT_TRUE(read.m_Valid);
    EXPECT_EQ(read.m_Bytes[0], 0x94);
    EXPECT_EQ(read.m_Bytes[1], 0x2C);

    // The pair went once: the next frame draws the run-in only, which reads as nothing new.
    ASSERT_EQ(enc.Execute(ntsc, true), ZQAPI_OK);
    rx.luma = tx.luma;
    rx.buf->m_Desc->m_Planes[0].m_Data = rx.luma.data();
    read.m_Valid = false;
    ASSERT_EQ(dec.Execute(ntsc, true), ZQAPI_OK);
    EXPECT_FALSE(read.m_Valid);

    // Not ok, or no video buffer: ZQAPI_E_INVALID_BUF in the result, 0 returned, signalled.
    MxActionLine21Dec noBuffer(&read);
    EXPECT_EQ(noBuffer.Execute(ntsc, true), ZQAPI_OK);
    EXPECT_EQ(noBuffer.m_Result, ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(noBuffer.WaitDone(0), ZQAPI_OK);
    EXPECT_EQ(dec.Execute(ntsc, false), ZQAPI_OK);
    EXPECT_EQ(dec.m_Result, ZQAPI_E_INVALID_BUF);
}

TEST(MxVbiActions, WssOn625LinesOnlyAndByState)
{
    TestCollection collection;
    TestFrame pal(collection, 89);
    TestFrame ntsc(collection, 88);
    ZqMxWss sent{1, 0x8, 14};
    LineBuffer tx(true);
    MxActionWssEnc enc(&sent);
    enc.SetBuf(tx.buf);
    ASSERT_EQ(enc.Execute(pal, true), ZQAPI_OK);
    EXPECT_EQ(enc.m_Result, ZQAPI_OK);

    LineBuffer rx(false);
    rx.luma = tx.luma;
    rx.buf->m_Desc->m_Planes[0].m_Data = rx.luma.data();
    ZqMxWss read{2, 0x55, 8};
    MxActionWssDec dec(&read);
    dec.SetBuf(rx.buf);
    // A 525-line frame: not supported, the record untouched.
    ASSERT_EQ(dec.Execute(ntsc, true), ZQAPI_OK);
    EXPECT_EQ(dec.m_Result, ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(read.m_State, 2);
    EXPECT_EQ(read.m_Bits, 0x55);
    ASSERT_EQ(dec.Execute(pal, true), ZQAPI_OK);
    EXPECT_EQ(dec.m_Result, ZQAPI_OK);
    EXPECT_EQ(read.m_State, 1);
    EXPECT_EQ(read.m_Bits, 0x8);
    EXPECT_EQ(read.m_NumBits, 14);

    // State 2 is not supported; an unknown state leaves the result as it was.
    sent.m_State = 2;
    ASSERT_EQ(enc.Execute(pal, true), ZQAPI_OK);
    EXPECT_EQ(enc.m_Result, ZQAPI_E_NOT_SUPPORTED);
    sent.m_State = 7;
    ASSERT_EQ(enc.Execute(pal, true), ZQAPI_OK);
    EXPECT_EQ(enc.m_Result, ZQAPI_E_NOT_SUPPORTED);
    // State 0 draws a black line.
    sent.m_State = 0;
    ASSERT_EQ(enc.Execute(pal, true), ZQAPI_OK);
    EXPECT_EQ(enc.m_Result, ZQAPI_OK);
    EXPECT_EQ(tx.luma, std::vector<std::uint8_t>(720, 16));
    EXPECT_EQ(enc.Execute(pal, false), ZQAPI_OK);
    EXPECT_EQ(enc.m_Result, ZQAPI_E_INVALID_BUF);
}

}  // namespace MxActionTestLocal

#pragma once
// The steps of the DMA-based engine: each frame of a row is processed as a graph of actions. An
// action runs once per use of its frame on one stage thread, after the threads have waited for
// its prerequisites' done events; whatever happens it stores its result and signals its done
// event (manual reset), so that a failure travels down the graph and no waiting thread hangs.
//
// Here: the base, the DMA transfer action's bookkeeping (the transfer itself runs on the DMA
// threads through the matrix SDI channel) and the initialisation of a transmit buffer, which
// writes blank raw lines, a black picture or empty ancillary data once.

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/public/ZqFrameBufTrPars.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/MxDataBuf.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {

class HdChannel;
class IXpEvent;

namespace Dez1_0 {

class MxAction : public MxRefCountObject {
public:
    static constexpr std::int32_t kAncDec = 0;
    static constexpr std::int32_t kAudioPostProc = 1;
    static constexpr std::int32_t kAncEnc = 2;
    static constexpr std::int32_t kDma = 3;
    static constexpr std::int32_t kTf = 4;
    static constexpr std::int32_t kInit = 5;
    static constexpr std::int32_t kSplit4k = 6;
    static constexpr std::int32_t kCombine4k = 7;
    static constexpr std::int32_t kCombine4kRaw = 9;
    static constexpr std::int32_t kWssDec = 10;
    static constexpr std::int32_t kWssEnc = 11;
    static constexpr std::int32_t kLine21Dec = 12;
    static constexpr std::int32_t kLine21Enc = 13;

    explicit MxAction(std::int32_t type);
    ~MxAction() override;

    // Makes the action not done, before its frame is processed again.
    virtual void ResetDone();
    // Runs the step for the frame; ok: every prerequisite succeeded. Stores Result and signals.
    virtual ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) = 0;

    // Holds one reference on buf (null allowed), giving up the old one.
    void SetBuf(MxDataBuf* buf);
    // As SetBuf, after recording a whole-buffer use on a buffer.
    void SetBufAndUse(MxDataBuf* buf);
    // Memory from the frame for a buffer that has none; the allocation's error, else ZQAPI_OK.
    ZQAPI_RESULT AllocateBuf(IMxFrame& frame);

    // The execution contract of the stage threads: waits for each prerequisite in order, stops
    // at the first that failed, then runs Execute with ok = none failed. Returns Execute's result.
    ZQAPI_RESULT RunAfterPrerequisites(IMxFrame& frame);
    // Waits for the done event (ZQAPI_E_TIMEOUT when it is not signalled within timeoutMs).
    ZQAPI_RESULT WaitDone(std::uint32_t timeoutMs) const;

    MxDataBuf* m_Buf = nullptr;
    std::vector<MxAction*> m_Prerequisites;  // not owned
    IXpEvent* m_DoneEvent = nullptr;
    ZQAPI_RESULT m_Result = 0;
    const std::int32_t m_Type;

protected:
    // Result stored, event signalled.
    ZQAPI_RESULT Finish(ZQAPI_RESULT result);
};

// Releases an action's reference (null allowed); the last release deletes it.
void MxReleaseAction(MxAction* action) noexcept;

class MxActionDma : public MxAction {
public:
    MxActionDma() : MxAction(kDma) {}

    // Takes over the transfer parameters.
    void SetTrPars(ZqFrameBufTrPars* pars) { m_TrPars.reset(pars); }
    // The device frame of the transfer; ZQAPI_E_INVALID_BUF, changing nothing, while the buffer
    // has no memory.
    ZQAPI_RESULT SetFrame(std::int64_t frameNumber);
    // The same without the check (the on-board buffer index of a frame). ZQAPI_OK.
    ZQAPI_RESULT SetFrameUnchecked(std::int64_t frameNumber);
    // DMA actions are run by the DMA threads: ZQAPI_E_NOT_IMPLEMENTED.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;
    // Moves the buffer's data between the host and the port's frame buffer named in the transfer
    // parameters: video, raw lines or ancillary data, read or written by the channel's direction.
    // A received ancillary transfer sets the buffer's valid size from the bytes that came (0 when
    // the read fails). ZQAPI_E_INTERNAL without ok (nothing moves); the buffer's description
    // errors (ZQAPI_E_NOT_INITIALIZED without memory, ZQAPI_E_INVALID_TYPE for a buffer that does
    // not fit the transfer); the channel's result. Stores Result and signals; returns Result.
    // channelIndex is the DMA thread's (already matched to m_ChannelIndex).
    ZQAPI_RESULT Transfer(std::int32_t channelIndex, HdChannel& channel, bool ok);

    std::int32_t m_ChannelIndex = -1;
    std::unique_ptr<ZqFrameBufTrPars> m_TrPars;
};

// The DMA actions that move one frame's data for one input or output.
class MxDmaData : public MxRefCountObject {
public:
    explicit MxDmaData(IMxFrame* frame) : m_Frame(frame) {}
    ~MxDmaData() override;

    void SetBufIdx(std::int64_t index);
    // Every transfer not done again, before the frame is used for another period.
    void Reset();
    // Memory for every action's buffer, then device frame 0; the first error.
    ZQAPI_RESULT AllocateBuffers();

    IMxFrame* m_Frame;                    // not counted
    std::vector<MxActionDma*> m_Actions;  // one reference each
};

class MxActionInit : public MxAction {
public:
    MxActionInit() : MxAction(kInit) {}

    // Once the buffer is prepared the action stays signalled with Result 0: the buffer is
    // prepared once for every frame. Until then each frame waits for its own run.
    void ResetDone() override;
    // Fills the buffer on the first successful run: raw SDI lines blank with their timing
    // references (SD four-word EAV and SAV, HD with line numbers and CRC words), a video buffer
    // black, an ancillary buffer the empty area of the frame's timing. ZQAPI_E_INTERNAL for ok
    // false or another kind of buffer; a failed run leaves the action not done and the next
    // frame tries again. A prepared action's later runs store nothing: its dependants on other
    // threads pass its signalled event at once and read Result while those runs go on. Returns
    // Result.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;

    // Set by the encode thread's successful run, read when the frame is used again.
    std::atomic<bool> m_Done{false};

private:
    ZQAPI_RESULT InitRaw(IMxFrame& frame, MxDataBufRawSdi& buf);
    ZQAPI_RESULT InitAnc(IMxFrame& frame, MxDataBufAnc& buf);
};

}  // namespace Dez1_0

}  // namespace Zqapi

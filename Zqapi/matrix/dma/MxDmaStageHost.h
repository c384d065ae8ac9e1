#pragma once
// What the stages of the DMA-based matrix engine need of the process that owns them: the control
// messages they post when a job is done, the thread settings, the input-DMA profile of each input,
// and the stage threads themselves (interrupt, DMA, decode and encode threads), which the process
// creates for a stage when the stage starts.
//
// A stage thread is handed one job at a time: the job is stored in it and its event signalled;
// when its part of the job is done it calls the stage's completion operation.

#include "Zqapi/matrix/process/MxThread2.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {

class HdChannel;
class IMxFrame;

namespace Dez1_0 {

class MxDmaData;
class MxDmaProcess;
class MxEncoder;
class MxPreProcess;

// Control-message types of the stages (the callback threads post type 5).
inline constexpr std::int32_t kMxCtrlInpInterrupt = 0;
inline constexpr std::int32_t kMxCtrlInpNoSignal = 1;
inline constexpr std::int32_t kMxCtrlInpWrongStd = 2;
inline constexpr std::int32_t kMxCtrlInpDmaDone = 3;
inline constexpr std::int32_t kMxCtrlDecodeDone = 4;
inline constexpr std::int32_t kMxCtrlUserCbDone = 5;
inline constexpr std::int32_t kMxCtrlEncodeDone = 6;
inline constexpr std::int32_t kMxCtrlOutpDmaDone = 7;
inline constexpr std::int32_t kMxCtrlHlmClock = 8;

struct MxCtrlMessage {
    std::int32_t m_Type = 0;
    std::int32_t m_Index = 0;
    std::int64_t m_Value = 0;  // OutpDmaDone: the microseconds its DMA thread waited for prerequisites
    // InpInterrupt and HlmClock: the frame buffer the main port named, its interrupt time in
    // reference-clock ticks, the frame periods since the last report (1 for the first), the
    // half of a 3G level-B signal (1 or 2); HlmClock: whether every port agreed with the main one.
    std::int64_t m_FrameIndex = -1;
    std::int64_t m_Time = 0;
    std::int32_t m_Count = 0;
    std::int32_t m_Field = 0;
    bool m_PortsInSync = false;
};

// One job of a stage thread: the DMA data to transfer (DMA threads) or the frame to decode or
// encode.
struct MxDmaJob {
    MxDmaData* m_DmaData = nullptr;
    IMxFrame* m_Frame = nullptr;
};

class MxDmaWorker {
public:
    virtual ~MxDmaWorker() = default;
    virtual ZQAPI_RESULT Start(const MxThreadSettings& settings) = 0;
    // Ends the thread and waits for it.
    virtual ZQAPI_RESULT Stop() = 0;
    // Stores the job, then signals the thread. Interrupt threads take no jobs.
    virtual void PostJob(const MxDmaJob& job) = 0;
};

class IMxDmaStageHost {
public:
    virtual ~IMxDmaStageHost() = default;

    // Hands the message to the control thread's queue.
    virtual void PostCtrlMessage(const MxCtrlMessage& message) = 0;
    // 0: event threads (interrupt, DMA); 1: processing threads (decode, encode).
    virtual const MxThreadSettings& GetThreadSettings(int which) const = 0;
    // The IN-DMA profile of an input's record; null when there is none.
    virtual MxProfile* GetInpDmaProfile(std::int32_t inputIndex) = 0;

    // The threads of a stage; null when one cannot be made.
    virtual std::unique_ptr<MxDmaWorker> CreateInpIntThread(MxPreProcess& stage,
                                                            const std::vector<HdChannel*>& channels) = 0;
    virtual std::unique_ptr<MxDmaWorker> CreateOutpIntThread(const std::vector<HdChannel*>& channels) = 0;
    virtual std::unique_ptr<MxDmaWorker> CreateDmaThread(MxDmaProcess& stage, HdChannel& channel,
                                                         std::int32_t channelIndex, MxProfile& profile) = 0;
    virtual std::unique_ptr<MxDmaWorker> CreateInpDecodeThread(MxPreProcess& stage, std::int32_t threadIndex) = 0;
    virtual std::unique_ptr<MxDmaWorker> CreateOutpEncodeThread(MxEncoder& encoder, std::int32_t threadIndex) = 0;
};

}  // namespace Dez1_0

}  // namespace Zqapi

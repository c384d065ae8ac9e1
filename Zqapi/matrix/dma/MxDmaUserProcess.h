#pragma once
// The application's callbacks of the DMA-based matrix engine. Every callback runs on a thread of
// its own in every callback phase ("MX CbThread <phase>.<callback>"), so that the frame periods of
// several phases are handled at once; the control thread hands a phase's data to all of that
// phase's threads, and the thread whose callback returns last posts UserCbDone with the phase.
//
// Registration, start and stop run on the application's or the control thread while no phase
// runs; StartPhase on the control thread; the callbacks on their threads. A callback that throws
// does not stop its thread: the exception is counted and the phase completes.

#include "Zqapi/matrix/dma/MxDmaThreads.h"
#include "Zqapi/public/ZqMxData.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zqapi {

class IXpEvent;

namespace Dez1_0 {

class MxUserProcess;

class MxCbThread final : public MxThread {
public:
    MxCbThread(IMxDmaStageHost& process, MxUserProcess& owner, std::int32_t id, ZqMxCallback callback, void* opaque,
               const std::string& name);
    ~MxCbThread() override;

    // (phase << 16) | callback index.
    std::int32_t Id() const noexcept { return m_Id; }
    bool HasEvent() const noexcept { return m_Event != nullptr; }
    // The data is stored before the event is set.
    void Hand(ZqMxData* data);

private:
    ZQAPI_RESULT OnStart(const MxThreadSettings& settings) override;
    ZQAPI_RESULT OnStop() override;
    void RunStep() override;
    void Drain() override;

    MxUserProcess& m_Owner;
    const std::int32_t m_Id;
    ZqMxCallback m_Callback;
    void* m_Opaque;
    IXpEvent* m_Event = nullptr;
    std::atomic<ZqMxData*> m_Job{nullptr};
};

class MxUserProcess {
public:
    static constexpr std::size_t kMaxCallbacks = 32;

    MxUserProcess() = default;
    virtual ~MxUserProcess();
    MxUserProcess(const MxUserProcess&) = delete;
    MxUserProcess& operator=(const MxUserProcess&) = delete;

    void SetProcess(IMxDmaStageHost* process) noexcept { m_Process = process; }

    // ZQAPI_E_STARTED while started, ZQAPI_E_INVALID_ARG for a null function,
    // ZQAPI_E_OUT_OF_RESOURCES past 32.
    ZQAPI_RESULT AddCallback(ZqMxCallback callback, void* opaque);
    // One thread per callback and phase, with the callback-thread settings. ZQAPI_E_STARTED,
    // ZQAPI_E_NOT_INITIALIZED without callbacks (or without a process), ZQAPI_E_INTERNAL when a
    // thread fails to start (none is left).
    ZQAPI_RESULT StartThreads(std::int32_t numPhases, const MxThreadSettings& settings);
    // Every thread of the data's phase gets the data and is woken.
    void StartPhase(ZqMxData& data);
    ZQAPI_RESULT StopThreads();
    // StopThreads, then every callback forgotten.
    ZQAPI_RESULT Reset();

    bool IsStarted() const noexcept { return m_Started; }
    std::size_t NumCallbacks() const noexcept { return m_Callbacks.size(); }
    // The names of the threads, phase by phase, callback by callback.
    std::vector<std::string> ThreadNames() const;
    // Exceptions thrown by callbacks since the process was made.
    std::int64_t CallbackExceptions() const noexcept { return m_Exceptions.load(); }

private:
    friend class MxCbThread;
    // A thread of the phase is done with its data; the last one posts the completion.
    void ThreadDone(std::int32_t phase);

    struct Slot {
        std::vector<std::unique_ptr<MxCbThread>> m_Threads;
        std::atomic<std::int32_t> m_Pending{0};
    };
    struct Entry {
        ZqMxCallback m_Function;
        void* m_Opaque;
    };

    bool m_Started = false;
    std::vector<std::unique_ptr<Slot>> m_Slots;
    std::vector<Entry> m_Callbacks;
    IMxDmaStageHost* m_Process = nullptr;
    std::atomic<std::int64_t> m_Exceptions{0};
};

}  // namespace Dez1_0

}  // namespace Zqapi

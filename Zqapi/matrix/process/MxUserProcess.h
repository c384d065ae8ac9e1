#pragma once
// The application's callbacks of a memoryless matrix process. Each callback runs on a thread of
// its own in each callback phase ("MX CbThread <phase>.<callback>"), so that consecutive frame
// periods can be handled by different phases at once; when the last callback of a phase has
// returned, the owner hears of it.

#include "Zqapi/matrix/process/MxThread2.h"
#include "Zqapi/public/ZqMxData.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {

class IXpEvent;

// Where a finished phase is reported: the process that dispatched it.
class IMxCallbackOwner {
public:
    virtual ~IMxCallbackOwner() = default;
    virtual ZQAPI_RESULT PostCallbackDone(std::int32_t phase) = 0;
};

class MxUserProcess {
public:
    static constexpr std::size_t kMaxCallbacks = 32;
    static constexpr std::int32_t kMaxPhases = 8;

    explicit MxUserProcess(IMxCallbackOwner& owner);
    virtual ~MxUserProcess();
    MxUserProcess(const MxUserProcess&) = delete;
    MxUserProcess& operator=(const MxUserProcess&) = delete;

    // Only without threads: ZQAPI_E_STARTED otherwise, ZQAPI_E_INVALID_ARG for a null callback,
    // ZQAPI_E_OUT_OF_RESOURCES past 32.
    virtual ZQAPI_RESULT AddCallback(ZqMxCallback callback, void* opaque);
    // On the process's thread: every thread of the data's phase gets the data and is woken.
    virtual void Dispatch(ZqMxData& data);
    // On a callback thread: the phase's count of outstanding callbacks goes down; the last one
    // posts the completion. The new count while above 0, else the post's result.
    virtual ZQAPI_RESULT CallbackDone(std::int32_t threadId, std::int32_t phase);
    virtual ZQAPI_RESULT ClearCallbacks();
    virtual ZQAPI_RESULT CreateAndStart(const MxThreadSettings& settings, std::int32_t numPhases);
    // One thread per callback and phase, made callback by callback, phase by phase.
    virtual ZQAPI_RESULT CreateThreads(std::int32_t numPhases);
    virtual ZQAPI_RESULT StartThreads(const MxThreadSettings& settings);
    virtual ZQAPI_RESULT StopAndDeleteThreads();
    virtual ZQAPI_RESULT DeleteThreads();
    // Waits for every thread, a callback in progress included.
    virtual ZQAPI_RESULT StopThreads();

    // 0 no threads, 1 made, 2 started, 3 stopped.
    std::int32_t State() const noexcept { return m_State; }
    std::size_t NumCallbacks() const noexcept { return m_Callbacks.size(); }
    std::size_t NumPhases() const noexcept { return m_Phases.size(); }
    // The threads of a phase in callback order: their names and ids.
    std::vector<std::string> ThreadNames(std::size_t phase) const;
    std::vector<std::int32_t> ThreadIds(std::size_t phase) const;

    class MxCbThread : public MxThread2 {
    public:
        MxCbThread(std::string name, std::int32_t threadId, MxUserProcess& owner, ZqMxCallback callback,
                   void* opaque);
        ~MxCbThread() override;

        bool HasEvent() const noexcept { return m_Event != nullptr; }
        std::int32_t ThreadId() const noexcept { return m_ThreadId; }
        // The data is written before the event is set.
        void Wake(ZqMxData* data);

    protected:
        void RunOnce() override;
        void OnThreadExit() override;

    private:
        std::int32_t m_ThreadId;
        MxUserProcess& m_Owner;
        ZqMxCallback m_Callback;
        void* m_Opaque;
        std::atomic<ZqMxData*> m_Data{nullptr};
        IXpEvent* m_Event = nullptr;
    };

private:
    struct Phase {
        std::vector<std::unique_ptr<MxCbThread>> m_Threads;
        std::atomic<std::int32_t> m_Outstanding{0};
    };
    struct Callback {
        ZqMxCallback m_Function;
        void* m_Opaque;
    };

    IMxCallbackOwner& m_Owner;
    std::int32_t m_State = 0;
    std::vector<std::unique_ptr<Phase>> m_Phases;
    std::vector<Callback> m_Callbacks;
};

}  // namespace Zqapi

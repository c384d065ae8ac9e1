#pragma once
// Events on an eventfd: the descriptor polls readable while the event is set, so a wait can take
// sockets and an event together. An auto-reset event is cleared by the one waiter that reads it.

#include "Zqapi/os/IXpSync.h"

#include <atomic>
#include <cstdint>

namespace Zqapi {

// The eventfd under both event classes.
class XpEventFd {
public:
    XpEventFd() = default;
    ~XpEventFd() { Close(); }
    XpEventFd(const XpEventFd&) = delete;
    XpEventFd& operator=(const XpEventFd&) = delete;

    bool Create(bool manualReset);
    bool IsOpen() const { return m_fd >= 0; }
    bool Set();
    bool Reset();
    // ZQAPI_OK when set in time, ZQAPI_E_TIMEOUT, or ZQAPI_E_INTERNAL when the wait fails.
    ZQAPI_RESULT Wait(XpTimeoutMs timeoutMs);
    void Close();
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_manual = false;
    // What a setter wrote before Set is visible to a waiter that returns: the descriptor alone
    // orders them only through the kernel, which a manual event's poll does not show the
    // thread sanitizer.
    std::atomic<std::uint64_t> m_sets{0};
};

class XpEventPosix final : public IXpEvent {
public:
    ZQAPI_RESULT Create(std::uint8_t manualReset) override;
    ZQAPI_RESULT Set() override;
    ZQAPI_RESULT Reset() override;
    ZQAPI_RESULT Wait() override;
    ZQAPI_RESULT WaitTimeout(XpTimeoutMs timeoutMs) override;
    void Close() override { m_event.Close(); }
    int NativeHandle() const override { return m_event.Fd(); }

private:
    XpEventFd m_event;
};

class XpTrigEvtDriverPosix final : public IXpTrigEvtDriver {
public:
    ZQAPI_RESULT Create(std::int32_t triggerId) override;
    // The record carries the eventfd number as its event handle: the driver writes to it.
    ZQAPI_RESULT GetTrigger(XpDriverTrigger* record) override;
    ZQAPI_RESULT Wait(XpTimeoutMs timeoutMs) override;
    void Close() override { m_event.Close(); }

private:
    XpEventFd m_event;
    std::int32_t m_triggerId = 0;
};

}  // namespace Zqapi

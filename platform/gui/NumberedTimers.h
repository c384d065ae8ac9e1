#pragma once
// Numbered timers of a window: SetTimer(number, period) starts or restarts a repeating timer,
// KillTimer stops it, and every expiry calls the window's one timer handler with the number.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace Platform {

class NumberedTimers {
public:
    using Handler = std::function<void(std::uint32_t number)>;

    explicit NumberedTimers(Handler handler);
    ~NumberedTimers();
    NumberedTimers(const NumberedTimers&) = delete;
    NumberedTimers& operator=(const NumberedTimers&) = delete;

    // Starts the timer, or restarts it with the new period when it runs. A period of 0 fires at
    // every turn of the event loop.
    void SetTimer(std::uint32_t number, std::uint32_t periodMs);
    // Stops the timer; false when it did not run.
    bool KillTimer(std::uint32_t number);
    void KillAll();
    bool IsRunning(std::uint32_t number) const;
    // The period of a running timer; -1 when it does not run.
    std::int64_t PeriodOf(std::uint32_t number) const;

private:
    Handler m_handler;
    std::map<std::uint32_t, std::unique_ptr<QTimer>> m_timers;
};

}  // namespace Platform

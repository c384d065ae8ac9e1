#pragma once
// A worker thread started on a plain function, joined before the object lets it go.

#include "Zqapi/os/IInterface.h"
#include "Zqapi/public/ZqResult.h"

#include <cstddef>
#include <cstdint>

namespace Zqapi {

using XpThreadFunction = void (*)(void* argument);

class IXpThread : public IInterface {
public:
    // ZQAPI_E_INVALID_MODE on an object over a foreign thread, ZQAPI_E_INVALID_ARG for a null
    // function, ZQAPI_E_IN_USE while the object holds a thread (also an ended one, until Close),
    // ZQAPI_E_INTERNAL when the system refuses a thread.
    virtual ZQAPI_RESULT Start(XpThreadFunction function, void* argument) = 0;
    // CPU numbers 0..63; any other gives ZQAPI_E_INVALID_ARG and changes nothing.
    virtual ZQAPI_RESULT SetAffinity(const std::int32_t* cpus, std::size_t count) = 0;
    // Names the thread as the system shows it (cut to 15 bytes).
    virtual ZQAPI_RESULT SetName(const char* name) = 0;
    // A priority on the -15..15 scale of the levels below; ZQAPI_E_INTERNAL when the system
    // refuses it.
    virtual ZQAPI_RESULT SetPriorityValue(std::int32_t priority) = 0;
    // Level 0 (lowest) to 5 (time critical); the system may refuse a raise silently.
    virtual ZQAPI_RESULT SetPriority(std::int32_t level) = 0;
    // Joins the thread; ZQAPI_E_NOT_INITIALIZED when the object holds none.
    virtual ZQAPI_RESULT WaitForExit() = 0;
    virtual void Close() = 0;
};

// The priority values of SetPriorityValue.
inline constexpr std::int32_t XP_PRIORITY_LOWEST = -2;
inline constexpr std::int32_t XP_PRIORITY_BELOW_NORMAL = -1;
inline constexpr std::int32_t XP_PRIORITY_NORMAL = 0;
inline constexpr std::int32_t XP_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr std::int32_t XP_PRIORITY_HIGHEST = 2;
inline constexpr std::int32_t XP_PRIORITY_TIME_CRITICAL = 15;

}  // namespace Zqapi

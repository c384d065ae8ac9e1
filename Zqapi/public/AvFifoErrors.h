#pragma once
// Exceptions of the ST 2110 receive API, the one ZQAPI surface that throws. A DriverError's
// message is its context followed by " [NAME]", NAME being the result code's constant name.

#include "Zqapi/public/ZqResult.h"

#include <stdexcept>
#include <string>

namespace AvFifo {

class DriverError : public std::runtime_error {
public:
    DriverError(const std::string& context, Zqapi::ZQAPI_RESULT code)
        : std::runtime_error(context + " [" + Zqapi::ZqResultToString(code) + "]"), m_Code(code)
    {
    }
    Zqapi::ZQAPI_RESULT Code() const noexcept { return m_Code; }

private:
    Zqapi::ZQAPI_RESULT m_Code;
};

// Misuse of the receive FIFO by its caller.
class UsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The receive FIFO's hardware pipe cannot be had.
class HardwarePipeUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace AvFifo

#pragma once
// Local message pipes to the device services. A pipe is named without any prefix; both ends of
// one pipe use the same name. Messages keep their bounds: a read takes the next bytes of the
// message being read and goes on to the next message only when that one is used up.

#include "Zqapi/os/IInterface.h"
#include "Zqapi/os/XpTimeout.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

// The time-out of a pipe read or write that waits without limit (a negative one does too).
inline constexpr XpTimeoutMs XP_PIPE_NO_TIMEOUT = 0xFFFFFFFF;

class IXpPipeConnection : public IInterface {
public:
    // Prepares the cancel state; must come before the first read or write. Clears a cancel.
    virtual ZQAPI_RESULT Init() = 0;
    // Connects to a service's pipe: ZQAPI_E_IN_USE when connected, ZQAPI_E_BUF_TOO_SMALL for a
    // name too long, ZQAPI_E_NOT_FOUND when no service listens (or one of another user does).
    virtual ZQAPI_RESULT Connect(const char* name) = 0;
    // Drops whatever waits to be read.
    virtual ZQAPI_RESULT Purge() = 0;
    // ZQAPI_OK when all was written; ZQAPI_E_TIMEOUT, ZQAPI_E_CANCELLED at once after Cancel,
    // ZQAPI_E_INTERNAL when cancelled meanwhile or the pipe is broken.
    virtual ZQAPI_RESULT Write(const void* buffer, std::uint32_t length, XpTimeoutMs timeoutMs) = 0;
    // ZQAPI_OK when exactly length bytes were read, ZQAPI_E_COMMUNICATION when the message had
    // fewer, ZQAPI_E_TIMEOUT, ZQAPI_E_CANCELLED, ZQAPI_E_INTERNAL when the pipe is broken.
    virtual ZQAPI_RESULT Read(void* buffer, std::uint32_t length, XpTimeoutMs timeoutMs) = 0;
    // Ends a read or write of another thread; later ones fail until ClearCancel or Init.
    virtual ZQAPI_RESULT Cancel() = 0;
    virtual ZQAPI_RESULT ClearCancel() = 0;
    // Disconnects; the cancel state is kept for a later Connect.
    virtual void Close() = 0;
    virtual bool IsReady() = 0;
    // A descriptor that polls readable when a message waits or the peer has gone (-1 when not
    // connected), so that a thread can wait on it together with events.
    virtual int NativeHandle() const = 0;
};

class IXpPipeListener : public IInterface {
public:
    // ZQAPI_E_IN_USE when created, ZQAPI_E_BUF_TOO_SMALL for a name too long.
    virtual ZQAPI_RESULT Create(const char* name) = 0;
    // Waits for one client of the user's own services and hands out its connection (initialised,
    // the caller's to delete). ZQAPI_E_CANCELLED, storing nothing, when Cancel releases it.
    virtual ZQAPI_RESULT Accept(IXpPipeConnection** connection) = 0;
    // Waits until some Accept listens; at once for ever after.
    virtual ZQAPI_RESULT WaitListening() = 0;
    // Releases one waiting Accept (or the next one to wait).
    virtual ZQAPI_RESULT Cancel() = 0;
};

}  // namespace Zqapi

#pragma once
// The base of the device-service clients: one connection to a service's pipe carrying framed
// messages (a 2-byte length, or FF FF 00 00 and a 4-byte length from 65535 bytes on), the
// transaction every request runs (lock, purge, write, read, reconnect on failure) and the
// session (connect, version check, goodbye). Requests begin with a 32-bit code; replies with a
// field nobody reads and the result code, the operation's fields from offset 8. Texts travel as
// UTF-16LE closed by a zero character.

#include "Zqapi/os/IXpPipe.h"
#include "Zqapi/os/IXpSync.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zqapi {

// A message longer than this is not taken from a service (its length is refused, not allocated).
inline constexpr std::uint32_t SVC_MAX_MESSAGE = 16u * 1024u * 1024u;
// How long a reply's header may keep a request waiting before the service counts as gone. A
// transaction waits this long rather than without limit, and then answers ZQAPI_E_TIMEOUT (the
// pipe reconnected as after any failure): a service that stops answering would otherwise hold
// the caller, and every other caller behind the connect mutex, for ever.
inline constexpr XpTimeoutMs SVC_REPLY_TIMEOUT_MS = 10000;
// The oldest service version the clients talk to: 3.2.0.
inline constexpr std::int32_t SVC_MIN_MAJOR = 3;
inline constexpr std::int32_t SVC_MIN_MINOR = 2;

using SvcBytes = std::vector<std::uint8_t>;

// Little-endian field helpers of the request and reply layouts.
void SvcPut32(SvcBytes& b, std::size_t at, std::int32_t v);
void SvcPut64(SvcBytes& b, std::size_t at, std::int64_t v);
std::int32_t SvcGet32(const SvcBytes& b, std::size_t at);
std::int64_t SvcGet64(const SvcBytes& b, std::size_t at);
// A request of a code followed by a UTF-16LE text and its zero.
SvcBytes SvcTextRequest(std::int32_t code, const std::u16string& text);
// The text of a reply from offset 8, when its last complete character is a zero.
bool SvcReplyText(const SvcBytes& reply, std::u16string& text);
// A name as `count` UTF-16LE characters, zero-padded, at `at`.
void SvcPutWideName(SvcBytes& b, std::size_t at, const std::string& name, std::size_t count);

class PipeMessenger {
public:
    PipeMessenger();
    virtual ~PipeMessenger();
    PipeMessenger(const PipeMessenger&) = delete;
    PipeMessenger& operator=(const PipeMessenger&) = delete;

    virtual ZQAPI_RESULT Purge();
    virtual bool Connect(const char* pipeName);
    virtual void ClosePipe();
    virtual bool Init();
    // One framed message; the header waits up to headerTimeoutMs (negative: no limit). The
    // result tells why it failed: ZQAPI_E_TIMEOUT, ZQAPI_E_INTERNAL (a length over
    // SVC_MAX_MESSAGE included), ZQAPI_E_CANCELLED.
    virtual ZQAPI_RESULT ReadMessage(SvcBytes& message, XpTimeoutMs headerTimeoutMs);
    virtual void Cancel();
    virtual bool WriteMessage(const std::uint8_t* data, std::size_t length);

    // How long a reply's header may take (SVC_REPLY_TIMEOUT_MS unless set).
    void SetReplyTimeout(XpTimeoutMs timeoutMs) { m_replyTimeoutMs = timeoutMs; }

    // ZQAPI_OK from 3.2.0 on, else ZQAPI_E_SERVICE_INCOMP.
    static ZQAPI_RESULT CheckVersion(std::int32_t major, std::int32_t minor, std::int32_t third, std::int32_t fourth);

protected:
    // Sends a request and takes its reply: ZQAPI_OK, or the failure after the pipe was
    // reconnected (ZQAPI_E_TIMEOUT when the reply's header never came, else ZQAPI_E_INTERNAL).
    ZQAPI_RESULT Transact(const SvcBytes& request, SvcBytes& reply);
    // A transaction whose reply must have `size` bytes; its result code then.
    ZQAPI_RESULT TransactSized(const SvcBytes& request, SvcBytes& reply, std::size_t size);
    // After a failed transaction has connected again (the demodulation client attaches again).
    virtual void OnReconnected() {}

    // The session of the global and network-device services.
    ZQAPI_RESULT OpenSession();
    void CloseSession();
    ZQAPI_RESULT RequestVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* third, std::int32_t* fourth);
    bool CreateConnectMutex(ZQAPI_RESULT& failure);

    std::unique_ptr<IXpPipeConnection> m_connection;
    std::unique_ptr<IXpMutex> m_connectMutex;
    std::string m_pipeName;
    bool m_open = false;
    XpTimeoutMs m_replyTimeoutMs = SVC_REPLY_TIMEOUT_MS;
};

}  // namespace Zqapi

/*
 * Turns each call into a fixed-size little request with its number at offset 0, sends it through
 * TransactSized and picks the results out of the reply from offset 8 on. Results are read only
 * when the reply has exactly the expected size. Events take a second pipe on which this side
 * listens: EnableEvents creates it, registers its name and waits for the service to connect, and
 * WaitForEvent reads from that connection. m_eventMutex guards the connection pointer, and m_stop
 * tells a waiting reader to leave. Events must be stopped before the session closes, since
 * unregistering needs the session.
 */
#include "Zqapi/os/services/ZqeSvcClient.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/os/XpHelpers.h"

#include <cstring>
#include <thread>
#include <unistd.h>

namespace Zqapi {

namespace {
// Longest event payload WaitForEvent accepts; a longer one is purged unread.
constexpr std::size_t kZqeMaxEvent = 1024;
constexpr XpTimeoutMs kZqeConnectBackMs = 1000;
}  // namespace

ZqeSvcClient::~ZqeSvcClient()
{
    m_stop = true;
    StopEvents();
    CloseSession();
}

// The order matters: m_stop is set first so that a reader woken by the teardown leaves its loop,
// and StopEvents runs while the session can still carry the unregistering request.
ZQAPI_RESULT ZqeSvcClient::Close()
{
    m_stop = true;
    StopEvents();
    CloseSession();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeSvcClient::AttachRxChannel(const std::uint8_t* ipv4, std::int64_t deviceId, int portIndex,
                                           std::int32_t* channelId, std::int32_t* handle)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    SvcBytes request(24, 0), reply;
    SvcPut32(request, 0, 4);
    // Without an address the field stays zero.
    if (ipv4 != nullptr) std::memcpy(request.data() + 4, ipv4, 4);
    SvcPut64(request, 8, deviceId);
    // Ports count from 1 in the requests: index 0 is sent as 1.
    SvcPut32(request, 16, portIndex + 1);
    const ZQAPI_RESULT r = TransactSized(request, reply, 16);
    // The outputs depend on the reply's size, not on r, so a full reply that reports a failure
    // still fills them.
    if (reply.size() == 16) {
        if (channelId) *channelId = SvcGet32(reply, 8);
        if (handle) *handle = SvcGet32(reply, 12);
    }
    return r;
}

ZQAPI_RESULT ZqeSvcClient::DetachRxChannel(std::int64_t deviceId, int portIndex, std::int32_t handle)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    SvcBytes request(24, 0), reply;
    SvcPut32(request, 0, 5);
    SvcPut64(request, 8, deviceId);
    SvcPut32(request, 16, portIndex + 1);
    SvcPut32(request, 20, handle);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT ZqeSvcClient::ExclusiveAccess(std::int64_t deviceId, int portIndex, int command, std::int32_t handle)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    if (command < 1 || command > 3) return ZQAPI_E_NOT_SUPPORTED;
    SvcBytes request(32, 0), reply;
    SvcPut32(request, 0, 6);
    SvcPut64(request, 8, deviceId);
    SvcPut32(request, 16, portIndex + 1);
    SvcPut32(request, 20, handle);
    // Commands count from 0 in the request: 1 is sent as 0, 3 as 2.
    SvcPut32(request, 24, command - 1);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT ZqeSvcClient::GetPropertyValue(const char* name, std::int32_t a, std::int32_t b, std::int32_t c,
                                            int portIndex, std::int64_t* value, std::int32_t* extra1,
                                            std::int32_t* extra2)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    // The name with its terminator takes at most 50 bytes from offset 4, which ends at 54, short
    // of the next field at 56. A null name gives the same error as one too long.
    if (name == nullptr || std::strlen(name) > 49) return ZQAPI_E_BUF_TOO_SMALL;
    SvcBytes request(72, 0), reply;
    SvcPut32(request, 0, 1);
    std::memcpy(request.data() + 4, name, std::strlen(name) + 1);
    SvcPut32(request, 56, a);
    SvcPut32(request, 60, b);
    SvcPut32(request, 64, c);
    SvcPut32(request, 68, portIndex + 1);
    const ZQAPI_RESULT r = TransactSized(request, reply, 24);
    if (reply.size() == 24) {
        if (value) *value = SvcGet64(reply, 8);
        if (extra1) *extra1 = SvcGet32(reply, 16);
        if (extra2) *extra2 = SvcGet32(reply, 20);
    }
    return r;
}

ZQAPI_RESULT ZqeSvcClient::GetPropertyText(std::int32_t a, std::int32_t b, std::int32_t c, const char* name,
                                           int portIndex, char* text, int* size, std::int32_t* value)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    if (name == nullptr || std::strlen(name) > 49) return ZQAPI_E_BUF_TOO_SMALL;
    // *size is both input and output: the capacity is saved before the zero, which is what the
    // caller finds if the request fails.
    const int capacity = size != nullptr ? *size : 0;
    if (size != nullptr) *size = 0;
    SvcBytes request(72, 0), reply;
    SvcPut32(request, 0, 7);
    std::memcpy(request.data() + 4, name, std::strlen(name) + 1);
    SvcPut32(request, 56, a);
    SvcPut32(request, 60, c);
    SvcPut32(request, 64, b);
    SvcPut32(request, 68, portIndex + 1);
    const ZQAPI_RESULT r = TransactSized(request, reply, 108);
    if (reply.size() != 108) return r;
    if (value) *value = SvcGet32(reply, 8);
    if (ZqFailed(r)) return r;
    const auto* returned = reinterpret_cast<const char*>(reply.data() + 12);
    // The text field is the last 96 bytes of the reply (12 + 96 = 108).
    const std::size_t length = strnlen(returned, 96);
    if (length == 96) return ZQAPI_E_INTERNAL;  // not closed inside its field
    // The length is stored before the capacity check, so a caller that gets ZQAPI_E_BUF_TOO_SMALL
    // learns what it needs. The terminator counts: a text of 5 characters needs a capacity of 6.
    if (size != nullptr) *size = static_cast<int>(length);
    if (text == nullptr || capacity <= static_cast<int>(length)) return ZQAPI_E_BUF_TOO_SMALL;
    std::memcpy(text, returned, length + 1);
    return r;
}

ZQAPI_RESULT ZqeSvcClient::GetDeviceListNames(char* mutexName, char* memoryName)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    SvcBytes request(4, 0), reply;
    SvcPut32(request, 0, 2);
    const ZQAPI_RESULT r = TransactSized(request, reply, 408);
    if (reply.size() != 408) return r;
    // Each name is a field of 100 two-byte units, low byte first, so 41 00 becomes 'A'. It ends at
    // the first zero unit or after 100. The fields start at 8 and 208, which makes 8 + 2 x 200 =
    // 408 bytes.
    auto narrow = [&](std::size_t at, char* out) {
        if (out == nullptr) return;
        std::wstring wide;
        for (std::size_t i = 0; i < 100; ++i) {
            const wchar_t c = static_cast<wchar_t>(reply[at + 2 * i] | (reply[at + 2 * i + 1] << 8));
            if (c == 0) break;
            wide.push_back(c);
        }
        XpWideToNarrow(out, wide.c_str(), 100);
    };
    narrow(8, mutexName);
    narrow(208, memoryName);
    return r;
}

ZQAPI_RESULT ZqeSvcClient::RefreshDeviceList()
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    SvcBytes request(4, 0), reply;
    SvcPut32(request, 0, 11);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT ZqeSvcClient::ClearVpdCache(std::int64_t deviceId)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    SvcBytes request(16, 0), reply;
    SvcPut32(request, 0, 8);
    SvcPut64(request, 8, deviceId);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT ZqeSvcClient::GetCachedVpdItem(std::int64_t deviceId, std::int32_t flags, const char* keyword,
                                            std::uint8_t* data, int* length)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    // Fifteen characters and the terminator fill the 16 bytes up to the flags at 32.
    if (keyword == nullptr || std::strlen(keyword) > 15) return ZQAPI_E_BUF_TOO_SMALL;
    const int capacity = length != nullptr && *length != 0 ? *length : 256;
    SvcBytes request(40, 0), reply;
    SvcPut32(request, 0, 9);
    SvcPut64(request, 8, deviceId);
    std::memcpy(request.data() + 16, keyword, std::strlen(keyword) + 1);
    SvcPut32(request, 32, flags);
    const ZQAPI_RESULT r = TransactSized(request, reply, 268);
    if (reply.size() != 268) return r;
    const std::int32_t n = SvcGet32(reply, 8);
    // The length comes from the other process and sets the size of the copy below; the reply has
    // room for 256 bytes after offset 12.
    if (n < 0 || n > 256) return ZQAPI_E_INTERNAL;
    if (ZqFailed(r)) {
        if (length) *length = 0;
        return r;
    }
    // Nothing is written here, not even *length: an item of 20 bytes asked for with *length 16
    // leaves it at 16.
    if (capacity < n) return ZQAPI_E_BUF_TOO_SMALL;
    if (data != nullptr) std::memcpy(data, reply.data() + 12, static_cast<std::size_t>(n));
    if (length) *length = n;
    return r;
}

ZQAPI_RESULT ZqeSvcClient::PutCachedVpdItem(std::int64_t deviceId, std::int32_t flags, bool found, const char* keyword,
                                            const std::uint8_t* data, int length)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    if (keyword == nullptr || std::strlen(keyword) > 15 || length < 0 || length > 256) return ZQAPI_E_BUF_TOO_SMALL;
    SvcBytes request(304, 0), reply;
    SvcPut32(request, 0, 10);
    SvcPut64(request, 8, deviceId);
    std::memcpy(request.data() + 16, keyword, std::strlen(keyword) + 1);
    SvcPut32(request, 32, flags);
    SvcPut32(request, 36, length);
    // The item's field runs from 40 to 295, so the found flag follows at 296 whatever the length.
    // With null data the field stays zero while the length is still sent.
    if (length > 0 && data != nullptr) std::memcpy(request.data() + 40, data, static_cast<std::size_t>(length));
    request[296] = found ? 1 : 0;
    return TransactSized(request, reply, 8);
}

// Sends the event pipe's name and the mask; m_eventPipeName must be set before. The name field
// takes 64 two-byte characters, 4 + 128 = 132, where the mask follows. The session is not checked
// here, so callers do that first.
ZQAPI_RESULT ZqeSvcClient::Register(std::int32_t mask)
{
    SvcBytes request(136, 0), reply;
    SvcPut32(request, 0, 3);
    SvcPutWideName(request, 4, m_eventPipeName, 64);
    SvcPut32(request, 132, mask);
    return TransactSized(request, reply, 8);
}

ZQAPI_RESULT ZqeSvcClient::EnableEvents(std::int32_t mask)
{
    if (!m_open) return ZQAPI_E_NOT_INITIALIZED;
    m_mask = mask;
    if (mask == 0) {
        if (m_listener) {
            // Set before the teardown, so that a WaitForEvent in progress ends as cancelled.
            m_stop = true;
            StopEvents();
        }
        return ZQAPI_OK;
    }
    // Also ends the effect of an earlier Abort; until then WaitForEvent would return at once.
    m_stop = false;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        // The service is already connected, so only the new mask has to be sent.
        if (m_listener && m_eventConnection) return Register(mask);
    }
    // A listener left by an attempt that failed is used again. The process id in the name keeps
    // processes apart.
    if (!m_listener) {
        char name[64];
        XpSprintf(name, sizeof name, "ZqapiZqeSvc_EvPipe_%d", static_cast<int>(getpid()));
        m_eventPipeName = name;
        m_listener.reset(Xp::Instance().CreatePipeListener());
        if (!m_listener) return ZQAPI_E_OUT_OF_MEM;
        m_listener->Create(name);
    }
    // The accept runs on a thread of its own; the service has a second to connect back.
    std::unique_ptr<IXpEvent> done(Xp::Instance().CreateEvent());
    if (!done || done->Create(1) != ZQAPI_OK) return ZQAPI_E_OUT_OF_RESOURCES;
    ZQAPI_RESULT accepted = ZQAPI_E_INTERNAL;
    IXpPipeConnection* connection = nullptr;
    IXpPipeListener* listener = m_listener.get();
    // The thread writes to locals of this call by reference, so every path from here on must reach
    // the join.
    std::thread acceptor([&accepted, &connection, listener, event = done.get()] {
        accepted = listener->Accept(&connection);
        event->Set();
    });
    // The pipe must be listening before the service hears its name, or its attempt to connect
    // could come too early.
    ZQAPI_RESULT r = m_listener->WaitListening();
    if (r == ZQAPI_OK) r = Register(mask);
    if (r == ZQAPI_OK && done->WaitTimeout(kZqeConnectBackMs) != ZQAPI_OK) r = ZQAPI_E_TIMEOUT;
    // Releases an Accept that is still waiting; otherwise the join would hang.
    if (r != ZQAPI_OK) m_listener->Cancel();
    acceptor.join();
    if (r == ZQAPI_OK && accepted != ZQAPI_OK) r = accepted;
    // Takes ownership before the error check, so that a connection accepted just after the timeout
    // is freed too.
    std::unique_ptr<IXpPipeConnection> taken(connection);
    if (r != ZQAPI_OK) return r;
    std::lock_guard<std::mutex> lock(m_eventMutex);
    m_eventConnection = std::move(taken);
    return ZQAPI_OK;
}

// Takes the connection out under the lock, so later calls of WaitForEvent and Abort no longer find
// it, and talks to the service outside the lock. The listener goes as well, so the next
// EnableEvents builds a new one.
void ZqeSvcClient::StopEvents()
{
    if (m_listener) m_listener->Cancel();
    std::unique_ptr<IXpPipeConnection> events;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        events = std::move(m_eventConnection);
    }
    if (m_open && events) Register(0);
    events.reset();
    m_listener.reset();
    m_mask = 0;
}

ZQAPI_RESULT ZqeSvcClient::WaitForEvent(std::int32_t* value, ZqeSvcEventRecord* record)
{
    IXpPipeConnection* events = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        events = m_eventConnection.get();
    }
    if (events == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    SvcBytes event;
    while (!m_stop) {
        std::uint8_t head[2];
        // No poll: the read waits on the pipe and on Abort's cancel.
        ZQAPI_RESULT r = events->Read(head, 2, XP_PIPE_NO_TIMEOUT);
        // Checked before r, so that a read ended by Abort reports ZQAPI_E_CANCELLED and not the
        // read's own error.
        if (m_stop) break;
        if (r != ZQAPI_OK) return r;
        // Each event is preceded by its length, low byte first: 18 00 (hex) announces 24 bytes.
        const std::size_t length = static_cast<std::size_t>(head[0] | (head[1] << 8));
        if (length > kZqeMaxEvent) {
            events->Purge();
            continue;
        }
        event.assign(length, 0);
        // The payload gets a bounded wait, unlike the length. After a failure the rest is purged,
        // so that leftover bytes are not taken for the next length.
        if (length > 0 && (r = events->Read(event.data(), static_cast<std::uint32_t>(length), 500)) != ZQAPI_OK) {
            events->Purge();
            return r;
        }
        if (event.size() < 16) return ZQAPI_E_INTERNAL;
        // Only a 24-byte event whose first word is 0 is reported; others of at least 16 bytes are
        // skipped and the wait goes on.
        if (SvcGet32(event, 0) == 0 && event.size() == 24) {
            if (value) *value = SvcGet32(event, 16);
            if (record) {
                record->m_Type = 3;
                record->m_Value = SvcGet64(event, 8);
            }
            return ZQAPI_OK;
        }
    }
    return ZQAPI_E_CANCELLED;
}

// The flag comes before the cancel, so the woken reader sees it. The lock keeps StopEvents from
// taking the connection away during the cancel.
void ZqeSvcClient::Abort()
{
    m_stop = true;
    std::lock_guard<std::mutex> lock(m_eventMutex);
    if (m_eventConnection) m_eventConnection->Cancel();
}

}  // namespace Zqapi

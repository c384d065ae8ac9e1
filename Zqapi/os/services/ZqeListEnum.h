#pragma once
// The reader of the network devices that the network-device service has found: it asks the
// service (pipe "ZqeRecvPipe") for the names of its device-list mutex and shared block, maps the
// block read-only and hands the list out one 40-byte record at a time, taking the mutex only
// while it copies one entry. Nothing is kept between two calls but the index, so a list that the
// service rewrites meanwhile goes on at the next index of the new contents.
//
// The block (20,504 bytes, little-endian): a version word (must be 1) at 0, the number of valid
// entries at 8, and room for 512 records of ZqeDeviceInfo from offset 24. A count above 512 ends
// the list after the last record the block can hold. Names the service gives are checked before
// they name anything (see ZqeListNameValid).

#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/XpTimeout.h"
#include "Zqapi/os/services/ZqeDeviceInfo.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace Zqapi {

class ZqeSvcClient;

inline constexpr std::uint32_t ZQE_LIST_BLOCK_SIZE = 20504;
inline constexpr std::int32_t ZQE_LIST_MAX_ENTRIES = 512;
inline constexpr std::size_t ZQE_LIST_ENTRIES_AT = 24;
inline constexpr XpTimeoutMs ZQE_LIST_LOCK_MS = 10000;

// A name from the service may name a mutex or a shared block only when it has 1 to 99
// characters, all of them letters, digits, '_', '-' or '.', after an optional "Global\" or
// "Local\" prefix. The names would be used as they come; they come from another process and name
// system objects (files of the shared-memory area here), so a separator or an empty name would
// reach objects that are not the service's: the enumerator does not open with such a name.
bool ZqeListNameValid(std::string_view name);

namespace ZqapiService {

class ZqeListEnum {
public:
    ZqeListEnum();
    virtual ~ZqeListEnum();
    ZqeListEnum(const ZqeListEnum&) = delete;
    ZqeListEnum& operator=(const ZqeListEnum&) = delete;

    // Connects to the service (after request 11 when asked), opens the mutex and maps the block;
    // true when the enumerator is open. False without any change when it is open already; every
    // other failure leaves it closed with nothing held.
    bool Open(bool sendCommand11);
    // The next Next yields the first entry.
    void Reset() { m_index = -1; }
    // The entry after the one last handed out; false at the end of the list, when closed, or
    // when the mutex cannot be had within 10 seconds (the index stays).
    bool Next(ZqeDeviceInfo& out);
    // Lets go of everything Open took; nothing happens when closed.
    void Close();
    bool IsOpen() const { return m_open; }
    // How long the service's replies may take (the service client's default unless set).
    void SetReplyTimeout(XpTimeoutMs timeoutMs) { m_replyTimeoutMs = timeoutMs; }

private:
    std::unique_ptr<ZqeSvcClient> m_client;
    std::unique_ptr<IXpSharedMem> m_memory;
    const std::uint8_t* m_block = nullptr;
    std::unique_ptr<IXpNamedMutex> m_mutex;
    std::int32_t m_index = -1;
    bool m_open = false;
    XpTimeoutMs m_replyTimeoutMs = -2;  // -2: the client's own
};

}  // namespace ZqapiService
}  // namespace Zqapi

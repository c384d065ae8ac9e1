/*
 * Walks a device list that another process keeps in shared memory. Open gets the object names over
 * the service pipe, checks them, opens the mutex and maps the block; Next then works on that block
 * alone, under the mutex, and sends nothing. One index carries the position from call to call.
 * Client, mutex and mapping are held until Close, which also undoes an Open that failed halfway.
 */
#include "Zqapi/os/services/ZqeListEnum.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/os/services/ZqeSvcClient.h"

#include <cstring>

namespace Zqapi {

namespace {

std::int32_t ListWord(const std::uint8_t* block, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | block[at + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(v);
}

}  // namespace

bool ZqeListNameValid(std::string_view name)
{
    // At most one prefix is stripped: "Global\ab" leaves "ab", while "Global\Local\ab" keeps a
    // backslash and fails below.
    for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    if (name.empty() || name.size() > 99) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

namespace ZqapiService {

// Constructor and destructor are defined here because unique_ptr needs the complete ZqeSvcClient
// to delete it, and the header only declares that class.
ZqeListEnum::ZqeListEnum() = default;

ZqeListEnum::~ZqeListEnum() { Close(); }

bool ZqeListEnum::Open(bool sendCommand11)
{
    if (m_open) return false;
    m_client = std::make_unique<ZqeSvcClient>();
    if (m_replyTimeoutMs != -2) m_client->SetReplyTimeout(m_replyTimeoutMs);
    if (m_client->Open() != ZQAPI_OK) {
        m_client.reset();
        return false;
    }
    char mutexName[100] = {};
    char memoryName[100] = {};
    bool ok = !sendCommand11 || m_client->RefreshDeviceList() == ZQAPI_OK;
    ok = ok && m_client->GetDeviceListNames(mutexName, memoryName) == ZQAPI_OK;
    ok = ok && ZqeListNameValid(mutexName) && ZqeListNameValid(memoryName);
    if (ok) {
        m_mutex.reset(Xp::Instance().CreateNamedMutex());
        ok = m_mutex && m_mutex->Open(mutexName) == ZQAPI_OK;
    }
    if (ok) {
        m_memory.reset(Xp::Instance().CreateSharedMem());
        void* view = nullptr;
        // The mapping is refused when the object is smaller than the block.
        ok = m_memory && m_memory->Open(memoryName, ZQE_LIST_BLOCK_SIZE, &view, 1) == ZQAPI_OK && view != nullptr;
        if (ok) m_block = static_cast<const std::uint8_t*>(view);
        ok = ok && ListWord(m_block, 0) == 1;
    }
    if (!ok) {
        Close();
        return false;
    }
    m_index = -1;
    m_open = true;
    return true;
}

bool ZqeListEnum::Next(ZqeDeviceInfo& out)
{
    if (!m_open || !m_mutex || m_block == nullptr) return false;
    if (m_mutex->Lock(ZQE_LIST_LOCK_MS) != ZQAPI_OK) return false;
    std::int32_t count = ListWord(m_block, 8);
    if (count > ZQE_LIST_MAX_ENTRIES) count = ZQE_LIST_MAX_ENTRIES;
    const std::int32_t i = m_index + 1;
    // A negative count finds nothing. At the end m_index stays put, so a list that grows later
    // goes on from there.
    const bool found = i >= 0 && i < count;
    if (found) {
        // The last possible entry, 511, starts at 24 + 40 x 511 = 20464 and ends at 20504, exactly
        // the block's size.
        std::memcpy(&out, m_block + ZQE_LIST_ENTRIES_AT + 40 * static_cast<std::size_t>(i), sizeof out);
        m_index = i;
    }
    m_mutex->Unlock();
    return found;
}

void ZqeListEnum::Close()
{
    if (m_memory) m_memory->Close();
    m_memory.reset();
    // The view goes with m_memory, so the pointer into it must not outlive this call.
    m_block = nullptr;
    m_mutex.reset();
    m_client.reset();
    m_open = false;
}

}  // namespace ZqapiService
}  // namespace Zqapi

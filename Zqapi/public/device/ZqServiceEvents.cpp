#include "Zqapi/public/device/ZqServiceEvents.h"

#include "Zqapi/os/services/ZqeSvcClient.h"

#include <chrono>

namespace Zqapi {

namespace {
// The events the watcher registers for.
constexpr std::int32_t kServiceEventMask = 3;
}  // namespace

ZqServiceEvents::ZqServiceEvents() : m_client(std::make_unique<ZqeSvcClient>()) {}

ZqServiceEvents::~ZqServiceEvents()
{
    Stop();
    Join();
}

ZQAPI_RESULT ZqServiceEvents::Start(Sink sink)
{
    Join();
    if (m_thread.joinable()) return ZQAPI_OK;  // still running on this very thread
    if (!m_client->IsOpen() && ZqFailed(m_client->Open())) return ZQAPI_OK;
    if (ZqFailed(m_client->EnableEvents(kServiceEventMask))) return ZQAPI_OK;
    m_stop.store(false);
    m_thread = std::thread([this, sink = std::move(sink)] {
        while (!m_stop.load()) {
            std::int32_t value = 0;
            ZqeSvcEventRecord record{};
            const ZQAPI_RESULT r = m_client->WaitForEvent(&value, &record);
            if (m_stop.load()) break;
            if (ZqFailed(r)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (sink) sink(static_cast<std::uint32_t>(value), record.m_Type, record.m_Value);
        }
    });
    return ZQAPI_OK;
}

void ZqServiceEvents::Stop()
{
    m_stop.store(true);
    m_client->Abort();
}

void ZqServiceEvents::Join()
{
    if (!m_thread.joinable() || OnOwnThread()) return;
    m_thread.join();
    // The event pipe closes; the session stays for the next start.
    m_client->EnableEvents(0);
}

}  // namespace Zqapi

#pragma once
// The client of the network-device service (pipe "ZqeRecvPipe"): receive channels of network
// devices' demodulator ports, exclusive access, device properties, the names of the shared
// device list, a cache of VPD items, and an event pipe read by the caller's own thread.

#include "Zqapi/os/services/PipeMessenger.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Zqapi {

inline constexpr const char* SVC_ZQE_PIPE = "ZqeRecvPipe";

// What WaitForEvent reports besides the event value.
struct ZqeSvcEventRecord {
    std::int32_t m_Type;  // 3
    std::int32_t m_Reserved;
    std::int64_t m_Value;
};

class ZqeSvcClient : public PipeMessenger {
public:
    ~ZqeSvcClient() override;

    ZQAPI_RESULT Open() { return OpenSession(); }
    ZQAPI_RESULT Close();
    bool IsOpen() const { return m_open; }
    ZQAPI_RESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* third, std::int32_t* fourth)
    {
        return RequestVersion(major, minor, third, fourth);
    }

    ZQAPI_RESULT AttachRxChannel(const std::uint8_t* ipv4, std::int64_t deviceId, int portIndex,
                                 std::int32_t* channelId, std::int32_t* handle);
    ZQAPI_RESULT DetachRxChannel(std::int64_t deviceId, int portIndex, std::int32_t handle);
    // Command 1 takes exclusive access, 2 releases it, 3 is the HAL's third command; any other
    // is ZQAPI_E_NOT_SUPPORTED and sends nothing.
    ZQAPI_RESULT ExclusiveAccess(std::int64_t deviceId, int portIndex, int command, std::int32_t handle);
    ZQAPI_RESULT GetPropertyValue(const char* name, std::int32_t a, std::int32_t b, std::int32_t c, int portIndex,
                                  std::int64_t* value, std::int32_t* extra1, std::int32_t* extra2);
    // *size: the capacity of text on entry, the text's length on return.
    ZQAPI_RESULT GetPropertyText(std::int32_t a, std::int32_t b, std::int32_t c, const char* name, int portIndex,
                                 char* text, int* size, std::int32_t* value);
    // Both outputs are 100-byte buffers.
    ZQAPI_RESULT GetDeviceListNames(char* mutexName, char* memoryName);
    ZQAPI_RESULT RefreshDeviceList();
    ZQAPI_RESULT ClearVpdCache(std::int64_t deviceId);
    // *length: the capacity of data on entry (0: 256 bytes), the item's length on return.
    ZQAPI_RESULT GetCachedVpdItem(std::int64_t deviceId, std::int32_t flags, const char* keyword, std::uint8_t* data,
                                  int* length);
    ZQAPI_RESULT PutCachedVpdItem(std::int64_t deviceId, std::int32_t flags, bool found, const char* keyword,
                                  const std::uint8_t* data, int length);

    // Registers the event pipe for the mask (0 stops the events). Waits at most 1000 ms for the
    // service to connect (ZQAPI_E_TIMEOUT).
    ZQAPI_RESULT EnableEvents(std::int32_t mask);
    // Waits for the next event on the caller's thread: ZQAPI_E_CANCELLED after Abort.
    ZQAPI_RESULT WaitForEvent(std::int32_t* value, ZqeSvcEventRecord* record);
    void Abort();

    ZqeSvcClient() { m_pipeName = SVC_ZQE_PIPE; }

private:
    ZQAPI_RESULT Register(std::int32_t mask);
    void StopEvents();

    std::atomic<bool> m_stop{false};
    std::int32_t m_mask = 0;
    std::string m_eventPipeName;
    std::mutex m_eventMutex;
    std::unique_ptr<IXpPipeConnection> m_eventConnection;
    std::unique_ptr<IXpPipeListener> m_listener;
};

}  // namespace Zqapi

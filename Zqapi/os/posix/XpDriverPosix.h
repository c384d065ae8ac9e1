#pragma once
// The driver handle on Linux. Device paths name the simulated driver nodes of platform/devices
// (the maker's drivers are not here); any other path is opened as a file, which carries reads
// and writes but answers no device-control request. Serial ports are real terminals.

#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/os/posix/XpEventPosix.h"

#include "platform/devices/SimDriverNodes.h"

#include <atomic>
#include <string>

namespace Zqapi {

class XpAsyncIoCtlPosix final : public IXpAsyncIoCtl {
public:
    XpAsyncIoCtlPosix();
    ~XpAsyncIoCtlPosix() override;

private:
    friend class XpDriverPosix;
    XpEventFd m_completion;  // manual-reset, set by the node when the request completes
    XpEventFd m_abort;       // manual-reset, set by IoCtlAbort
    std::atomic<bool> m_pending{false};  // read by an abort from another thread
    Platform::Devices::SimIoPtr m_io;
};

class XpDriverPosix final : public IXpDriver {
public:
    explicit XpDriverPosix(const XpDriverClass* driverClass);
    ~XpDriverPosix() override;

    ZQAPI_RESULT OpenSerial(const char* path) override;
    ZQAPI_RESULT Open(const char* path, bool overlapped) override;
    ZQAPI_RESULT OpenByIndex(int index, bool overlapped, bool shared, const char* friendlyNamePrefix,
                             std::string* pathOut) override;
    void Close() override;
    ZQAPI_RESULT GetDevicePath(std::string& path) override;
    ZQAPI_RESULT IoCtl(std::uint32_t code, const void* request, std::uint32_t requestLength, void* reply,
                       std::uint32_t* replyLength, std::uint32_t* driverError) override;
    ZQAPI_RESULT IoCtlStart(IXpAsyncIoCtl* request) override;
    ZQAPI_RESULT IoCtlAbort(IXpAsyncIoCtl* request) override;
    ZQAPI_RESULT IoCtlWaitAny(IXpAsyncIoCtl* const* requests, int count, int* index) override;
    ZQAPI_RESULT IoCtlWait(IXpAsyncIoCtl* request) override;
    IXpDriver* Duplicate(bool overlapped) override;
    ZQAPI_RESULT Read(void* buffer, std::uint32_t length, std::uint32_t* bytesRead) override;
    ZQAPI_RESULT Write(const void* buffer, std::uint32_t length) override;
    void CopyDevicePath(char* buffer) override;

private:
    ZQAPI_RESULT OpenNode(const std::string& path, bool overlapped, bool exclusive);
    bool IsOpen() const { return m_node != nullptr || m_fd >= 0; }

    const XpDriverClass* m_class;
    const std::uint64_t m_handleId;
    Platform::Devices::SimNodePtr m_node;  // the open node, or null
    int m_fd = -1;                         // the open file or serial port, or -1
    bool m_overlapped = false;
    std::string m_path;
};

}  // namespace Zqapi

#include "DeviceCapture.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputThread.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The control thread's place: every record the input thread posts is freed, log lines are
// shown on standard error.
class DiscardingHandler final : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == WM_APP_LOG)
            if (const auto* record = reinterpret_cast<const LogRecord*>(lParam)) {
                const std::u16string& t = record->text;
                std::fprintf(stderr, "qv-tsdump: %s\n", std::string(t.begin(), t.end()).c_str());
            }
        FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
};

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ParseDeviceArgument(const char* text, uint64_t& serial, int32_t& port)
{
    const std::string s = text;
    const size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != colon && (s[i] < '0' || s[i] > '9'))
            return false;
    errno = 0;
    serial = std::strtoull(s.substr(0, colon).c_str(), nullptr, 10);
    const unsigned long p = std::strtoul(s.substr(colon + 1).c_str(), nullptr, 10);
    if (errno != 0 || serial == 0 || p == 0 || p > 1024)
        return false;
    port = static_cast<int32_t>(p);
    return true;
}

DeviceCaptureResult CaptureDevice(uint64_t serial, int32_t port, int seconds, int fd, uint32_t quietMs, uint32_t waitMs)
{
    using Clock = std::chrono::steady_clock;
    DeviceCaptureResult result;
    DiscardingHandler handler;
    RawByteBuffer ring(16 * 1024 * 1024);
    if (!ring.IsValid()) {
        result.error = "no memory for the ring buffer";
        return result;
    }
    InputThread thread(ring, &handler);
    if (!thread.Start(kThreadPriorityAboveNormal, 5)) {
        result.error = "the input thread did not start";
        return result;
    }
    const std::u16string url = SourceUrl::MakeHardware(serial, port);
    const int32_t opened = thread.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url));
    if (opened != 0) {
        thread.Stop();
        result.error = opened == InputThread::kOpenInUse ? "the port is in use by another application"
                                                         : "the port cannot be opened";
        return result;
    }
    std::vector<uint8_t> block(ring.GetSize());
    const auto start = Clock::now();
    auto lastData = start;
    bool writeFailed = false;
    for (;;) {
        const uint32_t used = ring.GetUsed1();
        const auto now = Clock::now();
        if (used > 0) {
            ring.Peek1(block.data(), used);
            ring.AdvanceRead1(used);
            ring.AdvanceRead2(used);
            if (!WriteAll(fd, block.data(), used)) {
                writeFailed = true;
                break;
            }
            result.bytes += used;
            lastData = now;
        }
        if (seconds > 0) {
            if (now - start >= std::chrono::seconds(seconds))
                break;
        } else if (result.bytes > 0 ? now - lastData >= std::chrono::milliseconds(quietMs)
                                    : now - start >= std::chrono::milliseconds(waitMs)) {
            break;
        }
        if (used == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread.Stop();
    if (writeFailed) {
        result.error = std::string("cannot write the capture: ") + std::strerror(errno);
        return result;
    }
    if (result.bytes == 0) {
        result.error = "the port delivered nothing";
        return result;
    }
    result.ok = true;
    return result;
}

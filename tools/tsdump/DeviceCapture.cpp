/*
 * Copies a transport stream into an open descriptor, either from a hardware port through the input
 * thread or from a file whose T2-MI packets are decoded to one PLP. In both captures a 16-MiB ring
 * is filled by the input thread or the decoder, while the calling thread empties it, writes the
 * bytes out and decides when the stream is over: after a set time or once it has gone quiet. The
 * parsers turn command-line text into the numbers the captures take. The descriptor belongs to the
 * caller and stays open; a failed capture returns with ok false and an error text.
 */
#include "DeviceCapture.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputThread.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/T2MiDecoder.h"
#include "Quillonview/inputs/ZqTsInputChannel.h"
#include "Quillonview/foundation/WideString.h"
#include "platform/devices/network/SimNetworkDevices.h"

#include <fcntl.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The control thread's place: every record the input thread posts is freed, log lines are
// shown on standard error.
class DiscardingHandler final : public IMessageHandler {
public:
    // lParam carries the address of a record that this method has to free. The mutex guards the
    // receiver values against Receiver(), which the capturing thread calls while messages may
    // still arrive.
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == WM_APP_INPUT_STATUS)
            if (const auto* status = reinterpret_cast<const InputStatusMsg*>(lParam)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (status->flags & InputStatusMsg::kLockChanged)
                    m_locked = status->lock;
                if (status->flags & InputStatusMsg::kReceiverValuesChanged)
                    m_receiver = status->receiver;
                // Runs after both updates, so a message that brings values together with a lost
                // lock still ends with them cleared. Values that come before a lock is reported
                // are dropped too.
                if (!m_locked)
                    m_receiver.Reset();
            }
        if (id == WM_APP_LOG)
            if (const auto* record = reinterpret_cast<const LogRecord*>(lParam)) {
                const std::u16string& t = record->text;
                std::fprintf(stderr, "qv-tsdump: %s\n", std::string(t.begin(), t.end()).c_str());
            }
        // Comes last, because status and record point into the payload freed here.
        FreeMessagePayload(id, lParam);
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }

    ReceiverValues Receiver()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_receiver;
    }

private:
    std::mutex m_mutex;
    bool m_locked = false;
    ReceiverValues m_receiver;
};

// Loops because write may take only part of the data: if 100 of 188 bytes go out, the next round
// offers the other 88. An interrupted call is repeated, and a result of 0 counts as failure, so
// the loop cannot spin without progress.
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

// "1234:2" gives serial 1234 and port 2. Only the first colon is skipped in the digit test, so
// "12:3:4" fails, as do signs and spaces. serial is already written when a later check fails; port
// is set only on success.
bool ParseDeviceArgument(const char* text, uint64_t& serial, int32_t& port)
{
    const std::string s = text;
    const size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != colon && (s[i] < '0' || s[i] > '9'))
            return false;
    // strtoull and strtoul report overflow through errno and never clear it, so it is zeroed once
    // here and tested after both conversions.
    errno = 0;
    serial = std::strtoull(s.substr(0, colon).c_str(), nullptr, 10);
    const unsigned long p = std::strtoul(s.substr(colon + 1).c_str(), nullptr, 10);
    if (errno != 0 || serial == 0 || p == 0 || p > 1024)
        return false;
    port = static_cast<int32_t>(p);
    return true;
}

// "474000000:13:1" gives frequency 474000000, standard 13 and PLP 1; without the last part the PLP
// stays 0. The record is not touched unless the text is accepted.
bool ParseTuneArgument(const char* text, InputParamsRecord& record)
{
    const std::string s = text;
    long long values[3] = {-1, -1, 0};
    size_t at = 0;
    int count = 0;
    while (count < 3) {
        const size_t colon = s.find(':', at);
        const std::string part = s.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        // At most 12 digits per part keeps strtoll far from overflow, so errno needs no test. The
        // empty part also refuses a text such as "474000000:".
        if (part.empty() || part.size() > 12 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        values[count++] = std::strtoll(part.c_str(), nullptr, 10);
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    if (count < 2 || s.back() == ':' || values[1] > 64 || values[2] > 255)
        return false;
    record = InputParamsRecord();
    record.kind = InputParamsRecord::kRf;
    // Fields the argument does not name keep the channel's initial values, so this assignment has
    // to come before the ones below.
    record.rf = ZqTsInputChannel::InitialRfParams();
    record.rf.frequency = values[0];
    record.rf.standard = static_cast<int32_t>(values[1]);
    record.rf.bandwidth = 8;
    record.rf.plp = static_cast<int32_t>(values[2]);
    return true;
}

DeviceCaptureResult CaptureDevice(uint64_t serial, int32_t port, int seconds, int fd, uint32_t quietMs, uint32_t waitMs,
                                  const InputParamsRecord* tuning)
{
    using Clock = std::chrono::steady_clock;
    // The network devices of a catalogue of simulated devices run in this process.
    Platform::Devices::LoadEnvironmentNetworkDevicesOnce();
    DeviceCaptureResult result;
    DiscardingHandler handler;
    RawByteBuffer ring(16 * 1024 * 1024);
    if (!ring.IsValid()) {
        result.error = "no memory for the ring buffer";
        return result;
    }
    // Declared after the ring and the handler it uses, so it is destroyed before them.
    InputThread thread(ring, &handler);
    if (!thread.Start(kThreadPriorityAboveNormal, 5)) {
        result.error = "the input thread did not start";
        return result;
    }
    const std::u16string url = SourceUrl::MakeHardware(serial, port);
    // What the input says of its last failure: the step and the device library's answer.
    const auto why = [&thread]() -> std::string {
        std::u16string failure;
        if (thread.Send(WM_APP_INPUT_FAILURE, 0, AsParam(&failure)) != 0 || failure.empty()) return {};
        return " (" + WideText::ToUtf8(failure) + ")";
    };
    const int32_t opened = thread.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url));
    if (opened != 0) {
        result.error = opened == InputThread::kOpenInUse ? "the port is in use by another application"
                                                         : "the port cannot be opened" + why();
        thread.Stop();
        return result;
    }
    if (tuning != nullptr) {
        InputParamsRecord record = *tuning;
        if (thread.Send(WM_APP_SET_TUNING, 0, AsParam(&record)) != 0) {
            result.error = "the port refused the tuning" + why();
            thread.Stop();
            return result;
        }
    }
    // As large as the ring, so whatever GetUsed1 reports fits in one block.
    std::vector<uint8_t> block(ring.GetSize());
    const auto start = Clock::now();
    auto lastData = start;
    bool writeFailed = false;
    for (;;) {
        const uint32_t used = ring.GetUsed1();
        const auto now = Clock::now();
        if (used > 0) {
            ring.Peek1(block.data(), used);
            // This loop is the ring's only consumer here, so both read positions move on by the
            // same amount.
            ring.AdvanceRead1(used);
            ring.AdvanceRead2(used);
            if (!WriteAll(fd, block.data(), used)) {
                writeFailed = true;
                break;
            }
            result.bytes += used;
            lastData = now;
        }
        // A set duration ignores silence altogether. Otherwise the clock runs from the last data
        // once something came: with quietMs 1000 and the last bytes at 3.2 s, the capture ends at
        // about 4.2 s. Before the first byte, waitMs counts from the start.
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
    // Taken before the thread stops, so messages posted during the stop cannot change the reported
    // values.
    result.receiver = handler.Receiver();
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

// The length limits, four digits for the PID and three for the PLP, rule out overflow, so errno is
// not consulted. "8190:255" is the highest pair accepted, and "00100:1" fails on its length alone.
// Both outputs are written only on success.
bool ParseT2MiArgument(const char* text, int32_t& pid, int32_t& plp)
{
    uint64_t a = 0;
    int32_t b = 0;
    // The same shape as SERIAL:PORT, with PLP 0 allowed.
    const std::string s = text;
    const size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size() || colon > 4 || s.size() - colon - 1 > 3)
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != colon && (s[i] < '0' || s[i] > '9'))
            return false;
    a = std::strtoull(s.substr(0, colon).c_str(), nullptr, 10);
    b = static_cast<int32_t>(std::strtol(s.substr(colon + 1).c_str(), nullptr, 10));
    if (a > 8190 || b > 255)
        return false;
    pid = static_cast<int32_t>(a);
    plp = b;
    return true;
}

DeviceCaptureResult CaptureT2Mi(const std::string& path, int32_t pid, int32_t plp, int fd, uint32_t quietMs)
{
    using Clock = std::chrono::steady_clock;
    // Null packets behind the file push its last T2-MI packets through the demodulator's blocks.
    constexpr uint64_t kPadding = 188u * 16384;
    DeviceCaptureResult result;
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        result.error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return result;
    }
    RawByteBuffer staging(InputThread::kStagingSize);
    RawByteBuffer ring(16 * 1024 * 1024);
    std::vector<uint8_t> block(1 << 20);
    std::vector<uint8_t> out(ring.GetSize());
    bool writeFailed = false;
    try {
        // Lives inside the try block and is therefore gone before the two rings it works on.
        T2MiDecoder decoder(staging, ring, pid, 4);
        decoder.SelectPlp(plp);
        bool ended = false;
        uint64_t padding = kPadding;
        auto lastOutput = Clock::now();
        for (;;) {
            bool busy = false;
            // The input, as far as the staging ring takes it.
            const uint32_t room = staging.GetFree() / 188 * 188;
            if (!ended && room >= 188) {
                const ssize_t n = ::read(in, block.data(), std::min<size_t>(room, block.size()));
                if (n > 0) {
                    staging.Write(block.data(), static_cast<uint32_t>(n));
                    busy = true;
                } else {
                    ended = true;
                    // Restarts the quiet time at the end of the input, so a long stretch without
                    // output during reading does not count towards it.
                    lastOutput = Clock::now();
                }
            } else if (ended && padding > 0 && room >= 188) {
                // padding starts as a multiple of 188 and shrinks by whole packets, so it reaches
                // exactly 0, which the end condition needs. Given enough room, the 3,080,192 bytes
                // go in as 1,048,476 twice and then 983,240.
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({padding, room, block.size()})) / 188 * 188;
                for (uint32_t at = 0; at < n; at += 188) {
                    uint8_t* p = block.data() + at;
                    // A null packet: sync byte 0x47, PID 0x1FFF, payload only with continuity
                    // counter 0, then 184 filler bytes.
                    p[0] = 0x47;
                    p[1] = 0x1F;
                    p[2] = 0xFF;
                    p[3] = 0x10;
                    std::memset(p + 4, 0xFF, 184);
                }
                staging.Write(block.data(), n);
                padding -= n;
                busy = true;
            }
            // The output.
            const uint32_t used = ring.GetUsed1();
            if (used > 0) {
                ring.Peek1(out.data(), used);
                ring.AdvanceRead1(used);
                ring.AdvanceRead2(used);
                if (!WriteAll(fd, out.data(), used)) {
                    writeFailed = true;
                    break;
                }
                result.bytes += used;
                lastOutput = Clock::now();
                busy = true;
            }
            // The end needs all four: the file read, the padding written, the staging ring emptied
            // by the decoder, and no output for quietMs. An empty staging ring alone is not
            // enough, as output may still follow.
            if (ended && padding == 0 && staging.GetUsed1() == 0 &&
                Clock::now() - lastOutput >= std::chrono::milliseconds(quietMs))
                break;
            // Sleeps only when neither input nor output moved in this round.
            if (!busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (const std::exception& e) {
        ::close(in);
        result.error = std::string("the T2-MI decoder did not start: ") + e.what();
        return result;
    }
    ::close(in);
    if (writeFailed) {
        result.error = std::string("cannot write the stream: ") + std::strerror(errno);
        return result;
    }
    if (result.bytes == 0) {
        result.error = "the decoder gave no transport stream for that PID and PLP";
        return result;
    }
    result.ok = true;
    return result;
}

// qv-zqapi sdi read SERIAL:PORT N raw|video|hanc|vanc FORMAT > FRAMES
//     receives on an SDI port of a PCIe card until N frames are in its frame ring (N at most the
//     ring's frames), stops, and writes frames 0 to N-1; on an SDI input of a USB device (in its
//     default frame mode, 10-bit video with ancillary data) it reads each frame as it completes, N
//     at most 7, vanc only in HD: raw every line, video the active lines of
//     each field (field 1 first), hanc every line's EAV, HANC and SAV, vanc the active part of the
//     vertical-blanking lines; in FORMAT 32 (8-bit symbols), 64 (10-bit packed, least significant
//     bit first) or 128 (16-bit little-endian words); each transfer padded to 32 bytes.
// qv-zqapi sdi write SERIAL:PORT raw|video|hanc|vanc FORMAT < FRAMES
//     the same layout sent on an output port: the frames go into its ring before it starts, then
//     it plays them from frame 0 and stops after the last.

#include "tools/zqapi/ZqapiSdi.h"

#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/sdi/frame/HdChannelPcie.h"
#include "Zqapi/sdi/frame/HdChannelUsb.h"

using namespace Zqapi;

namespace ZqapiTool {

namespace {

constexpr std::size_t kFramesMaxInput = 256u << 20;
// Receptions of `sdi read` on a PCIe card before it gives up on keeping frames 0 to N-1.
constexpr int kFramesReadAttempts = 10;

enum class FramePart { Raw, Video, Hanc, Vanc };

int FramesUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi sdi read SERIAL:PORT N raw|video|hanc|vanc 32|64|128 > FRAMES\n"
                         "       qv-zqapi sdi write SERIAL:PORT raw|video|hanc|vanc 32|64|128 < FRAMES\n");
    return 2;
}

int FramesFailed(const char* what, ZQAPI_RESULT r)
{
    std::fprintf(stderr, "%s: %s\n", what, ZqResultToString(r));
    return 1;
}

bool ParsePart(const char* text, FramePart& part)
{
    const std::string t = text;
    if (t == "raw")
        part = FramePart::Raw;
    else if (t == "video")
        part = FramePart::Video;
    else if (t == "hanc")
        part = FramePart::Hanc;
    else if (t == "vanc")
        part = FramePart::Vanc;
    else
        return false;
    return true;
}

bool ParseTarget(const char* text, long long& serial, long long& port)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    char* end = nullptr;
    serial = std::strtoll(text, &end, 10);
    if (end != colon || serial <= 0)
        return false;
    port = std::strtoll(colon + 1, &end, 10);
    return *end == 0 && port >= 1 && port <= 64;
}

// The line runs of one frame's part, each one transfer.
std::vector<std::pair<std::int32_t, std::int32_t>> Runs(const MxFramePropsSdi& p, FramePart part)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    if (part == FramePart::Raw || part == FramePart::Hanc) {
        runs.emplace_back(1, p.GetNumLines());
        return runs;
    }
    for (const MxSdiFieldLines& f : p.m_Fields) {
        if (part == FramePart::Video) {
            runs.emplace_back(f.m_FirstVideoLine, f.m_LastVideoLine - f.m_FirstVideoLine + 1);
            continue;
        }
        if (f.m_FirstVideoLine > f.m_FirstLine)
            runs.emplace_back(f.m_FirstLine, f.m_FirstVideoLine - f.m_FirstLine);
        if (f.m_LastLine > f.m_LastVideoLine)
            runs.emplace_back(f.m_LastVideoLine + 1, f.m_LastLine - f.m_LastVideoLine);
    }
    return runs;
}

// One transfer of a run: a size query (null buffer) or a read or write; `size` in and out.
// Video runs are the fields in order: run i of field i + 1.
ZQAPI_RESULT Move(HdChannel& ch, FramePart part, std::int64_t frame, std::int32_t format,
                  std::pair<std::int32_t, std::int32_t> run, std::uint8_t* buffer, std::int32_t& size, bool write,
                  std::int32_t field = 1)
{
    ZQAPI_RESULT r;
    switch (part) {
    case FramePart::Raw: {
        ZqFrameBufTrParsRaw tr(frame, buffer, size, format, run.first, run.second);
        if (buffer == nullptr)
            return ch.GetRawSize(tr, size);
        r = write ? ch.WriteRaw(tr, 0) : ch.ReadRaw(tr, 0);
        size = tr.m_BufSize;
        return r;
    }
    case FramePart::Video: {
        ZqFrameBufTrParsVideo tr(frame, buffer, size, format, run.first, run.second, field);
        if (buffer == nullptr)
            return ch.GetVideoSize(tr, size);
        r = write ? ch.WriteVideo(tr, 0) : ch.ReadVideo(tr, 0);
        size = tr.m_BufSize;
        return r;
    }
    default: {
        const bool hanc = part == FramePart::Hanc;
        // The USB channel's horizontal blanking always holds its timing references.
        const bool usb = dynamic_cast<HdChannelUsb*>(&ch) != nullptr;
        ZqFrameBufTrParsAnc2 tr(frame, buffer, size, format, run.first, run.second, hanc ? 2 : 4,
                                hanc && !usb ? 1 : 0);
        if (buffer == nullptr) {
            std::int32_t second = 0;
            return ch.GetAncSize(tr, size, second);
        }
        r = write ? ch.WriteAnc(tr, 0) : ch.ReadAnc(tr, 0);
        size = tr.m_BufSize;
        return r;
    }
    }
}

// Attached, with the standard the port detects and each run's bytes.
struct FramePort {
    ZqDeviceInt m_Device;
    MxFramePropsSdi m_Props;  // before the channel, which keeps a reference to it
    std::unique_ptr<HdChannel> m_Channel;
    bool m_Usb = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Runs;
    std::vector<std::int32_t> m_RunBytes;
    std::size_t m_FrameBytes = 0;
    const bool m_Direction;

    explicit FramePort(bool direction) : m_Direction(direction) {}

    int Open(const char* target, FramePart part, std::int32_t format)
    {
        long long serial = 0, port = 0;
        if (!ParseTarget(target, serial, port))
            return FramesUsage();
        ZQAPI_RESULT r = m_Device.AttachToSerialInt(serial, false, false);
        if (ZqFailed(r))
            return FramesFailed("attach", r);
        Device* device = m_Device.GetDevice();
        std::int64_t standard = -1;
        m_Usb = device != nullptr && device->Category() == 1;
        if (m_Usb) {
            // The channel needs the standard before it attaches: the port's own answer.
            if (m_Direction) {
                std::fprintf(stderr, "the SDI ports of USB devices only receive\n");
                return 1;
            }
            std::unique_ptr<ZqHal> hal;
            r = device->CreateHal(std::int32_t(port) - 1, 0, hal);
            if (ZqSuccess(r))
                r = hal ? hal->UsbDetectVidStd(standard) : ZQAPI_E_INTERNAL;
            if (ZqFailed(r))
                return FramesFailed("detect", r);
        }
        if (m_Usb && (standard < 0 || !m_Props.Init(ZqVideoStandard{std::int32_t(standard & 0xFFFFFFFF), 0}))) {
            std::fprintf(stderr, "no video standard at the port\n");
            return 1;
        }
        if (m_Usb)
            m_Channel = std::make_unique<HdChannelUsb>(false, m_Props);
        else
            m_Channel = std::make_unique<HdChannelPcie>(m_Direction);
        r = m_Channel->Attach(device, std::int32_t(port), std::int32_t(port), {});
        if (ZqFailed(r))
            return FramesFailed("port", r);
        if (!m_Usb) {
            r = m_Channel->DetectVidStd(standard);
            if (ZqFailed(r))
                return FramesFailed("detect", r);
            if (standard < 0 || !m_Props.Init(ZqVideoStandard{std::int32_t(standard & 0xFFFFFFFF), 0})) {
                std::fprintf(stderr, "no video standard at the port\n");
                return 1;
            }
        }
        m_Runs = Runs(m_Props, part);
        for (const auto& run : m_Runs) {
            std::int32_t size = 0;
            r = Move(*m_Channel, part, 0, format, run, nullptr, size, false);
            if (ZqFailed(r))
                return FramesFailed("size", r);
            m_RunBytes.push_back(size);
            m_FrameBytes += std::size_t(size);
        }
        return 0;
    }

    // Waits (up to 10 s) until frame `frame` is complete: received, or played on an output.
    ZQAPI_RESULT WaitFor(std::int64_t frame)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
        while (r == ZQAPI_E_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
            std::int32_t slot = 0, kind = 0;
            std::int64_t start = 0, end = 0, f = frame;
            r = m_Channel->WaitFrame(slot, start, end, f, kind);
        }
        return r;
    }
};

// Memory at the card's DMA alignment.
struct AlignedBytes {
    explicit AlignedBytes(std::size_t n) : m_Bytes(n + 32) {}
    std::uint8_t* Data()
    {
        const auto p = reinterpret_cast<std::uintptr_t>(m_Bytes.data());
        return m_Bytes.data() + ((32 - p % 32) % 32);
    }
    std::vector<std::uint8_t> m_Bytes;
};

}  // namespace

int SdiRead(int argc, char** argv)
{
    FramePart part;
    char* end = nullptr;
    const long long n = argc == 7 ? std::strtoll(argv[4], &end, 10) : 0;
    const long long format = argc == 7 ? std::strtoll(argv[6], nullptr, 10) : 0;
    if (argc != 7 || *end != 0 || n < 1 || !ParsePart(argv[5], part) || (format != 32 && format != 64 && format != 128))
        return FramesUsage();
    FramePort port(false);
    if (const int status = port.Open(argv[3], part, std::int32_t(format)))
        return status;
    HdChannel& ch = *port.m_Channel;
    const std::int32_t most = port.m_Usb ? ch.GetNumFrames() - 1 : ch.GetNumFrames();
    if (n > most) {
        std::fprintf(stderr, "the port's ring holds %d frames\n", most);
        return 1;
    }
    ZQAPI_RESULT r = ch.Start(0, true, 0, 0, 0, 0, 0);
    if (ZqFailed(r))
        return FramesFailed("start", r);
    AlignedBytes buffer(port.m_FrameBytes);
    const auto readFrame = [&](std::int64_t k) -> ZQAPI_RESULT {
        for (std::size_t i = 0; i < port.m_Runs.size(); ++i) {
            std::int32_t size = port.m_RunBytes[i];
            const ZQAPI_RESULT moved =
                Move(ch, part, k, std::int32_t(format), port.m_Runs[i], buffer.Data(), size, false, std::int32_t(i) + 1);
            if (ZqFailed(moved))
                return moved;
            std::fwrite(buffer.Data(), 1, std::size_t(size), stdout);
        }
        return ZQAPI_OK;
    };
    if (port.m_Usb) {
        // The ring lives in the host while the channel runs: each frame is read once it completed
        // (the frame counter past it).
        for (std::int64_t k = 0; k < n; ++k) {
            if (ZqFailed(r = port.WaitFor(k + 1))) {
                ch.Stop();
                return FramesFailed("wait", r);
            }
            if (ZqFailed(r = readFrame(k))) {
                ch.Stop();
                return FramesFailed("read", r);
            }
        }
        ch.Stop();
        std::fflush(stdout);
        return 0;
    }
    // The port stops once frame N-1 is in; a tool held off for a period or more meanwhile finds
    // that the ring has taken frame 0's buffer for a later frame. It then receives afresh.
    for (int attempt = 1;; ++attempt) {
        r = port.WaitFor(n - 1);
        ch.Stop();
        if (ZqFailed(r))
            return FramesFailed("wait", r);
        std::int64_t kept = 0;
        for (std::int32_t notValid = 0, mode = 0; kept < n; ++kept) {
            std::int64_t start = 0, stop = 0;
            if (ZqFailed(ch.GetFrameInfo(kept, notValid, mode, start, stop)))
                break;
        }
        if (kept == n)
            break;
        if (attempt == kFramesReadAttempts) {
            std::fprintf(stderr, "the ring moved past frame %lld before the port stopped, %d times\n",
                         static_cast<long long>(kept), attempt);
            return 1;
        }
        if (ZqFailed(r = ch.Start(0, true, 0, 0, 0, 0, 0)))
            return FramesFailed("start", r);
    }
    for (std::int64_t k = 0; k < n; ++k)
        if (ZqFailed(r = readFrame(k)))
            return FramesFailed("read", r);
    std::fflush(stdout);
    return 0;
}

int SdiWrite(int argc, char** argv)
{
    FramePart part;
    const long long format = argc == 6 ? std::strtoll(argv[5], nullptr, 10) : 0;
    if (argc != 6 || !ParsePart(argv[4], part) || (format != 32 && format != 64 && format != 128))
        return FramesUsage();
    FramePort port(true);
    if (const int status = port.Open(argv[3], part, std::int32_t(format)))
        return status;
    std::vector<std::uint8_t> input;
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) {
        if (input.size() + got > kFramesMaxInput)
            return FramesUsage();
        input.insert(input.end(), chunk, chunk + got);
    }
    const std::size_t frames = port.m_FrameBytes == 0 ? 0 : input.size() / port.m_FrameBytes;
    if (frames == 0 || input.size() % port.m_FrameBytes != 0 ||
        frames >= std::size_t(port.m_Channel->GetNumFrames())) {
        std::fprintf(stderr, "the input is not 1 to %d frames of %zu bytes\n", port.m_Channel->GetNumFrames() - 1,
                     port.m_FrameBytes);
        return 1;
    }
    AlignedBytes buffer(port.m_FrameBytes);
    std::size_t at = 0;
    ZQAPI_RESULT r = ZQAPI_OK;
    for (std::size_t k = 0; k < frames; ++k)
        for (std::size_t i = 0; i < port.m_Runs.size(); ++i) {
            std::int32_t size = port.m_RunBytes[i];
            std::memcpy(buffer.Data(), input.data() + at, std::size_t(size));
            at += std::size_t(size);
            r = Move(*port.m_Channel, part, std::int64_t(k), std::int32_t(format), port.m_Runs[i], buffer.Data(), size,
                     true, std::int32_t(i) + 1);
            if (ZqFailed(r))
                return FramesFailed("write", r);
        }
    r = port.m_Channel->Start(0, true, 0, 0, 0, 0, 0);
    if (ZqFailed(r))
        return FramesFailed("start", r);
    r = port.WaitFor(std::int64_t(frames) - 1);
    port.m_Channel->Stop();
    return ZqFailed(r) ? FramesFailed("wait", r) : 0;
}

}  // namespace ZqapiTool

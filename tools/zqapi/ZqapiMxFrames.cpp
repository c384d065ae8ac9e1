// qv-zqapi mx fill FORMAT WIDTH LINES COLOUR
//     writes a picture of WIDTH pixels and LINES lines in the matrix pixel format FORMAT (its name,
//     as "Uyvy8" or "V210"), every line painted in COLOUR (0 black, 1 red, 2 green, 3 blue,
//     4 white, or the name) by the matrix frame's fill; the lines of each plane follow each
//     other without padding, the planes one after the other.
// qv-zqapi mx rx SERIAL:PORT STD N > FRAMES
//     receives N frames through the memoryless receive channel of the port of the
//     second-generation device, or the card driven through function blocks, with the serial
//     number (attached over a matrix port description
//     of that port, which sets the port's I/O standard) and writes them as 16-bit words (one
//     symbol each), the frame's lines one after another, a line's HANC segments and then its
//     active part. STD is a video-standard code, a 2160-line one with its link standard
//     ("50/0"). The first frame written is the first whole frame received.
// qv-zqapi mx tx SERIAL:PORT STD < FRAMES
//     sends such frames through the memoryless transmit channel of the port, at the frame rate,
//     and tells on standard error how many went and whether the PHY ran dry afterwards.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/public/device/ZqDevice.h"

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"
#include "tools/zqapi/ZqapiSdi.h"
#include "tools/zqapi/ZqapiMxArgs.h"
#include "tools/zqapi/ZqapiSymbols.h"

namespace ZqapiTool {

namespace {

using namespace Zqapi;

int MxUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi mx fill FORMAT WIDTH LINES COLOUR > PICTURE\n"
                         "       qv-zqapi mx rx SERIAL:PORT STD N > FRAMES\n"
                         "       qv-zqapi mx tx SERIAL:PORT STD < FRAMES\n");
    return 2;
}

// The 16-bit symbols of a described line: its HANC segments, then its active part. OUT grows by
// the line; once it held a frame it does not allocate again.
void Unpack(const MxSdiLineDesc& d, std::vector<std::uint8_t>& out)
{
    auto put = [&](const MxSdiSegmentPtr& seg) {
        const std::size_t at = out.size();
        out.resize(at + 2 * std::size_t(seg.m_Symbols));
        UnpackSymbols(seg.m_Data, seg.m_Symbols, out.data() + at);
    };
    for (int i = 0; i < d.m_NumHanc; ++i)
        put(d.m_Hanc[i]);
    put(d.m_Active);
}

// The port as a matrix row names it: a description of the one port of the device, which the
// channels attach to.
struct MxPort {
    ZqDevice m_Device;
    std::unique_ptr<ZqMxPort> m_Row;
    std::int32_t m_Port = 0;
    MxVidStdPropsSdi m_Standard;

    int Open(char** argv)
    {
        long long serial = 0;
        if (!MxParseTarget(argv[3], serial, m_Port) || !MxParseStandard(argv[4], m_Standard)) {
            std::fprintf(stderr, "SERIAL:PORT and a video standard (a 2160-line one with /LINKSTD) are needed\n");
            return 2;
        }
        ZQAPI_RESULT r = m_Device.AttachToSerial(serial);
        if (ZqFailed(r))
            return MxFailed("attach", r);
        // A second-generation device, or a card driven through function blocks.
        const bool memless = m_Device.IsBb2Device() ? m_Device.GetBb2Device()->IsMemless()
                                                    : m_Device.GetDevice() != nullptr && m_Device.GetDevice()->IsMemless();
        if (!memless) {
            std::fprintf(stderr, "the device keeps frames in memory of its own\n");
            return 1;
        }
        m_Row = std::make_unique<ZqMxPort>(m_Standard.m_VidStd, m_Standard.m_LinkStd);
        r = m_Row->AddPort(&m_Device, m_Port);
        if (ZqSuccess(r) && m_Row->Impl() == nullptr)
            r = ZQAPI_E_INVALID_VIDSTD;
        return ZqFailed(r) ? MxFailed("port", r) : 0;
    }
};

int MxRx(int argc, char** argv)
{
    if (argc != 6)
        return MxUsage();
    MxPort port;
    if (const int e = port.Open(argv))
        return e;
    char* end = nullptr;
    const long frames = std::strtol(argv[5], &end, 10);
    if (*end != '\0' || frames < 1 || frames > 1000)
        return MxUsage();
    MxChannelMemlessRx ch;
    ZQAPI_RESULT r = ch.Attach(*port.m_Row->Impl());
    if (ZqSuccess(r))
        r = ch.Configure(port.m_Standard, 4);
    if (ZqSuccess(r))
        r = ch.Run(0);
    if (ZqFailed(r))
        return MxFailed("channel", r);
    const std::int64_t lineBytes = ch.GetLineLayout()->m_LineBytes;
    const std::int64_t frameBytes = ch.GetHeaderBytes() + lineBytes * ch.GetNumLines();
    std::vector<std::uint8_t> out;
    std::vector<MxSdiLineDesc> descs(64);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long written = 0; written < frames;) {
        if (std::chrono::steady_clock::now() > deadline)
            return MxFailed("receive", ZQAPI_E_TIMEOUT);
        MxFrameEvent event;
        r = ch.WaitFrameEvent(event, 100);
        if (ZqFailed(r) && r != ZQAPI_E_TIMEOUT)
            return MxFailed("frame event", r);
        std::int64_t number = -1;
        ZqTimeOfDay time;
        if (ZqFailed(ch.SyncToFrameHeader(number, time, -1)))
            continue;
        std::int64_t waiting = 0;
        ch.GetPal()->GetLoad(waiting);
        if (waiting < frameBytes)
            continue;  // the frame is still coming
        number = -1;
        r = ch.ReadFrameHeader(number, time, false);
        if (ZqFailed(r))
            return MxFailed("frame header", r);
        out.clear();
        for (std::int32_t done = 0; done < ch.GetNumLines();) {
            std::int32_t n = 0;
            ch.GetLines(std::min<std::int32_t>(64, ch.GetNumLines() - done), descs.data(), 0, n);
            if (n == 0)
                return MxFailed("lines", ZQAPI_E_INTERNAL);
            for (std::int32_t i = 0; i < n; ++i)
                Unpack(descs[std::size_t(i)], out);
            ch.ReleaseLines(n);
            done += n;
        }
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
            return 1;
        ++written;
    }
    ch.Stop();
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int MxTx(int argc, char** argv)
{
    if (argc != 5)
        return MxUsage();
    MxPort port;
    if (const int e = port.Open(argv))
        return e;
    MxChannelMemlessTx ch;
    ZQAPI_RESULT r = ch.Attach(*port.m_Row->Impl());
    if (ZqSuccess(r))
        r = ch.Configure(port.m_Standard, 4);
    if (ZqSuccess(r))
        r = ch.Standby(0);
    if (ZqFailed(r))
        return MxFailed("channel", r);
    const MxSdiLineLayout& l = *ch.GetLineLayout();
    const std::int64_t hancSyms = l.m_Hanc[0].m_Symbols;
    const std::int64_t lineSyms = l.m_NumHanc * hancSyms + l.m_Active.m_Symbols;
    const std::int32_t lines = ch.GetNumLines();
    std::vector<std::uint8_t> frame(std::size_t(lineSyms * lines * 2));
    std::vector<MxSdiLineDesc> descs(64);
    long sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::fread(frame.data(), 1, frame.size(), stdin) == frame.size()) {
        // Room for the whole frame first.
        std::int64_t queued = 0;
        while (ch.GetLevels(queued) < lines + 1) {
            if (std::chrono::steady_clock::now() > deadline)
                return MxFailed("send", ZQAPI_E_TIMEOUT);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::int64_t offset = 0;
        r = ch.WriteFrameHeader(std::uint16_t(sent & 0xFFFF), offset);
        if (ZqFailed(r))
            return MxFailed("frame header", r);
        for (std::int32_t done = 0; done < lines;) {
            std::int32_t n = 0;
            ch.GetLineBuffers(std::min<std::int32_t>(64, lines - done), descs.data(), n);
            if (n == 0)
                return MxFailed("lines", ZQAPI_E_INTERNAL);
            for (std::int32_t i = 0; i < n; ++i) {
                const MxSdiLineDesc& d = descs[std::size_t(i)];
                const std::uint8_t* w = frame.data() + std::size_t((done + i) * lineSyms * 2);
                for (int s = 0; s < d.m_NumHanc; ++s)
                    PackSymbols(w + s * hancSyms * 2, d.m_Hanc[s].m_Symbols, d.m_Hanc[s].m_Data);
                PackSymbols(w + l.m_NumHanc * hancSyms * 2, d.m_Active.m_Symbols, d.m_Active.m_Data);
            }
            r = ch.CommitLines(n, descs.data(), true);
            if (ZqFailed(r))
                return MxFailed("commit", r);
            done += n;
        }
        ++sent;
        if (ch.GetState() != 2 && ZqFailed(r = ch.Run(0)))
            return MxFailed("run", r);
    }
    if (sent > 0 && ch.GetState() != 2 && ZqFailed(r = ch.Run(0)))
        return MxFailed("run", r);
    // Until the ring is empty and one more frame period has gone by.
    std::int64_t queued = 1;
    while (queued > 0 && std::chrono::steady_clock::now() < deadline) {
        ch.GetLevels(queued);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    MxFrameEvent event;
    ch.WaitFrameEvent(event, 200);
    ch.WaitFrameEvent(event, 200);
    const bool underflow = ch.IsPhyFlagSet();
    ch.Stop();
    std::fprintf(stderr, "sent %ld frames, underflow %s\n", sent, underflow ? "yes" : "no");
    return 0;
}

bool ParseColour(const char* text, std::int32_t& colour)
{
    static const char* const kNames[] = {"black", "red", "green", "blue", "white"};
    for (std::int32_t i = 0; i < 5; ++i)
        if (std::strcmp(text, kNames[i]) == 0) {
            colour = i;
            return true;
        }
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0')
        return false;
    colour = std::int32_t(v);
    return true;
}

bool ParseCount(const char* text, std::int32_t limit, std::int32_t& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 1 || v > limit)
        return false;
    out = std::int32_t(v);
    return true;
}

int MxFill(int argc, char** argv)
{
    if (argc != 7)
        return MxUsage();
    const std::int32_t format = MxPixelFormatFromName(argv[3]);
    std::int32_t width = 0, lines = 0, colour = 0;
    if (format < 0) {
        std::fprintf(stderr, "unknown pixel format %s\n", argv[3]);
        return 2;
    }
    if (!ParseCount(argv[4], 8192, width) || !ParseCount(argv[5], 8192, lines) || !ParseColour(argv[6], colour)) {
        std::fprintf(stderr, "WIDTH and LINES are 1 to 8192, COLOUR 0 to 4 or a colour name\n");
        return 2;
    }
    const std::vector<MxPlaneInfo> planes = GetMxPlaneInfos(format, width, lines);
    ZqMxVideoBufDesc desc;
    desc.m_PxFmt = format;
    desc.m_Width = width;
    desc.m_NumLines = lines;
    desc.m_NumPlanes = std::int32_t(planes.size());
    std::vector<std::vector<std::uint8_t>> memory(planes.size());
    for (std::size_t p = 0; p < planes.size() && p < 3; ++p) {
        const std::int64_t lineBytes = planes[p].GetLineNumBytes(1);
        memory[p].assign(std::size_t(lineBytes * planes[p].m_NumLines), 0);
        desc.m_Planes[p].m_Data = memory[p].data();
        desc.m_Planes[p].m_Stride = std::int32_t(lineBytes);
        desc.m_Planes[p].m_NumLines = planes[p].m_NumLines;
    }
    if (planes.empty()) {
        // A format without planes of its own here: the fill says why.
        static std::uint8_t none[16];
        desc.m_NumPlanes = 1;
        desc.m_Planes[0].m_Data = none;
    }
    const ZQAPI_RESULT r = desc.Fill(colour);
    if (ZqFailed(r)) {
        std::fprintf(stderr, "fill: %s\n", ZqResultToString(r));
        return 1;
    }
    for (const std::vector<std::uint8_t>& m : memory)
        if (!m.empty() && std::fwrite(m.data(), 1, m.size(), stdout) != m.size())
            return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int MxFrames(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[2]) == "fill")
        return MxFill(argc, argv);
    if (argc >= 3 && std::string(argv[2]) == "rx")
        return MxRx(argc, argv);
    if (argc >= 3 && std::string(argv[2]) == "tx")
        return MxTx(argc, argv);
    return MxUsage();
}

}  // namespace ZqapiTool

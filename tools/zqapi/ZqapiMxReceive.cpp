// qv-zqapi mx receive SERIAL:PORT STD N DIR [--video FMT] [--raw FMT] [--audio] [--anc]
//                     [--workers N] [--linkstd 0|1] [--phases N] [--delay D] [--callback-ms MS]
//                     [--report]
//     runs one input row of a public matrix process on the SDI port of a device (the memoryless
//     engine for a device without frame memory, the DMA-based one for a card that keeps frames
//     on board) and writes, for the first N whole frames the callback gets (K = 0 to N - 1):
//       DIR/video.K  the row's video in the matrix pixel format FMT (its name, as "V210" or
//                    "Yuv422P16"; V210 when neither --video nor --raw is given): the frame view of
//                    an interlaced standard (its fields woven, the first line of field 1 on top),
//                    each plane's lines one after the other without padding, the planes one after
//                    the other;
//       DIR/raw.K    with --raw FMT ("Uyvy10" 10-bit packed symbols or "Uyvy16" 16-bit words, or
//                    the codes 1 and 2): the raw SDI lines, one after the other without padding;
//       DIR/audio.K  with --audio: the samples of the channels that carry samples, 32-bit
//                    little-endian words with the audio in bits 8 to 31, interleaved in channel
//                    order;
//       DIR/anc.K    with --anc: the ancillary packets found, HANC before VANC, one a line:
//                    "LINE STREAM DID SDID DATA" with the stream -1 (SD) or 1 and 2 (HD, the
//                    luma and chroma streams as the frame's packet search names them) and the
//                    user data words' low eight bits as hexadecimal digits (DID, SDID too).
//     SERIAL:P1,P2,P3,P4 names the four ports of a 2160-line picture (its links in order), with
//     the link standard of --linkstd (0 or 1) or after the code. STD is a video-standard code, a
//     2160-line one with its link standard ("50/3", or --linkstd); --workers sets the number of
//     conversion workers (else the engine's default); --phases the number of callback phases (1
//     to 8), --delay the end-to-end delay in frames (2 to 1000; else the engine's default),
//     --callback-ms makes the callback sleep that long on every call (after its frame is
//     written); --report prints the engine's profiling report on standard output after the
//     stop. It waits in the process's frame periods (its callbacks), not in wall time. Exit status 0
//     when N frames were written, 1 on a failure (the failing step and its result on standard
//     error), 2 for a usage error.

#include "tools/zqapi/ZqapiSdi.h"

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/matrix/public/ZqMxProcess.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/pixelconv/ZqMxFramePieceProps.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "tools/zqapi/ZqapiMxArgs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ZqapiTool {

namespace {

using namespace Zqapi;

int ReceiveUsage()
{
    std::fprintf(stderr, "usage: qv-zqapi mx receive SERIAL:PORT[,P2,P3,P4] STD N DIR [--video FMT] [--raw FMT] [--audio]\n"
                         "                          [--anc] [--workers N] [--linkstd 0|1] [--phases 1-8] [--delay 2-1000]\n"
                         "                          [--callback-ms 0-10000] [--report]\n"
                         "  four ports: a 2160-line STD with link standard 0 or 1\n");
    return 2;
}

bool ParseLong(const char* text, long lo, long hi, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && out >= lo && out <= hi;
}

// A format name or its code.
std::int32_t ParseFormat(const char* text)
{
    const std::int32_t named = MxPixelFormatFromName(text);
    if (named >= 0)
        return named;
    long code = -1;
    return ParseLong(text, 0, 25, code) ? std::int32_t(code) : -1;
}

// Bytes of the content of one line of a plane.
std::size_t PlaneLineBytes(const MxVideoBufPlane& p, std::int32_t format)
{
    const std::int64_t n = p.m_NumSymbols;
    if (format == MX_PXFMT_V210)
        return std::size_t((n + 2) / 3 * 4);
    if (p.m_BitsPerSymbol == 8)
        return std::size_t(n);
    if (p.m_BitsPerSymbol == 10)
        return std::size_t((10 * n + 7) / 8);
    return std::size_t(2 * n);
}

struct Receiver {
    std::string m_Dir;
    long m_Wanted = 0;
    bool m_Video = false, m_Raw = false, m_Audio = false, m_Anc = false;
    MxRunOptions m_Options;

    std::mutex m_Lock;
    long m_Written = 0;
    // The engine's frame number of each frame written, in order ("DIR/frames").
    std::string m_Numbers;
    std::string m_Error;
    // Callbacks whose frame passed without data, and the last such frame's status (-1: none).
    long m_WithoutData = 0;
    std::int32_t m_LastStatus = 0;

    // The callbacks so far, one a frame period of the process.
    std::atomic<std::int64_t> m_Callbacks{0};

    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& receiver = *static_cast<Receiver*>(opaque);
        receiver.OnFrame(*data);
        ++receiver.m_Callbacks;
        MxCallbackSleep(receiver.m_Options);
    }

    bool Write(const std::string& name, long k, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = m_Dir + "/" + name + "." + std::to_string(k);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return false;
        // An empty file (a frame without samples) is written without touching its bytes.
        const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }

    // Appends the content of line y of a plane (false without its data).
    static bool AppendLine(std::vector<std::uint8_t>& out, const MxVideoBufPlane& p, std::int32_t format, std::int32_t y)
    {
        if (p.m_Data == nullptr || p.m_Stride <= 0 || y < 0 || y >= p.m_NumLines)
            return false;
        const std::uint8_t* line = p.m_Data + std::size_t(y) * std::size_t(p.m_Stride);
        out.insert(out.end(), line, line + PlaneLineBytes(p, format));
        return true;
    }

    bool WriteVideo(const ZqMxFrame& frame, long k)
    {
        std::vector<std::uint8_t> out;
        const ZqMxVideoBufDesc& f1 = frame.m_Video[0];
        const ZqMxVideoBufDesc& f2 = frame.m_Video[1];
        const bool view = frame.m_FrameViewEnabled && frame.m_FrameView.m_NumPlanes > 0 &&
                          frame.m_FrameView.m_Planes[0].m_Data != nullptr;
        if (!view && f2.m_NumPlanes == f1.m_NumPlanes && f2.m_NumPlanes > 0 && f2.m_Planes[0].m_Data != nullptr) {
            // Two fields without a frame view of them (the DMA-based engine gives the fields
            // only): woven here, a line of field 1 and then one of field 2.
            for (std::int32_t i = 0; i < f1.m_NumPlanes; ++i) {
                const MxVideoBufPlane& a = f1.m_Planes[i];
                const MxVideoBufPlane& b = f2.m_Planes[i];
                for (std::int32_t y = 0; y < std::max(a.m_NumLines, b.m_NumLines); ++y)
                    if ((y < a.m_NumLines && !AppendLine(out, a, f1.m_PxFmt, y)) ||
                        (y < b.m_NumLines && !AppendLine(out, b, f2.m_PxFmt, y)))
                        return false;
            }
            return Write("video", k, out);
        }
        const ZqMxVideoBufDesc& desc = view ? frame.m_FrameView : f1;
        for (std::int32_t i = 0; i < desc.m_NumPlanes; ++i)
            for (std::int32_t y = 0; y < desc.m_Planes[i].m_NumLines; ++y)
                if (!AppendLine(out, desc.m_Planes[i], desc.m_PxFmt, y))
                    return false;
        return Write("video", k, out);
    }

    bool WriteRaw(const ZqMxFrame& frame, long k)
    {
        const ZqMxRawBufDesc& raw = frame.m_Raw;
        if (raw.m_Data == nullptr)
            return false;
        // Two symbols a sample (HD: the C and Y streams interleaved; SD: Cb Y Cr Y).
        const std::int64_t symbols = 2 * std::int64_t(raw.m_SamplesPerLine);
        const std::size_t bytes = std::size_t(raw.m_Format == 1 ? (10 * symbols + 7) / 8 : 2 * symbols);
        std::vector<std::uint8_t> out;
        if (raw.m_LineBytes <= 0) {
            out.assign(raw.m_Data, raw.m_Data + std::min<std::size_t>(std::size_t(raw.m_Size), bytes * std::size_t(raw.m_NumLines)));
        } else {
            for (std::int32_t y = 0; y < raw.m_NumLines; ++y) {
                const std::uint8_t* line = raw.m_Data + std::size_t(y) * std::size_t(raw.m_LineBytes);
                out.insert(out.end(), line, line + bytes);
            }
        }
        return Write("raw", k, out);
    }

    bool WriteAudio(const ZqMxFrame& frame, long k)
    {
        std::vector<const ZqMxAudioChannel*> carrying;
        for (const ZqMxAudioChannel& c : frame.m_AudioChannels)
            if (c.m_HasData && c.m_Buffer != nullptr && c.m_SampleCount > 0)
                carrying.push_back(&c);
        std::int32_t samples = carrying.empty() ? 0 : carrying.front()->m_SampleCount;
        for (const ZqMxAudioChannel* c : carrying)
            samples = std::min(samples, c->m_SampleCount);
        std::vector<std::uint8_t> out;
        out.reserve(std::size_t(samples) * carrying.size() * 4);
        for (std::int32_t i = 0; i < samples; ++i)
            for (const ZqMxAudioChannel* c : carrying) {
                const std::uint32_t w = c->m_Buffer[i];
                for (int b = 0; b < 4; ++b)
                    out.push_back(std::uint8_t(w >> (8 * b)));
            }
        return Write("audio", k, out);
    }

    bool WriteAnc(ZqMxFrame& frame, long k)
    {
        const bool sd = MxVidStdPropsSdi(ZqVideoStandard{frame.m_VideoStandard, 0}, frame.m_LinkStandard).m_FrameProps.IsSd();
        std::string text;
        for (std::int32_t area : {2, 4})
            for (std::int32_t stream : sd ? std::vector<std::int32_t>{-1} : std::vector<std::int32_t>{1, 2}) {
                std::vector<ZqMxAncPacket> packets(256);
                std::int32_t count = std::int32_t(packets.size());
                const ZQAPI_RESULT r = frame.FindAncPackets(-1, -1, packets.data(), &count, area, stream, -1, -1, -1);
                if (ZqFailed(r) && r != ZQAPI_E_BUF_TOO_SMALL)
                    return false;
                count = std::min<std::int32_t>(count, std::int32_t(packets.size()));
                for (std::int32_t i = 0; i < count; ++i) {
                    const ZqMxAncPacket& p = packets[std::size_t(i)];
                    char head[64];
                    std::snprintf(head, sizeof head, "%d %d %02X %02X ", p.m_LineNumber, stream, unsigned(p.m_Did) & 0xFF,
                                  unsigned(p.m_Sdid) & 0xFF);
                    text += head;
                    for (std::int32_t j = 0; j < p.m_DataCount && p.m_UserWords != nullptr; ++j) {
                        char byte[4];
                        std::snprintf(byte, sizeof byte, "%02X", unsigned(p.m_UserWords[j]) & 0xFF);
                        text += byte;
                    }
                    text += '\n';
                }
            }
        return Write("anc", k, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    void OnFrame(ZqMxData& data)
    {
        ZqMxFrame* frame = data.m_Rows.empty() ? nullptr : data.m_Rows[0].m_CurFrame;
        // Frames passed on without data (the start of reception, a late one) are not written,
        // but counted: a receive that times out says how many came.
        if (frame == nullptr || frame->m_Status != 0) {
            std::lock_guard<std::mutex> lock(m_Lock);
            ++m_WithoutData;
            m_LastStatus = frame != nullptr ? frame->m_Status : -1;
            return;
        }
        long k = 0;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Written >= m_Wanted || !m_Error.empty())
                return;
            k = m_Written;
        }
        const char* failed = nullptr;
        if (m_Video && (!frame->m_VideoEnabled || !WriteVideo(*frame, k)))
            failed = "video";
        else if (m_Raw && (!frame->m_RawEnabled || !WriteRaw(*frame, k)))
            failed = "raw";
        else if (m_Audio && (!frame->m_AudioEnabled || !WriteAudio(*frame, k)))
            failed = "audio";
        else if (m_Anc && (!frame->m_AuxEnabled || !WriteAnc(*frame, k)))
            failed = "anc";
        std::lock_guard<std::mutex> lock(m_Lock);
        if (failed != nullptr) {
            m_Error = failed;
        } else {
            ++m_Written;
            m_Numbers += std::to_string(data.m_Frame) + "\n";
        }
    }
};

}  // namespace

int MxReceive(int argc, char** argv)
{
    if (argc < 7)
        return ReceiveUsage();
    long long serial = 0;
    std::vector<std::int32_t> ports;
    long frames = 0, workers = -1;
    if (!MxParseTargets(argv[3], serial, ports))
        return ReceiveUsage();
    if (!ParseLong(argv[5], 1, 100000, frames))
        return ReceiveUsage();
    Receiver receiver;
    receiver.m_Dir = argv[6];
    receiver.m_Wanted = frames;
    std::int32_t videoFormat = -1, rawFormat = -1;
    for (int i = 7; i < argc; ++i) {
        const std::string a = argv[i];
        const int taken = MxTakeRunOption(argc, argv, i, receiver.m_Options);
        if (taken < 0)
            return ReceiveUsage();
        if (taken > 0)
            continue;
        if (a == "--video" && i + 1 < argc) {
            if ((videoFormat = ParseFormat(argv[++i])) < 0)
                return ReceiveUsage();
        } else if (a == "--raw" && i + 1 < argc) {
            rawFormat = ParseFormat(argv[++i]);
            if (rawFormat != 1 && rawFormat != 2)
                return ReceiveUsage();
        } else if (a == "--workers" && i + 1 < argc) {
            if (!ParseLong(argv[++i], 1, 1024, workers))
                return ReceiveUsage();
        } else if (a == "--audio") {
            receiver.m_Audio = true;
        } else if (a == "--anc") {
            receiver.m_Anc = true;
        } else {
            return ReceiveUsage();
        }
    }
    MxVidStdPropsSdi standard;
    if (!MxRowStandard(argv[4], receiver.m_Options, ports.size(), standard))
        return ReceiveUsage();
    const MxRunOptions& options = receiver.m_Options;
    if (videoFormat < 0 && rawFormat < 0)
        videoFormat = MX_PXFMT_V210;
    receiver.m_Video = videoFormat >= 0;
    receiver.m_Raw = rawFormat >= 0;

    ZqDevice device;
    ZQAPI_RESULT r = device.AttachToSerial(serial);
    if (ZqFailed(r))
        return MxFailed("attach", r);
    ZqMxPort row(standard.m_VidStd, standard.m_LinkStd);
    for (std::size_t i = 0; i < ports.size() && ZqSuccess(r); ++i)
        r = row.AddPort(&device, ports[i]);
    if (ZqSuccess(r) && row.Impl() == nullptr)
        r = ZQAPI_E_INVALID_VIDSTD;
    if (ZqFailed(r))
        return MxFailed("port", r);

    ZqMxRowConfig config;
    config.m_Enable = true;
    if (receiver.m_Video) {
        config.m_VideoEnable = true;
        config.m_Video.m_PixelFormat = std::uint32_t(videoFormat);
        // The frame view of the woven fields (a progressive frame is one already).
        config.m_Video.m_Weave = standard.m_FrameProps.IsInterlaced();
        config.m_Video.m_LineAlignment = 128;
    }
    if (receiver.m_Raw) {
        config.m_RawEnable = true;
        config.m_Raw.m_Format = rawFormat;
    }
    if (receiver.m_Audio) {
        config.m_AudioEnable = true;
        // Mode 0: PCM samples moved up into bits 8 to 31.
        config.m_AudioTemplate.m_Enable = true;
        config.m_AudioTemplate.m_Mode = 0;
    }
    if (receiver.m_Anc) {
        config.m_AncEnable = true;
        config.m_Anc.m_Enable = true;
    }

    ZqMxProcess process;
    r = process.AttachRowToInput(0, row, 0);
    if (ZqFailed(r))
        return MxFailed("attach row", r);
    if (workers > 0) {
        MxProcessOptions threads;
        threads.m_NumWorkers = std::int32_t(workers);
        r = process.Engine()->SetOptions(threads);
        if (ZqFailed(r))
            return MxFailed("options", r);
    }
    r = MxApplyRunOptions(*process.Engine(), options);
    if (ZqFailed(r))
        return MxFailed("options", r);
    r = process.SetRowConfig(0, config);
    if (ZqSuccess(r))
        r = process.AddCallback(&Receiver::Callback, &receiver);
    if (ZqFailed(r))
        return MxFailed("row configuration", r);
    r = process.Start();
    if (ZqFailed(r))
        return MxFailed("start", r);
    // The frame periods for the frames, the delay's before the first, a slow callback's periods
    // for each, and 300 more for frames that come without data (the start of reception, late
    // ones), counted in the process's callbacks, one a frame period.
    const auto clock = [&] { return receiver.m_Callbacks.load(); };
    const std::int64_t allowed =
        frames * (1 + MxSlowCallbackPeriods(options, standard)) + std::max(options.m_Delay, 0) + 300;
    const MxWaited waited = MxWaitFrames(clock, -1, allowed, MxStillClock(options), [&] {
        std::lock_guard<std::mutex> lock(receiver.m_Lock);
        return receiver.m_Written >= frames || !receiver.m_Error.empty();
    });
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(receiver.m_Lock);
        done = receiver.m_Written >= frames || !receiver.m_Error.empty();
    }
    if (!done)
        std::fprintf(stderr, waited == MxWaited::ClockStill ? "no callback came for a while after %lld\n"
                                                            : "%lld callbacks\n",
                     static_cast<long long>(clock()));
    process.Stop();
    if (options.m_Report)
        process.Engine()->PrintProfilingReport();
    std::fflush(stdout);
    std::lock_guard<std::mutex> lock(receiver.m_Lock);
    if (!receiver.m_Error.empty()) {
        std::fprintf(stderr, "frame %ld: the %s could not be written\n", receiver.m_Written, receiver.m_Error.c_str());
        return 1;
    }
    if (std::FILE* f = std::fopen((receiver.m_Dir + "/frames").c_str(), "wb")) {
        const bool written = std::fwrite(receiver.m_Numbers.data(), 1, receiver.m_Numbers.size(), f) ==
                             receiver.m_Numbers.size();
        if (std::fclose(f) != 0 || !written)
            return MxFailed("frame numbers", ZQAPI_E_INTERNAL);
    } else {
        return MxFailed("frame numbers", ZQAPI_E_INTERNAL);
    }
    if (!done) {
        std::fprintf(stderr, "frames written %ld, without data %ld (the last with status %d)\n", receiver.m_Written,
                     receiver.m_WithoutData, int(receiver.m_LastStatus));
        return MxFailed("receive", ZQAPI_E_TIMEOUT);
    }
    return 0;
}

}  // namespace ZqapiTool

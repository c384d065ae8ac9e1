// qv-zqapi framebuf SERIAL:PORT read N video|audio GROUP|packets DID SDID > OUT
//     attaches a ZqFrameBuffer to an input port, starts it and takes the next N frames as they
//     complete: video writes each frame's active lines as 16-bit little-endian words, field 1
//     then field 2; audio the de-embedded channels 1-4 of GROUP (767, 509, 507 or 761) as
//     32-bit words, the sample in the upper 24 bits, channels interleaved; packets one line a
//     packet of DID and SDID (hex): "FRAME LINE DID SDID BYTES" in hex. Prints "first FRAME" on
//     standard error.
// qv-zqapi framebuf SERIAL:PORT write N video|audio GROUP|packet DID SDID LINE HEXBYTES < IN
//     attaches to an output port, starts it and fills N frames, each the last the port's ring
//     takes when its turn comes: video the same layout as read; audio four channels of 32-bit
//     words, each frame the samples its place in the audio cadence takes; packet the one
//     vertical-ancillary packet (Y stream in HD) on every frame, no input. Each frame's
//     ancillary data is committed; stops once the last frame has gone out. Prints
//     "frame FRAME" for each frame written on standard error.

#include "tools/zqapi/ZqapiFrameBuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/frame/FrameBufImpl.h"
#include "Zqapi/sdi/frame/ZqFrameBuffer.h"

using namespace Zqapi;

namespace ZqapiTool {

namespace {

int FbUsage()
{
    std::fprintf(stderr,
                 "usage: qv-zqapi framebuf SERIAL:PORT read N video|audio GROUP|packets DID SDID > OUT\n"
                 "       qv-zqapi framebuf SERIAL:PORT write N video|audio GROUP|packet DID SDID LINE HEXBYTES < IN\n");
    return 2;
}

int FbFailed(const char* what, ZQAPI_RESULT r)
{
    std::fprintf(stderr, "%s: %s\n", what, ZqResultToString(r));
    return 1;
}

bool FbTarget(const char* text, long long& serial, long long& port)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return false;
    char* end = nullptr;
    serial = std::strtoll(text, &end, 10);
    if (end != colon || serial <= 0) return false;
    port = std::strtoll(colon + 1, &end, 10);
    return *end == 0 && port >= 1 && port <= 64;
}

bool FbNumber(const char* text, int base, long low, long high, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, base);
    return *text != 0 && *end == 0 && out >= low && out <= high;
}

struct FbAligned {
    explicit FbAligned(std::size_t n) : m_Bytes(n + 32) {}
    std::uint8_t* Data()
    {
        const auto p = reinterpret_cast<std::uintptr_t>(m_Bytes.data());
        return m_Bytes.data() + (32 - p % 32) % 32;
    }
    std::vector<std::uint8_t> m_Bytes;
};

enum class FbWhat { Video, Audio, Packets };

// The frame properties of the frame buffer's standard.
MxFramePropsSdi FbProps(ZqFrameBuffer& fb)
{
    ZqFrameBufStatus status;
    fb.GetStatus(status);
    return MxFramePropsSdi(status.m_VidStd);
}

int FbRead(ZqFrameBuffer& fb, long n, FbWhat what, long a, long b)
{
    ZQAPI_RESULT r = fb.Start(true);
    if (ZqFailed(r)) return FbFailed("start", r);
    const MxFramePropsSdi props = FbProps(fb);
    const std::int32_t fields = props.IsInterlaced() ? 2 : 1;
    const std::size_t lineBytes = std::size_t(props.GetNumVideoSyms()) * 2;
    std::int64_t next = -1;
    for (long k = 0; k < n; ++k) {
        std::int64_t first = -1, last = -1;
        while (next == -1 || last < next) {
            r = fb.WaitFrame(first, last, 5000);
            if (ZqFailed(r)) return FbFailed("wait", r);
            if (next == -1) {
                next = last;
                std::fprintf(stderr, "first %lld\n", static_cast<long long>(next));
            }
        }
        if (what == FbWhat::Video) {
            for (std::int32_t field = 1; field <= fields; ++field) {
                const std::size_t bytes = lineBytes * std::size_t(props.GetNumVideoLines(field));
                FbAligned buffer(bytes);
                std::int32_t size = std::int32_t(bytes), lines = -1;
                r = fb.ReadVideo(next, buffer.Data(), size, field, 1, 128, 1, lines);
                if (ZqFailed(r)) return FbFailed("video", r);
                std::fwrite(buffer.Data(), 1, std::size_t(size), stdout);
            }
        } else if (what == FbWhat::Audio) {
            std::vector<std::uint8_t> audio(16 * 4 * 4096);
            std::int32_t size = std::int32_t(audio.size()), mask = 0xF;
            r = fb.GetAncAudio(next, audio.data(), size, 2, mask, std::int32_t(a));
            if (ZqFailed(r)) return FbFailed("audio", r);
            std::fwrite(audio.data(), 1, std::size_t(size), stdout);
        } else {
            std::vector<AncPacket> packets(64);
            std::int32_t count = std::int32_t(packets.size());
            r = fb.GetAncPackets(next, std::int32_t(a), std::int32_t(b), packets.data(), count, 6,
                                 props.IsSd() ? -1 : 2);
            if (ZqFailed(r)) return FbFailed("packets", r);
            for (std::int32_t i = 0; i < count; ++i) {
                const AncPacket& p = packets[std::size_t(i)];
                std::printf("%lld %d %02X %02X ", static_cast<long long>(next), p.m_Line, p.m_Did, p.m_SdidOrDbn);
                for (std::int32_t w = 0; w < p.m_NumWords; ++w) std::printf("%02X", p.m_Words[std::size_t(w)] & 0xFF);
                std::printf("\n");
            }
        }
        ++next;
    }
    fb.Start(false);
    return 0;
}

int FbWrite(ZqFrameBuffer& fb, long n, FbWhat what, long a, long b, long line, const std::string& hex)
{
    std::vector<std::uint8_t> input;
    if (what != FbWhat::Packets) {
        char block[65536];
        for (std::streamsize n; (n = std::cin.rdbuf()->sgetn(block, sizeof block)) > 0;)
            input.insert(input.end(), block, block + n);
    }
    ZQAPI_RESULT r = fb.Start(true);
    if (ZqFailed(r)) return FbFailed("start", r);
    const MxFramePropsSdi props = FbProps(fb);
    const std::int32_t fields = props.IsInterlaced() ? 2 : 1;
    const std::size_t lineBytes = std::size_t(props.GetNumVideoSyms()) * 2;
    AncPacket packet;
    if (what == FbWhat::Packets) {
        packet.Reserve(std::int32_t(hex.size() / 2));
        packet.m_Did = std::int32_t(a);
        packet.m_SdidOrDbn = std::int32_t(b);
        packet.m_Line = std::int32_t(line);
        packet.m_NumWords = std::int32_t(hex.size() / 2);
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            packet.m_Words[i / 2] = std::uint16_t(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    }
    std::size_t at = 0;
    std::int64_t frame = -1;
    for (long k = 0; k < n; ++k) {
        std::int64_t first = -1, last = -1;
        do {
            r = fb.WaitFrame(first, last, 5000);
            if (ZqFailed(r)) return FbFailed("wait", r);
        } while (last <= frame);
        frame = last;
        if (what == FbWhat::Video) {
            for (std::int32_t field = 1; field <= fields; ++field) {
                const std::size_t bytes = lineBytes * std::size_t(props.GetNumVideoLines(field));
                if (input.size() < at + bytes) return FbUsage();
                FbAligned buffer(bytes);
                std::memcpy(buffer.Data(), input.data() + at, bytes);
                at += bytes;
                std::int32_t size = std::int32_t(bytes), lines = -1;
                r = fb.WriteVideo(frame, buffer.Data(), size, field, 128, 1, lines);
                if (ZqFailed(r)) return FbFailed("video", r);
            }
        } else if (what == FbWhat::Audio) {
            const std::size_t cadence = props.m_AudioCadence.size();
            const std::size_t bytes =
                std::size_t(props.m_AudioCadence[std::size_t(frame) % cadence].m_NumSamples) * 4 * 4;
            if (input.size() < at + bytes) return FbUsage();
            std::int32_t size = std::int32_t(bytes);
            r = fb.AddAncAudio(frame, input.data() + at, size, 2, 0xF, std::int32_t(a));
            if (ZqFailed(r)) return FbFailed("audio", r);
            at += bytes;
        } else {
            r = fb.AddAncPacket(frame, packet, 4, props.IsSd() ? -1 : 2);
            if (ZqFailed(r)) return FbFailed("packet", r);
        }
        r = fb.CommitAnc(frame);
        if (ZqFailed(r)) return FbFailed("commit", r);
        std::fprintf(stderr, "frame %lld\n", static_cast<long long>(frame));
    }
    // The last frame has gone out once the port plays the one after it.
    for (std::int64_t played = -1; played <= frame;) {
        r = fb.GetChannelCounter(played);
        if (ZqFailed(r)) return FbFailed("counter", r);
        std::int64_t first = -1, last = -1;
        if (played <= frame) fb.WaitFrame(first, last, 1000);
    }
    fb.Start(false);
    return 0;
}

}  // namespace

int FrameBuf(int argc, char** argv)
{
    long long serial = 0, port = 0;
    long n = 0, a = 0, b = 0, line = 0;
    if (argc < 6 || !FbTarget(argv[2], serial, port) || !FbNumber(argv[4], 10, 1, 100000, n)) return FbUsage();
    const std::string verb = argv[3], part = argv[5];
    const bool write = verb == "write";
    if (!write && verb != "read") return FbUsage();
    FbWhat what;
    std::string hex;
    if (part == "video" && argc == 6) {
        what = FbWhat::Video;
    } else if (part == "audio" && argc == 7 && FbNumber(argv[6], 10, 0, 1023, a)) {
        what = FbWhat::Audio;
    } else if (!write && part == "packets" && argc == 8 && FbNumber(argv[6], 16, 0, 255, a) &&
               FbNumber(argv[7], 16, 0, 255, b)) {
        what = FbWhat::Packets;
    } else if (write && part == "packet" && argc == 10 && FbNumber(argv[6], 16, 0, 255, a) &&
               FbNumber(argv[7], 16, 0, 255, b) && FbNumber(argv[8], 10, 1, 1125, line)) {
        what = FbWhat::Packets;
        hex = argv[9];
        if (hex.size() % 2 != 0 || hex.size() > 510 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return FbUsage();
    } else {
        return FbUsage();
    }
    ZqDeviceInt device;
    ZQAPI_RESULT r = device.AttachToSerialInt(serial, false, false);
    if (ZqFailed(r)) return FbFailed("attach", r);
    ZqFrameBuffer fb;
    r = write ? fb.AttachToOutput(&device, std::int32_t(port), 0) : fb.AttachToInput(&device, std::int32_t(port));
    if (ZqFailed(r)) return FbFailed("port", r);
    return write ? FbWrite(fb, n, what, a, b, line, hex) : FbRead(fb, n, what, a, b);
}

}  // namespace ZqapiTool

// The memoryless process on the SDI ports of a simulated second-generation device, with the
// transmit port writing every frame it sends into a capture file, read as it is written (what the
// checks compare is kept, the file's frames given back): a row with an input and an
// output passes the received picture and tone through (the capture read by an ST 291 / ST 299-1
// reader written from the standards, and scanned here for the ST 352 packet of lines 10 and 572),
// its frames in order; an output row whose callback runs two frame periods late gets black frames
// marked BlackInserted, which go out black between frames in number order; a zero-copy output
// row sends what the callback wrote into the transmit ring, unconverted, after a converted black
// pre-roll; a loop row whose output restarts after a long wait sends the looped frames again, and
// one made to restart again and again, after short and long stalls, while its input has fallen
// behind the device, or with its input numbering its frames far ahead, comes back each time; a
// stop counts what it leaves unsent as dropped. The device's SDI clock runs slower than the
// standards' rates (kSlowdown), so that a loaded machine keeps pace; the cases assert what the
// engine does with late frames all the same.

#include <gtest/gtest.h>

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/matrix/convert/MxPostProcTasks.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/matrix/memless/MxPostProcessMemless.h"
#include "Zqapi/matrix/memless/MxPreProcessMemless.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/memless/MxStallingInput.h"
#include "tests/SanitizerBuild.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace MxLoopMemlessTestLocal {

using namespace Zqapi;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kSerial = 2178000076;

#if defined(QV_TEST_ASAN) || defined(QV_TEST_TSAN)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// How many times slower than the standards' rates the simulated device's SDI clock runs, so that
// the engine keeps pace on a small loaded machine; the output stage's event time-outs stretch
// with it.
constexpr std::int32_t kSlowdown = kSanitized ? 8 : 2;
#if defined(QV_TEST_TSAN)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
// The cases that restart a loop row's output again and again need the row to stay up for a few
// frames after each restart, and then it must keep pace frame after frame: should a frame cost
// more than the period, the device skips the periods it missed and the output runs dry on its
// own, restart after restart. Under AddressSanitizer a 1080-line frame received, converted in
// and out, sent and read back costs about 0.14 s of processor time, so that the row keeps the
// pace of the other cases' clock (a frame every 320 ms) with room to spare: three instances of
// these cases at once on two cores beside two busy loops kept it at half that period too. Under
// ThreadSanitizer, which costs several times more, their device runs slower still (a frame
// every 1.28 s), within the receive side's longest wait for a frame (2 s, until it has measured
// the device's period; a longer silence is a lost signal to it).
constexpr std::int32_t kRestartSlowdown = kThreadSanitized ? 32 : kSlowdown;
// The restart case whose input also falls behind works through its ring's frames on top of the
// device's: a loaded run's share of two cores (a second build beside the suite) once left it
// behind the clock above for good, under AddressSanitizer with no callback for a hundred periods,
// in an optimised build with none for forty. Its device runs twice as slow (a frame every 640 ms
// under AddressSanitizer, every 160 ms optimised, where the case then takes about a third of a
// core, the row and the device included).
constexpr std::int32_t kRestartBehindSlowdown = kThreadSanitized ? kRestartSlowdown : 2 * kSlowdown;
// The cases whose row only sends 625-line frames: such a frame costs the row and the device a
// few hundredths of a second of processor time, so their device runs at half the other cases'
// slowdown under AddressSanitizer (a frame every 160 ms). At a quarter (a frame every 80 ms)
// three instances at once on two cores beside two busy loops let a callback slower than the
// period send a single frame in one run of nine; at half it sent four or more in every run, as
// many as at the other cases' pace.
constexpr std::int32_t kSdSlowdown = kSanitized && !kThreadSanitized ? kSlowdown / 2 : kSlowdown;
// The slowdown of the current case's device.

std::atomic<std::int32_t> g_Slowdown{kSlowdown};
std::int32_t Slowdown()
{
    return g_Slowdown.load();
}
// How a capture codes a frame: lines of words, each line its horizontal blanking then its
// active words; the picture's first rows of fields 1 and 2.
struct Raster {
    std::size_t lines, wordsPerLine, blank, active, field1, field2;
    std::size_t FrameWords() const { return lines * wordsPerLine; }
};
// 1080i50 as ST 274 codes it: 1125 lines of 2640 samples, 280 of them horizontal blanking with
// EAV, line number, CRC and SAV, C and Y interleaved; 625i50 as BT.656 does: 625 lines of 1728
// words.
constexpr Raster kHd{1125, 5280, 1440, 3840, 21, 584};
constexpr Raster kSd{625, 1728, 288, 1440, 23, 336};
constexpr std::size_t kLines = kHd.lines, kWordsPerLine = kHd.wordsPerLine, kBlankWords = kHd.blank,
                      kActiveWords = kHd.active;
constexpr std::size_t kSamplesPerFrame = 1920;  // 48 kHz at 25 Hz

std::uint32_t Lcg(std::uint32_t& x)
{
    x = x * 1664525u + 1013904223u;
    return x;
}

// Waits `seconds` of the device's slowed clock at most.
bool WaitUntil(const std::function<bool()>& ready, int seconds = 60)
{
    const auto end = Clock::now() + std::chrono::seconds(seconds * Slowdown());
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        // A small part of the slowed frame period (at most 20 ms).
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(2 * Slowdown(), 20)));
    }
    return true;
}

using Frame = std::vector<std::uint16_t>;

// The active words of SDI line `line` (1-based).
const std::uint16_t* Active(const Frame& f, std::size_t line, const Raster& r = kHd)
{
    return f.data() + (line - 1) * r.wordsPerLine + r.blank;
}

// Row y of the woven picture: field 1 holds the even rows, field 2 the odd ones.
std::size_t PictureLine(std::size_t y, const Raster& r = kHd)
{
    return y % 2 == 0 ? r.field1 + y / 2 : r.field2 + y / 2;
}

// The horizontal blanking of every line, as the reader takes it.
std::vector<std::uint16_t> Hanc(const Frame& f)
{
    std::vector<std::uint16_t> out;
    out.reserve(kLines * kBlankWords);
    for (std::size_t l = 0; l < kLines; ++l)
        out.insert(out.end(), f.begin() + std::ptrdiff_t(l * kWordsPerLine),
                   f.begin() + std::ptrdiff_t(l * kWordsPerLine + kBlankWords));
    return out;
}

// The ST 291 packets of one stream (0 C, 1 Y) of a line's horizontal blanking with this DID and
// SDID (-1: any): their user data words, low bytes.
std::vector<std::vector<std::uint8_t>> Packets(const Frame& f, std::size_t line, int stream, int did, int sdid)
{
    std::vector<std::vector<std::uint8_t>> out;
    // Word i of the stream: the line's words alternate C and Y.
    const std::uint16_t* s = f.data() + (line - 1) * kWordsPerLine + stream;
    const std::size_t size = (kBlankWords - std::size_t(stream) + 1) / 2;
    for (std::size_t i = 8; i + 6 < size;) {
        if (s[2 * i] == 0 && s[2 * (i + 1)] == 0x3FF && s[2 * (i + 2)] == 0x3FF) {
            const std::size_t n = s[2 * (i + 5)] & 0xFF;
            if ((s[2 * (i + 3)] & 0xFF) == did && (sdid < 0 || (s[2 * (i + 4)] & 0xFF) == sdid)) {
                std::vector<std::uint8_t> udw;
                for (std::size_t j = 0; j < n && i + 6 + j < size; ++j)
                    udw.push_back(std::uint8_t(s[2 * (i + 6 + j)]));
                out.push_back(udw);
            }
            i += 7 + n;
        } else {
            ++i;
        }
    }
    return out;
}

// Channel 1's first 24-bit sample of the frame: the first ST 299-1 audio data packet of group 1
// (DID 0xE7, in the C stream) holds it in the AES3 subframe of its user words 2 to 5.
std::optional<std::uint32_t> FirstSample(const Frame& f)
{
    for (std::size_t line = 1; line <= kLines; ++line) {
        const auto p = Packets(f, line, 0, 0xE7, -1);
        if (!p.empty() && p[0].size() == 24) {
            const std::uint32_t sub =
                p[0][2] | std::uint32_t(p[0][3]) << 8 | std::uint32_t(p[0][4]) << 16 | std::uint32_t(p[0][5]) << 24;
            return (sub >> 4) & 0xFFFFFF;
        }
    }
    return std::nullopt;
}

// The data block number of group 1's first audio data packet of the frame (in the C stream, in
// place of the secondary identifier), or nothing without one.
std::optional<int> FirstDbn(const Frame& f)
{
    for (std::size_t line = 1; line <= kLines; ++line) {
        const std::uint16_t* w = f.data() + (line - 1) * kWordsPerLine;
        for (std::size_t i = 16; i + 10 < kBlankWords; i += 2)
            if (w[i] == 0 && w[i + 2] == 0x3FF && w[i + 4] == 0x3FF && (w[i + 6] & 0xFF) == 0xE7)
                return int(w[i + 8] & 0xFF);
    }
    return std::nullopt;
}

struct ShellRun {
    int status = -1;
    std::string out;
};

ShellRun Shell(const std::string& command)
{
    ShellRun run;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, p) != nullptr)
            run.out += chunk;
        run.status = ::pclose(p);
    }
    return run;
}

template <typename T>
void WriteFile(const fs::path& p, const std::vector<T>& data)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * sizeof(T)));
}

// The reader's verdict on one captured frame: its HANC carries `pcm` (one group, four channels)
// with data block numbers going on from `firstDbn`.
ShellRun ReadAudio(const fs::path& dir, const std::vector<std::uint16_t>& hanc, const std::vector<std::int32_t>& pcm,
                   int firstDbn)
{
    WriteFile(dir / "hanc", hanc);
    WriteFile(dir / "pcm", pcm);
    return Shell(std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/tool/anc_reader.py' check 1080i50 0 1 15 '" +
                 (dir / "pcm").string() + "' '" + (dir / "hanc").string() + "' " + std::to_string(firstDbn));
}

// The frame number a send callback writes into the first 32 luma samples of picture row 0
// (white 940 a one, black 64 a zero, most significant bit first); nothing when the samples are
// not such a code.
std::optional<std::int64_t> NumberCode(const Frame& f, const Raster& r = kHd)
{
    const std::uint16_t* a = Active(f, r.field1, r);
    std::int64_t n = 0;
    for (int b = 0; b < 32; ++b) {
        const std::uint16_t y = a[2 * b + 1];
        if (y != 940 && y != 64)
            return std::nullopt;
        n = n * 2 + (y == 940 ? 1 : 0);
    }
    return n;
}

bool IsBlack(const Frame& f, const Raster& r = kHd)
{
    const std::size_t rows = (r.field2 - r.field1) / 2 * 2;
    for (std::size_t y : {std::size_t(0), std::size_t(1), rows / 2, rows - 1}) {
        const std::uint16_t* a = Active(f, PictureLine(y, r), r);
        for (std::size_t i = 0; i < r.active; ++i)
            if (a[i] != (i % 2 == 0 ? 512 : 64))
                return false;
    }
    return true;
}

// What the checks read of one frame the transmitter sent (the capture's frames, read as they are
// written): black or not, the number code of picture row 0, and of a 1080-line frame whether it
// is the test picture (whole, or but for the number code), channel 1's first sample, the first
// data block number, what is wrong with its payload identifiers (empty: nothing), whether picture
// row 0 after the number code is black, and on request its horizontal blanking.
struct Sent {
    bool m_Black = false;
    std::optional<std::int64_t> m_Number;
    bool m_Picture = false, m_StampedPicture = false;
    std::optional<std::uint32_t> m_FirstSample;
    std::optional<int> m_FirstDbn;
    std::string m_PayloadIdError;
    bool m_BlackAfterCode = false;
    std::vector<std::uint16_t> m_Hanc;
};

// Reads a capture file as the simulated transmitter appends to it: each whole frame is read,
// what the checks need of it kept, and its place in the file given back to the file system (a
// hole), so that a run of minutes needs no gigabytes of disk. Without holes (a file system that
// has none) the file keeps its frames, and the checks are the same.
class CaptureReader {
public:
    CaptureReader(fs::path path, const Raster& raster, std::function<Sent(const Frame&)> analyse)
        : m_Path(std::move(path)), m_Analyse(std::move(analyse)), m_Buffer(raster.FrameWords()),
          m_Thread([this] { Run(); })
    {
    }
    ~CaptureReader()
    {
        (void)Finish();
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    // Every frame the file holds whole now, and the reading over.
    const std::vector<Sent>& Finish()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        while (ReadSome()) {
        }
        return m_Frames;
    }

private:
    void Run()
    {
        while (!m_Stop.load())
            if (!ReadSome())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The next whole frame the file holds; false when there is none yet.
    bool ReadSome()
    {
        if (m_Fd < 0 && (m_Fd = ::open(m_Path.c_str(), O_RDWR | O_CLOEXEC)) < 0)
            return false;
        struct stat st {};
        const auto bytes = std::int64_t(m_Buffer.size() * 2);
        if (::fstat(m_Fd, &st) != 0 || std::int64_t(st.st_size) - m_Pos < bytes)
            return false;
        auto* to = reinterpret_cast<char*>(m_Buffer.data());
        for (std::int64_t done = 0; done < bytes;) {
            const ssize_t n = ::pread(m_Fd, to + done, std::size_t(bytes - done), off_t(m_Pos + done));
            if (n <= 0)
                return false;
            done += n;
        }
        m_Frames.push_back(m_Analyse(m_Buffer));
        (void)::fallocate(m_Fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(m_Pos), off_t(bytes));
        m_Pos += bytes;
        return true;
    }

    fs::path m_Path;
    std::function<Sent(const Frame&)> m_Analyse;
    Frame m_Buffer;
    int m_Fd = -1;
    std::int64_t m_Pos = 0;
    std::vector<Sent> m_Frames;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;  // last: it starts once the rest is in place
};

class MxLoopSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvmxloopXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        // A v210 picture of legal samples and a tone of random 24-bit samples on four channels.
        std::uint32_t x = 76;
        m_Picture.resize(5120 * 1080);
        for (std::size_t i = 0; i < m_Picture.size(); i += 4) {
            std::uint32_t word = 0;
            for (int s = 0; s < 3; ++s)
                word |= (4 + (Lcg(x) >> 8) % 1016) << (10 * s);
            std::memcpy(&m_Picture[i], &word, 4);
        }
        m_Tone.resize(48000 * 4 * 4);
        for (std::int32_t& v : m_Tone)
            v = std::int32_t(Lcg(x) & 0xFFFFFF00u);
        WriteFile(m_Dir / "p.v210", m_Picture);
        // The picture's samples row by row, as the active words of its lines carry them.
        m_PictureWords.resize(1080 * kActiveWords);
        for (std::size_t r = 0; r < 1080; ++r)
            for (std::size_t i = 0; i < kActiveWords; i += 3) {
                std::uint32_t word = 0;
                std::memcpy(&word, &m_Picture[r * 5120 + i / 3 * 4], 4);
                for (std::size_t k = 0; k < 3 && i + k < kActiveWords; ++k)
                    m_PictureWords[r * kActiveWords + i + k] = std::uint16_t((word >> (10 * k)) & 0x3FF);
            }
        WriteFile(m_Dir / "tone.s32", m_Tone);
        const std::string xml = "<catalogue>\n  <device family=\"bb2\" type=\"2178\" serial=\"" + std::to_string(kSerial) +
                                "\"><bb2 version=\"6.5.0\" clock-slowdown=\"" + std::to_string(Slowdown()) + "\"/>\n    <port><sdi standard=\"67\" picture=\"" +
                                (m_Dir / "p.v210").string() + "\" tone=\"" + (m_Dir / "tone.s32").string() +
                                "\" channels=\"4\"/></port>\n    <port><sdi standard=\"67\" capture=\"" +
                                Capture().string() + "\"/></port>\n    <port><sdi standard=\"89\" capture=\"" +
                                SdCapture().string() + "\"/></port>\n  </device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Device.AttachToSerial(kSerial), ZQAPI_OK);
        m_In = std::make_unique<ZqMxPort>(ZqVideoStandard{67, 0}, -1);
        m_Out = std::make_unique<ZqMxPort>(ZqVideoStandard{67, 0}, -1);
        ASSERT_EQ(m_In->AddPort(&m_Device, 1), ZQAPI_OK);
        ASSERT_EQ(m_Out->AddPort(&m_Device, 2), ZQAPI_OK);
        m_HdReader = std::make_unique<CaptureReader>(Capture(), kHd, [this](const Frame& f) { return AnalyseHd(f); });
        ReadSdAfresh();
    }
    void TearDown() override
    {
        m_HdReader.reset();
        m_SdReader.reset();
        m_In.reset();
        m_Out.reset();
        m_Device.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
    fs::path Capture() const { return m_Dir / "capture.raw"; }
    fs::path SdCapture() const { return m_Dir / "sd.raw"; }
    // The frames the 1080-line and 625-line transmitters sent, once they have stopped.
    const std::vector<Sent>& HdSent() { return m_HdReader->Finish(); }
    const std::vector<Sent>& SdSent() { return m_SdReader->Finish(); }
    // The 625-line capture from its start again, for a new process on that port.
    void ReadSdAfresh()
    {
        m_SdReader.reset();
        std::error_code ignored;
        fs::remove(SdCapture(), ignored);
        m_SdReader = std::make_unique<CaptureReader>(SdCapture(), kSd, [](const Frame& f) {
            Sent sent;
            sent.m_Black = IsBlack(f, kSd);
            sent.m_Number = NumberCode(f, kSd);
            return sent;
        });
    }
    Sent AnalyseHd(const Frame& f) const
    {
        Sent sent;
        sent.m_Black = IsBlack(f);
        sent.m_Number = NumberCode(f);
        sent.m_FirstSample = FirstSample(f);
        // ST 352 on the line after each switching line but one (ST 299-1's place), in Y: 1080-line
        // 1.5G (0x85), interlaced 25 Hz (0x05), 4:2:2 YCbCr (0x00), 10 bits (0x01).
        for (std::size_t line = 1; line <= kLines && sent.m_PayloadIdError.empty(); ++line) {
            const auto ids = Packets(f, line, 1, 0x41, 0x01);
            if (line == 10 || line == 572) {
                if (ids.size() != 1)
                    sent.m_PayloadIdError = std::to_string(ids.size()) + " payload identifiers on line " + std::to_string(line);
                else if (ids[0] != std::vector<std::uint8_t>{0x85, 0x05, 0x00, 0x01})
                    sent.m_PayloadIdError = "another payload identifier on line " + std::to_string(line);
            } else if (!ids.empty()) {
                sent.m_PayloadIdError = "a payload identifier on line " + std::to_string(line);
            }
        }
        const std::uint16_t* a = Active(f, kHd.field1);
        sent.m_BlackAfterCode = true;
        for (std::size_t i = 64; i < kActiveWords && sent.m_BlackAfterCode; ++i)
            sent.m_BlackAfterCode = a[i] == (i % 2 == 0 ? 512 : 64);
        if (sent.m_Black)
            return sent;
        sent.m_StampedPicture = IsPicture(f, true);
        sent.m_Picture = sent.m_StampedPicture && IsPicture(f);
        sent.m_FirstDbn = FirstDbn(f);
        if (m_KeepHanc.load() && sent.m_Picture)
            sent.m_Hanc = Hanc(f);
        return sent;
    }

    static ZqMxRowConfig Row(std::uint32_t format, bool audio)
    {
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = format;
        row.m_AudioEnable = audio;
        row.m_AudioTemplate.m_Enable = true;
        row.m_AudioTemplate.m_Mode = 0;    // PCM samples
        row.m_AudioTemplate.m_Format = 0;  // audio in bits 8 to 31
        return row;
    }
    // The tone's sample times [t, t + 1920) as the reader takes them.
    std::vector<std::int32_t> ToneAt(std::size_t t) const
    {
        std::vector<std::int32_t> out;
        for (std::size_t j = 0; j < kSamplesPerFrame; ++j)
            for (std::size_t c = 0; c < 4; ++c)
                out.push_back(m_Tone[((t + j) * 4 + c) % m_Tone.size()]);
        return out;
    }
    // The frame holds the picture, sample for sample; with `stamped`, but for the luma code of a
    // frame number in the first 32 luma samples of picture row 0 (see Stamp).
    bool IsPicture(const Frame& f, bool stamped = false) const
    {
        for (std::size_t r = 0; r < 1080; ++r) {
            const std::uint16_t* a = Active(f, PictureLine(r));
            const std::uint16_t* want = m_PictureWords.data() + r * kActiveWords;
            std::size_t from = 0;
            if (stamped && r == 0) {
                for (std::size_t c = 0; c < 64; c += 2)
                    if (a[c] != want[c])
                        return false;
                from = 64;
            }
            if (std::memcmp(a + from, want + from, (kActiveWords - from) * 2) != 0)
                return false;
        }
        return true;
    }
    // The sample time of the tone whose channel 1 holds `sample` (the tone is random: one match).
    std::optional<std::size_t> ToneTime(std::uint32_t sample) const
    {
        for (std::size_t t = 0; t * 4 < m_Tone.size(); ++t)
            if ((std::uint32_t(m_Tone[t * 4]) >> 8) == sample)
                return t;
        return std::nullopt;
    }

    fs::path m_Dir;
    std::vector<std::uint8_t> m_Picture;
    std::vector<std::uint16_t> m_PictureWords;
    std::vector<std::int32_t> m_Tone;
    ZqDevice m_Device;
    std::unique_ptr<ZqMxPort> m_In, m_Out;
    // The 1080-line frames keep their horizontal blanking for the audio reader.
    std::atomic<bool> m_KeepHanc{false};
    std::unique_ptr<CaptureReader> m_HdReader, m_SdReader;
};

// The loop cases on a device of their own pace.
template <std::int32_t Slowdown>
class MxLoopPacedSim : public MxLoopSim {
protected:
    void SetUp() override
    {
        g_Slowdown = Slowdown;
        MxLoopSim::SetUp();
    }
    void TearDown() override
    {
        MxLoopSim::TearDown();
        g_Slowdown = kSlowdown;
    }
};
// The loop cases whose output restarts again and again, on their slower device.
using MxLoopRestartSim = MxLoopPacedSim<kRestartSlowdown>;
// The restart case whose input falls behind, on its slower device still.
using MxLoopRestartBehindSim = MxLoopPacedSim<kRestartBehindSlowdown>;
// The loop cases whose rows only send 625-line frames, on their faster device.
using MxLoopSdSim = MxLoopPacedSim<kSdSlowdown>;

// The output stage on the slowed clock: its event time-outs stretched with the clock.
class ClockedStage : public MxPostProcessMemless {
public:
    explicit ClockedStage(MxProcess& owner) : MxPostProcessMemless(owner) {}
    ~ClockedStage() override { MxThreadWithMsgLoop::Stop(); }

protected:
    std::int32_t EventTimeoutMs() const override { return kEventTimeoutMs * Slowdown(); }
};

// An output row's frame-done reports: number, black inserted by the stage, a reserve frame.
class RecordingProcess final : public MxProcessMemless {
public:
    struct Done {
        std::int64_t m_Number;
        bool m_BlackInserted;
        bool m_Reserve;
    };
    ~RecordingProcess() override
    {
        Stop();
        Reset();
    }
    ZQAPI_RESULT PostOutputFrameDone(std::int32_t row, IMxPipelineFrame* frame, const MxFrameTimeRecord& record) override
    {
        {
            std::lock_guard lock(m_Mutex);
            auto* user = dynamic_cast<MxFrame*>(frame->GetUserFrame());
            m_Done.push_back({frame->GetFrameNumber(), user != nullptr && user->m_BlackInserted,
                              user != nullptr && user->m_ExtraFrame == 1});
        }
        return MxProcessMemless::PostOutputFrameDone(row, frame, record);
    }
    std::vector<Done> DoneFrames()
    {
        std::lock_guard lock(m_Mutex);
        return m_Done;
    }

protected:
    MxPostProcess* CreateOutputStage() override { return new ClockedStage(*this); }

private:
    std::mutex m_Mutex;
    std::vector<Done> m_Done;
};

// The received audio services go out again: the data the transmit side embeds from.
struct PassOn {
    std::atomic<std::int64_t> m_Last{-1};
    std::atomic<int> m_Passed{0};
    std::mutex m_Mutex;
    std::vector<std::int64_t> m_Numbers;  // the frames passed on, in call order
    std::vector<std::int64_t> Numbers()
    {
        std::lock_guard lock(m_Mutex);
        return m_Numbers;
    }
    static void Run(ZqMxData* data, void* opaque)
    {
        auto& self = *static_cast<PassOn*>(opaque);
        auto* frame = dynamic_cast<IMxFrame*>(data->m_Rows[0].m_CurFrame);
        const bool received = frame != nullptr && frame->m_CommonData != nullptr && frame->m_Status == 0;
        if (!received)
            return;
        std::vector<MxAudioServiceInfo>& out = frame->m_CommonData->m_Anc.m_AudioServices;
        out.clear();
        for (const ZqMxAudioService& s : frame->m_AudioServices)
            if (s.m_Valid)
                out.push_back({true, s.m_Channels, s.m_SampleRate, s.m_CadencePhase});
        {
            std::lock_guard lock(self.m_Mutex);
            self.m_Numbers.push_back(data->m_Frame);
        }
        self.m_Last = data->m_Frame;
        ++self.m_Passed;
    }
};

// Writes the frame number code into picture row 0 of an Uyvy8 frame, white elsewhere; one frame's
// callback sleeps.
struct Numbering {
    std::atomic<std::int64_t> m_Last{-1};
    std::int64_t m_SlowFrame = -1000;
    const MxProcess* m_Process = nullptr;
    // Every call sleeps this long after its work; the frames numbered, in call order.
    std::int32_t m_SleepMs = 0;
    std::mutex m_Mutex;
    std::vector<std::int64_t> m_Numbered;
    std::vector<std::int64_t> Numbered()
    {
        std::lock_guard lock(m_Mutex);
        return m_Numbered;
    }
    static void Run(ZqMxData* data, void* opaque)
    {
        auto& self = *static_cast<Numbering*>(opaque);
        ZqMxFrame* frame = data->m_Rows[0].m_CurFrame;
        if (frame == nullptr)
            return;
        {
            std::lock_guard lock(self.m_Mutex);
            self.m_Numbered.push_back(data->m_Frame);
        }
        if (self.m_SleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(self.m_SleepMs));
        for (ZqMxVideoBufDesc& field : frame->m_Video)
            (void)field.Fill(MX_COLOUR_WHITE);
        std::uint8_t* y = frame->m_Video[0].m_Planes[0].m_Data;
        for (int b = 0; y != nullptr && b < 32; ++b)
            y[2 * b + 1] = ((std::uint64_t(data->m_Frame) >> (31 - b)) & 1) != 0 ? 235 : 16;
        // Late by two periods: back when the transmitter has sent what went out in place of
        // this frame and of the one after it.
        if (data->m_Frame == self.m_SlowFrame && self.m_Process != nullptr) {
            const MxProcess& process = *self.m_Process;
            WaitUntil([&] { return process.GetReferenceFrame() >= self.m_SlowFrame + 1; }, 5);
        }
        self.m_Last = data->m_Frame;
    }
};

TEST_F(MxLoopSdSim, ACallbackLateByTwoPeriodsGetsBlackFramesMarkedBlackInserted)
{
    // 625i50: a black frame put in when the ring has run short must be converted within one
    // period, which a small frame is also in an instrumented build.
    ZqMxPort sd(ZqVideoStandard{89, 0}, -1);
    ASSERT_EQ(sd.AddPort(&m_Device, 3), ZQAPI_OK);
    RecordingProcess process;
    Numbering numbering;
    constexpr std::int32_t kDelay = 3;
    numbering.m_SlowFrame = 6;
    numbering.m_Process = &process;
    ASSERT_EQ(process.AttachRowToOutput(0, *sd.Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_UYVY8, false)), ZQAPI_OK);
    ASSERT_EQ(process.SetEndToEndDelay(kDelay), ZQAPI_OK);
    MxProcessOptions options;
    options.m_NumWorkers = 4;
    ASSERT_EQ(process.SetOptions(options), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Numbering::Run, &numbering), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    const bool sent = WaitUntil([&] { return process.GetReferenceFrame() >= 16; });
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(sent);
    // The black frame goes in when less than a frame is left in the ring, so it has one period
    // to be converted and written; on a loaded machine it may miss it, and the output restarts.
    const std::int32_t underflows = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0))->GetNumUnderflows();

    const std::vector<RecordingProcess::Done> done = process.DoneFrames();
    ASSERT_GE(done.size(), 12u);
    std::int32_t inserted = 0, gaps = 0;
    for (std::size_t i = 0; i < done.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(done[i].m_Number, done[i - 1].m_Number) << i;
            gaps += done[i].m_Number != done[i - 1].m_Number + 1;
        }
        if (done[i].m_BlackInserted) {
            ++inserted;
            EXPECT_TRUE(done[i].m_Reserve) << done[i].m_Number;
            EXPECT_GE(done[i].m_Number, 6) << "only the late callback's frames are missing";
        }
    }
    EXPECT_GE(inserted, 1);
    EXPECT_LE(gaps, underflows) << "frame numbers skip only where the output restarted";

    // The capture: the callbacks' frames in number order, the late one never, a black frame in
    // its place.
    const std::vector<Sent>& captured = SdSent();
    const std::size_t frames = captured.size();
    ASSERT_GE(frames, 12u);
    std::optional<std::int64_t> last;
    bool blackAfterFive = false;
    for (std::size_t k = 0; k < frames; ++k) {
        const Sent& f = captured[k];
        if (f.m_Black) {
            blackAfterFive = blackAfterFive || last == 5;
            continue;
        }
        const std::optional<std::int64_t> number = f.m_Number;
        ASSERT_TRUE(number) << "capture frame " << k;
        if (last) {
            EXPECT_GT(*number, *last) << "capture frame " << k;
        }
        EXPECT_NE(*number, 6) << "the late frame is not sent";
        EXPECT_FALSE(last == 5 && !blackAfterFive) << "black follows frame 5";
        last = number;
    }
    EXPECT_TRUE(blackAfterFive);
    EXPECT_GE(last.value_or(0), 12);
    if (underflows != 0)
        return;
    // Without a restart, capture frame k is the k-th frame reported done.
    std::int32_t blackSeen = 0;
    for (std::size_t k = 0; k < frames && k < done.size(); ++k) {
        SCOPED_TRACE("capture frame " + std::to_string(k) + ", frame " + std::to_string(done[k].m_Number));
        const Sent& f = captured[k];
        if (done[k].m_Reserve) {
            EXPECT_TRUE(f.m_Black);
            blackSeen += done[k].m_BlackInserted;
            continue;
        }
        EXPECT_EQ(f.m_Number, done[k].m_Number);
    }
    EXPECT_GE(blackSeen, 1) << "the inserted black frames went out between the numbered ones";
}

// The output stage late on purpose: for each listed frame number, the first frame header from
// that number on written while the transmitter plays (not in standby after a restart) is written
// eight frame periods late and once it ran dry (a slow machine may have passed over the number
// itself), so that the transmitter raises its underflow flag; and the commit
// of one frame's lines fails once, which restarts the output as well. On request (`stall` set to
// a number of periods, 0 or more) the next frame header written while the transmitter plays is
// written that many periods late and once the transmitter ran dry.
class LateStage final : public ClockedStage {
public:
    LateStage(MxProcess& owner, std::vector<std::int64_t> late, std::int64_t failing, std::mutex& mutex,
              std::vector<std::int64_t>& dropped, std::vector<std::int64_t>& reached, std::atomic<std::int32_t>& stall)
        : ClockedStage(owner), m_Late(std::move(late)), m_Failing(failing), m_Mutex(mutex), m_Dropped(dropped),
          m_Reached(reached), m_Stall(stall)
    {
    }
    ~LateStage() override { MxThreadWithMsgLoop::Stop(); }

protected:
    void OnFrame(IMxPipelineFrame* frame) override
    {
        const auto* user = frame != nullptr ? dynamic_cast<const MxFrame*>(frame->GetUserFrame()) : nullptr;
        if (user != nullptr && user->m_ExtraFrame != 1) {
            std::lock_guard lock(m_Mutex);
            m_Reached.push_back(frame->GetFrameNumber());
        }
        ClockedStage::OnFrame(frame);
    }
    void OnDropped(std::int64_t frameNumber) override
    {
        std::lock_guard lock(m_Mutex);
        m_Dropped.push_back(frameNumber);
    }
    ZQAPI_RESULT WriteFrameHeader(std::uint16_t number16, std::int64_t& offset) override
    {
        m_Header = number16;
        if (Channel().GetState() == 2) {
            if (const std::int32_t periods = m_Stall.exchange(-1); periods >= 0) {
                RunDry(periods);
            } else {
                for (std::int64_t& n : m_Late)
                    if (n >= 0 && std::int16_t(number16) >= n) {
                        n = -1;
                        RunDry(8);
                        break;
                    }
            }
        }
        return MxPostProcessMemless::WriteFrameHeader(number16, offset);
    }
    ZQAPI_RESULT CommitLines(std::int32_t count, const MxSdiLineDesc* descs) override
    {
        if (m_Failing >= 0 && m_Header == std::uint16_t(m_Failing)) {
            m_Failing = -1;
            return ZQAPI_E_INVALID_SIZE;
        }
        return MxPostProcessMemless::CommitLines(count, descs);
    }

private:
    // That many frame periods, and then until the transmitter has run dry by its own clock: a
    // simulation slower than its rate (an instrumented build) sends fewer frames in a given time
    // and skips the periods it missed, so that a wait of the rate's periods alone may end with
    // frames still in the ring and no underflow.
    void RunDry(std::int32_t periods)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(periods * 40 * Slowdown()));
        WaitUntil([&] { return Channel().IsPhyFlagSet(); });
    }

    std::vector<std::int64_t> m_Late;
    std::int64_t m_Failing;
    std::mutex& m_Mutex;
    std::vector<std::int64_t>& m_Dropped;
    std::vector<std::int64_t>& m_Reached;
    std::atomic<std::int32_t>& m_Stall;
    std::uint16_t m_Header = 0;
};

// The input stage, recording the first frames the process tells it after output restarts; it
// falls behind the device on request (Stall: its ring overflows meanwhile).
class RestartInput final : public MxMemlessTest::StallingInput {
public:
    RestartInput(MxProcess& owner, std::mutex& mutex, std::vector<std::int64_t>& restarts)
        : StallingInput(owner, 60 * Slowdown()), m_Mutex(mutex), m_Restarts(restarts)
    {
    }
    ~RestartInput() override { MxThreadWithMsgLoop::Stop(); }
    ZQAPI_RESULT NotifyRowRestart(std::int64_t firstFrame) override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Restarts.push_back(firstFrame);
        }
        return StallingInput::NotifyRowRestart(firstFrame);
    }

private:
    std::mutex& m_Mutex;
    std::vector<std::int64_t>& m_Restarts;
};

class LateProcess final : public MxProcessMemless {
public:
    ~LateProcess() override
    {
        Stop();
        Reset();
    }
    std::vector<std::int64_t> m_Late;
    std::int64_t m_Failing = -1;
    std::mutex m_Mutex;
    std::vector<RecordingProcess::Done> m_Done;
    ZQAPI_RESULT PostOutputFrameDone(std::int32_t row, IMxPipelineFrame* frame, const MxFrameTimeRecord& record) override
    {
        {
            std::lock_guard lock(m_Mutex);
            auto* user = dynamic_cast<MxFrame*>(frame->GetUserFrame());
            m_Done.push_back({frame->GetFrameNumber(), user != nullptr && user->m_BlackInserted,
                              user != nullptr && user->m_ExtraFrame == 1});
        }
        return MxProcessMemless::PostOutputFrameDone(row, frame, record);
    }
    std::vector<std::int64_t> Done()
    {
        std::lock_guard lock(m_Mutex);
        std::vector<std::int64_t> numbers;
        for (const RecordingProcess::Done& d : m_Done)
            numbers.push_back(d.m_Number);
        return numbers;
    }
    std::vector<RecordingProcess::Done> DoneFrames()
    {
        std::lock_guard lock(m_Mutex);
        return m_Done;
    }
    RestartInput* Input() { return static_cast<RestartInput*>(GetInputStage(0)); }
    // The first frames the input was told to number from, one per output restart.
    std::vector<std::int64_t> Restarts()
    {
        std::lock_guard lock(m_Mutex);
        return m_Restarts;
    }
    // What each output restart follows on from (it starts again the delay and one frame after
    // it), as the output stage flushed the row.
    std::vector<std::int64_t> Flushes()
    {
        std::lock_guard lock(m_Mutex);
        return m_Flushes;
    }
    // The last frame the row's input had handed on at each output restart (-1000 before any).
    std::vector<std::int64_t> ReceivedAtFlushes()
    {
        std::lock_guard lock(m_Mutex);
        return m_ReceivedAtFlushes;
    }
    ZQAPI_RESULT PostFlushRow(std::int32_t row, std::int64_t value) override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Flushes.push_back(value);
            m_ReceivedAtFlushes.push_back(m_Received.load());
        }
        return MxProcessMemless::PostFlushRow(row, value);
    }
    ZQAPI_RESULT PostInputFrame(std::int32_t row, IMxPipelineFrame* frame) override
    {
        if (frame != nullptr)
            m_Received = frame->GetFrameNumber();
        return MxProcessMemless::PostInputFrame(row, frame);
    }
    // The frames the output stage counted dropped, in the order it counted them.
    std::vector<std::int64_t> Dropped()
    {
        std::lock_guard lock(m_Mutex);
        return m_Dropped;
    }
    // The callbacks' frames that reached the output stage, in the order they came.
    std::vector<std::int64_t> Reached()
    {
        std::lock_guard lock(m_Mutex);
        return m_Reached;
    }
    // The next frame header written while the transmitter plays is written `periods` frame
    // periods late and once the transmitter ran dry: the output restarts.
    void Stall(std::int32_t periods) { m_Stall = std::max(periods, 0); }
    // The reference frames the process's clock took, in order.
    std::vector<std::int64_t> ClockFrames()
    {
        std::lock_guard lock(m_Mutex);
        return m_Clock;
    }
    // The callbacks' frames sent from frame `from` on (neither black nor of a reserve).
    std::int32_t CallbackFramesFrom(std::int64_t from)
    {
        std::lock_guard lock(m_Mutex);
        std::int32_t n = 0;
        for (const RecordingProcess::Done& d : m_Done)
            n += !d.m_BlackInserted && !d.m_Reserve && d.m_Number >= from;
        return n;
    }

protected:
    MxPostProcess* CreateOutputStage() override
    {
        return new LateStage(*this, m_Late, m_Failing, m_Mutex, m_Dropped, m_Reached, m_Stall);
    }
    MxPreProcess* CreateInputStage() override { return new RestartInput(*this, m_Mutex, m_Restarts); }
protected:
    void OnHlmClock(std::int64_t refFrame, const ZqTimeOfDay& time) override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Clock.push_back(refFrame);
        }
        MxProcessMemless::OnHlmClock(refFrame, time);
    }

private:
    std::atomic<std::int32_t> m_Stall{-1};
    std::atomic<std::int64_t> m_Received{-1000};
    std::vector<std::int64_t> m_ReceivedAtFlushes;
    std::vector<std::int64_t> m_Clock;
    std::vector<std::int64_t> m_Restarts;
    std::vector<std::int64_t> m_Flushes;
    std::vector<std::int64_t> m_Dropped;
    std::vector<std::int64_t> m_Reached;
};

// A loop row passes the received picture, tone and payload identifier through, at any pace: a
// loaded machine may lose received frames (the input marks them or skips their numbers), make
// the callbacks' frames late (the output counts them dropped and sends black in their place) or
// make the output run dry (it restarts and sends its black reserve). Whatever the pace, every
// frame passed on went out or was counted dropped, the frames go out in number order, each with
// its own picture and with the tone as many frames on as its number.
TEST_F(MxLoopSim, ALoopRowPassesPictureToneAndPayloadIdThroughInOrder)
{
    m_KeepHanc = true;
    LateProcess process;  // neither late nor failing: it records what the output did
    PassOn pass;
    ASSERT_EQ(process.AttachRowToInput(0, *m_In->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(0, *m_Out->Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_V210, true)), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&PassOn::Run, &pass), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
    ASSERT_NE(stage, nullptr);
    const std::int64_t delay = process.GetEndToEndDelay();
    // The received frames the output reported sent, in the order it sent them.
    const auto looped = [&](std::int64_t from) {
        const std::vector<std::int64_t> passed = pass.Numbers();
        std::vector<std::int64_t> out;
        for (const RecordingProcess::Done& d : process.DoneFrames())
            if (!d.m_BlackInserted && !d.m_Reserve && d.m_Number >= from &&
                std::find(passed.begin(), passed.end(), d.m_Number) != passed.end())
                out.push_back(d.m_Number);
        return out;
    };
    // Three looped frames reported sent, and the clock far enough past the third that it has
    // gone out (a machine that keeps the output running dry may spread them over several runs).
    const bool sent = WaitUntil([&] {
        std::vector<std::int64_t> sentSoFar = looped(0);
        const std::vector<std::int64_t> lost = process.Dropped();
        std::erase_if(sentSoFar, [&](std::int64_t n) { return std::find(lost.begin(), lost.end(), n) != lost.end(); });
        return sentSoFar.size() >= 3 && process.GetReferenceFrame() > sentSoFar[2] + delay + 1;
    }, 120);
    const std::int32_t underflows = stage->GetNumUnderflows();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(sent) << underflows << " underflows, " << stage->GetNumBlackInserted() << " black inserted, "
                      << stage->GetNumDropped() << " dropped, " << pass.m_Passed.load() << " passed on, "
                      << looped(0).size() << " looped frames sent";

    // Every received frame passed on, up to the last one reported sent, went out or was counted
    // dropped (a frame written into the ring but let go at a restart is both reported and
    // counted: it did not go out).
    const std::vector<std::int64_t> passed = pass.Numbers(), reported = looped(0);
    std::vector<std::int64_t> dropped = process.Dropped();
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(std::adjacent_find(dropped.begin(), dropped.end()), dropped.end()) << "a frame counted twice";
    std::vector<std::int64_t> out;  // the looped frames that went out, in order
    for (std::int64_t n : reported)
        if (!std::binary_search(dropped.begin(), dropped.end(), n))
            out.push_back(n);
    ASSERT_FALSE(out.empty());
    for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_GT(out[i], out[i - 1]) << "in number order";
    for (std::int64_t n : passed)
        if (n < out.back()) {
            EXPECT_TRUE(std::find(reported.begin(), reported.end(), n) != reported.end() ||
                        std::binary_search(dropped.begin(), dropped.end(), n))
                << "frame " << n << " neither went out nor was counted dropped";
        }
    // A restart numbers the input's frames on from the output's next one: the tone's place then
    // follows the frame number only within one run.
    const std::vector<std::int64_t> flushes = process.Flushes();
    const auto run = [&](std::int64_t n) { return std::count_if(flushes.begin(), flushes.end(), [&](std::int64_t f) { return f < n; }); };

    // The capture: the reserve's black frames, the looped frames in the order they were sent,
    // black ones where a frame was late or the output restarted.
    std::size_t k = 0;  // looped frames seen
    bool restarted = false;  // a black frame since the last looped one
    std::optional<std::size_t> previous;
    std::optional<int> previousDbn;
    const std::vector<Sent>& captured = HdSent();
    ASSERT_GE(captured.size(), 6u);
    for (std::size_t c = 0; c < captured.size(); ++c) {
        SCOPED_TRACE("capture frame " + std::to_string(c));
        const Sent& f = captured[c];
        EXPECT_EQ(f.m_PayloadIdError, "");
        const std::optional<std::uint32_t> first = f.m_FirstSample;
        if (!f.m_Picture) {
            EXPECT_TRUE(f.m_Black) << "a frame that is not the picture is a black one";
            EXPECT_FALSE(first) << "a black frame carries no audio";
            restarted = restarted || k > 0;
            continue;
        }
        ASSERT_LT(k, out.size()) << "a looped frame the output did not report sent";
        const std::int64_t n = out[k];
        SCOPED_TRACE("frame " + std::to_string(n));
        ++k;
        ASSERT_TRUE(first) << "a looped frame carries the tone";
        const std::optional<std::size_t> t = ToneTime(*first);
        ASSERT_TRUE(t);
        if (previous && run(n) == run(out[k - 2])) {
            const std::size_t frameTimes = m_Tone.size() / 4;
            EXPECT_EQ(*t, (*previous + std::size_t(n - out[k - 2]) * kSamplesPerFrame) % frameTimes)
                << "the tone " << n - out[k - 2] << " frames on";
        }
        // Data block numbers go on from packet to packet, 1920 a frame: from the frame sent just
        // before when it is the previous number, else (frames converted and then let go count
        // as well) from where this frame begins.
        const std::optional<int> dbn = f.m_FirstDbn;
        ASSERT_TRUE(dbn);
        if (previousDbn && !restarted && n == out[k - 2] + 1) {
            EXPECT_EQ(*dbn, (*previousDbn - 1 + int(kSamplesPerFrame)) % 255 + 1) << "the data block numbers go on";
        }
        const ShellRun read = ReadAudio(m_Dir, f.m_Hanc, ToneAt(*t), *dbn);
        EXPECT_EQ(read.status, 0) << read.out;
        EXPECT_EQ(read.out.rfind("ok 1080i50", 0), 0u) << read.out;
        previous = t;
        previousDbn = dbn;
        restarted = false;
    }
    EXPECT_GE(k, 3u) << "the looped frames that went out before the stop";
    std::printf("[ NOTE     ] %d underflows, %d black inserted, %d dropped, %zu looped frames out\n", underflows,
                stage->GetNumBlackInserted(), stage->GetNumDropped(), k);
}

// The output runs dry twice and fails a write once; each time it restarts on the simulated
// device's own transmit stream, which keeps its read offset across a stop and a start, and plays
// the callbacks' frames again, in number order.
TEST_F(MxLoopSdSim, AnOutputPlaysAgainAfterEveryUnderflow)
{
    ZqMxPort sd(ZqVideoStandard{89, 0}, -1);
    ASSERT_EQ(sd.AddPort(&m_Device, 3), ZQAPI_OK);
    LateProcess process;
    process.m_Late = {10, 40};
    process.m_Failing = 25;
    Numbering numbering;
    ASSERT_EQ(process.AttachRowToOutput(0, *sd.Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_UYVY8, false)), ZQAPI_OK);
    ASSERT_EQ(process.SetEndToEndDelay(2), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Numbering::Run, &numbering), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
    ASSERT_NE(stage, nullptr);
    const bool sent = WaitUntil([&] { return stage->GetLastCommitted() >= 60; }, 60);
    const std::int32_t underflows = stage->GetNumUnderflows();
    const ZQAPI_RESULT output = stage->GetOutputResult();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(sent) << "last sent " << stage->GetLastCommitted() << " after " << underflows << " underflows";
    EXPECT_GE(underflows, 3) << "two dry rings and a failed write";
    EXPECT_EQ(output, ZQAPI_OK);

    // The capture: the callbacks' numbered frames in increasing order, each one reported sent,
    // with the restarts' black frames between; numbered frames after the last restart.
    const std::vector<std::int64_t> done = process.Done();
    const std::vector<Sent>& captured = SdSent();
    const std::size_t frames = captured.size();
    std::optional<std::int64_t> last;
    std::int32_t after = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        SCOPED_TRACE("capture frame " + std::to_string(k));
        const Sent& f = captured[k];
        if (f.m_Black)
            continue;
        const std::optional<std::int64_t> number = f.m_Number;
        ASSERT_TRUE(number);
        if (last) {
            EXPECT_GT(*number, *last);
        }
        EXPECT_NE(std::find(done.begin(), done.end(), *number), done.end()) << "frame " << *number << " unreported";
        after += *number > 45;
        last = number;
    }
    EXPECT_GE(after, 1) << "the callbacks' frames after the last restart";
    EXPECT_GT(last.value_or(0), 45) << "the last frame sent is the callbacks'";
}

// Nothing the callbacks made is lost unseen: a callback slower than the frame period delivers
// its frames after their turn, an output that runs dry restarts with frames in flight, and a
// write that fails with the ring full empties a ring of frames not yet sent. Each frame the
// callback numbered, up to the last one that went out, is in the capture or counted dropped -
// never both, never twice - and the count is the frames counted.
TEST_F(MxLoopSdSim, EveryCallbackFrameGoesOutOrIsCountedDropped)
{
    struct Case {
        const char* name;
        std::int32_t sleepMs;
        std::vector<std::int64_t> late;
        std::int64_t failing;
        std::int32_t underflows;
    };
    const Case cases[] = {
        {"a callback slower than the frame period", 60 * Slowdown(), {}, -1, 0},
        {"the output runs dry", 0, {10}, -1, 1},
        {"a write fails with the ring full", 0, {}, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadSdAfresh();
        ZqMxPort sd(ZqVideoStandard{89, 0}, -1);
        ASSERT_EQ(sd.AddPort(&m_Device, 3), ZQAPI_OK);
        LateProcess process;
        process.m_Late = c.late;
        process.m_Failing = c.failing;
        Numbering numbering;
        numbering.m_SleepMs = c.sleepMs;
        ASSERT_EQ(process.AttachRowToOutput(0, *sd.Impl(), 0), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_UYVY8, false)), ZQAPI_OK);
        ASSERT_EQ(process.SetEndToEndDelay(3), ZQAPI_OK);
        ASSERT_EQ(process.SetNumPhases(1), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&Numbering::Run, &numbering), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
        ASSERT_NE(stage, nullptr);
        const bool ran =
            WaitUntil([&] { return stage->GetNumUnderflows() >= c.underflows && stage->GetLastCommitted() >= 40; });
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        ASSERT_TRUE(ran) << stage->GetNumUnderflows() << " underflows, last sent " << stage->GetLastCommitted();

        const std::vector<std::int64_t> numbered = numbering.Numbered(), dropped = process.Dropped();
        EXPECT_EQ(stage->GetNumDropped(), std::int32_t(dropped.size()));
        EXPECT_FALSE(dropped.empty()) << "late frames, or those a restart let go";
        std::vector<std::int64_t> out;
        const std::vector<Sent>& captured = SdSent();
        const std::size_t frames = captured.size();
        for (std::size_t k = 0; k < frames; ++k) {
            const Sent& f = captured[k];
            if (f.m_Black)
                continue;
            const std::optional<std::int64_t> number = f.m_Number;
            ASSERT_TRUE(number) << "capture frame " << k;
            if (!out.empty()) {
                EXPECT_GT(*number, out.back()) << "capture frame " << k;
            }
            out.push_back(*number);
        }
        ASSERT_FALSE(out.empty());
        std::vector<std::int64_t> sortedDropped = dropped;
        std::sort(sortedDropped.begin(), sortedDropped.end());
        EXPECT_EQ(std::adjacent_find(sortedDropped.begin(), sortedDropped.end()), sortedDropped.end())
            << "a frame counted twice";
        // One callback at a time: every frame numbered before the last one that went out has
        // reached the output stage, which sent it or counted it.
        std::int32_t accounted = 0;
        for (std::int64_t n : numbered) {
            const bool sent = std::binary_search(out.begin(), out.end(), n);
            const bool lost = std::binary_search(sortedDropped.begin(), sortedDropped.end(), n);
            EXPECT_FALSE(sent && lost) << "frame " << n << " went out and was counted dropped";
            if (n < out.back()) {
                EXPECT_TRUE(sent || lost) << "frame " << n << " neither went out nor was counted dropped";
                ++accounted;
            }
        }
        for (std::int64_t n : dropped)
            EXPECT_NE(std::find(numbered.begin(), numbered.end(), n), numbered.end()) << "frame " << n << " not the callback's";
        for (std::int64_t n : out)
            EXPECT_NE(std::find(numbered.begin(), numbered.end(), n), numbered.end()) << "frame " << n << " not the callback's";
        EXPECT_GT(accounted, 0);
        std::printf("[ NOTE     ] %s: %d underflows, %zu frames out, %zu dropped\n", c.name, stage->GetNumUnderflows(),
                    out.size(), dropped.size());
    }
}

// A stop loses what the transmitter had not sent yet (the frames written ahead into the ring, the
// one being written and those waiting): they are counted dropped as a restart's are, so that
// every frame of the callbacks that reached the output either went out or was counted, never
// both. The capture holds what the device sent, up to its stop.
TEST_F(MxLoopSdSim, AStopCountsTheFramesItLeavesUnsentAsDropped)
{
    ZqMxPort sd(ZqVideoStandard{89, 0}, -1);
    ASSERT_EQ(sd.AddPort(&m_Device, 3), ZQAPI_OK);
    // A machine too busy to keep the delay's frames ahead may drain the ring before the stop
    // comes: such a run is tried again, twice at most.
    for (const std::int32_t delay : {3, 6})
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE("delay " + std::to_string(delay) + ", attempt " + std::to_string(attempt));
            ReadSdAfresh();
            LateProcess process;
            Numbering numbering;
            ASSERT_EQ(process.AttachRowToOutput(0, *sd.Impl(), 0), ZQAPI_OK);
            ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_UYVY8, false)), ZQAPI_OK);
            ASSERT_EQ(process.SetEndToEndDelay(delay), ZQAPI_OK);
            ASSERT_EQ(process.AddCallback(&Numbering::Run, &numbering), ZQAPI_OK);
            ASSERT_EQ(process.Start(), ZQAPI_OK);
            auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
            ASSERT_NE(stage, nullptr);
            // The output plays: the transmitter has sent callback frames and the stage has written
            // the delay's frames ahead of it.
            const bool ran = WaitUntil([&] {
                const std::int64_t sent = stage->GetLastSentFrame();
                return sent != kMxNoFrame && sent >= 12 && stage->GetLastCommitted() >= sent + 2;
            });
            EXPECT_EQ(process.Stop(), ZQAPI_OK);
            ASSERT_TRUE(ran) << "last sent " << stage->GetLastSentFrame() << ", last written " << stage->GetLastCommitted();

            std::vector<std::int64_t> out;
            const std::vector<Sent>& captured = SdSent();
            const std::size_t frames = captured.size();
            for (std::size_t k = 0; k < frames; ++k) {
                const Sent& f = captured[k];
                if (f.m_Black)
                    continue;
                const std::optional<std::int64_t> number = f.m_Number;
                ASSERT_TRUE(number) << "capture frame " << k;
                out.push_back(*number);
            }
            std::sort(out.begin(), out.end());
            std::vector<std::int64_t> dropped = process.Dropped();
            std::sort(dropped.begin(), dropped.end());
            EXPECT_EQ(std::adjacent_find(dropped.begin(), dropped.end()), dropped.end()) << "a frame counted twice";
            EXPECT_EQ(stage->GetNumDropped(), std::int32_t(dropped.size()));
            const std::vector<std::int64_t> reached = process.Reached();
            ASSERT_FALSE(reached.empty());
            std::int32_t unsent = 0;
            for (std::int64_t n : reached) {
                const bool sent = std::binary_search(out.begin(), out.end(), n);
                const bool lost = std::binary_search(dropped.begin(), dropped.end(), n);
                EXPECT_NE(sent, lost) << "frame " << n << (sent ? " went out and was counted dropped"
                                                                 : " neither went out nor was counted dropped");
                unsent += !sent;
            }
            EXPECT_EQ(std::int64_t(out.size() + dropped.size()), std::int64_t(reached.size()))
                << "sent and dropped add up to the frames the callbacks filled for the output";
            // The delay's frames ahead, written but not sent when the stop came, at the least.
            if (unsent < 2 && attempt < 2)
                continue;
            EXPECT_GE(unsent, 2) << "the stop came with frames in the ring";
            break;
        }
}

// A loop row whose output restarts while its input goes on: the output runs dry three times
// (late many periods each time), or a write into its ring fails once while the ring is full.
// Each restart moves the output's frame numbers on by the delay; the callbacks' looped frames go
// out again after its black reserve, the last time as the first.
TEST_F(MxLoopRestartSim, ALoopRowSendsTheCallbacksFramesAgainAfterALongRestart)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> late;
        std::int64_t failing;
        std::int32_t underflows;
    };
    const Case cases[] = {
        {"the output runs dry three times", {12, 30, 48}, -1, 3},
        {"a write fails with the ring full", {}, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LateProcess process;
        process.m_Late = c.late;
        process.m_Failing = c.failing;
        PassOn pass;
        ASSERT_EQ(process.AttachRowToInput(0, *m_In->Impl()), ZQAPI_OK);
        ASSERT_EQ(process.AttachRowToOutput(0, *m_Out->Impl(), 0), ZQAPI_OK);
        ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_V210, true)), ZQAPI_OK);
        ASSERT_EQ(process.AddCallback(&PassOn::Run, &pass), ZQAPI_OK);
        ASSERT_EQ(process.Start(), ZQAPI_OK);
        auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
        ASSERT_NE(stage, nullptr);
        const std::int64_t delay = process.GetEndToEndDelay();
        // The restart's start frame, published with the count, lies past the first start's
        // (-delay).
        ASSERT_TRUE(WaitUntil([&] { return stage->GetNumUnderflows() > 0; }));
        ASSERT_GE(stage->GetStartFrame(), 0);
        ASSERT_TRUE(WaitUntil([&] { return stage->GetNumUnderflows() >= c.underflows; }, 180))
            << stage->GetNumUnderflows();
        // Three of the callbacks' frames after the latest restart's reserve.
        const bool sent =
            WaitUntil([&] { return process.CallbackFramesFrom(stage->GetStartFrame() + delay) >= 3; });
        const std::int32_t underflows = stage->GetNumUnderflows();
        const std::int64_t start = stage->GetStartFrame(), reference = process.GetReferenceFrame();
        EXPECT_EQ(process.Stop(), ZQAPI_OK);
        EXPECT_TRUE(sent) << underflows << " underflows, restarted at " << start << ", reference " << reference
                          << ", input frames passed on " << pass.m_Passed.load() << " (last " << pass.m_Last.load()
                          << ")";
        // Each restart (after last frame L: start L + delay + 1) moved the input's numbering on to
        // the first frame the output takes from the callbacks, after its reserve.
        const std::vector<std::int64_t> flushes = process.Flushes(), restarts = process.Restarts();
        ASSERT_GE(flushes.size(), std::size_t(underflows));
        EXPECT_EQ(flushes.back() + delay + 1, stage->GetStartFrame());
        EXPECT_GE(restarts.size(), std::size_t(underflows));
        for (std::size_t k = 0; k < restarts.size() && k < flushes.size(); ++k)
            EXPECT_EQ(restarts[k], flushes[k] + 2 * delay + 1) << k;
    }
}

// A loop row's callback: each received frame's number goes into the first 32 luma samples of
// picture row 0 (white 940 a one, black 64 a zero, most significant bit first: NumberCode reads
// it back from the capture) and its audio services go out again; what every frame held is
// recorded.
struct Stamping {
    struct Seen {
        std::int64_t m_Number = 0;
        std::int32_t m_Status = 0;
        std::optional<std::uint32_t> m_Sample;  // channel 1's first sample, 24 bits
    };
    std::mutex m_Mutex;
    std::vector<Seen> m_Seen;
    std::vector<Seen> Frames()
    {
        std::lock_guard lock(m_Mutex);
        return m_Seen;
    }
    // The V210 code of a frame number in picture row 0.
    static void Stamp(std::uint8_t* row, std::int64_t number)
    {
        for (int b = 0; b < 32; ++b) {
            const std::uint32_t value = ((std::uint64_t(number) >> (31 - b)) & 1) != 0 ? 940 : 64;
            const std::size_t component = std::size_t(2 * b + 1), at = component / 3 * 4, shift = component % 3 * 10;
            std::uint32_t word = 0;
            std::memcpy(&word, row + at, 4);
            word = (word & ~(0x3FFu << shift)) | value << shift;
            std::memcpy(row + at, &word, 4);
        }
    }
    static void Run(ZqMxData* data, void* opaque)
    {
        auto& self = *static_cast<Stamping*>(opaque);
        auto* frame = dynamic_cast<IMxFrame*>(data->m_Rows[0].m_CurFrame);
        Seen seen{data->m_Frame, frame != nullptr ? frame->m_Status : -1, std::nullopt};
        if (frame != nullptr && frame->m_Status == 0 && frame->m_CommonData != nullptr) {
            if (frame->m_AudioEnabled && !frame->m_AudioChannels.empty() &&
                frame->m_AudioChannels[0].m_Buffer != nullptr && frame->m_AudioChannels[0].m_SampleCount > 0)
                seen.m_Sample = frame->m_AudioChannels[0].m_Buffer[0] >> 8;
            std::vector<MxAudioServiceInfo>& out = frame->m_CommonData->m_Anc.m_AudioServices;
            out.clear();
            for (const ZqMxAudioService& s : frame->m_AudioServices)
                if (s.m_Valid)
                    out.push_back({true, s.m_Channels, s.m_SampleRate, s.m_CadencePhase});
            if (frame->m_VideoEnabled && frame->m_Video[0].m_Planes[0].m_Data != nullptr)
                Stamp(frame->m_Video[0].m_Planes[0].m_Data, data->m_Frame);
        }
        std::lock_guard lock(self.m_Mutex);
        self.m_Seen.push_back(seen);
    }
};

// The received frames reported sent from `from` on and not counted dropped, in order.
std::vector<std::int64_t> ReceivedSentFrom(LateProcess& process, Stamping& stamping, std::int64_t from)
{
    std::vector<std::int64_t> received;
    for (const Stamping::Seen& seen : stamping.Frames())
        if (seen.m_Status == 0)
            received.push_back(seen.m_Number);
    const std::vector<std::int64_t> lost = process.Dropped();
    std::vector<std::int64_t> out;
    for (const RecordingProcess::Done& d : process.DoneFrames())
        if (!d.m_BlackInserted && !d.m_Reserve && d.m_Number >= from &&
            std::find(received.begin(), received.end(), d.m_Number) != received.end() &&
            std::find(lost.begin(), lost.end(), d.m_Number) == lost.end())
            out.push_back(d.m_Number);
    return out;
}

// Three received frames sent after the latest restart's reserve, and the clock far enough past
// the third that it has gone out.
bool ThreeReceivedOut(LateProcess& process, Stamping& stamping, const MxPostProcessMemless& stage)
{
    const std::int64_t delay = process.GetEndToEndDelay();
    const std::vector<std::int64_t> out = ReceivedSentFrom(process, stamping, stage.GetStartFrame() + delay);
    return out.size() >= 3 && process.GetReferenceFrame() > out[2] + delay + 1;
}

// A loop row whose output is made to restart again and again while its input goes on: the
// output stage stalls until the transmitter has run dry, for a short time (the restarted output
// numbers its frames on past the input's) or long (the input's numbers run ahead of the output's
// meanwhile). After each restart, at whatever pace the machine keeps: the input hands on
// received frames again, each the device's next frame where its number is the next one and
// never the same frame twice; the output sends those frames again, each with its own picture
// and tone; no frame number goes back, neither the callbacks' nor the clock's nor those sent;
// and every received frame passed on up to the last one sent went out or was counted dropped.
TEST_F(MxLoopRestartSim, ALoopRowComesBackAfterEveryForcedOutputRestart)
{
    // Periods each stall lasts beyond the ring running dry.
    const std::int32_t stalls[] = {0, 30, 0, 30};
    LateProcess process;
    Stamping stamping;
    ASSERT_EQ(process.AttachRowToInput(0, *m_In->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(0, *m_Out->Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_V210, true)), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Stamping::Run, &stamping), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
    ASSERT_NE(stage, nullptr);
    const std::int64_t delay = process.GetEndToEndDelay();
    const auto threeOut = [&] { return ThreeReceivedOut(process, stamping, *stage); };
    std::vector<std::int64_t> runs;  // the start frame of each run that sent three
    std::string failure;
    for (std::size_t k = 0; k <= std::size(stalls) && failure.empty(); ++k) {
        if (k > 0) {
            const std::int32_t before = stage->GetNumUnderflows();
            process.Stall(stalls[k - 1]);
            if (!WaitUntil([&] { return stage->GetNumUnderflows() > before; }))
                failure = "restart " + std::to_string(k) + " never came";
        }
        if (failure.empty() && !WaitUntil(threeOut, 120))
            failure = "no three received frames went out in run " + std::to_string(k) + " (from " +
                      std::to_string(stage->GetStartFrame()) + ")";
        runs.push_back(stage->GetStartFrame());
    }
    const std::int32_t underflows = stage->GetNumUnderflows();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    const std::vector<Stamping::Seen> seen = stamping.Frames();
    const auto withData = std::count_if(seen.begin(), seen.end(), [](const Stamping::Seen& s) { return s.m_Status == 0; });
    ASSERT_TRUE(failure.empty()) << failure << ": " << underflows << " underflows, " << stage->GetNumBlackInserted()
                                 << " black inserted, " << stage->GetNumDropped() << " dropped, " << seen.size()
                                 << " callbacks, " << withData << " with data, last "
                                 << (seen.empty() ? -1 : seen.back().m_Number) << ", clock "
                                 << process.GetReferenceFrame();

    // The input: numbers only grow; a received frame is the device's next one where its number
    // is the next one, and never comes twice; the frames the device received between two
    // received ones took numbers between them (as frames without data or numbers passed over).
    const std::size_t toneFrames = m_Tone.size() / 4 / kSamplesPerFrame;
    std::optional<Stamping::Seen> before;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Stamping::Seen& s = seen[i];
        SCOPED_TRACE("callback frame " + std::to_string(s.m_Number));
        if (i > 0) {
            EXPECT_GT(s.m_Number, seen[i - 1].m_Number) << "the callbacks' frame numbers never go back";
        }
        if (s.m_Status != 0)
            continue;
        ASSERT_TRUE(s.m_Sample) << "a received frame carries the tone";
        const std::optional<std::size_t> t = ToneTime(*s.m_Sample);
        ASSERT_TRUE(t);
        ASSERT_EQ(*t % kSamplesPerFrame, 0u) << "the tone from a period's start";
        if (before) {
            const std::size_t t0 = *ToneTime(*before->m_Sample) / kSamplesPerFrame;
            const std::size_t on = (*t / kSamplesPerFrame + toneFrames - t0) % toneFrames;
            const std::int64_t step = s.m_Number - before->m_Number;
            if (step == 1) {
                EXPECT_EQ(on, 1u) << "the next number is the device's next frame";
            } else if (step < std::int64_t(toneFrames)) {
                EXPECT_GE(on, 1u) << "the same frame twice";
                EXPECT_LE(std::int64_t(on), step) << "device frames without a number";
            }
        }
        before = s;
    }

    // Each restart starts where the input is: the first frame the output takes from the
    // callbacks again is one the input has yet to hand on (give or take the frame the input may
    // have handed on meanwhile), not one it passed long ago while the output stalled, which
    // would leave its frames waiting ahead of the output until the next restart flushes them.
    const std::vector<std::int64_t> flushes = process.Flushes(), received = process.ReceivedAtFlushes();
    ASSERT_EQ(flushes.size(), received.size());
    for (std::size_t k = 0; k < flushes.size(); ++k)
        EXPECT_GE(flushes[k] + 2 * delay + 1, received[k] - 1)
            << "restart " << k << " after frame " << flushes[k] << ", the input at " << received[k];

    // The clock and the frames sent never go back.
    const std::vector<std::int64_t> clock = process.ClockFrames();
    const auto around = [](const std::vector<std::int64_t>& v, std::size_t i) {
        std::string text;
        for (std::size_t j = i < 8 ? 0 : i - 8; j < v.size() && j < i + 8; ++j)
            text += (j == i ? " [" : " ") + std::to_string(v[j]) + (j == i ? "]" : "");
        return text;
    };
    for (std::size_t i = 1; i < clock.size(); ++i)
        if (clock[i] < clock[i - 1]) {
            ADD_FAILURE() << "the clock went back:" << around(clock, i);
            break;
        }
    const std::vector<std::int64_t> done = process.Done();
    for (std::size_t i = 1; i < done.size(); ++i)
        if (done[i] <= done[i - 1]) {
            ADD_FAILURE() << "the frames sent went back:" << around(done, i);
            break;
        }

    // The capture: black frames and the stamped received frames, in number order, each with the
    // picture and the tone its callback saw.
    std::vector<std::int64_t> out;
    const std::vector<Sent>& captured = HdSent();
    for (std::size_t c = 0; c < captured.size(); ++c) {
        SCOPED_TRACE("capture frame " + std::to_string(c));
        const Sent& f = captured[c];
        if (f.m_Black) {
            EXPECT_FALSE(f.m_FirstSample) << "a black frame carries no audio";
            continue;
        }
        const std::optional<std::int64_t> n = f.m_Number;
        ASSERT_TRUE(n) << "neither black nor a stamped frame";
        SCOPED_TRACE("frame " + std::to_string(*n));
        EXPECT_TRUE(f.m_StampedPicture) << "the received picture";
        const auto at = std::find_if(seen.begin(), seen.end(), [&](const Stamping::Seen& s) { return s.m_Number == *n; });
        ASSERT_NE(at, seen.end()) << "a number the callback had";
        ASSERT_EQ(at->m_Status, 0);
        EXPECT_EQ(f.m_FirstSample, at->m_Sample) << "the tone the callback saw";
        if (!out.empty()) {
            EXPECT_GT(*n, out.back()) << "in number order";
        }
        out.push_back(*n);
    }
    ASSERT_FALSE(out.empty());
    std::vector<std::int64_t> dropped = process.Dropped();
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(std::adjacent_find(dropped.begin(), dropped.end()), dropped.end()) << "a frame counted twice";
    for (const Stamping::Seen& s : seen) {
        if (s.m_Status != 0)
            continue;
        const bool sent = std::binary_search(out.begin(), out.end(), s.m_Number);
        const bool lost = std::binary_search(dropped.begin(), dropped.end(), s.m_Number);
        EXPECT_FALSE(sent && lost) << "frame " << s.m_Number << " went out and was counted dropped";
        if (s.m_Number < out.back()) {
            EXPECT_TRUE(sent || lost) << "frame " << s.m_Number << " neither went out nor was counted dropped";
        }
    }
    // Each run the test waited for sent three received frames after its reserve and before the
    // next restart.
    for (std::size_t k = 0; k < runs.size(); ++k) {
        std::int64_t end = std::numeric_limits<std::int64_t>::max();
        for (std::int64_t f : flushes)
            if (f + delay + 1 > runs[k]) {
                end = f + delay + 1;
                break;
            }
        const auto inRun = std::count_if(out.begin(), out.end(), [&](std::int64_t n) { return n >= runs[k] + delay && n < end; });
        EXPECT_GE(inRun, 3) << "run " << k << " from frame " << runs[k];
    }
    std::printf("[ NOTE     ] %d underflows, %d black inserted, %d dropped, %zu callbacks (%td with data), %zu "
                "stamped frames out\n",
                underflows, stage->GetNumBlackInserted(), stage->GetNumDropped(), seen.size(), withData, out.size());
}

// A loop row whose output restarts while its input has fallen behind the device: the input's
// stage stops reading until its ring has overflowed, and the output stalls until it runs dry
// meanwhile. What the input handed on before it stalled is frames behind the device; once it
// reads again it works through what its ring kept and then takes the device's frames as they
// come. The output must start again where the device's frames are, and the input number them
// for that start, or they stay ahead of the output for good (the output sends black while they
// wait, and no underflow comes to start it again).
TEST_F(MxLoopRestartBehindSim, ALoopRowComesBackWhenItsOutputRestartsWhileItsInputIsBehind)
{
    LateProcess process;
    Stamping stamping;
    ASSERT_EQ(process.AttachRowToInput(0, *m_In->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(0, *m_Out->Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_V210, true)), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Stamping::Run, &stamping), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
    RestartInput* input = process.Input();
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(input, nullptr);
    std::string failure;
    if (!WaitUntil([&] { return ThreeReceivedOut(process, stamping, *stage); }, 120))
        failure = "no three received frames went out before the first stall";
    constexpr std::size_t kStalls = 2;
    for (std::size_t k = 1; k <= kStalls && failure.empty(); ++k) {
        const std::int32_t before = stage->GetNumUnderflows();
        // The output restarts well into the input's stall: the clock has gone on meanwhile (the
        // output sends black in the place of the frames that do not come).
        input->Stall(40);
        const std::int64_t clock = process.GetReferenceFrame();
        if (!WaitUntil([&] { return process.GetReferenceFrame() >= clock + 20 || input->Stalls().size() >= k; }))
            failure = "the clock stood still while the input stalled";
        process.Stall(0);
        if (!WaitUntil([&] { return stage->GetNumUnderflows() > before && input->Stalls().size() >= k; })) {
            failure = "stall " + std::to_string(k) + " never ended in a restart";
            break;
        }
        // Once the input reads again, what its ring kept comes too late, and the device's frames
        // after it reach the callbacks for the restarted output within a few periods; numbered
        // further on, they would wait ahead of the output and never reach a callback. However often a slow machine restarts the output meanwhile,
        // each restart numbers them for its start.
        const std::int64_t resumed = process.GetReferenceFrame();
        const auto threeBack = [&] {
            const std::int64_t from = stage->GetStartFrame() + process.GetEndToEndDelay();
            const std::vector<Stamping::Seen> frames = stamping.Frames();
            return std::count_if(frames.begin(), frames.end(), [&](const Stamping::Seen& s) {
                       return s.m_Status == 0 && s.m_Number >= from;
                   }) >= 3;
        };
        WaitUntil([&] { return threeBack() || process.GetReferenceFrame() > resumed + 60; }, 120);
        if (!threeBack())
            failure = "no three received frames reached the callbacks in the 60 frames after stall " +
                      std::to_string(k) + " (restarted at " + std::to_string(stage->GetStartFrame()) +
                      ", the input's stall over at " + std::to_string(resumed) + ")";
    }
    const std::int32_t underflows = stage->GetNumUnderflows();
    const std::int32_t overflowed = input->Overflowed();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    const std::vector<Stamping::Seen> seen = stamping.Frames();
    ASSERT_TRUE(failure.empty()) << failure << ": " << underflows << " underflows, " << overflowed
                                 << " input stalls to an overflow, " << stage->GetNumBlackInserted()
                                 << " black inserted, " << stage->GetNumDropped() << " dropped, " << seen.size()
                                 << " callbacks, last " << (seen.empty() ? -1 : seen.back().m_Number) << ", clock "
                                 << process.GetReferenceFrame();
    EXPECT_EQ(overflowed, std::int32_t(kStalls)) << "each stall lasted until the input's ring overflowed";
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i].m_Number, seen[i - 1].m_Number) << "the callbacks' frame numbers never go back";
}

// A loop row whose input comes to number its frames far past what the output sends, as when the
// device's count that a restart's notice named was read late (a busy machine reads the device's
// counts late and then several at once): the input's frames wait further ahead than the black
// frames and callbacks of fast recovery reach, and each time the output runs short they are
// thrown away. The output must start again where they are, or it sends black for good.
TEST_F(MxLoopRestartSim, ALoopRowComesBackWhenItsInputNumbersItsFramesFarAhead)
{
    LateProcess process;
    Stamping stamping;
    ASSERT_EQ(process.AttachRowToInput(0, *m_In->Impl()), ZQAPI_OK);
    ASSERT_EQ(process.AttachRowToOutput(0, *m_Out->Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, Row(MX_PXFMT_V210, true)), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&Stamping::Run, &stamping), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
    RestartInput* input = process.Input();
    ASSERT_NE(stage, nullptr);
    ASSERT_NE(input, nullptr);
    const std::int64_t delay = process.GetEndToEndDelay();
    std::string failure;
    if (!WaitUntil([&] { return ThreeReceivedOut(process, stamping, *stage); }, 120))
        failure = "no three received frames went out first";
    std::int64_t jumped = kMxNoFrame, clock = kMxNoFrame;
    if (failure.empty()) {
        // Three times the delay and more past where the input numbers the device's next frame:
        // beyond what fast recovery's black frames and the callbacks after them reach.
        jumped = input->GetDeviceNextFrame() + 3 * delay + 3;
        clock = process.GetReferenceFrame();
        input->NotifyRowRestart(jumped);
        // Three received frames numbered from the jump on went out.
        const auto back = [&] {
            const std::vector<std::int64_t> out = ReceivedSentFrom(process, stamping, jumped);
            return out.size() >= 3 && process.GetReferenceFrame() > out[2] + delay + 1;
        };
        WaitUntil([&] { return back() || process.GetReferenceFrame() > clock + 60; }, 120);
        if (!back())
            failure = "no three received frames went out in the 60 frames after the jump (restarted at " +
                      std::to_string(stage->GetStartFrame()) + ", clock " +
                      std::to_string(process.GetReferenceFrame()) + ")";
    }
    const std::int32_t underflows = stage->GetNumUnderflows(), asked = stage->GetNumRestartsAsked();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(failure.empty()) << failure << ": " << underflows << " underflows, " << asked << " restarts asked, "
                                 << stage->GetNumBlackInserted() << " black inserted, " << stage->GetNumDropped()
                                 << " dropped";
    const std::vector<Stamping::Seen> seen = stamping.Frames();
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i].m_Number, seen[i - 1].m_Number) << "the callbacks' frame numbers never go back";
}

// The zero-copy callback writes its frame number as 10-bit luma straight into the ring's lines.
struct ZeroCopyWriter {
    std::atomic<std::int64_t> m_Last{-1};
    std::atomic<int> m_Written{0};
    static void Run(ZqMxData* data, void* opaque)
    {
        auto& self = *static_cast<ZeroCopyWriter*>(opaque);
        auto* frame = dynamic_cast<IMxFrame*>(data->m_Rows[0].m_CurFrame);
        MxLineSegments line;
        if (frame == nullptr || frame->m_EncData == nullptr || ZqFailed(frame->m_EncData->GetVideoLine(0, 0, line)) ||
            line.empty() || line[0].m_Data == nullptr)
            return;
        ZqSdiSymbolWriter writer(line[0].m_Data, line[0].m_NumSymbols, 10);
        for (std::int64_t i = 0; i < line[0].m_NumSymbols; ++i) {
            const int b = int(i / 2);
            const bool one = b < 32 && ((std::uint64_t(data->m_Frame) >> (31 - b)) & 1) != 0;
            writer.SetSymbol(i, i % 2 == 0 ? 512 : (one ? 940 : 64));
        }
        self.m_Last = data->m_Frame;
        ++self.m_Written;
    }
};

TEST_F(MxLoopSim, AZeroCopyRowSendsTheRingLinesTheCallbackWroteUnconverted)
{
    RecordingProcess process;
    ZeroCopyWriter writer;
    ZqMxRowConfig row = Row(MX_PXFMT_UYVY10, false);
    row.m_VideoZeroCopy = true;
    ASSERT_EQ(process.AttachRowToOutput(0, *m_Out->Impl(), 0), ZQAPI_OK);
    ASSERT_EQ(process.SetRowConfig(0, row), ZQAPI_OK);
    ASSERT_EQ(process.AddCallback(&ZeroCopyWriter::Run, &writer), ZQAPI_OK);
    ASSERT_EQ(process.Start(), ZQAPI_OK);
    auto* stage = static_cast<MxPostProcessMemless*>(process.GetOutputStage(0));
    ASSERT_NE(stage, nullptr);
    // Every video task of the row is one that leaves the lines as they are.
    std::size_t tasks = 0, zeroCopy = 0;
    for (const auto& task : stage->Context().VideoSet().m_Tasks) {
        ++tasks;
        zeroCopy += dynamic_cast<const MxPostProcTasks::PxCnvTaskVideo_ZeroCopy*>(task.get()) != nullptr;
    }
    // Six callbacks' frames reported sent and the clock far enough past the sixth that it has gone
    // out, however often a loaded machine made the output run dry.
    const std::int64_t delay = process.GetEndToEndDelay();
    const bool sent = WaitUntil([&] {
        std::vector<std::int64_t> callbacks;
        for (const RecordingProcess::Done& d : process.DoneFrames())
            if (!d.m_Reserve && !d.m_BlackInserted)
                callbacks.push_back(d.m_Number);
        return writer.m_Written.load() >= 6 && process.GetReferenceFrame() >= 8 && callbacks.size() >= 6 &&
               process.GetReferenceFrame() > callbacks[5] + delay + 1;
    }, 120);
    const std::int32_t underflows = stage->GetNumUnderflows();
    EXPECT_EQ(process.Stop(), ZQAPI_OK);
    ASSERT_TRUE(sent) << underflows << " underflows";
    EXPECT_GT(tasks, 0u);
    EXPECT_EQ(zeroCopy, tasks);

    // The capture is the reported frames in order: the black pre-roll (converted into the ring,
    // not a callback's) and the callbacks' frames as they wrote them. An underflow lets go of
    // what was in the ring unsent and starts again with a black pre-roll: only then may reported
    // frames be missing from the capture.
    const std::vector<RecordingProcess::Done> done = process.DoneFrames();
    const std::vector<Sent>& captured = HdSent();
    ASSERT_GE(captured.size(), 8u);
    const auto matches = [](const Sent& f, const RecordingProcess::Done& d) {
        return d.m_Reserve || d.m_BlackInserted ? f.m_Black : f.m_Number == d.m_Number;
    };
    std::int32_t numbered = 0, missing = 0;
    std::optional<std::int64_t> lastNumber;
    std::size_t j = 0;  // the next reported frame
    for (std::size_t k = 0; k < captured.size() && j < done.size(); ++k) {
        SCOPED_TRACE("capture frame " + std::to_string(k));
        const Sent& f = captured[k];
        std::size_t m = j;
        while (m < done.size() && !matches(f, done[m]))
            ++m;
        ASSERT_LT(m, done.size()) << "a captured frame that is none of the reported frames left (" << j
                                  << " of " << done.size() << " matched)";
        missing += std::int32_t(m - j);
        const RecordingProcess::Done& d = done[m];
        j = m + 1;
        SCOPED_TRACE("frame " + std::to_string(d.m_Number));
        if (d.m_Reserve || d.m_BlackInserted)
            continue;  // black, a pre-roll's or in place of a late callback's frame
        // Picture row 0 as the callback wrote it into the ring, the rest of the row too, chroma
        // 512 and luma black.
        EXPECT_TRUE(f.m_BlackAfterCode);
        if (lastNumber) {
            EXPECT_GT(d.m_Number, *lastNumber) << "in number order";
        }
        lastNumber = d.m_Number;
        ++numbered;
    }
    if (underflows == 0) {
        EXPECT_EQ(missing, 0) << "without an underflow every reported frame went out";
    }
    EXPECT_GE(numbered, 4);
    std::printf("[ NOTE     ] %d underflows, %d reported frames not in the capture, %d numbered frames out\n",
                underflows, missing, numbered);
}

}  // namespace MxLoopMemlessTestLocal

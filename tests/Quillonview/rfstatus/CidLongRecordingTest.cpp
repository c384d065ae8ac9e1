// The carrier-ID chain over many consecutive frames: a generated recording of five frames that
// loops without a seam, searched and demodulated by the device library's acquisition and collected
// by the receiver as the program does, for more than a loop (about half a minute of samples).
// Frames with an odd and an even number of ones follow each other, one frame's first half carries
// four errors in its identifier (corrected), one nine (uncorrectable, while its second half is
// clean), and one frame's second half eight. Every sub-frame either decodes to the frame that was
// sent, identifier and contents, or is counted as uncorrectable; the signal's identifier and its
// line in the list never show anything but the identifier sent.
#include "Quillonview/rfstatus/CidReceiver.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "Zqapi/demod/CidAcqImpl.h"
#include "tests/Zqapi/demod/CidTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CidLongRecordingTestLocal {

namespace {

using namespace std::chrono_literals;

// The device library's acquisition over a recording that loops, in place of a device port.
class RecordingAcquisition : public ICidAcquisition {
public:
    explicit RecordingAcquisition(std::string path) : m_path(std::move(path)) {}
    uint32_t AttachDevice(int64_t) override { return 0; }
    uint32_t DetachDevice() override { return 0; }
    uint32_t Attach(int32_t) override
    {
        auto source = std::make_unique<Zqapi::CidIqFileSource>();
        if (source->Open(m_path.c_str(), true, false) != Zqapi::ZQAPI_OK)
            return Zqapi::ZQAPI_E_NOT_FOUND;
        return m_acq.Init(std::move(source), &m_queue, 0);
    }
    uint32_t Detach() override
    {
        m_acq.StopAll();
        return 0;
    }
    uint32_t StartSearch(int64_t hz) override { return m_acq.StartSearch(hz); }
    uint32_t StopSearch() override { return m_acq.StopSearch(); }
    uint32_t StartDemod(int32_t id) override { return m_acq.StartDemod(id); }
    uint32_t StopDemod(int32_t id) override { return m_acq.StopDemod(id); }
    int32_t Progress() override { return m_acq.SearchProgress(); }
    std::vector<int32_t> Signals() override
    {
        std::vector<int> ids;
        m_acq.GetSignals(ids);
        return std::vector<int32_t>(ids.begin(), ids.end());
    }
    void SignalInfo(int32_t id, Zqapi::CidSignalInfo& info) override { m_acq.GetSignalInfo(id, info); }
    void Spectrum(int32_t id, bool& valid, CidSpectrum& spectrum) override
    {
        Zqapi::CidSpectrum s;
        valid = false;
        m_acq.GetSpectrum(id, valid, s);
        spectrum.bins = s.m_PowerDb;
    }
    std::shared_ptr<Zqapi::ZqCidEvent> TakeEvent() override
    {
        if (m_queue.IsEmpty())
            return nullptr;
        std::shared_ptr<Zqapi::ZqCidEvent> event = m_queue.Front();
        m_queue.Pop();
        if (event->m_Kind == Zqapi::kCidEventNewFrame) {
            const auto& frame = static_cast<const Zqapi::ZqCidDemodNewFrame&>(*event);
            std::lock_guard<std::mutex> lock(m_subFramesLock);
            m_subFrames[frame.m_SignalId].push_back(CidSubFrameOf(frame));
        }
        return event;
    }
    // The sub-frames of a signal as the receiver was handed them, in order (the receiver keeps
    // only the last one).
    std::vector<CidSubFrame> SubFrames(int32_t id)
    {
        std::lock_guard<std::mutex> lock(m_subFramesLock);
        return m_subFrames[id];
    }

private:
    std::mutex m_subFramesLock;
    std::map<int32_t, std::vector<CidSubFrame>> m_subFrames;
    std::string m_path;
    Zqapi::ZqCidEventQueue m_queue;
    Zqapi::CidAcqImpl m_acq;
};

// Messages to the main window are freed unread; error lines are kept.
class Sink : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id != WM_APP_FORWARD)
            return true;
        auto* f = reinterpret_cast<ForwardedNotification*>(lParam);
        using namespace CidMessages;
        const uint64_t v = f->innerValue;
        switch (f->innerId) {
        case WM_APP_LOG: {
            auto* line = reinterpret_cast<LogRecord*>(v);
            std::lock_guard<std::mutex> lock(m_lock);
            lines.push_back(std::string(line->text.begin(), line->text.end()));
            delete line;
            break;
        }
        case kIdentity: delete reinterpret_cast<CidSignalIdentity*>(v); break;
        case kStatistics: delete reinterpret_cast<CidDecodingStats*>(v); break;
        case kFieldStatus: delete reinterpret_cast<CidFieldStatus*>(v); break;
        case kSpectrum: delete reinterpret_cast<CidSpectrum*>(v); break;
        case kSummaries: delete reinterpret_cast<CidSummaryMap*>(v); break;
        case kQuality: delete reinterpret_cast<CidSignalQuality*>(v); break;
        default: break;
        }
        delete f;
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> lines;
};

constexpr uint32_t kGuidHigh = 0x00C1D0A1;
constexpr uint32_t kGuidLow = 0xB2C3D4E5;

struct SentFrame {
    int32_t field1;
    uint32_t value1;
    int32_t field2;
    uint32_t value2;
    std::vector<int> errors1, errors2;  // bits of half 1 and half 2 flipped as sent
    bool decodable;                     // within what the BCH code corrects in both halves
};

const SentFrame kFrames[] = {
    {1, 0x111111, 2, 0x0ABC04, {}, {}, true},
    {3, 0x222222, 4, 0x0ABC04, {0, 3, 7, 30}, {}, true},
    {5, 0x333333, 6, 0x0ABC04, {0, 2, 4, 6, 8, 10, 12, 14, 16}, {}, false},
    {7, 0x444444, 8, 0x0ABC04, {}, {}, true},
    {9, 0x555555, 10, 0x0ABC00, {}, {1, 3, 5, 7, 9, 11, 13, 15}, false},
};
constexpr int kFrameCount = 5;
// Seven frames: every frame at least once, and the loop's end crossed once.
constexpr size_t kFramesToSee = 7;

std::string Hex(uint32_t v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

std::string List(const std::vector<int>& bits)
{
    std::string out;
    for (int b : bits)
        out += (out.empty() ? "" : ", ") + std::to_string(b);
    return "[" + out + "]";
}

std::string Scenario()
{
    std::string frames;
    for (const SentFrame& f : kFrames) {
        frames += std::string(frames.empty() ? "" : ",\n") + "{\"id\": \"" + Hex(kGuidHigh, 8) + Hex(kGuidLow, 8) +
                  "\", \"type1\": " + std::to_string(f.field1) + ", \"content1\": \"" + Hex(f.value1, 6) +
                  "\", \"type2\": " + std::to_string(f.field2) + ", \"content2\": \"" + Hex(f.value2, 6) +
                  "\", \"errors1\": " + List(f.errors1) + ", \"errors2\": " + List(f.errors2) + "}";
    }
    return "{\"cyclic\": true, \"noise\": 0.02, \"seed\": 11, \"signals\": [\n"
           "{\"freq\": -31250, \"amp\": 0.02, \"delay\": 7000, \"start_bit\": 120, \"frames\": [\n" +
           frames + "]}]}";
}

// The parity of the ones of each frame as sent, damage included, from the generator's own frames.
std::vector<int> Parities(const std::string& python)
{
    std::string args = "dump";
    for (const SentFrame& f : kFrames)
        args += " " + Hex(kGuidHigh, 8) + Hex(kGuidLow, 8) + " " + std::to_string(f.field1) + " " + Hex(f.value1, 6) +
                " " + std::to_string(f.field2) + " " + Hex(f.value2, 6);
    const std::vector<std::string> sent =
        CidTestSupport::JsonStrings(CidTestSupport::RunGenerator(python, args), "frames");
    std::vector<int> parities;
    for (size_t i = 0; i < sent.size() && i < kFrameCount; ++i) {
        std::string bits = sent[i];
        // Errors flip the same bits after scrambling: half 1 starts at frame bit 22, half 2 at 133.
        for (int k : kFrames[i].errors1)
            bits[static_cast<size_t>(22 + k)] ^= 1;
        for (int k : kFrames[i].errors2)
            bits[static_cast<size_t>(133 + k)] ^= 1;
        int ones = 0;
        for (char c : bits)
            ones += c == '1';
        parities.push_back(ones % 2);
    }
    return parities;
}

TEST(CidLongRecording, EveryFrameDecodesToWhatWasSentOrIsRejected)
{
    const std::string python = CidTestSupport::PythonWithNumpy();
    if (python.empty())
        GTEST_SKIP() << "python3 with numpy is not installed";
    // The scenario covers what it claims: odd and even frames, an odd one before a clean frame,
    // and an odd one before the frame whose first half cannot be corrected.
    const std::vector<int> parities = Parities(python);
    ASSERT_EQ(parities, (std::vector<int>{1, 1, 1, 0, 1}));
    const std::string iq = CidTestSupport::IqFile(python, "long-loop", Scenario());
    ASSERT_FALSE(iq.empty());

    Sink sink;
    auto recording = std::make_unique<RecordingAcquisition>(iq);
    RecordingAcquisition* acquisition = recording.get();
    CidReceiver receiver(std::move(recording));
    receiver.SetSink(&sink);
    receiver.SetPort(1, 1);
    receiver.Start();
    receiver.PostEvent(std::make_shared<CidWinEventValue>(8, 2'148'000'000));
    receiver.PostEvent(std::make_shared<CidWinEvent>(2));

    // Watched all along: the identifier kept and the list's line show the one sent, or nothing yet.
    const std::u16string guidText = u"C1:D0:A1:B2:C3:D4:E5";
    CidAcqState state;
    int wrongIdentifiers = 0;
    const auto deadline = std::chrono::steady_clock::now() + 600s;
    for (;;) {
        state = receiver.LiveState();
        for (const auto& [id, signal] : state.signalsById) {
            const bool none = signal.guidHigh == 0 && signal.guidLow == 0;
            if (!none && (signal.guidHigh != kGuidHigh || signal.guidLow != kGuidLow))
                ++wrongIdentifiers;
            CidReport report;
            BuildCidReport(report, state);
            const std::u16string shown = report.summaries.at(id).guid;
            if (!shown.empty() && shown != guidText)
                ++wrongIdentifiers;
        }
        const bool enough = state.signalsById.count(1) != 0 &&
                            static_cast<size_t>(state.signalsById.at(1).subFrameCount) >= kFramesToSee;
        if (enough || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(wrongIdentifiers, 0);
    ASSERT_EQ(state.signalsById.size(), 1u) << "one signal found";
    const CidSignalInfo& signal = state.signalsById.at(1);
    ASSERT_GE(static_cast<size_t>(signal.subFrameCount), kFramesToSee);
    // The receiver goes on meanwhile: the sub-frames it had counted when the state was taken.
    std::vector<CidSubFrame> subFrames = acquisition->SubFrames(1);
    ASSERT_GE(subFrames.size(), static_cast<size_t>(signal.subFrameCount));
    subFrames.resize(static_cast<size_t>(signal.subFrameCount));
    EXPECT_NEAR(signal.frequencyHz, 2'148'000'000.0 - 31250.0, 55.0);

    // Which frame the first decoded sub-frame is, by its fields; the others follow in turn.
    int first = -1;
    for (size_t k = 0; k < subFrames.size() && first < 0; ++k)
        for (int i = 0; i < kFrameCount; ++i)
            if (subFrames[k].decoded && subFrames[k].firstField == kFrames[i].field1)
                first = static_cast<int>((i - static_cast<int>(k) % kFrameCount + kFrameCount) % kFrameCount);
    ASSERT_GE(first, 0) << "some sub-frame decoded";
    int rejected = 0;
    int corrected = 0;
    for (size_t k = 0; k < subFrames.size(); ++k) {
        const SentFrame& sent = kFrames[(first + static_cast<int>(k)) % kFrameCount];
        const CidSubFrame& got = subFrames[k];
        SCOPED_TRACE("sub-frame " + std::to_string(k) + ", fields " + std::to_string(sent.field1));
        EXPECT_EQ(got.decoded, sent.decodable);
        if (!got.decoded) {
            ++rejected;
            continue;
        }
        EXPECT_EQ(got.guidHigh, kGuidHigh);
        EXPECT_EQ(got.guidLow, kGuidLow);
        EXPECT_EQ(got.firstField, sent.field1);
        EXPECT_EQ(got.firstValue, sent.value1);
        EXPECT_EQ(got.secondField, sent.field2);
        EXPECT_EQ(got.secondValue, sent.value2);
        EXPECT_EQ(got.correctedBits, static_cast<int32_t>(sent.errors1.size() + sent.errors2.size()));
        corrected += got.correctedBits;
    }
    EXPECT_GE(rejected, 2) << "both undecodable frames came by";
    EXPECT_EQ(signal.uncorrectableFrames, rejected);
    EXPECT_EQ(signal.preFecBitErrors, 61 * rejected + corrected);
    EXPECT_EQ(signal.guidHigh, kGuidHigh);
    EXPECT_EQ(signal.guidLow, kGuidLow);
    // The values of the frames that decoded, none of those that did not.
    EXPECT_EQ(signal.fieldValues.count(5), 0u);
    EXPECT_EQ(signal.fieldValues.count(9), 0u);
    EXPECT_EQ(signal.fieldValues.at(7), 0x444444u);
    EXPECT_EQ(sink.Lines(), std::vector<std::string>()) << "no error line";
}

}  // namespace

}  // namespace CidLongRecordingTestLocal

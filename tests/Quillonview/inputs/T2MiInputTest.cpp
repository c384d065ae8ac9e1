// T2-MI decoding in the input thread: a file carrying T2-MI read through the thread with decoding
// on gives the PLP's stream in the ring, byte for byte as the Python extraction written from the
// standards gives it, and the input status says that decoding runs, on which PLP.

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "tests/Quillonview/inputs/InputsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace T2MiInputTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

class Ear : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t, uint64_t lParam) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id == WM_APP_INPUT_STATUS) {
            const auto* s = reinterpret_cast<const InputStatusMsg*>(lParam);
            if (s->flags & InputStatusMsg::kT2MiSwitched)
                switches.push_back(s->t2miOn);
            if (s->t2miOn && (s->flags & InputStatusMsg::kReceiverValuesChanged)) {
                modulationType = s->receiver.m_modType;
                plp = s->receiver.m_selectedStreamId;
            }
        } else if (id == WM_APP_INPUT_PARAMS_CHANGED) {
            ++paramsChanged;
        }
        FreeMessagePayload(id, lParam);
        m_cv.notify_all();
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    template <class F>
    bool WaitFor(F done)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, 10s, done);
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<bool> switches;
    int32_t modulationType = -1;
    int32_t plp = -1;
    int paramsChanged = 0;
};

TEST(T2MiInput, ThePlpOfAFileReachesTheRing)
{
    const std::string capture = PeerPath("test-109.ts");
    if (!std::filesystem::exists(capture))
        GTEST_SKIP() << capture << " is absent";
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    const std::string ref = dir.File("plp0.ts");
    ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/swdemod/t2mi_reference.py' '" +
                           capture + "' 4096 0 '" + ref + "'")
                              .c_str()),
              0);
    const std::vector<uint8_t> expected = ReadFile(ref);
    ASSERT_FALSE(expected.empty());

    Ear ear;
    RawByteBuffer ring(4 * 1024 * 1024);
    InputThread thread(ring, &ear);
    ASSERT_TRUE(thread.Start(kThreadPriorityAboveNormal, 5));
    // Decoding first, so that nothing of the file reaches the ring as it is.
    T2MiRequest request;
    request.enable = true;
    request.pid = 4096;
    request.pidValue = 4;
    request.plp = 0;
    EXPECT_EQ(thread.Send(WM_APP_T2MI_REQUEST, 0, AsParam(&request)), 0);
    const std::u16string url = SourceUrl::MakeFile(std::u16string(capture.begin(), capture.end()));
    ASSERT_EQ(thread.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);

    // The file plays in a loop: its first pass gives the PLP's stream.
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < end) {
        const uint32_t used = ring.GetUsed1();
        if (used == 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        const size_t at = got.size();
        got.resize(at + used);
        ring.Peek1(got.data() + at, used);
        ring.AdvanceRead1(used);
        ring.AdvanceRead2(used);
    }
    ASSERT_GE(got.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
    EXPECT_TRUE(ear.WaitFor([&] { return !ear.switches.empty() && ear.modulationType == 51 && ear.plp == 0; }));

    // Another PLP, then decoding off: each a new stream for the analysis.
    const int before = ear.paramsChanged;
    request.plp = 1;
    EXPECT_EQ(thread.Send(WM_APP_T2MI_REQUEST, 0, AsParam(&request)), 0);
    EXPECT_EQ(thread.Send(WM_APP_T2MI_REQUEST, 0, AsParam(&request)), 0);   // the same: nothing new
    request.enable = false;
    EXPECT_EQ(thread.Send(WM_APP_T2MI_REQUEST, 0, AsParam(&request)), 0);
    EXPECT_TRUE(ear.WaitFor([&] { return ear.paramsChanged == before + 2 && ear.switches.back() == false; }));
    thread.Stop();
}

}  // namespace

}  // namespace T2MiInputTestLocal

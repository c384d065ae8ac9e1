// The public matrix process object over a simulated second-generation device (memoryless SDI
// ports) and a classic card that keeps its frames on board: the engine chosen by the first
// attach, the refusals before an attach, of bad rows and of ports of the other kind, the
// refusals while started, a reset followed by an attach of either kind; frames of the port's
// picture through the object; the log writer from the first object to the last and a started
// engine stopped by the destructor.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/matrix/process/MxStage.h"
#include "Zqapi/matrix/public/ZqMxProcess.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZqMxProcessTestLocal {

using namespace Zqapi;
namespace fs = std::filesystem;

constexpr std::int64_t kBb2Serial = 2178000751;
constexpr std::int64_t kCardSerial = 2180000751;
// A v210 line packs 6 pixels into 16 bytes, so 1920 pixels take 1920 / 6 * 16 = 5120 bytes. That
// is also 40 * 128, so the 128-byte line alignment asked for in V210Row adds no padding.
constexpr std::size_t kV210Line = 5120;

// Counts the threads of this process whose name is exactly `name`, from the comm file Linux keeps
// for each thread. The kernel holds at most 15 characters of a thread name, so callers must pass
// the name already cut: "MxPreProc Worker" has 16 and is found as "MxPreProc Worke".
int TasksNamed(const std::string& name)
{
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) {
        // Skips "." and ".."; the remaining entries are named by thread number.
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        // getline drops the newline that ends comm, which would spoil the comparison. If a thread
        // ends between the directory read and the open, the text stays empty and the thread is not
        // counted.
        std::getline(comm, text);
        count += text == name ? 1 : 0;
    }
    closedir(dir);
    return count;
}

// Frames whose woven picture equals the port's.
struct Seen {
    // Guards the two counters, which the engine's callback writes while the test waits on them.
    // m_Picture is not covered: it is set before the callback is registered and only read
    // afterwards.
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    // Borrowed from the fixture; must be set before the engine starts, as Callback dereferences it
    // for every frame that passes the first checks.
    const std::vector<std::uint8_t>* m_Picture = nullptr;
    int m_Good = 0;
    int m_Calls = 0;

    // Judges row entry 0 of each delivery. A delivery without rows, without a current frame or
    // with a non-zero status still counts as a call, but not as a good one.
    static void Callback(ZqMxData* data, void* opaque)
    {
        auto& seen = *static_cast<Seen*>(opaque);
        const ZqMxFrame* frame = data->m_Rows.empty() ? nullptr : data->m_Rows[0].m_CurFrame;
        // The null test has to come first, as the rest reads through the pointer. The line count
        // is checked here because the loop below reads 1080 rows of the view whatever its size.
        bool good = frame != nullptr && frame->m_Status == 0 && frame->m_FrameViewEnabled &&
                    frame->m_FrameView.m_NumLines == 1080;
        for (std::size_t y = 0; good && y < 1080; ++y) {
            const MxVideoBufPlane& plane = frame->m_FrameView.m_Planes[0];
            // The two sides step differently: the frame by its own stride, the reference by 5120
            // bytes with no gaps. Only the 5120 picture bytes are compared, so padding after a
            // line would not matter.
            good = std::memcmp(plane.m_Data + y * std::size_t(plane.m_Stride), seen.m_Picture->data() + y * kV210Line,
                               kV210Line) == 0;
        }
        // Taken only after the comparison, so that up to 1080 * 5120 = 5,529,600 bytes are not
        // compared with the waiting test locked out.
        std::lock_guard<std::mutex> lock(seen.m_Lock);
        ++seen.m_Calls;
        seen.m_Good += good ? 1 : 0;
        seen.m_Changed.notify_all();
    }
    // Waits until `count` good frames have arrived since this object was made; the counter is
    // never set back, so a second wait has to ask for a higher total. False means that 60 seconds
    // passed first.
    bool WaitGood(int count)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_Good >= count; });
    }
};

class ZqMxProcessSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qvmxpubXXXXXX";
        // mkdtemp writes the directory's name over the X characters, hence the writable array
        // instead of a string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Picture.resize(kV210Line * 1080);
        // A fixed seed gives the same picture in every run, so a mismatch can be reproduced.
        std::uint32_t x = 751;
        for (std::size_t i = 0; i < m_Picture.size(); i += 4) {
            x = x * 1664525u + 1013904223u;
            // A v210 word holds three 10-bit samples in its low 30 bits. The two top bits are
            // cleared because the byte comparison in Callback covers them as well.
            const std::uint32_t word = x & 0x3FFFFFFFu;
            std::memcpy(&m_Picture[i], &word, 4);
        }
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the catalogue naming it is parsed and installed.
        std::ofstream(m_Dir / "p.v210", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Picture.data()), std::streamsize(m_Picture.size()));
        // Both ports of the bb2 device send the same picture in the same standard, so either can
        // serve a row. The card's port has no sdi element, on which the expected refusal of its
        // attach rests.
        const std::string xml =
            "<catalogue>\n  <device family=\"bb2\" type=\"2178\" serial=\"" + std::to_string(kBb2Serial) +
            "\"><bb2 version=\"6.5.0\"/>\n    <port><sdi standard=\"67\" picture=\"" + (m_Dir / "p.v210").string() +
            "\"/></port>\n    <port><sdi standard=\"67\" picture=\"" + (m_Dir / "p.v210").string() +
            "\"/></port>\n  </device>\n  <device family=\"pcie\" type=\"2180\" serial=\"" +
            std::to_string(kCardSerial) + "\"><port caps=\"52 69 92 119\"/></device>\n</catalogue>\n";
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Bb2.AttachToSerial(kBb2Serial), ZQAPI_OK);
        ASSERT_EQ(m_Card.AttachToSerial(kCardSerial), ZQAPI_OK);
    }
    // Runs after the test body has returned, when the process objects and port descriptions local
    // to it are already destroyed; only then are the devices detached and the catalogue cleared.
    void TearDown() override
    {
        m_Bb2.Detach();
        m_Card.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
        // With an error code passed in, remove_all reports a failure there instead of throwing out
        // of the teardown.
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }

    // A 1080i50 description of the given ports, each "b" (the second-generation device's port
    // 1), "B" (its port 2) or "c" (the classic card's port 1).
    std::unique_ptr<ZqMxPort> Port(const std::string& ports)
    {
        // An empty string leaves a description with no ports, and "bc" one with ports of both
        // kinds. The check in the loop is EXPECT because gtest's fatal assertions cannot be used
        // in a function that returns a value.
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{67, 0}, -1);
        for (char p : ports)
            EXPECT_EQ(port->AddPort(p == 'c' ? &m_Card : &m_Bb2, p == 'B' ? 2 : 1), ZQAPI_OK);
        return port;
    }

    static ZqMxRowConfig V210Row()
    {
        ZqMxRowConfig row;
        row.m_Enable = true;
        row.m_VideoEnable = true;
        row.m_Video.m_PixelFormat = 16;
        // Weaving puts both fields into one view of 1080 lines, the form Callback requires;
        // without it no frame would count as good.
        row.m_Video.m_Weave = true;
        row.m_Video.m_LineAlignment = 128;
        return row;
    }

    fs::path m_Dir;
    std::vector<std::uint8_t> m_Picture;
    ZqDevice m_Bb2;
    ZqDevice m_Card;
};

// Runs one process object through a table of calls, checking the result and the engine pointer
// after each. Every row depends on the state the rows before it left, so a row added, moved or
// removed can change what later rows should expect.
TEST_F(ZqMxProcessSim, EngineChoiceAndRefusalsStepByStep)
{
    const ZqMxPort none;  // no description at all
    const auto empty = Port("");
    const auto memless = Port("b");
    const auto second = Port("B");
    const auto memory = Port("c");
    const auto mixed = Port("bc");
    // `none` and `empty` must differ for the table to test two cases: the first has no description
    // and expects ZQAPI_E_NOT_ATTACHED, the second has one with an empty list and expects
    // ZQAPI_E_INVALID_PORT.
    ASSERT_NE(empty->Impl(), nullptr);
    ASSERT_TRUE(empty->Impl()->m_Ports.empty());

    ZqMxProcess process;
    Seen seen;
    seen.m_Picture = &m_Picture;
    enum Op { Attach, Config, Callback, Start, Stop, Reset };
    enum Engine { None, Same, Memless, Dma };  // no engine, the one of the step before, a fresh one of a kind
    // `row` is read by Attach and Config only, `port` by Attach only. An Attach step needs a
    // non-null port, since the loop dereferences it.
    struct Step {
        const char* what;
        Op op;
        std::int32_t row;
        const ZqMxPort* port;
        ZQAPI_RESULT result;
        Engine engine;
    };
    // The card's port has no SDI: the DMA-based engine refuses the row itself.
    constexpr ZQAPI_RESULT kMemoryAttach = ZQAPI_E_NOT_SUPPORTED;
    // The refusals also fix the order of the checks once an engine exists. The kind of the ports
    // comes first: ports of the other kind give ZQAPI_E_ATTACHED even while started. The started
    // state comes next: row 16 gives ZQAPI_E_STARTED then, but ZQAPI_E_INVALID_ROW when idle. A
    // refused attach can still leave an engine behind, which is why a Reset follows the card's
    // attach.
    const Step steps[] = {
        {"start before any attach", Start, 0, nullptr, ZQAPI_E_NOT_ATTACHED, None},
        {"stop before any attach", Stop, 0, nullptr, ZQAPI_E_NOT_ATTACHED, None},
        {"configure before any attach", Config, 0, nullptr, ZQAPI_E_NOT_ATTACHED, None},
        {"a callback before any attach", Callback, 0, nullptr, ZQAPI_E_NOT_ATTACHED, None},
        {"reset before any attach", Reset, 0, nullptr, ZQAPI_E_NOT_ATTACHED, None},
        {"a port without a description", Attach, 0, &none, ZQAPI_E_NOT_ATTACHED, None},
        {"an empty port list", Attach, 0, empty.get(), ZQAPI_E_INVALID_PORT, None},
        {"ports of both kinds first", Attach, 0, mixed.get(), ZQAPI_E_INVALID_PORT, None},
        {"ports with frame memory make the DMA-based engine", Attach, 0, memory.get(), kMemoryAttach, Dma},
        {"memoryless ports then belong to another process", Attach, 0, memless.get(), ZQAPI_E_ATTACHED, Same},
        {"reset of the DMA-based engine", Reset, 0, nullptr, ZQAPI_OK, None},
        {"row 16 makes the engine all the same", Attach, 16, memless.get(), ZQAPI_E_INVALID_ROW, Memless},
        {"row -1", Attach, -1, memless.get(), ZQAPI_E_INVALID_ROW, Same},
        {"ports of both kinds later", Attach, 0, mixed.get(), ZQAPI_E_ATTACHED, Same},
        {"ports of the other kind later", Attach, 0, memory.get(), ZQAPI_E_ATTACHED, Same},
        {"an empty list later", Attach, 0, empty.get(), ZQAPI_E_ATTACHED, Same},
        {"stop of an idle engine", Stop, 0, nullptr, ZQAPI_E_NOT_STARTED, Same},
        {"configuring row 16", Config, 16, nullptr, ZQAPI_E_INVALID_ROW, Same},
        {"configuring row -1", Config, -1, nullptr, ZQAPI_E_INVALID_ROW, Same},
        {"the engine's own refusal of a row never attached", Config, 0, nullptr, ZQAPI_E_NOT_ATTACHED, Same},
        {"the engine's own refusal of a start without rows", Start, 0, nullptr, ZQAPI_E_NOT_ATTACHED, Same},
        {"row 0", Attach, 0, memless.get(), ZQAPI_OK, Same},
        {"the engine's own refusal of row 0 twice", Attach, 0, second.get(), ZQAPI_E_ATTACHED, Same},
        {"its configuration", Config, 0, nullptr, ZQAPI_OK, Same},
        {"a callback", Callback, 0, nullptr, ZQAPI_OK, Same},
        {"start", Start, 0, nullptr, ZQAPI_OK, Same},
        {"a callback while started", Callback, 0, nullptr, ZQAPI_E_STARTED, Same},
        {"configuring while started", Config, 0, nullptr, ZQAPI_E_STARTED, Same},
        {"attaching while started", Attach, 1, second.get(), ZQAPI_E_STARTED, Same},
        {"ports of the other kind while started", Attach, 1, memory.get(), ZQAPI_E_ATTACHED, Same},
        {"a bad row while started", Attach, 16, second.get(), ZQAPI_E_STARTED, Same},
        {"reset while started", Reset, 0, nullptr, ZQAPI_E_STARTED, Same},
        {"start twice", Start, 0, nullptr, ZQAPI_E_STARTED, Same},
        {"stop", Stop, 0, nullptr, ZQAPI_OK, Same},
        {"stop twice", Stop, 0, nullptr, ZQAPI_E_NOT_STARTED, Same},
        {"reset", Reset, 0, nullptr, ZQAPI_OK, None},
        {"reset twice", Reset, 0, nullptr, ZQAPI_E_NOT_ATTACHED, None},
        {"after the reset ports of the other kind are judged afresh", Attach, 0, memory.get(), kMemoryAttach, Dma},
        {"reset again", Reset, 0, nullptr, ZQAPI_OK, None},
        {"and memoryless ports make a new engine", Attach, 0, second.get(), ZQAPI_OK, Memless},
    };
    // The engine after the previous step, null before the first; kept for comparing identity only
    // and never dereferenced.
    const IMxProcess* engine = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ZQAPI_RESULT r = ZQAPI_OK;
        switch (s.op) {
        case Attach: r = process.AttachRowToInput(s.row, *s.port, 0); break;
        case Config: r = process.SetRowConfig(s.row, V210Row()); break;
        case Callback: r = process.AddCallback(&Seen::Callback, &seen); break;
        case Start: r = process.Start(); break;
        case Stop: r = process.Stop(); break;
        case Reset: r = process.Reset(); break;
        }
        EXPECT_EQ(r, s.result);
        // Each Memless or Dma step in the table follows a step that ended without an engine, so
        // the pointer compared against is null. A new engine placed at a released one's address
        // therefore cannot be mistaken for the old one.
        switch (s.engine) {
        case None: EXPECT_EQ(process.Engine(), nullptr); break;
        case Same: EXPECT_EQ(process.Engine(), engine); break;
        case Memless:
            EXPECT_NE(process.Engine(), engine);
            EXPECT_NE(dynamic_cast<const MxProcessMemless*>(process.Engine()), nullptr) << "the memoryless engine";
            break;
        case Dma:
            EXPECT_NE(process.Engine(), engine);
            EXPECT_NE(dynamic_cast<const Dez1_0::MxProcessImpl*>(process.Engine()), nullptr) << "the DMA-based engine";
            break;
        }
        engine = process.Engine();
        // Only a successful start waits; after a refused one no frames would come and the wait
        // would last its full 60 seconds. Waiting here also means that the "while started" steps
        // meet an engine already delivering.
        if (s.op == Start && r == ZQAPI_OK) {
            // The started row delivers the port's picture.
            EXPECT_TRUE(seen.WaitGood(2));
        }
    }
    // The last attach reached the new engine: it has the row, without the old configuration.
    auto* fresh = dynamic_cast<MxProcessMemless*>(process.Engine());
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh->GetInputStage(0), nullptr);
    // Row 0 was configured before the resets, so a start that succeeded here would mean the old
    // configuration had survived. The call after it shows that the failed start left the engine
    // idle, as a started one refuses SetRowConfig.
    EXPECT_TRUE(ZqFailed(process.Start())) << "a row without its configuration";
    EXPECT_EQ(process.SetRowConfig(0, V210Row()), ZQAPI_OK);
}

TEST_F(ZqMxProcessSim, TheAttachOptionReachesTheEnginesCopyOfThePorts)
{
    // A fresh process for each value. Option 1 differs from the 0 in the caller's description, so
    // it shows both that the engine's copy receives the value and that the caller's stays
    // untouched.
    for (std::int32_t option : {0, 1}) {
        ZqMxProcess process;
        const auto port = Port("b");
        // Row 3 instead of row 0 also checks that the input stage is found under the row number
        // given to the attach.
        ASSERT_EQ(process.AttachRowToInput(3, *port, option), ZQAPI_OK);
        auto* engine = dynamic_cast<MxProcessMemless*>(process.Engine());
        ASSERT_NE(engine, nullptr);
        const MxPreProcess* stage = engine->GetInputStage(3);
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->GetPort().m_AttachOption, option);
        EXPECT_EQ(port->Impl()->m_AttachOption, 0) << "the caller's description stays as it was";
    }
}

TEST_F(ZqMxProcessSim, LogWriterFromTheFirstObjectToTheLastAndAStartedEngineStoppedByTheDestructor)
{
    // A precondition: a writer left over from an earlier test in the same run would falsify the
    // counts below.
    ASSERT_EQ(TasksNamed("Mx Log Thread"), 0);
    auto first = std::make_unique<ZqMxProcess>();
    EXPECT_EQ(TasksNamed("Mx Log Thread"), 1);
    auto second = std::make_unique<ZqMxProcess>();
    EXPECT_EQ(TasksNamed("Mx Log Thread"), 1) << "one writer for both";

    Seen seen;
    seen.m_Picture = &m_Picture;
    const auto port = Port("b");
    ASSERT_EQ(second->AttachRowToInput(0, *port, 0), ZQAPI_OK);
    ASSERT_EQ(second->SetRowConfig(0, V210Row()), ZQAPI_OK);
    ASSERT_EQ(second->AddCallback(&Seen::Callback, &seen), ZQAPI_OK);
    ASSERT_EQ(second->Start(), ZQAPI_OK);
    // A delivered frame shows that the engine's threads are at work before they are counted.
    EXPECT_TRUE(seen.WaitGood(1));
    // (The simulated device's own stream thread, started from the input stage's thread, takes
    // that thread's name and outlives it: the stage is counted by its event thread and worker.)
    EXPECT_EQ(TasksNamed("MX Proc"), 1);
    EXPECT_EQ(TasksNamed("MX PreProc FmtE"), 1);
    EXPECT_EQ(TasksNamed("MxPreProc Worke"), 1);
    EXPECT_EQ(TasksNamed("MX CbThread 0.0"), 1);

    // The object made first goes first, so the writer has to outlive the object whose creation
    // started it.
    first.reset();
    EXPECT_EQ(TasksNamed("Mx Log Thread"), 1) << "the second object still exists";
    // Destroyed without a Stop. The counts that follow do not wait, so the destructor has to end
    // the engine's threads before it returns.
    second.reset();
    EXPECT_EQ(TasksNamed("Mx Log Thread"), 0);
    EXPECT_EQ(TasksNamed("MX Proc"), 0);
    EXPECT_EQ(TasksNamed("MX PreProc FmtE"), 0);
    EXPECT_EQ(TasksNamed("MxPreProc Worke"), 0);
    EXPECT_EQ(TasksNamed("MX CbThread 0.0"), 0);
    std::lock_guard<std::mutex> lock(seen.m_Lock);
    const int calls = seen.m_Calls;
    EXPECT_GT(calls, 0);
}

}  // namespace ZqMxProcessTestLocal

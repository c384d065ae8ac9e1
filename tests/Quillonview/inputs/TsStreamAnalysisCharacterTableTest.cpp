// The character table the operator chooses for texts in tables reaches the processing thread's TS
// engine: the SDT's service and provider names come out decoded with it.
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ProcThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"
#include "InputsTestSupport.h"
#include "ThreadRoadTestSupport.h"
#include "../tsanalysis/tables/SectionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace TsStreamAnalysisCharacterTableTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// A service named with the UTF-8 selector and a provider in ISO 8859-9 (selector 0x05):
// "Café €" and "Şişli TV".
const std::string kUtf8Name = "\x15" "Caf\xC3\xA9 \xE2\x82\xAC";
const std::string kLatin5Provider = "\x05" "\xDE" "i\xFE" "li TV";

// PAT and SDT, then null packets, so that the processing thread has whole blocks to read.
std::vector<uint8_t> StreamWithNames()
{
    std::vector<uint8_t> bytes;
    uint8_t patCc = 0, sdtCc = 0;
    auto append = [&](const std::vector<std::vector<uint8_t>>& packets) {
        for (const auto& p : packets)
            bytes.insert(bytes.end(), p.begin(), p.end());
    };
    append(TsTest::Packetize(0x0000, TsTest::MakePat(1, {{0x101, 0x1000}}), patCc));
    append(TsTest::Packetize(0x0011, TsTest::MakeSdt(0x42, 1, {{0x101, 0x01, kLatin5Provider, kUtf8Name}}), sdtCc));
    TsTest::PacketFields null;
    null.pid = 0x1FFF;
    for (int i = 0; i < 40; ++i)
        append({TsTest::MakePacket(null)});
    return bytes;
}

struct Names {
    std::u16string name;
    std::u16string provider;
};

// Runs the stream through a processing thread with the program's TS engine, the option message
// carrying `table` for DVB, and reads the service of the snapshot.
Names NamesUnderTable(int32_t table)
{
    FakeWindow window;
    RawByteBuffer ring(64 * 1024);
    ProcThread thread(&window, ring, std::make_unique<TsStreamAnalysis>());
    EXPECT_TRUE(thread.Start(kThreadPriorityNormal, 1));
    const int32_t kind = 0;
    EXPECT_EQ(thread.Send(WM_APP_SET_INPUT_KIND, 0, AsParam(&kind)), 0);
    const int32_t option[2] = {kind, table};
    EXPECT_EQ(thread.Send(WM_APP_ANALYSIS_OPTION, 0, AsParam(option)), 0);
    const std::vector<uint8_t> bytes = StreamWithNames();
    ring.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    for (int i = 0; i < 5000 && ring.GetUsed1() >= ProcThread::kMinBlock; ++i)
        std::this_thread::sleep_for(1ms);

    std::recursive_mutex mutex;
    TsInfoDatabase services;
    auto* request = new SnapshotRequest;
    request->documentMutex = &mutex;
    request->services = &services;
    EXPECT_TRUE(thread.Post(WM_APP_SNAPSHOT_REQUEST, 0, AsParam(request)));
    EXPECT_TRUE(window.WaitFor(
        [&] { return std::count(window.ids.begin(), window.ids.end(), WM_APP_SNAPSHOT_DONE) > 0; }, 10s));
    thread.Stop();
    Names names;
    std::lock_guard lock(mutex);
    TsInfoDatabase::Iterator it = services.FindService(0x101);
    if (it.IsValid()) {
        names.name = it->name;
        names.provider = it->provider;
    }
    return names;
}

TEST(TsStreamAnalysis, TheChosenCharacterTableDecodesTheServiceNames)
{
    struct Case {
        const char* what;
        int32_t table;
        std::u16string name;
        std::u16string provider;
    };
    const Case cases[] = {
        // The built-in setting: each text in the table its first byte names.
        {"Auto Detect", 22, u"Caf\u00E9 \u20AC", u"\u015Ei\u015Fli TV"},
        // A fixed table: the selector byte is dropped all the same, the rest read in that table.
        {"West European (ISO 8859-1)", 1, u"Caf\u00C3\u00A9 \u00E2\u0082\u00AC", u"\u00DEi\u00FEli TV"},
        {"UTF-8", 20, u"Caf\u00E9 \u20AC", u"\uFFFDi\uFFFDli TV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Names names = NamesUnderTable(c.table);
        EXPECT_EQ(names.name, c.name);
        EXPECT_EQ(names.provider, c.provider);
    }
}

}  // namespace

}  // namespace TsStreamAnalysisCharacterTableTestLocal

// The document's PCR analysis: the service menu, what a choice posts to the processing thread,
// the sample lists, and what the PCR view is told.

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <gtest/gtest.h>

#include <vector>

namespace PcrAnalysisTestLocal {

namespace {

// Takes the posts a document sends to the control thread (the PCR PID records are read and
// freed), or refuses them.
class RecordingControl : public IMessageHandler {
public:
    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        if (refuse)
            return false;
        ids.push_back(id);
        if (id == WM_APP_PCR_PID) {
            const auto* record = reinterpret_cast<const PcrPidSelection*>(lParam);
            selections.push_back({record->set, record->pid});
        }
        FreeMessagePayload(id, lParam);
        (void)wParam;
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    bool refuse = false;
    std::vector<uint32_t> ids;
    std::vector<std::pair<bool, int32_t>> selections;
};

class HintView : public IDocumentView {
public:
    void OnDocumentUpdate(uint32_t hint) override { hints.push_back(hint); }
    std::vector<uint32_t> hints;
};

void AddService(CQuillonviewDoc& doc, int32_t program, std::u16string name, int32_t pcrPid, bool ncr = false)
{
    auto it = doc.m_tsInfoDatabase.FindOrInsertService(program);
    it->name = std::move(name);
    it->pcrPid = pcrPid;
    it->ncr = ncr;
}

struct Fixture {
    RecordingControl control;
    int32_t kind = 0;
    CQuillonviewDoc doc{[this] {
        CQuillonviewDoc::Context c;
        c.controlThread = [this]() -> IMessageHandler* { return &control; };
        c.inputKind = [this] { return kind; };
        return c;
    }()};
    HintView view;
    Fixture()
    {
        doc.AddDocumentView(&view);
        AddService(doc, 3, u"\x05" u"Drei\x86" u" HD", 0x101);
        AddService(doc, 1, u"", 0x200);
        AddService(doc, 2, u"Radio", -1);
        AddService(doc, 9, u"Return", 0x300, true);
    }
    std::vector<std::u16string> Texts()
    {
        std::vector<std::u16string> texts;
        for (const auto& item : doc.BuildPcrServiceMenu().items)
            texts.push_back(item.text);
        return texts;
    }
};

TEST(PcrServiceMenu, ListsServicesWithAPcrPidInProgramOrder)
{
    Fixture f;
    EXPECT_EQ(f.Texts(), (std::vector<std::u16string>{u"Stop analysis", u"Program: 1 (PCR PID: 512)",
                                                      u"Drei HD (PCR PID: 257)", u"Return (PCR PID: 768)"}));
    // DVB-RCS input: a service that marks its clock reference as an NCR says so.
    f.kind = 2;
    EXPECT_EQ(f.Texts().back(), u"Return (NCR PID: 768)");
    EXPECT_EQ(f.Texts()[1], u"Program: 1 (PCR PID: 512)");
    f.kind = 1;
    EXPECT_EQ(f.Texts().back(), u"Return (PCR PID: 768)");

    const PcrServiceMenu menu = f.doc.BuildPcrServiceMenu();
    EXPECT_EQ(menu.items[0].id, PcrServiceMenu::kStopAnalysis);
    EXPECT_FALSE(menu.items[0].enabled) << "nothing analysed: Stop analysis is greyed";
    EXPECT_EQ(menu.items[1].id, PcrServiceMenu::kFirstService);
    EXPECT_EQ(menu.items[1].data, 1);
    EXPECT_EQ(menu.items[3].id, PcrServiceMenu::kFirstService + 2);
    EXPECT_EQ(menu.items[3].data, 9);
    for (const auto& item : menu.items)
        EXPECT_FALSE(item.checked);
}

TEST(PcrServiceMenu, AtMostFiftyServicesAndStopGreyedWithoutServices)
{
    RecordingControl control;
    CQuillonviewDoc::Context c;
    c.controlThread = [&]() -> IMessageHandler* { return &control; };
    CQuillonviewDoc doc(c);
    EXPECT_EQ(doc.BuildPcrServiceMenu().items.size(), 1u);
    for (int32_t p = 1; p <= 60; ++p)
        AddService(doc, p, u"S", 100 + p);
    const PcrServiceMenu menu = doc.BuildPcrServiceMenu();
    ASSERT_EQ(menu.items.size(), 51u);
    EXPECT_EQ(menu.items.back().id, PcrServiceMenu::kLastService);
    EXPECT_EQ(menu.items.back().data, 50);
}

TEST(PcrAnalysis, AChoicePostsThePcrPidAndTheListsStartAfresh)
{
    Fixture f;
    f.doc.m_pcrAccuracy = {1, 2};
    f.doc.m_pcrInterval = {40, 40};
    f.doc.OnPcrMenuCommand(PcrServiceMenu::kFirstService + 1, 3);
    ASSERT_EQ(f.control.selections.size(), 1u);
    EXPECT_EQ(f.control.selections[0], (std::pair<bool, int32_t>{true, 0x101}));
    EXPECT_TRUE(f.doc.m_pcrAnalysis);
    EXPECT_EQ(f.doc.m_pcrService.programNumber, 3);
    EXPECT_TRUE(f.doc.m_pcrAccuracy.empty());
    EXPECT_EQ(f.view.hints, (std::vector<uint32_t>{0x10}));

    // The analysed service is ticked and Stop analysis enabled.
    const PcrServiceMenu menu = f.doc.BuildPcrServiceMenu();
    EXPECT_TRUE(menu.items[0].enabled);
    EXPECT_TRUE(menu.items[2].checked);
    EXPECT_FALSE(menu.items[1].checked);

    // Samples of the analysed PID fill the lists (interval in whole ms); others are dropped.
    f.doc.AddPcrMeasurement(0x101, -250, 39'999'999);
    f.doc.AddPcrMeasurement(0x200, 7, 40'000'000);
    f.doc.AddPcrMeasurement(0x101, 120, 40'000'000);
    EXPECT_EQ(f.doc.m_pcrAccuracy, (std::deque<int32_t>{-250, 120}));
    EXPECT_EQ(f.doc.m_pcrInterval, (std::deque<int32_t>{39, 40}));
    for (int i = 0; i < 1200; ++i)
        f.doc.AddPcrMeasurement(0x101, i, 40'000'000);
    EXPECT_EQ(f.doc.m_pcrAccuracy.size(), 1000u);
    EXPECT_EQ(f.doc.m_pcrInterval.size(), 1000u);
    EXPECT_EQ(f.doc.m_pcrAccuracy.front(), 200);

    // Stop analysis: {0, PID} posted, the service forgotten, the samples end.
    f.doc.OnPcrMenuCommand(PcrServiceMenu::kStopAnalysis, -1);
    ASSERT_EQ(f.control.selections.size(), 2u);
    EXPECT_EQ(f.control.selections[1], (std::pair<bool, int32_t>{false, 0x101}));
    EXPECT_FALSE(f.doc.m_pcrAnalysis);
    EXPECT_EQ(f.doc.m_pcrService.pcrPid, -1);
    f.doc.AddPcrMeasurement(0x101, 5, 40'000'000);
    EXPECT_EQ(f.doc.m_pcrAccuracy.size(), 1000u);
    EXPECT_EQ(f.view.hints, (std::vector<uint32_t>{0x10, 0x10}));
    // Stopping again does nothing.
    f.doc.StopPcrAnalysis();
    EXPECT_EQ(f.control.selections.size(), 2u);
    EXPECT_EQ(f.view.hints.size(), 2u);
    // A new document empties the lists.
    f.doc.OnNewDocument();
    EXPECT_TRUE(f.doc.m_pcrAccuracy.empty());
    EXPECT_TRUE(f.doc.m_pcrInterval.empty());
}

TEST(PcrAnalysis, UnknownProgramOrRefusedPost)
{
    Fixture f;
    const int64_t live = MessageRecord::LiveCount();
    f.doc.m_pcrAccuracy = {1};
    f.doc.m_pcrInterval = {1};
    f.doc.StartPcrAnalysis(77);
    EXPECT_TRUE(f.control.selections.empty());
    EXPECT_FALSE(f.doc.m_pcrAnalysis);
    EXPECT_TRUE(f.doc.m_pcrAccuracy.empty());
    EXPECT_EQ(f.view.hints, (std::vector<uint32_t>{0x10}));
    // A post that fails frees its record and leaves the analysis flag as it was.
    f.control.refuse = true;
    f.doc.m_pcrAccuracy = {1};
    f.doc.StartPcrAnalysis(3);
    EXPECT_FALSE(f.doc.m_pcrAnalysis);
    EXPECT_EQ(f.doc.m_pcrAccuracy.size(), 1u);
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

}  // namespace

}  // namespace PcrAnalysisTestLocal

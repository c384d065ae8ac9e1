// The IP address commands in the main window: a VLAN id typed in the ribbon and the DEPI session
// chosen reach the current IP record, which then goes to the input.
#include "Quillonview/app/DepiSettingsPanel.h"
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/inputs/AppMessages.h"
#include "TestFrameAccess.h"
#include "platform/gui/GuiTestApp.h"

#include <gtest/gtest.h>

namespace RibbonIpCommandsTestLocal {
namespace {

struct Control : IMessageHandler {
    std::vector<InputParamsRecord> tuned;
    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    int32_t Send(uint32_t id, uint64_t, uint64_t lParam) override
    {
        if (id == WM_APP_SET_TUNING)
            tuned.push_back(*reinterpret_cast<const InputParamsRecord*>(uintptr_t(lParam)));
        return 0;
    }
};

// Keeps the adapter records the ribbon hands to its panels.
struct AdapterProbe : PanelBase {
    AdapterProbe() : PanelBase(u"Probe") {}
    bool Create(CategoryBase&) override { return true; }
    void OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record) override
    {
        if (const auto* a = RecordAs<RibbonCmdParamAdp>(record); a && id == RibbonIds::kSelectAdapter)
            params.push_back(a->params);
    }
    std::vector<GuiParams*> params;
};
struct ProbeCategory : CategoryBase {
    ProbeCategory() : CategoryBase(u"Probe") {}
    bool CreatePanels() override { return AddPanel(probe); }
    AdapterProbe probe;
};

struct Frame {
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc{context};
    std::unique_ptr<CMainFrame> frame;
    AdapterProbe* probe = nullptr;
    Frame()
    {
        CMainFrame::AppAccess access = TestFrameAccess(options, kind, &control);
        frame = std::make_unique<CMainFrame>(access, doc, 1.0f);
        frame->StartUp();
        auto category = std::make_unique<ProbeCategory>();
        probe = &category->probe;
        EXPECT_TRUE(frame->Ribbon().AddCategory(std::move(category)));
    }
    ~Frame() { frame->close(); }
    // The IP record of a network address; null where this machine has no network adapter.
    GuiParamsIp* OpenIp()
    {
        EXPECT_TRUE(frame->OpenAddress(u"rtp://239.1.1.1:5004"));
        GuiParams* current = frame->Parameters().Current();
        return current != nullptr && current->Kind() == GuiParams::kIp ? static_cast<GuiParamsIp*>(current) : nullptr;
    }
    RibbonElement& Element(uint32_t id)
    {
        RibbonElement* e = frame->Ribbon().FindElementById(id, false);
        EXPECT_NE(e, nullptr) << id;
        static RibbonElement none;
        return e != nullptr ? *e : none;
    }
};

TEST(RibbonIpCommands, AVlanIdTypedInTheRibbonReachesTheIpRecordAndTheInput)
{
    Frame f;
    GuiParamsIp* ip = f.OpenIp();
    if (ip == nullptr)
        GTEST_SKIP() << "no network interface: the address has no adapter here";
    ASSERT_FALSE(f.probe->params.empty());
    EXPECT_EQ(f.probe->params.back(), ip) << "the adapter record carries the current record";
    // Shown: the boxes hold the record's ids (their magnitude), the check boxes whether they are on.
    ip->m_vlanId = 300;
    ip->m_vlanId2 = -12;
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRibbonRefresh));
    EXPECT_EQ(f.Element(RibbonIds::kVlanId).text, u"300");
    EXPECT_TRUE(f.Element(RibbonIds::kVlanEnable).checked);
    EXPECT_EQ(f.Element(RibbonIds::kVlanId2).text, u"12");
    EXPECT_FALSE(f.Element(RibbonIds::kVlanEnable2).checked);
    f.Element(RibbonIds::kVlanEnable).checked = true;
    f.Element(RibbonIds::kVlanId).text = u"42";
    const std::size_t sent = f.control.tuned.size();
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kVlanId));
    EXPECT_EQ(ip->m_vlanId, 42);
    ASSERT_GT(f.control.tuned.size(), sent) << "the record goes to the input";
    EXPECT_EQ(f.control.tuned.back().ip.vlanId, 42);

    // Unticking switches it off (negative); the second id goes by its own box.
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kVlanEnable));
    EXPECT_EQ(ip->m_vlanId, -42);
    EXPECT_EQ(f.control.tuned.back().ip.vlanId, -42);
    f.Element(RibbonIds::kVlanEnable2).checked = true;
    f.Element(RibbonIds::kVlanId2).text = u"7";
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kVlanId2));
    EXPECT_EQ(ip->m_vlanId2, 7);
    EXPECT_EQ(ip->m_vlanId, -42);
}

TEST(RibbonIpCommands, TheDepiSessionChosenReachesTheIpRecord)
{
    Frame f;
    GuiParamsIp* ip = f.OpenIp();
    if (ip == nullptr)
        GTEST_SKIP() << "no network interface: the address has no adapter here";
    RibbonCmdParamDepi sessions;
    sessions.sessions = {9, 3};
    sessions.selected = 3;
    f.frame->Ribbon().SendCmdParam(DepiSettingsPanel::kIdSessions, 0, &sessions);
    RibbonElement& combo = f.Element(DepiSettingsPanel::kIdSession);
    ASSERT_EQ(combo.items, (std::vector<std::u16string>{u"3", u"9"}));
    combo.selected = 1;
    ASSERT_TRUE(f.frame->OnRibbonCommand(DepiSettingsPanel::kIdSession));
    EXPECT_EQ(ip->m_depiSession, 9);
}

}  // namespace
}  // namespace RibbonIpCommandsTestLocal

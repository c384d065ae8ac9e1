// The IP address commands in the main window: a VLAN id typed in the ribbon and the DEPI session
// chosen reach the current IP record, which then goes to the input.
#include "Quillonview/app/Atsc3LayerBoxes.h"
#include "Quillonview/app/DepiSettingsPanel.h"
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/OttAddressPanel.h"
#include "Quillonview/app/views/OttController.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/inputs/AppMessages.h"
#include "TestFrameAccess.h"
#include "platform/gui/GuiTestApp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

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

// The address row of an ATSC 3.0 record names the tunnel inside the open input: the record takes
// the address (or the alias's) and goes to the input again; no network input is opened for it.
TEST(RibbonIpCommands, AnAtsc3AddressTypedInTheRibbonReachesTheRecordNotANewInput)
{
    Frame f;
    const auto path = std::filesystem::temp_directory_path() / ("qv-atsc3-row-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path) << "x";
    f.frame->SelectInputKind(5);
    ASSERT_TRUE(f.frame->OpenFile(path.u16string()));
    GuiParams* params = f.frame->Parameters().Current();
    Atsc3IpFields* fields = Atsc3LayerBoxes::FieldsOf(params);
    ASSERT_NE(fields, nullptr) << "an ATSC 3.0 file gives an ATSC 3.0 file record";
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove(p); }
    } remove{path};
    const std::u16string source = f.frame->Input().Source();
    const int32_t kind = f.kind;
    f.frame->TakeEditedAliases({Alias(u"Tunnel", u"udp://239.5.5.5:4000")});

    struct Step {
        const char* what;
        uint32_t id;
        std::u16string url;    // typed in the URL box ("" leaves it)
        int32_t alias;         // the alias box's choice (-2 leaves it)
        const char16_t* address;
        const char16_t* aliasName;
        bool sent;
    };
    const Step steps[] = {
        {"an address of no alias", RibbonIds::kUrl, u"239.9.9.9:5000", -2, u"239.9.9.9:5000", u"", true},
        {"the same again", RibbonIds::kUrl, u"239.9.9.9:5000", -2, u"239.9.9.9:5000", u"", false},
        {"the alias chosen", RibbonIds::kAlias, u"", 0, u"239.5.5.5:4000", u"Tunnel", true},
        {"no address", RibbonIds::kUrl, u"not an address", -2, u"239.5.5.5:4000", u"Tunnel", false},
        {"back to no alias", RibbonIds::kScheme, u"239.9.9.9:5000", -2, u"239.9.9.9:5000", u"", true},
        {"an alias's address typed", RibbonIds::kUrl, u"239.5.5.5:4000", -2, u"239.5.5.5:4000", u"Tunnel", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (!s.url.empty())
            f.Element(RibbonIds::kUrl).text = s.url;
        if (s.alias != -2)
            f.Element(RibbonIds::kAlias).selected = s.alias;
        const std::size_t sent = f.control.tuned.size();
        ASSERT_TRUE(f.frame->OnRibbonCommand(s.id));
        EXPECT_EQ(fields->m_address.GetAddressText(), s.address);
        EXPECT_EQ(fields->m_alias.GetName(), s.aliasName);
        EXPECT_EQ(fields->m_flag, *s.aliasName != u'\0');
        EXPECT_EQ(f.control.tuned.size() > sent, s.sent);
        EXPECT_EQ(f.frame->Input().Source(), source) << "the open input stays";
        EXPECT_EQ(f.kind, kind);
        EXPECT_EQ(f.frame->Parameters().Current(), params);
    }

    // The alias renamed in the editor: the record takes the new name of its address.
    f.frame->TakeEditedAliases({Alias(u"Renamed", u"udp://239.5.5.5:4000")});
    EXPECT_EQ(fields->m_alias.GetName(), u"Renamed");
    EXPECT_TRUE(fields->m_flag);
    // Removed: the record keeps its address without an alias.
    const std::size_t sent = f.control.tuned.size();
    f.frame->TakeEditedAliases({});
    EXPECT_EQ(fields->m_address.GetAddressText(), u"239.5.5.5:4000");
    EXPECT_TRUE(fields->m_alias.GetName().empty());
    EXPECT_FALSE(fields->m_flag);
    EXPECT_EQ(f.control.tuned.size(), sent) << "the editor sends nothing to the input";
}

// The alias editor's list for an SMPTE ST 2110 record: the record takes the alias of the two
// addresses shown, renamed or gone with the list; nothing is sent.
TEST(RibbonIpCommands, TheEditedAliasesNameTheSmpte2110PairShown)
{
    Frame f;
    f.frame->SelectInputKind(7);
    f.frame->OpenAddress(u"rtp://239.1.1.1:5004");
    GuiParams* params = f.frame->Parameters().Current();
    if (params == nullptr || params->Kind() != GuiParams::kSmpte2110)
        GTEST_SKIP() << "no SMPTE ST 2110 record without a network interface";
    auto& r = static_cast<GuiParamsSmpte2110&>(*params);
    f.Element(RibbonIds::kUrl).text = u"239.1.1.1:5004";
    f.Element(RibbonIds::kUrl2).text = u"239.1.1.2:5006";
    const std::size_t sent = f.control.tuned.size();
    f.frame->TakeEditedAliases({Alias(u"Pair", u"rtp://239.1.1.1:5004,rtp://239.1.1.2:5006")});
    EXPECT_EQ(r.m_address.GetAddressText(), u"239.1.1.1:5004");
    EXPECT_EQ(r.m_address2.GetAddressText(), u"239.1.1.2:5006");
    EXPECT_EQ(r.m_alias.GetName(), u"Pair");
    EXPECT_TRUE(r.m_flag);
    f.frame->TakeEditedAliases({Alias(u"Other", u"rtp://239.1.1.1:5004")});
    EXPECT_TRUE(r.m_alias.GetName().empty()) << "an alias of one address never names a pair";
    EXPECT_FALSE(r.m_flag);
    EXPECT_EQ(f.control.tuned.size(), sent);
}

// The alias editor opens on the current record's alias and address (both addresses of a seamless
// pair); the list it ends with reaches the OTT address panel in the OTT mode.
TEST(RibbonIpCommands, TheAliasEditorOpensOnTheCurrentAddressAndItsListReachesItsPanel)
{
    Frame f;
    std::u16string name, url;
    if (GuiParamsIp* ip = f.OpenIp()) {
        ip->m_ipMode = 2;
        ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRibbonRefresh));
        f.Element(RibbonIds::kUrl).text = u"239.1.1.1:5004";
        f.Element(RibbonIds::kUrl2).text = u"239.1.1.2:5006";
        f.frame->AliasEditorPreselection(name, url);
        const size_t comma = url.find(u',');
        ASSERT_NE(comma, std::u16string::npos) << std::string(url.begin(), url.end());
        EXPECT_EQ(url.substr(comma - 14, 14), u"239.1.1.1:5004");
        EXPECT_EQ(url.substr(url.size() - 14), u"239.1.1.2:5006");
        ip->m_ipMode = 0;
        f.frame->AliasEditorPreselection(name, url);
        EXPECT_EQ(url.find(u','), std::u16string::npos) << "one address outside the seamless mode";
    }

    f.frame->SelectInputKind(4);
    GuiParams* params = f.frame->Parameters().Current();
    OttAddressPanel* panel = f.frame->Ott().AddressPanel();
    if (params == nullptr || params->Kind() != GuiParams::kOtt || panel == nullptr)
        GTEST_SKIP() << "no OTT record without a network interface";
    auto& ott = static_cast<GuiParamsOtt&>(*params);
    ott.m_address.m_text = u"http://127.0.0.1:9/news.mpd";
    ott.m_alias = Alias(u"News", u"http://127.0.0.1:9/news.mpd");
    ott.m_flag = true;
    f.frame->AliasEditorPreselection(name, url);
    EXPECT_EQ(name, u"News");
    EXPECT_EQ(url, u"http://127.0.0.1:9/news.mpd");
    ott.m_flag = false;
    f.frame->AliasEditorPreselection(name, url);
    EXPECT_TRUE(name.empty()) << "an alias the record does not use is not offered";

    const std::size_t sent = f.control.tuned.size();
    f.frame->TakeEditedAliases({Alias(u"News", u"http://127.0.0.1:9/news.mpd"),
                                Alias(u"Sport", u"http://127.0.0.1:9/sport.mpd")});
    ASSERT_EQ(panel->Aliases().size(), 2u);
    EXPECT_EQ(panel->Aliases()[1].GetName(), u"Sport");
    EXPECT_EQ(panel->AliasBox().items.size(), 2u);
    EXPECT_EQ(f.control.tuned.size(), sent);
}

}  // namespace
}  // namespace RibbonIpCommandsTestLocal

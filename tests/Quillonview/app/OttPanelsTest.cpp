// The OTT ribbon panels as plain classes: the address panel (URL history without passwords,
// aliases from the friendly-names file, the alias button) and the OTT decoding panel (combos by
// position, the placeholders of a missing medium, the start/stop button).

#include "Quillonview/app/AliasFile.h"
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/OttAddressPanel.h"
#include "Quillonview/app/OttDecodingCategory.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace OttPanelsTestLocal {

namespace {

namespace fs = std::filesystem;

class TestCategory final : public CategoryBase {
public:
    TestCategory() : CategoryBase(u"Test") {}
    bool CreatePanels() override { return true; }
};

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::string Joined(const std::vector<std::u16string>& items)
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : "|") + Narrow(item);
    return out;
}

// A panel over its own options and alias file.
struct AddressFixture {
    fs::path dir = fs::temp_directory_path() / ("qv-ottpanel-" + std::to_string(::getpid()));
    fs::path aliasFile = dir / "FriendlyNames.xml";
    CQvxOptions options;
    TestCategory category;
    OttAddressPanel panel{options, [this] { return aliasFile.u16string(); }};
    GuiParamsOtt record{nullptr};

    AddressFixture()
    {
        fs::create_directories(dir);
        EXPECT_TRUE(panel.Create(category));
    }
    ~AddressFixture() { fs::remove_all(dir); }

    void WriteAliases(const std::vector<Alias>& aliases) { ASSERT_TRUE(AliasFile::Save(aliasFile.u16string(), aliases)); }
    void Send(uint32_t id, std::vector<Alias> aliases = {})
    {
        RibbonCmdParamOttIp param(&record, std::move(aliases));
        panel.OnCmdParam(id, 1, &param);
    }
    void Type(const std::u16string& text)
    {
        panel.UrlBox().text = text;
        panel.UrlBox().selected = -1;
        Send(OttAddressIds::kUrl);
    }
    void Pick(const std::u16string& name)
    {
        panel.AliasBox().selected = -1;
        for (size_t i = 0; i < panel.AliasBox().items.size(); ++i)
            if (panel.AliasBox().items[i] == name)
                panel.AliasBox().selected = int32_t(i);
        panel.AliasBox().text = name;
        Send(OttAddressIds::kAlias);
    }
    std::string SelectedAlias() const
    {
        const RibbonElement& box = panel.AliasBox();
        return box.selected >= 0 ? Narrow(box.items[size_t(box.selected)]) : "<none>";
    }
};

}  // namespace

TEST(OttAddressPanel, StartingFillsTheBoxesOnce)
{
    AddressFixture f;
    f.WriteAliases({Alias(u"Live", u"http://127.0.0.1/live.mpd"), Alias(u"Vod", u"http://127.0.0.1/vod.mpd")});
    f.options.AddRecentOtt(u"http://127.0.0.1/other.mpd");
    f.options.AddRecentOtt(u"http://127.0.0.1/vod.mpd");
    for (int start = 0; start < 2; ++start) {
        f.Send(OttAddressIds::kStart);
        EXPECT_EQ(Joined(f.panel.UrlBox().items), "http://127.0.0.1/vod.mpd|http://127.0.0.1/other.mpd");
        EXPECT_EQ(f.panel.UrlBox().selected, 0);
        EXPECT_EQ(Joined(f.panel.AliasBox().items), "Live|Vod");
        EXPECT_EQ(f.panel.AliasBox().itemData, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(f.SelectedAlias(), "Vod");
        EXPECT_TRUE(f.record.m_flag);
        EXPECT_EQ(f.panel.AliasButton().tooltip, u"Edit aliases");
    }
    // A file that no longer parses leaves the aliases read before.
    std::ofstream(f.aliasFile) << "<FriendlyNameConfig><broken";
    f.Send(OttAddressIds::kStart);
    EXPECT_EQ(Joined(f.panel.AliasBox().items), "Live|Vod");
    // A file that cannot be opened leaves the box as it was.
    fs::remove(f.aliasFile);
    f.panel.AliasBox().items = {u"kept"};
    f.Send(OttAddressIds::kStart);
    EXPECT_EQ(Joined(f.panel.AliasBox().items), "kept");
}

TEST(OttAddressPanel, TypedUrls)
{
    const struct {
        const char16_t* typed;
        const char* history;  // front of the history afterwards
        const char* alias;    // alias selected afterwards
        const char* tip;
    } cases[] = {
        {u"http://127.0.0.1/live.mpd", "http://127.0.0.1/live.mpd", "Live", "Edit aliases"},
        {u"http://127.0.0.1/new.mpd", "http://127.0.0.1/new.mpd", "<none>", "Add to aliases"},
        // Blanks around a URL are not kept, and such a text matches no alias.
        {u"  http://127.0.0.1/live.mpd ", "http://127.0.0.1/live.mpd", "<none>", "Add to aliases"},
        // The password is never stored, nor shown back.
        {u"https://user:secret@127.0.0.1/p.mpd", "https://user@127.0.0.1/p.mpd", "<none>", "Add to aliases"},
    };
    for (const auto& c : cases) {
        AddressFixture f;
        f.WriteAliases({Alias(u"Live", u"http://127.0.0.1/live.mpd")});
        f.Send(OttAddressIds::kStart);
        f.Type(c.typed);
        SCOPED_TRACE(Narrow(c.typed));
        ASSERT_FALSE(f.options.recentOtt.empty());
        EXPECT_EQ(Narrow(f.options.recentOtt.front()), c.history);
        EXPECT_EQ(Narrow(f.panel.UrlBox().items.at(0)), c.history);
        EXPECT_EQ(f.panel.UrlBox().selected, 0);
        EXPECT_EQ(f.SelectedAlias(), c.alias);
        EXPECT_EQ(Narrow(f.panel.AliasButton().tooltip), c.tip);
        EXPECT_EQ(f.record.m_flag, std::string(c.alias) != "<none>");
        for (const auto& entry : f.options.recentOtt)
            EXPECT_EQ(entry.find(u"secret"), std::u16string::npos);
    }
}

TEST(OttAddressPanel, TheRecordKeepsTheTypedAddress)
{
    AddressFixture f;
    f.Send(OttAddressIds::kStart);
    f.Type(u"http://127.0.0.1:8080/a.mpd");
    EXPECT_EQ(f.record.m_address.GetUrl(), u"http://127.0.0.1:8080/a.mpd");
    EXPECT_EQ(f.record.m_address.m_port, 8080);
    // The password reaches the record, which fetches with it, but not the history.
    f.Type(u"http://u:pw@127.0.0.1/b.mpd");
    EXPECT_EQ(f.record.m_address.GetUrl(), u"http://u:pw@127.0.0.1/b.mpd");
    EXPECT_EQ(f.options.recentOtt.front(), u"http://u@127.0.0.1/b.mpd");
}

TEST(OttAddressPanel, HistoryHoldsTenDistinctUrls)
{
    AddressFixture f;
    f.Send(OttAddressIds::kStart);
    for (int i = 0; i < 11; ++i)
        f.Type(u"http://127.0.0.1/" + std::u16string(1, char16_t(u'a' + i)) + u".mpd");
    f.Type(u"http://127.0.0.1/e.mpd");
    ASSERT_EQ(f.options.recentOtt.size(), 10u);
    EXPECT_EQ(f.options.recentOtt.front(), u"http://127.0.0.1/e.mpd");
    EXPECT_EQ(f.options.recentOtt.back(), u"http://127.0.0.1/b.mpd");
    EXPECT_EQ(f.panel.UrlBox().items.size(), 10u);
}

TEST(OttAddressPanel, PickedAliases)
{
    AddressFixture f;
    f.WriteAliases({Alias(u"Live", u"http://127.0.0.1/live.mpd"), Alias(u"Empty", std::vector<Alias::Url>{})});
    f.Send(OttAddressIds::kStart);

    f.Pick(u"Live");
    EXPECT_EQ(f.options.recentOtt.front(), u"http://127.0.0.1/live.mpd");
    EXPECT_EQ(f.panel.UrlBox().text, u"http://127.0.0.1/live.mpd");
    EXPECT_EQ(f.SelectedAlias(), "Live");
    EXPECT_EQ(f.record.m_alias.GetName(), u"Live");
    EXPECT_TRUE(f.record.m_flag);

    // An alias without URL puts an empty entry in front of the history.
    f.Pick(u"Empty");
    EXPECT_EQ(f.options.recentOtt.front(), u"");
    EXPECT_EQ(f.SelectedAlias(), "Empty");

    f.Pick(u"Gone");
    EXPECT_EQ(f.SelectedAlias(), "<none>");
    EXPECT_FALSE(f.record.m_flag);
    EXPECT_EQ(f.panel.AliasButton().image, 21);
}

TEST(OttAddressPanel, NewAliasListFromTheEditor)
{
    AddressFixture f;
    f.WriteAliases({Alias(u"Live", u"http://127.0.0.1/live.mpd")});
    f.options.AddRecentOtt(u"http://127.0.0.1/live.mpd");
    f.Send(OttAddressIds::kStart);
    ASSERT_EQ(f.SelectedAlias(), "Live");

    // The same list changes nothing, not even the item data.
    f.Send(OttAddressIds::kAliasList, {Alias(u"Live", u"http://127.0.0.1/live.mpd")});
    EXPECT_EQ(f.panel.AliasBox().itemData, (std::vector<int32_t>{1}));

    f.Send(OttAddressIds::kAliasList,
           {Alias(u"Other", u"http://127.0.0.1/x.mpd"), Alias(u"Renamed", u"http://127.0.0.1/live.mpd")});
    EXPECT_EQ(Joined(f.panel.AliasBox().items), "Other|Renamed");
    EXPECT_EQ(f.panel.AliasBox().itemData, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(f.SelectedAlias(), "Renamed");

    f.Send(OttAddressIds::kAliasList, {Alias(u"Renamed", u"http://127.0.0.1/changed.mpd")});
    EXPECT_EQ(f.SelectedAlias(), "<none>");
    EXPECT_EQ(f.panel.AliasButton().tooltip, u"Add to aliases");

    // A record without an OTT record is ignored.
    GuiParamsIp ip(nullptr);
    RibbonCmdParamOttIp other(&ip, {});
    f.panel.UrlBox().text = u"http://127.0.0.1/never.mpd";
    f.panel.OnCmdParam(OttAddressIds::kUrl, 1, &other);
    EXPECT_EQ(f.options.recentOtt.front(), u"http://127.0.0.1/live.mpd");
}

// An alias without URL stands for the empty URL: picked, it is found again after the alias editor
// and by an empty confirmation, and it starts nothing.
TEST(OttAddressPanel, AnAliasWithoutUrlMatchesTheEmptyUrl)
{
    AddressFixture f;
    const std::vector<Alias> aliases = {Alias(u"Live", u"http://127.0.0.1/live.mpd"),
                                        Alias(u"Empty", std::vector<Alias::Url>{})};
    f.WriteAliases(aliases);
    f.Send(OttAddressIds::kStart);
    f.Pick(u"Empty");
    ASSERT_EQ(f.panel.UrlBox().selected, 0);
    ASSERT_EQ(f.panel.UrlBox().items.at(0), u"");

    f.Send(OttAddressIds::kAliasList, {aliases[1], Alias(u"Other", u"http://127.0.0.1/x.mpd")});
    EXPECT_EQ(f.SelectedAlias(), "Empty");
    EXPECT_TRUE(f.record.m_flag);
    EXPECT_EQ(f.panel.AliasButton().tooltip, u"Edit aliases");
    EXPECT_TRUE(f.panel.CurrentUrls().empty());

    f.Type(u"http://127.0.0.1/x.mpd");
    EXPECT_EQ(f.SelectedAlias(), "Other");
    f.Type(u"");
    EXPECT_EQ(f.SelectedAlias(), "Empty");
    EXPECT_EQ(f.record.m_alias.GetName(), u"Empty");
    EXPECT_TRUE(f.panel.CurrentUrls().empty());
    // Blanks are not the empty URL.
    f.Type(u"  ");
    EXPECT_EQ(f.SelectedAlias(), "<none>");
}

TEST(OttDecodingPanel, CombosByPosition)
{
    const struct {
        const char* what;
        std::vector<std::u16string> video, audio;
        int32_t videoIndex, audioIndex;
        const char* videoItems;
        const char* audioItems;
        int32_t shownVideo, shownAudio;  // selected positions after the rebuild
        int32_t readVideo, readAudio;    // what 33074 and 33075 read back
    } cases[] = {
        {"two renditions and audio", {u"0", u"1"}, {u"2"}, 1, 0, "0|1", "2", 1, 0, 1, 0},
        {"no audio", {u"v"}, {}, 0, -1, "v", "No audio decoding", 0, 0, 0, -1},
        {"nothing playing yet", {u"v1", u"v2"}, {u"a"}, -1, -1, "v1|v2", "a", 0, 0, 0, 0},
        {"no video and no audio", {}, {}, -1, -1, "No video decoding", "No audio decoding", 0, 0, -1, -1},
        {"a position beyond the list", {u"v"}, {u"a"}, 5, 3, "v", "a", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestCategory category;
        OttDecodingPanel panel;
        ASSERT_TRUE(panel.Create(category));
        RibbonCmdParamOttDecode r;
        r.videoNames = c.video;
        r.audioNames = c.audio;
        r.video = c.videoIndex;
        r.audio = c.audioIndex;
        panel.OnCmdParam(OttDecodingIds::kRebuild, 0, &r);
        EXPECT_EQ(Joined(panel.VideoCombo()->items), c.videoItems);
        EXPECT_EQ(Joined(panel.AudioCombo()->items), c.audioItems);
        EXPECT_EQ(panel.VideoCombo()->selected, c.shownVideo);
        EXPECT_EQ(panel.AudioCombo()->selected, c.shownAudio);
        RibbonCmdParamOttDecode back;
        panel.OnCmdParam(OttDecodingIds::kVideo, 1, &back);
        panel.OnCmdParam(OttDecodingIds::kAudio, 1, &back);
        EXPECT_EQ(back.video, c.readVideo);
        EXPECT_EQ(back.audio, c.readAudio);
    }
}

TEST(OttDecodingPanel, SelectionStartStopAndOtherRecords)
{
    TestCategory category;
    OttDecodingPanel panel;
    ASSERT_TRUE(panel.Create(category));
    RibbonCmdParamOttDecode r;
    r.videoNames = {u"0", u"1"};
    r.audioNames = {u"2"};
    panel.OnCmdParam(OttDecodingIds::kRebuild, 0, &r);

    // The playing positions are shown; a negative one leaves the combo alone.
    RibbonCmdParamOttDecode playing;
    playing.video = 1;
    playing.audio = -1;
    panel.OnCmdParam(OttDecodingIds::kStartStop, 0, &playing);
    EXPECT_EQ(panel.VideoCombo()->selected, 1);
    EXPECT_EQ(panel.AudioCombo()->selected, 0);

    // Another record kind does nothing.
    RibbonCmdParamDecodeBase otherKind;
    panel.VideoCombo()->selected = 0;
    panel.OnCmdParam(OttDecodingIds::kVideo, 1, &otherKind);
    EXPECT_EQ(panel.VideoCombo()->selected, 0);

    RibbonCmdUI ui;
    ui.id = OttDecodingIds::kStartStop;
    RibbonCmdParamOttDecode state;
    state.decoding = 1;
    panel.OnUpdateCmdUI(ui, &state);
    EXPECT_EQ(panel.StartStop()->label, u"Stop decoding");
    EXPECT_EQ(panel.StartStop()->image, 4);
    state.decoding = 0;
    panel.OnUpdateCmdUI(ui, &state);
    EXPECT_EQ(panel.StartStop()->label, u"Start decoding");
    EXPECT_EQ(panel.StartStop()->image, 2);
}

TEST(OttDecodingCategory, ShownInTheOttModeOnly)
{
    RibbonBar bar;
    auto owned = std::make_unique<OttDecodingCategory>();
    OttDecodingCategory* category = owned.get();
    ASSERT_TRUE(bar.AddCategory(std::move(owned)));
    for (int32_t mode : {0, 4, 5}) {
        RibbonGroupInputs in;
        in.mode = mode;
        in.recordKind = mode == 4 ? -1 : 2;
        bar.ApplyGroupMask(ComputeRibbonGroupMask(in), true);
        EXPECT_EQ(RibbonMaskShows(category->GroupMask(), bar.CurrentMask()), mode == 4) << mode;
    }
    EXPECT_EQ(category->ShownPanels(0x400).size(), 2u);
}

}  // namespace OttPanelsTestLocal

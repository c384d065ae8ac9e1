#pragma once
// Which tabs the two panes of the main window show for an input kind, and which one becomes
// active, decided without a window.

#include <array>
#include <optional>
#include <cstdint>
#include <string_view>

// Input kinds of one family share their tabs: 0..3, 4, 5..6, 7, 8.
int32_t StandardFamily(int32_t standard);

class PaneTabs {
public:
    enum Tab : int32_t {
        // left pane
        LeftPid, LeftTs, LeftGrid, LeftOtt, LeftStreams, LeftServices, LeftCid, LeftSmpte, LeftDab, LeftFic,
        // right pane
        RightPid = 0, RightTs, RightGrid, RightStreams, RightServices, RightTv, RightTeletext, RightPcr,
        RightTr101290, RightOtt, RightCidDetail, RightFic,
    };
    static constexpr std::array<std::u16string_view, 10> kLeftLabels = {
        u"PID  ", u"TS  ", u"Grid  ", u"OTT Manifest  ", u"Streams  ", u"Services  ", u"CID  ", u"SMPTE 2110  ",
        u"DAB  ", u"FIC  "};
    static constexpr std::array<std::u16string_view, 12> kRightLabels = {
        u"PID  ", u"TS  ", u"Grid  ", u"Streams  ", u"Services  ", u"TV  ", u"Teletext  ", u"PCR  ",
        u"TR 101 290  ", u"OTT Manifest  ", u"CID Detail  ", u"FIC  "};

    explicit PaneTabs(bool right);

    // Shows the tabs of the input kind and picks the active one (both read back below).
    void ShowTabs(int32_t inputKind);
    // Options changed (old and new standards and modulation standards, full-screen flag).
    // `activeTab` is the tab active now; answers true when the tabs were shown again.
    bool OnOptionsChanged(int32_t oldStandard, int32_t newStandard, int32_t newModStandard, bool force,
                          bool fullScreenChanged, bool newFullScreen, int32_t activeTab);

    bool IsVisible(int32_t tab) const { return m_visible[size_t(tab)]; }
    int32_t ActiveTab() const { return m_active; }
    size_t TabCount() const { return m_right ? 12 : 10; }
    bool FullScreen() const { return m_fullScreen; }
    void SetModStandard(int32_t m) { m_modStandard = m; }

private:
    void Show(std::initializer_list<int32_t> tabs);
    void ShowLeft(int32_t kind);
    void ShowRight(int32_t kind);

    bool m_right;
    std::array<bool, 12> m_visible{};
    int32_t m_active = -1;
    int32_t m_lastActive = -1;       // left pane; right pane: the transport-stream and other kinds
    int32_t m_lastOttActive = -1;    // right pane, OTT
    bool m_fullScreen = false;
    int32_t m_modStandard = -1;
    int32_t m_kind = 0;
};

// The trace bar's tabs: 0 "Bit-rate  ", 1 "MER  ", 2 "TR 101 290  ".
struct TraceBarTabs {
    std::array<bool, 3> visible{};
    static TraceBarTabs For(int32_t standard);
    // Whether options with these standards make the bar show its tabs again.
    static bool ShouldReshow(int32_t oldStandard, int32_t newStandard, bool force);
    // The bar itself when the input kind changes: moving into or out of ATSC 3.0 (5, 6) or SMPTE
    // ST 2110 (7) shows it for kinds 0 to 4 and hides it for 5 to 7; any other change (and DAB)
    // leaves it as it is (no value).
    static std::optional<bool> ShownAfterKindChange(int32_t oldKind, int32_t newKind);
};

// The input kinds the application starts with, from the current source's "Standard".
struct StartupStandards {
    int32_t standard = 0;
    int32_t lastTsStandard = 0;
    int32_t lastAtsc3Standard = 5;
    bool operator==(const StartupStandards&) const = default;
};
StartupStandards StartupStandardsFor(int32_t deviceStandard);

// "Quillonview", then " - <record text>" when there is one.
std::u16string MainFrameTitle(int32_t inputKind, bool recording, const std::u16string& recordPath,
                              uint64_t bytesRecorded);

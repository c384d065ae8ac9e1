#pragma once
// What the carrier-ID detail view ("CID Detail" tab) shows, apart from its window: the selected
// signal's identity, decoding statistics, frame progress and field states, and the graph of its
// spectrum with the band the carrier-ID signal occupies. The main window copies the receiver's
// report records in (the Set functions) and the view applies them on an update carrying the
// carrier-ID bit; the window then shows what the accessors hold.

#include "Quillonview/rfstatus/CidReport.h"
#include "Quillonview/rfstatus/LineGraph.h"

#include <array>
#include <cstdint>
#include <string>

// A COLORREF of its three components.
constexpr uint32_t CidDetailRgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

class CidDetailViewLogic {
public:
    static constexpr uint32_t kHintCid = 0x40000;

    static constexpr uint32_t kBackground = CidDetailRgb(251, 255, 235);
    static constexpr uint32_t kValueBlue = CidDetailRgb(0, 96, 160);
    static constexpr uint32_t kCaptionGrey = CidDetailRgb(128, 128, 128);
    static constexpr uint32_t kBoxGreen = CidDetailRgb(207, 222, 177);
    static constexpr uint32_t kMissingGrey = CidDetailRgb(192, 192, 192);
    static constexpr uint32_t kReceived = CidDetailRgb(0, 127, 0);
    static constexpr uint32_t kReceivedLate = CidDetailRgb(215, 227, 191);
    static constexpr uint32_t kCidLineColour = CidDetailRgb(32, 144, 48);

    static constexpr std::u16string_view kNoSignalText = u"   No signal selected. Right-click to select a signal.";
    static constexpr std::u16string_view kDefaultTitle = u"Morvik Digital Video";
    static constexpr std::u16string_view kNotYetReceived = u" Not yet received";
    static constexpr std::u16string_view kNotPresent = u" Not present";
    static constexpr std::u16string_view kSpectrumLine = u"DVB-S(2)";
    static constexpr std::u16string_view kCidLine = u"CID";

    enum class Font { Bold, Title, Plain, Notice };

    // A shown value: its text, font and text colour.
    struct Value {
        std::u16string text;
        Font font = Font::Bold;
        uint32_t colour = kValueBlue;
        bool operator==(const Value&) const = default;
    };

    struct Rect {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    // Rows of the identity panel and of the statistics panel.
    enum IdentityRow { kFriendlyName, kGuid, kLatitude, kLongitude, kTelephone, kUserData, kIdentityRows };
    enum StatsRow { kPreFec, kPostFec, kSubFrames, kUncorrectable, kChippingRate, kStatsRows };

    CidDetailViewLogic();

    // ---- what the main window copies in --------------------------------------------------------
    // The chosen signal (below 1: none); the window then updates the view.
    void SetSelection(int32_t id);
    void SetIdentity(const CidSignalIdentity& identity);
    void SetQuality(const CidSignalQuality& quality);
    void SetFieldStatus(const CidFieldStatus& status);
    void SetStatistics(const CidDecodingStats& stats);
    // The window then updates the view.
    void SetSpectrum(const CidSpectrum& spectrum);

    // A document update: nothing without the carrier-ID bit.
    void OnUpdate(uint32_t hint);

    // ---- what the window shows -----------------------------------------------------------------
    // False until the first carrier-ID update made the controls.
    bool ControlsCreated() const { return m_controlsCreated; }
    // The detail (title, panels, graph) instead of the no-signal line.
    bool DetailVisible() const { return m_selectedSignal >= 1; }
    const std::u16string& Title() const { return m_title; }
    const Rect& TitleRect() const { return m_titleRect; }
    // The progress bar's position (0 to 100) and the animation's counter behind it.
    int32_t ProgressBar() const { return m_progressBar; }
    int32_t Progress() const { return m_progress; }
    // The background colour of each field box (COLORREF).
    const std::array<uint32_t, 12>& BoxColours() const { return m_boxColours; }
    const std::array<Value, kIdentityRows>& Identity() const { return m_identityValues; }
    const std::array<std::u16string, kStatsRows>& Statistics() const { return m_statsTexts; }
    const ZqGraph::LineGraph& Graph() const { return m_graph; }
    // Grows each time the graph is handed to the control again.
    uint64_t GraphVersion() const { return m_graphVersion; }

    // The built axes: frequency offset (Hz) at the bottom, relative level (dB) at the left.
    static ZqGraph::Axis FrequencyAxis(int32_t majorDivisions = 4, int32_t minorPerMajor = 500);
    static ZqGraph::Axis LevelAxis();
    // The spectrum sampled at the ticks of the bottom axis of `graph`. A tick whose bin lies
    // outside the spectrum gets no point; an empty spectrum (or one without a bin spacing) none.
    static ZqGraph::Line SpectrumLine(const ZqGraph::LineGraph& graph, const CidSpectrum& spectrum);
    // The band of the carrier-ID signal: 224 kHz wide at SNR - 30 dB (SNR 0 counts as -17.5).
    static ZqGraph::Line CidBandLine(const ZqGraph::LineGraph& graph, double snrDb);
    // Over-the-air text made fit for the view's one-line labels: control characters other than
    // line feed removed, line feeds at the end dropped (the user data ends in one) and one inside
    // the text drawn as a blank.
    static std::u16string PlainText(std::u16string_view text);

private:
    void CreateControls();
    void ShowStatistics();
    void ShowFieldStatus();
    void ShowIdentity();
    void ShowSpectrum();
    int32_t FieldState(int32_t field) const;

    int32_t m_selectedSignal = 0;
    CidSignalIdentity m_identity;
    bool m_identityChanged = false;
    CidSignalQuality m_quality;
    CidFieldStatus m_fieldStatus;
    bool m_fieldStatusChanged = false;
    CidDecodingStats m_stats;
    bool m_statsChanged = false;
    CidSpectrum m_spectrum;
    bool m_spectrumChanged = false;
    bool m_controlsCreated = false;
    int32_t m_progress = 0;

    std::u16string m_title;
    Rect m_titleRect;
    int32_t m_progressBar = 25;
    std::array<uint32_t, 12> m_boxColours{};
    std::array<Value, kIdentityRows> m_identityValues;
    std::array<std::u16string, kStatsRows> m_statsTexts;
    ZqGraph::LineGraph m_graph;
    uint64_t m_graphVersion = 0;
};

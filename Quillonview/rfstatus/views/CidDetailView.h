#pragma once
// The carrier-ID detail window ("CID Detail" tab): the selected signal's identity, decoding
// statistics, frame progress with its twelve field boxes, and the spectrum around the carrier
// with the band of the carrier-ID signal on the line graph. Everything shown is decided by
// CidDetailViewLogic; the window lays it out at fixed places and applies it after each update.
// Texts go to the labels as plain text (never rich text).

#include "Quillonview/rfstatus/CidDetailViewLogic.h"
#include "Quillonview/rfstatus/views/LineGraphCtrl.h"

#include <QScrollArea>

#include <array>

class QLabel;
class QProgressBar;

class CidDetailView : public QScrollArea {
public:
    explicit CidDetailView(QWidget* parent = nullptr);
    ~CidDetailView() override;

    // The main window copies the report's records in here, then calls OnDocumentUpdate.
    CidDetailViewLogic& Logic() { return m_logic; }
    // A document update: with the carrier-ID bit the logic runs and its result is shown.
    void OnDocumentUpdate(uint32_t hint);
    void SetBackgroundColour(COLORREF colour);

    // The controls, for the window tests.
    QLabel* NoSignalLine() const { return m_noSignal; }
    QLabel* TitleLabel() const { return m_title; }
    QLabel* IdentityValue(int row) const { return m_identity[size_t(row)]; }
    QLabel* StatisticsValue(int row) const { return m_stats[size_t(row)]; }
    QLabel* IdentityCaption(int row) const { return m_identityCaptions[size_t(row)]; }
    QLabel* StatisticsCaption(int row) const { return m_statsCaptions[size_t(row)]; }
    QLabel* FieldBox(int k) const { return m_boxes[size_t(k)]; }
    // The frame row's captions (Format, Latitude, Longitude, Telephone, User data) and the bars
    // before each and after the last.
    static constexpr int kFrameGroups = 5;
    QLabel* FrameCaption(int group) const { return m_frameCaptions[size_t(group)]; }
    QLabel* FrameSeparator(int i) const { return m_frameSeparators[size_t(i)]; }
    QProgressBar* ProgressBar() const { return m_progress; }
    ZqGraph::LineGraphCtrl* GraphCtrl() const { return m_graph; }
    // The view's page as it is painted.
    QImage Render();

private:
    QLabel* MakeLabel(QWidget* parent, std::u16string_view text, const CidDetailViewLogic::Rect& r,
                      CidDetailViewLogic::Font font, COLORREF colour);
    void Apply();
    void Colour(QLabel* label, COLORREF text, COLORREF back);
    void ShowValue(QLabel* label, const CidDetailViewLogic::Value& value);
    // Widens a label to its text (and its panel to the label); lays out the caption and value
    // of every row so that neither covers the other's text.
    void FitToText(QLabel* label);
    void FitRows();
    // Lays out the frame row so that every caption holds its text between its group's bars.
    void FitFrameRow();

    CidDetailViewLogic m_logic;
    COLORREF m_back = CidDetailViewLogic::kBackground;
    uint64_t m_graphVersion = 0;
    QWidget* m_page = nullptr;
    QLabel* m_noSignal = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_framePanel = nullptr;
    QWidget* m_identityPanel = nullptr;
    QWidget* m_statsPanel = nullptr;
    QLabel* m_graphTitle = nullptr;
    QProgressBar* m_progress = nullptr;
    ZqGraph::LineGraphCtrl* m_graph = nullptr;
    std::array<QLabel*, 12> m_boxes{};
    std::array<QLabel*, kFrameGroups> m_frameCaptions{};
    std::array<QLabel*, kFrameGroups + 1> m_frameSeparators{};
    std::array<QLabel*, CidDetailViewLogic::kIdentityRows> m_identity{};
    std::array<QLabel*, CidDetailViewLogic::kStatsRows> m_stats{};
    std::array<QLabel*, CidDetailViewLogic::kIdentityRows> m_identityCaptions{};
    std::array<QLabel*, CidDetailViewLogic::kStatsRows> m_statsCaptions{};
};

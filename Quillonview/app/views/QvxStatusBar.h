#pragma once
// The main window's status bar: a stretching message pane, the lock or signal state with its
// icon, the transport rate and its used share, the media standard, and the device detail and
// device panes. What each pane says comes from StatusBarModel.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/StatusBarModel.h"

#include <QImage>
#include <QStatusBar>

#include <array>
#include <functional>

class QLabel;

// The state icon of a type at a pixel size (drawn, not loaded: a filled disc in the state's
// colour with a darker rim).
QImage MakeStateIcon(StatusIcon icon, int size);

class CQvxStatusBar : public QStatusBar, public IQuillonviewViewCtrl {
public:
    CQvxStatusBar(float scale, QWidget* parent = nullptr);

    void SetStateText(const StatusText& state);
    void SetRateText(const std::u16string& text);
    void SetStandardText(const std::u16string& text);
    void SetInputTexts(const std::u16string& device, const std::u16string& detail);
    void SetMessageText(const std::u16string& text);
    void SetVisibility(const StatusPaneVisibility& v);
    StatusPaneVisibility Visibility() const { return m_visibility; }
    // The text of a pane by its indicator id (3010, 3014, 3015, 3003, 3013; 0 the message pane).
    std::u16string PaneText(uint32_t id) const;
    StatusIcon CurrentIcon() const { return m_icon; }
    // The application's current input parameters kind and input kind: pane 3010 of ATSC 3.0 is
    // shown for a receiver (parameters kind 4) and follows a new kind at once.
    void SetParamsKind(int32_t kind, int32_t inputKind = -1);
    // The panes as one line (StatusBarLine); with `lineEcho` set, every change of it is told.
    std::u16string Line() const;
    std::function<void(const std::u16string& line)> lineEcho;

    void SetBackgroundColour(uint32_t) override {}
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) override;
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool) override {}

private:
    QLabel* Pane(uint32_t id) const;
    void EchoLine();

    float m_scale;
    QLabel* m_message;
    QLabel* m_stateIcon;
    QLabel* m_state;
    QLabel* m_rate;
    QLabel* m_standard;
    QLabel* m_detail;
    QLabel* m_device;
    StatusPaneVisibility m_visibility;
    StatusIcon m_icon = StatusIcon::Idle;
    int32_t m_paramsKind = -1;
    std::u16string m_echoedLine;
    int32_t m_mediaStandard = -1;   // the media standard of the options last applied
};

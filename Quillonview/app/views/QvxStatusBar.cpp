/*
 * Shows the status panes as Qt labels and mirrors them as one line of text. Every text setter but
 * the message's ends in EchoLine, which rebuilds the line from the labels and hands it to lineEcho
 * when it differs from the last one told. Which panes show depends on the media standard and the
 * parameters kind, which arrive by separate calls, so both are kept.
 */
#include "Quillonview/app/views/QvxStatusBar.h"

#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/ScaledResources.h"
#include "Quillonview/app/StatusBarLine.h"
#include "Quillonview/app/views/QtText.h"
#include "platform/gui/Canvas.h"
#include "platform/gui/DisplayScale.h"

#include <QLabel>
#include <QPixmap>

#include <algorithm>

using namespace Platform;

// The icon's value indexes both colour tables. The background is a key colour, cleared to
// transparent at the end; 0xFF00FF reads the same in COLORREF and QRgb order, so the comparison
// needs no swap of red and blue.
QImage MakeStateIcon(StatusIcon icon, int size)
{
    static constexpr COLORREF kFill[4] = {0xA0A0A0, 0x2020E0, 0x20B020, 0x404040};   // idle, bad, good, disconnected
    static constexpr COLORREF kRim[4] = {0x606060, 0x101080, 0x106010, 0x000000};
    const int i = int(icon);
    ImageCanvas canvas(size, size, 0xFF00FF);
    std::vector<CanvasPoint> disc;
    const double r = (size - 1) / 2.0;
    // The corners stay within 0 to size - 1: at size 16, r is 7.5, so k = 0 gives (15, 8) and k =
    // 6 gives (8, 15).
    for (int k = 0; k < 24; ++k) {
        const double a = k * 3.14159265358979 * 2 / 24;
        disc.push_back({int(std::lround(r + r * std::cos(a))), int(std::lround(r + r * std::sin(a)))});
    }
    canvas.Polygon(disc, kFill[i], kRim[i]);
    QImage image = canvas.Image().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0xFF00FF)
                image.setPixel(x, y, 0);
    return image;
}

CQvxStatusBar::CQvxStatusBar(float scale, QWidget* parent) : QStatusBar(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("StatusBar"));
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    m_message = label("pane0");
    m_message->setMinimumWidth(ScalePixels(100, scale));
    m_stateIcon = label("pane3010icon");
    m_state = label("pane3010");
    m_rate = label("pane3014");
    m_standard = label("pane3015");
    m_detail = label("pane3003");
    m_device = label("pane3013");
    addWidget(m_message, 1);
    for (QLabel* l : {m_stateIcon, m_state, m_rate, m_standard, m_detail, m_device})
        addPermanentWidget(l);
    setContentsMargins(ScalePixels(4, scale) - 2, 0, 0, 0);
    // lineEcho is still empty during construction, so these first texts are not echoed.
    SetStateText({u"", StatusIcon::Idle});
    SetRateText(u"0bps / 0%");
    SetInputTexts(u"No device", u"-");
}

QLabel* CQvxStatusBar::Pane(uint32_t id) const
{
    switch (id) {
        case kPaneState: return m_state;
        case kPaneRate: return m_rate;
        case kPaneStandard: return m_standard;
        case kPaneDetail: return m_detail;
        case kPaneDevice: return m_device;
        default: return m_message;
    }
}

std::u16string CQvxStatusBar::PaneText(uint32_t id) const
{
    return FromQ(Pane(id)->text());
}

void CQvxStatusBar::SetStateText(const StatusText& state)
{
    m_icon = state.icon;
    // The icon is drawn at the screen's pixel size and shown at its size in layout pixels.
    const int size = SelectScaledResource(3900).pixelSize;
    // A size of zero or less falls back to 16. With 32 pixels and a ratio of 2 the icon takes up
    // 16 layout pixels.
    QPixmap pixmap = QPixmap::fromImage(MakeStateIcon(state.icon, size > 0 ? size : 16));
    const qreal ratio = devicePixelRatioF();
    pixmap.setDevicePixelRatio(ratio > 0 ? ratio : 1.0);
    m_stateIcon->setPixmap(pixmap);
    m_state->setText(ToQ(state.text));
    EchoLine();
}

void CQvxStatusBar::SetRateText(const std::u16string& text)
{
    m_rate->setText(ToQ(text));
    // The rate changes with every refresh. A pane of fixed size repaints only itself, where one
    // that follows its text has the whole bar laid out again and every pane repainted; the pane
    // keeps the widest size its text has needed, so it only grows.
    const QSize need = m_rate->sizeHint();
    // The first call finds Qt's default maximum size unequal to the minimum and fixes the pane.
    // After that, a pane 80 wide grows to 95 for a text needing 95 and stays there when the next
    // needs 70.
    const QSize fixed = m_rate->minimumSize();
    if (m_rate->maximumSize() != fixed || need.width() > fixed.width() || need.height() != fixed.height())
        m_rate->setFixedSize(std::max(need.width(), fixed.width()), need.height());
    EchoLine();
}

void CQvxStatusBar::SetStandardText(const std::u16string& text)
{
    m_standard->setText(ToQ(text));
    EchoLine();
}

void CQvxStatusBar::SetInputTexts(const std::u16string& device, const std::u16string& detail)
{
    // Both labels are set before the one echo, so no line pairs the new device with the old
    // detail.
    m_device->setText(ToQ(device));
    m_detail->setText(ToQ(detail));
    EchoLine();
}

void CQvxStatusBar::SetMessageText(const std::u16string& text)
{
    // No echo here, as the line has no field for the message.
    m_message->setText(ToQ(text));
}

void CQvxStatusBar::SetVisibility(const StatusPaneVisibility& v)
{
    m_visibility = v;
    m_stateIcon->setVisible(v.state);
    m_state->setVisible(v.state);
    m_rate->setVisible(v.rate);
    m_detail->setVisible(v.detail);
    m_device->setVisible(v.device);
    EchoLine();
}

std::u16string CQvxStatusBar::Line() const
{
    StatusBarFields fields;
    fields.icon = m_icon;
    fields.state = PaneText(kPaneState);
    fields.rate = PaneText(kPaneRate);
    fields.standard = PaneText(kPaneStandard);
    fields.detail = PaneText(kPaneDetail);
    fields.device = PaneText(kPaneDevice);
    fields.visible = m_visibility;
    return StatusBarLine(fields);
}

void CQvxStatusBar::EchoLine()
{
    if (!lineEcho)
        return;
    std::u16string line = Line();
    if (line == m_echoedLine)
        return;
    // Recorded before the call, so a callback that sets a pane to the text it already has does not
    // cause the same line again.
    m_echoedLine = std::move(line);
    lineEcho(m_echoedLine);
}

void CQvxStatusBar::OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force)
{
    m_mediaStandard = newOptions.GetDeviceSettings().standard;
    SetVisibility(StatusBarModel::VisibilityFor(m_visibility, oldOptions.GetDeviceSettings().standard,
                                                m_mediaStandard, force, m_paramsKind));
}

void CQvxStatusBar::SetParamsKind(int32_t kind, int32_t inputKind)
{
    const bool changed = kind != m_paramsKind;
    m_paramsKind = kind;
    // The parameters of an input are made after its options were applied: in the ATSC 3.0 kinds
    // the state pane follows them here.
    const int32_t standard = inputKind == 5 || inputKind == 6 ? inputKind : m_mediaStandard;
    if (changed && (standard == 5 || standard == 6))
        SetVisibility(StatusBarModel::VisibilityFor(m_visibility, standard, standard, true, m_paramsKind));
}

/*
 * Shows the decoded video of the selected service below an information strip and drives the
 * decoder graph behind it. Document updates carry hint bits that rebuild the list of services and
 * then start or stop decoding; a start with unchanged streams does nothing. Depending on the input
 * kind, data reaches the graph through a FIFO, a sink or the OTT engine, or goes past it to an SDL
 * renderer. Callbacks from other threads are queued to the GUI thread. On stopping, the suppliers
 * of data let go before the graph or renderer they write to is taken down.
 */
#include "Quillonview/app/views/TvView.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "Quillonview/inputs/ZqExc.h"
#include "Quillonview/playback/GraphEvents.h"
#include "Quillonview/playback/OttDecoding.h"
#include "Quillonview/playback/SdlRenderer.h"
#include "Quillonview/app/Smpte2110ViewLogic.h"
#include "Quillonview/app/views/Smpte2110SdlOutput.h"
#include "Quillonview/playback/SystemFilters.h"
#include "Quillonview/playback/VideoOptions.h"
#include "platform/gui/UiServices.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cstdio>

using namespace DecoderGraph;

namespace {

// Colours carry red in the lowest byte, then green, then blue: 0x0000FF becomes QColor(255, 0, 0)
// and 0xFF0000 becomes pure blue.
QColor Qc(std::uint32_t c)
{
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

QString Qs(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

// A child that paints through its owner (the software renderer's picture and the status).
class VideoSurface final : public QWidget {
public:
    VideoSurface(QWidget* parent, std::function<void(QPainter&, const QRect&)> paint)
        : QWidget(parent), m_paint(std::move(paint))
    {
        setObjectName(QStringLiteral("VideoArea"));
        // A native window of its own gives winId() a handle that renderers can draw into, separate
        // from the view's.
        setAttribute(Qt::WA_NativeWindow);
        // The paint callback must fill the whole area, since Qt does not erase it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(false);
        // Mouse input falls through to the parent, whose handlers toggle full screen and open the
        // menu.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_paint(p, rect());
    }

private:
    std::function<void(QPainter&, const QRect&)> m_paint;
};

// The graph reads window sizes through the widgets that carry them.
RECT ClientRectOfWidget(WindowHandle handle)
{
    // QWidget::find knows only the widgets of this process; a handle it does not know gives an
    // empty rectangle.
    if (QWidget* w = QWidget::find(WId(handle)))
        return RECT{0, 0, w->width(), w->height()};
    return RECT{0, 0, 0, 0};
}

std::int32_t AudioChannels(std::uint32_t code)
{
    // Code 1 gives one channel and every other value, zero included, gives two.
    return code == 1 ? 1 : 2;
}

}  // namespace

// The graph's FIFO as the processing thread's decoder feed.
class CTvView::Feed final : public DecoderFeed {
public:
    explicit Feed(Mp2TsDecoderGraph& graph) : m_graph(graph) {}
    // Active needs both: a graph that has been created and a FIFO in it to write to.
    bool IsActive() const override { return m_graph.IsCreated() && m_graph.FifoControl() != nullptr; }
    void Push(const uint8_t* data, size_t count) override
    {
        // The FIFO is asked for at each push, so no pointer to it is kept across a rebuild of the
        // graph. When there is none the data is dropped.
        if (IZqFifoFilter2* fifo = m_graph.FifoControl())
            fifo->Write(data, std::int32_t(count));
    }

private:
    Mp2TsDecoderGraph& m_graph;
};

CTvView::CTvView(Access access, QWidget* parent)
    : QWidget(parent), m_access(std::move(access)), m_graph([this] {
          // A copy of the caller's environment, so the input kind and the event callback can be
          // set for this view without altering m_access. This runs in the initializer list, so
          // m_access must be declared before m_graph in the class.
          Mp2TsDecoderGraph::Environment env = m_access.graph;
          env.inputKind = m_access.inputKind;
          // Raised on the filters' threads: handled on the view's.
          env.eventReady = [this] { QMetaObject::invokeMethod(this, [this] { OnGraphEvents(); }, Qt::QueuedConnection); };
          return env;
      }())
{
    setObjectName(QStringLiteral("TvView"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    m_feed = std::make_unique<Feed>(m_graph);
    m_ottTimer.setTimerType(Qt::PreciseTimer);
    // Connected once here; StartOttDecoding starts the timer and StopDecoding stops it.
    QObject::connect(&m_ottTimer, &QTimer::timeout, this, [this] { OnOttTick(); });
    // Painting falls back in steps: the software renderer's last picture, else the background
    // colour, and on top of that the status while decoding is active. The status is drawn into an
    // image first and copied over in one step.
    m_videoArea = new VideoSurface(this, [this](QPainter& p, const QRect& r) {
        if (!DrawPicture(p, r)) {
            p.fillRect(r, Qc(m_background));
            if (m_decodingActive && m_decodingEnabled) {
                QImage image(r.size(), QImage::Format_RGB32);
                image.fill(Qc(m_background));
                Platform::ImageCanvas* none = nullptr;
                (void)none;
                QPainter ip(&image);
                Platform::PainterCanvas canvas(ip);
                DrawStatus(canvas, {0, 0, r.width(), r.height()}, 0);
                ip.end();
                p.drawImage(r.topLeft(), image);
            }
        }
    });
    m_videoArea->hide();
    // Installed before Create below, so that renderers made there can already ask for the size of
    // their window.
    VideoRenderers::SetClientRectQuery(ClientRectOfWidget);
    BuildOverlay();
    try {
        // winId() brings the native window into being although the area is still hidden. A failure
        // leaves the view usable with decoding switched off: StartDecoding, ShowContextMenu and
        // paintEvent all look at m_decodingEnabled.
        m_decodingEnabled = m_graph.Create(WindowHandle(m_videoArea->winId()), RECT{0, 0, 0, 0});
    } catch (const ZqExc& e) {
        m_decodingEnabled = false;
        m_decoderError = e.GetText();
        const std::u16string text = FormatWide(u"Video decoder error: %s", m_decoderError.c_str());
        std::fprintf(stderr, "%s\n", WideText::ToUtf8(text).c_str());
        Platform::UiServices().MessageBox(nullptr, text, u"Quillonview", Platform::kMbOk);
    } catch (...) {
        m_decodingEnabled = false;
    }
    if (m_decodingEnabled) {
        m_graph.SetBorderColor(m_background);
        // Each renderer that offers a picture callback gets it now, whether or not it is the
        // current one, so a later change of renderer needs no new hookup. The queued call moves
        // the repaint to the thread of m_videoArea.
        for (const auto& r : m_graph.Renderers()) {
            if (auto* soft = dynamic_cast<VideoRenderers::VideoRendererSoftware*>(r.get()))
                soft->SetPictureReadyCallback([this] {
                    QMetaObject::invokeMethod(m_videoArea, [this] { OnPictureReady(); }, Qt::QueuedConnection);
                });
            if (auto* sdl = dynamic_cast<VideoRenderers::VideoRendererSdl*>(r.get()))
                sdl->SetPictureReadyCallback([this] {
                    QMetaObject::invokeMethod(m_videoArea, [this] { OnPictureReady(); }, Qt::QueuedConnection);
                });
        }
    }
}

CTvView::~CTvView()
{
    // Covers an owner that has not called Shutdown itself. After an earlier call its decoding,
    // engine and full-screen steps find nothing left to do.
    Shutdown();
}

void CTvView::OnPictureReady()
{
    VideoRenderers::VideoRenderer* r = m_graph.CurrentRenderer();
    // The SDL renderer draws into its window itself and is told to repaint. The software
    // renderer's picture is drawn by DrawPicture inside a paint event, hence the update() below on
    // whichever area is in use.
    if (r && r->Kind() == VideoRenderers::kSdlRenderer) {
        r->RepaintVideo(r->Window());
        return;
    }
    if (m_fullScreen)
        m_fullScreen->VideoArea()->update();
    else
        m_videoArea->update();
}

void CTvView::DrawSmpte2110Picture()
{
    // m_sdl may be gone by now: this runs from the event queue, and StopDecoding can come between
    // the queuing and the call.
    if (!m_sdl || !m_sdl->DrawPending())
        return;
    // With -debug: where the pictures are on the screen, at the first and whenever that changes.
    const SDL_Rect r = m_sdl->DestinationRect();
    QWidget* area = m_fullScreen ? m_fullScreen->VideoArea() : m_videoArea;
    // The renderer's rectangle is relative to the area, so it is mapped to the screen. With the
    // area at 100,50 and a 640x360 picture at 0,20 the text reads "100,70 640x360".
    const QPoint at = area->mapToGlobal(QPoint(r.x, r.y));
    const std::string where = std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(r.w) +
                              "x" + std::to_string(r.h);
    ++m_smpte2110Shown;
    if (smpte2110Echo && where != m_smpte2110Where)
        smpte2110Echo("smpte 2110 picture " + std::to_string(m_smpte2110Shown) + " at " + where);
    m_smpte2110Where = where;
}

void CTvView::BuildOverlay()
{
    using namespace DrawUtil;
    // Built once. The value labels, the row container and the separator are held by shared
    // pointers, so DrawOverlay can change their texts and widths later without building the tree
    // again.
    m_overlay = std::make_shared<ZqLayout>(ZqLayout::kVertical);
    m_rows = std::make_shared<ZqLayout>(ZqLayout::kHorizontal);
    m_service = std::make_shared<ZqLabel>();
    m_resolution = std::make_shared<ZqLabel>();
    m_rate = std::make_shared<ZqLabel>();
    m_codec = std::make_shared<ZqLabel>();
    m_separator = std::make_shared<ZqStatic>();
    m_separator->colour = TvViewLogic::kSeparator;
    const std::pair<const char16_t*, std::shared_ptr<ZqLabel>> pairs[] = {
        {u"Svc:", m_service}, {u"Res:", m_resolution}, {u"Rate:", m_rate}, {u"Codec:", m_codec}};
    for (const auto& [caption, value] : pairs) {
        ZqLabel c(caption);
        c.background = TvViewLogic::kCaptionBackground;
        c.SetInset(4, 2, 4, 2);
        value->background = 0xFFFFFF;
        value->SetMargins(4, 2, 4, 2);
        ZqLayout row(ZqLayout::kHorizontal);
        row.AddChild(c);
        row.AddChild(value);
        m_rows->AddChild(row);
    }
    m_overlay->AddChild(m_rows);
    m_overlay->AddChild(m_separator);
}

int CTvView::DrawOverlay(Platform::Canvas& canvas, int width)
{
    // Without a selection or a service the texts stay empty, and the strip is still drawn with its
    // captions.
    IDecService* service = m_access.selection ? m_access.selection->GetDecodeService() : nullptr;
    TvViewLogic::StripTexts texts;
    if (service) {
        const std::int32_t videoPid = service->GetVideoPid();
        const std::int32_t kind = m_access.inputKind();
        TvViewLogic::StripFacts facts;
        facts.hasVideo = videoPid >= 0;
        // Kinds 5 and 6 take size and codec from the service's own description; kinds 0 to 3 take
        // them from the PID record below.
        if (facts.hasVideo && (kind == 5 || kind == 6)) {
            const DecVideoFormat vf = service->GetVideoFormat();
            facts.formatWidth = vf.width;
            facts.formatHeight = vf.height;
            facts.videoType = service->GetVideoCodec();
        }
        // The PID indexes the database directly, so only 0 to 8191, the 13-bit PID range, gets
        // through. A PID of 8192 leaves the record's facts unset.
        if (videoPid >= 0 && videoPid < 8192 && m_access.doc && kind >= 0 && kind <= 3) {
            // The PID record of the video: its rate, the size its description found, its codec.
            std::lock_guard lock(m_access.doc->m_hMutex);
            // Only a reference into the shared database, so what the strip needs is copied into
            // facts while the lock lasts. MakeKindStripTexts runs after it is released.
            const Pid& pid = m_access.doc->m_pidDatabase[videoPid];
            facts.pidBitRate = pid.bitRate;
            // The size counts only when the description flags it as present and both sides are
            // positive; otherwise pidWidth and pidHeight keep their defaults.
            if (pid.videoValid && (pid.video.flags & VideoEsInfo::kSize) && pid.video.width > 0 && pid.video.height > 0) {
                facts.pidWidth = std::uint64_t(pid.video.width);
                facts.pidHeight = std::uint64_t(pid.video.height);
            }
            facts.pidCodec = GetStreamTypeShortName(pid.streamType, pid.streamId, std::int32_t(pid.privateDataKind), kind);
        }
        texts = TvViewLogic::MakeKindStripTexts(kind, service->GetName(), service->GetDisplayName(), facts);
        if (kind == 4) {
            // The video Representation playing, as the manifest describes it.
            const std::u16string id = OttVideoRepresentation();
            DecoderGraph::OttVideoRepresentation representation;
            // When the engine is absent or does not know the id, the strip gets the id with a null
            // description. Either way the texts made above are replaced.
            const bool found = m_access.ott && m_access.ott->FindVideoRepresentation(id, representation);
            texts = TvViewLogic::MakeOttStripTexts(id, found ? &representation : nullptr);
        }
    }
    if (stripEcho) {
        const std::string line = "Svc: " + WideText::ToUtf8(texts.service) + " | Res: " +
                                 WideText::ToUtf8(texts.resolution) + " | Rate: " + WideText::ToUtf8(texts.rate) +
                                 " | Codec: " + WideText::ToUtf8(texts.codec);
        // The strip is drawn again on each paint, so a line is echoed only when it differs from
        // the last one.
        if (line != m_lastStrip) {
            m_lastStrip = line;
            stripEcho(line);
        }
    }
    m_service->text = texts.service;
    m_resolution->text = texts.resolution;
    m_rate->text = texts.rate;
    m_codec->text = texts.codec;
    // The width left from the last paint is taken off for the first measuring, then the strip is
    // measured again at the full width. The larger height wins: 24 and 26 give 26.
    m_rows->fixedWidth = -1;
    const Platform::CanvasSize size = m_overlay->Measure(canvas);
    m_rows->fixedWidth = width;
    m_separator->size = {width, 2};
    const Platform::CanvasSize full = m_overlay->Measure(canvas);
    m_overlay->width = width;
    m_overlay->height = std::max(size.cy, full.cy);
    canvas.FillRect({0, 0, width, m_overlay->height}, m_background);
    m_overlay->Draw(canvas, 0, 0);
    // paintEvent keeps this height as m_stripHeight and places the video area below it.
    return m_overlay->height;
}

void CTvView::DrawStatus(Platform::Canvas& canvas, const Platform::CanvasRect& client, int top)
{
    // Only the upper edge moves down by `top`: a client of 0,0,400,300 with a top of 40 gives
    // 0,40,400,300.
    const Platform::CanvasRect area{client.left, client.top + top, client.right, client.bottom};
    canvas.FillRect(area, TvViewLogic::kBackground);
    // Text follows only when the graph has sound and no video. In every other case the filled
    // background is all that is drawn.
    if (m_graph.AudioType() == 0 || m_graph.VideoType() != 0)
        return;
    const float scale = m_access.scale;
    std::u16string reason;
    IDecService* service = m_access.selection ? m_access.selection->GetDecodeService() : nullptr;
    // A service without a video PID counts as fine and gets the note symbol. IsVideoDecodable is
    // asked only when there is a video PID, and can fill in the reason drawn below; without a
    // service the reason stays empty.
    const bool can = service && (service->GetVideoPid() < 0 || service->IsVideoDecodable(reason));
    if (can) {
        canvas.SetFont({u"DejaVu Sans", TvViewLogic::Scaled(scale, 128), false});
        canvas.DrawText(area, u"\u266B", 0x000000, Platform::kTextCenter | Platform::kTextVCenter);
    } else {
        canvas.SetFont({u"", TvViewLogic::Scaled(scale, 16), true});
        Platform::CanvasRect raised = area;
        // The text is centred, so raising the bottom edge by 35 lifts it by about 17, which keeps
        // it clear of the reason drawn at the true centre.
        raised.bottom -= TvViewLogic::Scaled(scale, 35);
        canvas.DrawText(raised, u"Cannot decode.", 0x000000, Platform::kTextCenter | Platform::kTextVCenter);
        canvas.DrawText(area, reason, 0x000000, Platform::kTextCenter | Platform::kTextVCenter);
    }
}

bool CTvView::DrawPicture(QPainter& painter, const QRect& area)
{
    // Serves only the software renderer. With another renderer, with decoding stopped or before
    // the first picture it returns false, and the caller paints its own background or status.
    auto* soft = dynamic_cast<VideoRenderers::VideoRendererSoftware*>(m_graph.CurrentRenderer());
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    if (!soft || !m_decodingActive || !soft->LastPicture(&pixels, &w, &h) || w <= 0 || h <= 0)
        return false;
    // QImage wraps the pixels without copying them, so the vector has to live until the drawing is
    // done. The row length is w * 4 for 32-bit pixels: 2560 bytes at a width of 640.
    const QImage image(reinterpret_cast<const uchar*>(pixels.data()), w, h, w * 4, QImage::Format_RGB32);
    const SDL_Rect box = SdlRenderer::LetterBox(w, h, area.width(), area.height(), SDL_Rect{0, 0, 0, 0});
    // The whole area is filled first, because the box may leave bars at the sides or above and
    // below. The box is relative to the area, so the area's left and top are added when drawing.
    painter.fillRect(area, m_fullScreen ? Qt::black : Qc(m_background));
    painter.drawImage(QRect(area.left() + box.x, area.top() + box.y, box.w, box.h), image);
    return true;
}

void CTvView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Platform::PainterCanvas canvas(p);
    const float scale = m_access.scale;
    canvas.SetFont({u"", TvViewLogic::Scaled(scale, 16), true});
    const bool decoding = m_access.selection && m_access.selection->Decoding() != 0;
    if (decoding && m_decodingEnabled) {
        // The strip is drawn first because its height decides where the video starts. The area is
        // placed anew only when that height changes, so an ordinary repaint leaves the renderer's
        // position alone.
        const int strip = TvViewLogic::ShowsStrip(m_graph.VideoType(), m_access.inputKind())
                              ? DrawOverlay(canvas, width())
                              : 0;
        if (strip != m_stripHeight) {
            m_stripHeight = strip;
            PlaceVideoArea();
        }
        m_videoArea->show();
    } else {
        // Hidden while idle, so that the native child does not cover the text painted on the view
        // itself.
        m_videoArea->hide();
        canvas.FillRect({0, 0, width(), height()}, m_background);
        canvas.TextOut({TvViewLogic::Scaled(scale, 20), TvViewLogic::Scaled(scale, 20)},
                       TvViewLogic::IdleText(m_decodingEnabled, m_access.inputKind()), 0x000000);
    }
}

void CTvView::PlaceVideoArea()
{
    // The height stops at zero for a view shorter than the strip: a height of 20 with a strip of
    // 26 gives 0, not -6. The renderer's rectangle starts at 0,0 because it is relative to the
    // video area, not to the view.
    m_videoArea->setGeometry(0, m_stripHeight, width(), std::max(0, height() - m_stripHeight));
    if (VideoRenderers::VideoRenderer* r = m_graph.CurrentRenderer())
        r->SetVideoPosition(0, 0, width(), std::max(0, height() - m_stripHeight));
}

void CTvView::resizeEvent(QResizeEvent*)
{
    // In full screen the renderers are attached to the other window, so they must not follow this
    // view's size. SetFullScreen places the area again on the way back.
    if (m_fullScreen)
        return;
    PlaceVideoArea();
    // PlaceVideoArea reaches only the graph's renderer, so the SDL renderer is given its window
    // and size here.
    if (m_sdl) {
        m_sdl->AttachWindow(std::uintptr_t(m_videoArea->winId()));
        m_sdl->SetHostSize(m_videoArea->width(), m_videoArea->height());
    }
}

void CTvView::mouseDoubleClickEvent(QMouseEvent*)
{
    m_access.command(TvViewLogic::kToggleFullScreen);
}

void CTvView::keyPressEvent(QKeyEvent* event)
{
    // Compared by the text typed and not by key code, so whichever key produces the character
    // works, the number pad included.
    if (event->text() == QStringLiteral("+"))
        m_access.command(TvViewLogic::kZapNext);
    else if (event->text() == QStringLiteral("-"))
        m_access.command(TvViewLogic::kZapPrevious);
    else
        QWidget::keyPressEvent(event);
}

void CTvView::contextMenuEvent(QContextMenuEvent* event)
{
    ShowContextMenu(event->globalPos());
}

void ExecDecodeMenu(QWidget* owner, QPoint globalPos, const std::vector<DecodeMenuItem>& items,
                    const std::function<void(std::uint32_t id, std::int32_t data)>& chosen)
{
    QMenu menu(owner);
    // A std::function, because it calls itself for submenus. An entry with neither id nor submenu
    // becomes a separator; one with a submenu becomes that submenu and its own id is not used.
    std::function<void(QMenu&, const std::vector<DecodeMenuItem>&)> fill = [&](QMenu& m, const auto& list) {
        for (const DecodeMenuItem& item : list) {
            if (item.id == 0 && item.submenu.empty()) {
                m.addSeparator();
                continue;
            }
            if (!item.submenu.empty()) {
                QMenu* sub = m.addMenu(Qs(item.text));
                fill(*sub, item.submenu);
                continue;
            }
            QAction* a = m.addAction(Qs(item.text));
            a->setEnabled(item.enabled);
            a->setCheckable(item.checked);
            a->setChecked(item.checked);
            const std::uint32_t id = item.id;
            const std::int32_t data = item.data;
            // `chosen` is captured by reference, which holds because exec() blocks and the menu
            // with its actions is destroyed before this function returns. The id and data are
            // copied into the handler.
            QObject::connect(a, &QAction::triggered, owner, [&chosen, id, data] { chosen(id, data); });
        }
    };
    fill(menu, items);
    menu.exec(globalPos);
}

void CTvView::ShowContextMenu(QPoint globalPos)
{
    if (!m_decodingEnabled || !m_access.selection)
        return;
    const std::int32_t kind = m_access.inputKind();
    // The OTT menu needs both hooks. With either one missing, an OTT input gets the selection's
    // general menu and its commands go to the selection.
    const bool ott = kind == 4 && ottMenu && ottMenuCommand;
    const auto items = ott ? ottMenu(m_fullScreen != nullptr)
                           : m_access.selection->VideoContextMenu(kind != 5 && kind != 6, m_fullScreen != nullptr);
    // The full-screen toggle goes to the command handler whichever menu offered it; other ids go
    // back to the source that built the menu.
    ExecDecodeMenu(this, globalPos, items, [this, ott](std::uint32_t id, std::int32_t data) {
        if (id == TvViewLogic::kToggleFullScreen)
            m_access.command(id);
        else if (ott)
            ottMenuCommand(id, data);
        else
            m_access.selection->OnMenuCommand(id, data);
    });
    update();
}

// Describes the wanted streams of the selected service in `s`, leaves when they equal the running
// ones, and otherwise starts by input kind: 4 through StartOttDecoding, 7 with an SDL renderer,
// the others through the graph. It is called again for decode hints while decoding is on, so
// m_started must keep what was last started.
void CTvView::StartDecoding()
{
    if (!m_decodingEnabled || !m_access.selection)
        return;
    IDecService* service = m_access.selection->GetDecodeService();
    const DecVideoFormat dvf = service->GetVideoFormat();
    const DecAudioFormat daf = service->GetAudioFormat();
    std::u16string reason;
    VideoFormat vf;
    vf.width = std::int32_t(dvf.width);
    vf.height = std::int32_t(dvf.height);
    // Rate and aspect come as fractions, and a zero denominator leaves the default in place. 30000
    // over 1001 gives about 29.97 frames a second.
    if (dvf.frameRateDen)
        vf.frameRate = double(dvf.frameRateNum) / double(dvf.frameRateDen);
    if (dvf.aspectDen)
        vf.displayAspect = {double(dvf.aspectNum), double(dvf.aspectDen)};
    AudioFormat af;
    af.bitRate = std::int32_t(daf.bitRate);
    af.sampleRate = std::int32_t(daf.samplingFrequency);
    af.channels = AudioChannels(daf.channelCode);
    af.layer = std::int32_t(daf.layerCode);
    af.codecData = daf.description;
    TvViewLogic::StartedSelection s;
    s.serviceId = service->GetProgramNumber();
    s.audioId = service->GetAudioPid();
    // An id of -1 marks a video that cannot be decoded, and its type then becomes 0, so the sound
    // can still be started without it.
    s.videoId = service->IsVideoDecodable(reason) ? service->GetVideoPid() : -1;
    s.videoType = s.videoId >= 0 ? service->GetVideoCodec() : 0;
    s.audioType = s.audioId >= 0 ? service->GetAudioCodec() : 0;
    s.width = vf.width;
    s.height = vf.height;
    s.frameRate = vf.frameRate;
    if (vf.displayAspect.second != 0) {
        s.aspectX = vf.displayAspect.first;
        s.aspectY = vf.displayAspect.second;
    }
    // Equal streams are skipped only while decoding is active. StopDecoding clears both m_started
    // and the flag, so the same service can be started again afterwards.
    if (s == m_started && m_decodingActive)
        return;
    const std::int32_t kind = m_access.inputKind();
    if (kind == 4) {
        StartOttDecoding(s, vf, af);
        return;
    }
    // m_started still describes the previous start here; it is overwritten only at the end.
    if (m_started.videoId == -1)
        m_graph.Restart(false);
    IMessageHandler* control = m_access.controlThread();
    // Has to come before the resets below: the record handed over earlier was made from
    // m_smpte2110Output, which in turn was built on *m_sdl.
    if ((kind == 5 || kind == 6 || kind == 7) && control)
        control->Send(WM_APP_CLEAR_DECODER_FEED, 0, 0);  // the input's analyzer lets go first
    if (kind == 7) {
        // Uncompressed pictures and sound go to an SDL renderer on the view, not through the graph.
        m_smpte2110Output.reset();
        m_sdl.reset();
        try {
            m_sdl = SdlRenderer::Create(std::uintptr_t(m_videoArea->winId()), false);
        } catch (const std::exception& e) {
            const std::u16string text = TvViewLogic::RendererExceptionText(e.what());
            std::fprintf(stderr, "%s\n", WideText::ToUtf8(text).c_str());
            Platform::UiServices().MessageBox(nullptr, text, u"Quillonview", Platform::kMbOk);
        }
        if (m_sdl) {
            m_sdl->SetHostSize(m_videoArea->width(), m_videoArea->height());
            // The reader thread hands pictures over; this thread draws them.
            // One draw waits at a time: pictures that come faster than this thread draws them
            // replace each other in the renderer instead of piling up in the event queue.
            m_smpte2110DrawQueued->store(false);
            m_sdl->SetFrameReadyCallback([this, queued = m_smpte2110DrawQueued] {
                // exchange returns the old value. The first picture finds false and queues a draw;
                // a second one that comes before that draw has run finds true and leaves.
                if (queued->exchange(true))
                    return;
                QMetaObject::invokeMethod(
                    m_videoArea,
                    [this, queued] {
                        // Cleared before the drawing and not after it, so a picture that arrives
                        // during the draw queues another one instead of being left waiting.
                        queued->store(false);
                        DrawSmpte2110Picture();
                    },
                    Qt::QueuedConnection);
            });
            m_smpte2110Output = std::make_unique<Smpte2110SdlOutput>(*m_sdl, *m_smpte2110Counts);
            m_smpte2110Shown = 0;
            m_smpte2110Where.clear();
            // The record belongs to the receiver once Post has succeeded. Without a control
            // thread, or when Post fails, it is still ours and is deleted here.
            DecoderFeedRecord* record = MakeSmpte2110RendererRecord(m_smpte2110Output.get());
            if (!control || !control->Post(WM_APP_SET_DECODER_FEED, 0, reinterpret_cast<std::uint64_t>(record)))
                delete record;
        }
    } else if (kind == 5 || kind == 6) {
        // The OTT source shape: the analyzer hands the chosen streams' access units to the
        // graph's sink; there are no PIDs to map.
        m_graph.Start(-1, s.videoType, vf, -1, s.audioType, af);
        if (control) {
            // The ids are narrowed to the record's field types. An absent stream's -1 goes in as
            // 0xFFFFFFFF.
            DecoderFeedRecord* record =
                MakeAtsc3DecodeSelection(static_cast<std::uint16_t>(s.serviceId), static_cast<std::uint32_t>(s.videoId),
                                         static_cast<std::uint32_t>(s.audioId), m_graph.Sink());
            if (!control->Post(WM_APP_SET_DECODER_FEED, 0, reinterpret_cast<std::uint64_t>(record)))
                delete record;
        }
    } else {
        m_graph.Start(s.videoId, s.videoType, vf, s.audioId, s.audioType, af);
    }
    // The processing thread writes transport streams into the graph's FIFO; the other kinds hand
    // ready units to the graph (or pictures to the SDL renderer) themselves.
    if (control && (kind <= 3 || kind == 8)) {
        // The record carries a plain pointer to m_feed, which the view goes on owning. That is why
        // StopDecoding has the feed cleared before it stops the graph.
        auto* record = new DecoderFeedRecord();
        record->feed = m_feed.get();
        if (!control->Post(WM_APP_SET_DECODER_FEED, 0, reinterpret_cast<std::uint64_t>(record)))
            delete record;
    }
    ComPtr<IVidDecControl> cc;
    // Captions of the previous service are dropped before the chosen channel is set. A decoder
    // that does not offer IVidDecControl is passed over.
    if (m_graph.VideoDecoder() && SUCCEEDED(ComPtr<IBaseFilter>(m_graph.VideoDecoder()).As(&cc))) {
        cc->ResetCaptions();
        cc->SetCaptionChannel(std::uint32_t(m_access.selection->ClosedCaption()));
    }
    m_decodingActive = true;
    m_started = s;
    update();
    // Called last, when m_decodingActive and m_started already describe the new streams.
    m_access.decodingStarted(m_graph);
}

void CTvView::SetOttEngine(DecoderGraph::IOttDecodingEngine* ott)
{
    // Setting the same engine again leaves its samples and observers as they are.
    if (ott == m_access.ott)
        return;
    if (DecoderGraph::IOttDecodingEngine* previous = m_access.ott) {
        // The previous engine is cut off before the new one is stored: its samples stop and its
        // observers become empty, so its ids no longer land in this view.
        StopOttSamples(*previous);
        previous->SetVideoRepresentationObserver({});
        previous->SetAudioRepresentationObserver({});
    }
    m_access.ott = ott;
    if (!ott)
        return;
    // On the engine's thread: the new id is kept and the strip repainted on the GUI thread (a view
    // that is gone by then drops the repaint).
    auto observe = [this](std::u16string CTvView::*member) {
        // One maker serves both observers; the pointer to member picks m_ottVideoId or
        // m_ottAudioId.
        return [this, member](const std::u16string& id) {
            {
                // Held only for the comparison and the store, not while the repaint is posted. An
                // id that repeats returns before any repaint is queued.
                std::lock_guard lock(m_ottIdsMutex);
                if (this->*member == id)
                    return;
                this->*member = id;
            }
            QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
        };
    };
    ott->SetVideoRepresentationObserver(observe(&CTvView::m_ottVideoId));
    ott->SetAudioRepresentationObserver(observe(&CTvView::m_ottAudioId));
}

std::u16string CTvView::OttVideoRepresentation() const
{
    // The caller gets a copy made under the lock, since the engine's thread may replace the string
    // at any time.
    std::lock_guard lock(m_ottIdsMutex);
    return m_ottVideoId;
}

std::u16string CTvView::OttAudioRepresentation() const
{
    std::lock_guard lock(m_ottIdsMutex);
    return m_ottAudioId;
}

void CTvView::StartOttDecoding(const TvViewLogic::StartedSelection& s, const VideoFormat& vf, const AudioFormat& af)
{
    // Without an OTT engine nothing delivers units: OTT inputs cannot be decoded.
    if (!m_access.ott)
        return;
    // The names the service gives its streams fill both ids until the engine reports one, so the
    // strip has an id to work with from the start.
    if (IDecService* service = m_access.selection ? m_access.selection->GetDecodeService() : nullptr) {
        std::lock_guard lock(m_ottIdsMutex);
        m_ottVideoId = service->GetVideoStreamName(-1);
        m_ottAudioId = service->GetAudioStreamName(-1);
    }
    DecoderGraph::StartOttDecoding(m_graph, *m_access.ott, false, s.videoType, vf, s.audioType, af);
    // The graph clock at the start, against which OnOttTick measures progress. It counts units of
    // 100 ns, so dividing by 10000 gives milliseconds: 25000000 is 2500 ms.
    m_ottStart = ClockTime();
    if (ottEcho)
        ottEcho("ott decoding started at " + std::to_string(m_ottStart / 10000) + " ms");
    m_decodingActive = true;
    m_started = s;
    m_ottTimer.start(kOttTimerMs);
    update();
    m_access.decodingStarted(m_graph);
}

std::int64_t CTvView::ClockTime() const
{
    REFERENCE_TIME t = 0;
    // A graph without a clock gives 0.
    if (IReferenceClock* clock = m_graph.ReferenceClock())
        clock->GetTime(&t);
    return t;
}

void CTvView::OnOttTick()
{
    if (!m_access.ott || !m_access.selection)
        return;
    // Units of 100 ns times 100 are nanoseconds: a clock 50000000 past the start gives 5000000000
    // ns, which is 5 s.
    const std::int64_t positionNs = (ClockTime() - m_ottStart) * 100;
    const OttTick tick = OttProgressTick(m_access.ott->PresentationDurationSeconds(), positionNs,
                                         m_access.selection->Decoding() == 1, m_access.ott->DownloaderRunning(),
                                         m_access.ott->ManifestStatus());
    // Seek and stop are looked at separately, so the bar can still receive its last position in
    // the tick that ends the presentation.
    if (tick.seek)
        m_access.seekBar(tick.seconds);
    if (tick.stop) {
        if (ottEcho)
            ottEcho("ott presentation ended at " + std::to_string((m_ottStart + positionNs / 100) / 10000) + " ms");
        // Goes through the selection, whose Decoding() state is what OnDocumentUpdate reads when
        // it decides to stop the view.
        m_access.selection->StopDecoding();
    }
}

// The order matters: each step removes a user of what a later step takes down. The timer and the
// OTT engine go first, then the feed on the control thread, then the SDL output and its renderer,
// and the graph after them.
void CTvView::StopDecoding()
{
    m_ottTimer.stop();
    if (m_access.ott) {
        m_access.ott->StopDownloader();
        StopOttSamples(*m_access.ott);
    }
    if (IMessageHandler* control = m_access.controlThread())
        control->Send(WM_APP_CLEAR_DECODER_FEED, 0, 0);  // the processing thread lets go of the feed first
    m_smpte2110Output.reset();  // only after the analyzer let go of it
    m_sdl.reset();
    m_access.decodingStopped();
    // Added up before the graph stops and while m_decodingActive is still true, because only then
    // is the running renderer's count included. 48000 frames kept from before and 96000 of this
    // run make 144000.
    m_audioFramesPlayed = AudioFramesPlayed();
    m_graph.Stop();
    m_started = TvViewLogic::StartedSelection();
    if (m_fullScreen) {
        if (m_access.leaveFullScreen)
            m_access.leaveFullScreen();
        // The callback above may already have closed the window through SetFullScreen. If it is
        // still there, or no callback is set, it is closed here.
        if (m_fullScreen)
            SetFullScreen(false, -1);
    }
    m_decodingActive = false;
    update();
}

std::int64_t CTvView::AudioFramesPlayed() const
{
    // The renderer is not asked once decoding has stopped: that run is already in
    // m_audioFramesPlayed and would be counted twice.
    const AudioRendererFilter* audio = m_decodingActive ? m_graph.AudioRendererStatistics() : nullptr;
    return m_audioFramesPlayed + (audio ? audio->SamplesPerChannel() : 0);
}

void CTvView::OnGraphEvents()
{
    GraphEventTarget target(m_graph);
    // Runs on the view's thread, queued by eventReady. Only a change of format calls for work on
    // the view's side, since the renderer then has to be placed again.
    if (HandleGraphEvents(target).formatChanges > 0) {
        // The reconnected renderer takes its place below the strip (or the whole full-screen window).
        if (m_fullScreen) {
            if (VideoRenderers::VideoRenderer* r = m_graph.CurrentRenderer())
                r->SetVideoPosition(0, 0, m_fullScreen->width(), m_fullScreen->height());
        } else {
            PlaceVideoArea();
        }
        update();
    }
}

void CTvView::OnDocumentUpdate(uint32_t hint)
{
    const std::int32_t kind = m_access.inputKind();
    // The services decoded follow the analysis: a service that is gone stops decoding, one whose
    // description changed is decoded anew (a start with the same streams changes nothing).
    if ((hint & 0x1) && m_access.doc && m_access.selection &&
        m_access.selection->RebuildTsDecodeServices(*m_access.doc, kind))
        hint |= DecodeSelection::kHintDecode;
    // Each family of inputs has its own hint bit and its own rebuild. A rebuild that reports a
    // change adds kHintDecode, so the one block below starts or stops decoding for all of them.
    if ((hint & 0x4000) && m_access.doc && m_access.selection && (kind == 5 || kind == 6) &&
        m_access.selection->RebuildAtsc3DecodeServices(m_access.doc->Atsc3()))
        hint |= DecodeSelection::kHintDecode;
    if ((hint & Smpte2110Views::kHintStreams) && m_access.doc && m_access.selection && kind == 7 &&
        m_access.selection->RebuildSmpte2110DecodeService(m_access.doc->Smpte2110().Streams()))
        hint |= DecodeSelection::kHintDecode;
    if (hint & DecodeSelection::kHintDecode) {
        if (!m_access.selection)
            return;
        // 0 stops and 1 starts; any other state leaves the graph as it is.
        if (m_access.selection->Decoding() == 0)
            StopDecoding();
        else if (m_access.selection->Decoding() == 1)
            StartDecoding();
    } else if (hint & DecodeSelection::kHintCaptions) {
        // A caption change alone only switches the channel, with the graph left running.
        ComPtr<IVidDecControl> cc;
        if (m_graph.VideoDecoder() && SUCCEEDED(ComPtr<IBaseFilter>(m_graph.VideoDecoder()).As(&cc)))
            cc->SetCaptionChannel(std::uint32_t(m_access.selection->ClosedCaption()));
    }
    if ((hint & DecodeSelection::kHintAc4) && m_access.selection) {
        // Without an AC-4 decoder control in the graph the settings are passed over here; they
        // stay in the selection.
        if (ComPtr<IDolbyDecAc4> ac4 = m_graph.GetAc4DecoderControl()) {
            // The decoder's parameters have numbers instead of names, so the calls below are the
            // mapping from setting to parameter. The two on/off settings go in as 1 or 0.
            const Ac4Settings& s = m_access.selection->Ac4();
            ac4->SetParameter1(s.outputChannelConfig);
            ac4->SetParameter2(s.presentation);
            ac4->SetParameter3(s.gain);
            ac4->SetParameter4(s.dialogEnhancement);
            ac4->SetParameter5(s.drcEnabled ? 1 : 0);
            ac4->SetParameter6(s.further);
            ac4->SetParameter7(s.ieqProfile);
            ac4->SetParameter8(s.ieqStrength);
            ac4->SetParameter9(s.speakerVirtualizer);
            ac4->SetParameter10(s.associatedMix);
            ac4->SetParameter11(s.loudness ? 1 : 0);
        }
    }
    // The mask joins the bits 0x1, 0x2 and 0x400, and is tested on the hint as the rebuilds above
    // have left it.
    if (hint & 0x403)
        update();
}

void CTvView::SetBackgroundColour(uint32_t colour)
{
    m_background = colour;
    update();
}

void CTvView::OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force)
{
    const TvViewLogic::VideoOptionDiff diff = TvViewLogic::CompareVideoOptions(oldOptions, newOptions, force);
    VideoOptionChanges changes;
    changes.resolution = diff.resolution;
    changes.hwAcceleration = diff.hwAcceleration;
    changes.volume = diff.volume;
    // Converted in any case; changes.volume tells whether the value is to be applied.
    changes.volumeHundredthsDb = TvViewLogic::VolumeToHundredthsDb(newOptions.volume);
    ApplyVideoOptionChanges(m_graph, changes);
    if (diff.fullScreen)
        SetFullScreen(newOptions.fullScreen, newOptions.fullScreenMonitor);
    update();
}

void CTvView::SetVolume(int level)
{
    m_graph.SetVolume(TvViewLogic::VolumeToHundredthsDb(level));
}

void CTvView::Shutdown()
{
    // Decoding stops first, because StopDecoding still needs the engine and the full-screen
    // window. The graph is torn down last, after both of these, which refer to it, have been let
    // go.
    if (m_decodingActive)
        StopDecoding();
    SetOttEngine(nullptr);  // the engine must not push into a graph, or report to a view, that is gone
    m_fullScreen.reset();
    m_graph.Teardown();
}

void CTvView::SetFullScreen(bool on, int monitor)
{
    if (on) {
        const QScreen* current = screen() ? screen() : QGuiApplication::primaryScreen();
        const QRect cr = current ? current->geometry() : QRect(0, 0, 1024, 768);
        std::vector<MonitorInfo> monitors = m_access.monitors();
        // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge
        // beyond it. A screen at 0 that is 1920 wide has right() 1919 and gives 1920.
        const MonitorInfo target = TvViewLogic::FullScreenTarget(
            monitors, MonitorInfo{cr.left(), cr.top(), cr.right() + 1, cr.bottom() + 1}, monitor);
        // The window is made, and the renderers moved to it, only on the first call. A later call
        // with another monitor just moves the window, and the renderers stay attached to it.
        if (!m_fullScreen) {
            m_fullScreen = std::make_unique<FullScreenWnd>(*this, m_access.command);
            m_fullScreen->setGeometry(target.left, target.top, target.Width(), target.Height());
            // winId() creates the native window, so the renderers have their new target before the
            // window is shown.
            m_graph.SetVideoWindow(WindowHandle(m_fullScreen->VideoArea()->winId()), RECT{0, 0, 0, 0});
            m_graph.SetBorderColor(0);
            if (m_sdl)
                m_sdl->AttachWindow(std::uintptr_t(m_fullScreen->VideoArea()->winId()));
        }
        m_fullScreen->setGeometry(target.left, target.top, target.Width(), target.Height());
        m_fullScreen->show();
        m_fullScreen->raise();
    } else if (m_fullScreen) {
        // Everything that draws goes back to the view's own area before the window is destroyed;
        // otherwise the renderers would be left with the handle of a window that no longer exists.
        m_graph.SetBorderColor(m_background);
        m_graph.SetVideoWindow(WindowHandle(m_videoArea->winId()), RECT{0, 0, 0, 0});
        if (m_sdl)
            m_sdl->AttachWindow(std::uintptr_t(m_videoArea->winId()));
        PlaceVideoArea();
        m_fullScreen->showMinimized();
        m_fullScreen.reset();
    }
    update();
}

// ---- full-screen window ------------------------------------------------------------------------

FullScreenWnd::FullScreenWnd(CTvView& view, std::function<void(std::uint32_t)> command)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_view(view), m_command(std::move(command))
{
    // Has no Qt parent, so its lifetime rests on m_fullScreen in the view, which it refers to
    // through m_view.
    setObjectName(QStringLiteral("Quillonview FullScreen Window"));
    setWindowTitle(QStringLiteral("FullScreen"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    m_videoArea = new VideoSurface(this, [this](QPainter& p, const QRect& r) {
        // The view supplies the picture. While it has none, its status is drawn into an image and
        // copied over, on black.
        if (!m_view.DrawPicture(p, r)) {
            QImage image(r.size(), QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter ip(&image);
            Platform::PainterCanvas canvas(ip);
            m_view.DrawStatus(canvas, {0, 0, r.width(), r.height()}, 0);
            ip.end();
            p.drawImage(r.topLeft(), image);
        }
    });
}

// Empty on purpose: Qt fills the black palette background by itself, and the picture belongs to
// the child area.
void FullScreenWnd::paintEvent(QPaintEvent*) {}

void FullScreenWnd::resizeEvent(QResizeEvent*)
{
    // There is no strip in full screen, so the area takes the whole window and the renderer gets
    // the same size, also after a move to a monitor of another size.
    m_videoArea->setGeometry(rect());
    if (auto* r = m_view.Graph().CurrentRenderer())
        r->SetVideoPosition(0, 0, width(), height());
}

void FullScreenWnd::mouseDoubleClickEvent(QMouseEvent*)
{
    m_command(TvViewLogic::kToggleFullScreen);
}

// Ignoring the event keeps the window alive until the toggle has led to SetFullScreen, which moves
// the renderers back before it destroys the window.
void FullScreenWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();  // closing goes through the full-screen toggle
    m_command(TvViewLogic::kToggleFullScreen);
}

void FullScreenWnd::contextMenuEvent(QContextMenuEvent* event)
{
    // Opens the view's own menu. ShowContextMenu sees that m_fullScreen is set and passes this on
    // to the builder of the entries.
    m_view.ShowContextMenu(event->globalPos());
}

#pragma once
// The video view: the picture of the service chosen for decoding, below an information strip
// ("Svc:", "Res:", "Rate:", "Codec:"), or a status line while nothing is decoded. It owns the
// decoding graph, starts and stops it when the decode selection changes, hands the graph's FIFO
// to the processing thread, offers the decode context menu on a right click and moves the
// picture into a full-screen window and back.
//
// The picture comes either from the SDL video renderer (a texture on the view's native video
// area) or from the software renderer, whose last picture the view paints itself.

#include "Quillonview/app/DecodeSelection.h"
#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/TvViewLogic.h"
#include "Quillonview/app/views/DrawUtil.h"
#include "Quillonview/app/views/Smpte2110SdlOutput.h"
#include "Quillonview/playback/Mp2TsDecoderGraph.h"

#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CQuillonviewDoc;
class SdlRenderer;
namespace DecoderGraph {
class IOttDecodingEngine;
}
class IMessageHandler;
class FullScreenWnd;

// Shows a decoding menu's items as a pop-up menu of the owner at the screen point (separators,
// submenus, greyed and ticked entries) and tells `chosen` the command and data of the entry taken.
void ExecDecodeMenu(QWidget* owner, QPoint globalPos, const std::vector<DecodeMenuItem>& items,
                    const std::function<void(std::uint32_t id, std::int32_t data)>& chosen);

class CTvView : public QWidget, public IQuillonviewViewCtrl, public IDocumentView {
public:
    struct Access {
        CQuillonviewDoc* doc = nullptr;
        DecodeSelection* selection = nullptr;
        std::function<std::int32_t()> inputKind = [] { return 0; };
        std::function<IMessageHandler*()> controlThread = [] { return nullptr; };
        // A command for the main window (full screen, zap).
        std::function<void(std::uint32_t)> command = [](std::uint32_t) {};
        std::function<std::vector<MonitorInfo>()> monitors = [] { return std::vector<MonitorInfo>{}; };
        // The graph's environment (filter folder, renderer kinds); the input kind and the event
        // notification are filled in.
        DecoderGraph::Mp2TsDecoderGraph::Environment graph;
        // Told after every start (the MPEG-H settings follow the graph's audio) and after a stop.
        std::function<void(DecoderGraph::Mp2TsDecoderGraph&)> decodingStarted = [](DecoderGraph::Mp2TsDecoderGraph&) {};
        std::function<void()> decodingStopped = [] {};
        // Switches full screen off through the options (null: the view switches it itself).
        std::function<void()> leaveFullScreen;
        // The OTT engine whose units an OTT input decodes (none in this program: OTT inputs are
        // not decoded), and the seek bar's position in whole seconds while it plays.
        DecoderGraph::IOttDecodingEngine* ott = nullptr;
        std::function<void(std::int64_t seconds)> seekBar = [](std::int64_t) {};
        float scale = 1.0f;
    };

    CTvView(Access access, QWidget* parent);
    ~CTvView() override;

    // IQuillonviewViewCtrl
    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) override;
    void RefreshLayout() override {}
    void Shutdown() override;
    void SetActive(bool) override {}
    // IDocumentView: bit 4 the decode selection, 8 the caption choice, 0x1000 the AC-4 settings.
    void OnDocumentUpdate(uint32_t hint) override;

    void StartDecoding();
    void StopDecoding();
    // The context menu of the OTT input (full-screen flag in) and its commands (id, item data).
    std::function<std::vector<DecodeMenuItem>(bool fullScreen)> ottMenu;
    std::function<void(std::uint32_t, std::int32_t)> ottMenuCommand;
    // Told the strip's four texts ("Svc: ... | Res: ... | Rate: ... | Codec: ...") whenever they
    // change (the program's -debug output).
    std::function<void(const std::string&)> stripEcho;
    // Told when OTT decoding starts and when the end of the presentation stops it, with the
    // reference clock's time in milliseconds (the program's -debug output).
    std::function<void(const std::string&)> ottEcho;
    // The OTT engine of the current document (a new document brings a new one; null: none). The
    // previous engine must still exist: its callbacks into the view and the graph are removed.
    void SetOttEngine(DecoderGraph::IOttDecodingEngine* ott);
    // The ids of the OTT Representations playing, as the engine last reported them.
    std::u16string OttVideoRepresentation() const;
    std::u16string OttAudioRepresentation() const;
    void SetFullScreen(bool on, int monitor);
    void SetVolume(int level);
    void ShowContextMenu(QPoint globalPos);
    // Reads and handles the graph's waiting events (queued to the view when the graph raises one).
    void OnGraphEvents();
    // The OTT progress tick (every 200 ms while an OTT presentation plays).
    void OnOttTick();
    bool OttTimerActive() const { return m_ottTimer.isActive(); }
    // The SDL renderer of an SMPTE ST 2110 input while it is decoded.
    SdlRenderer* Smpte2110Renderer() const { return m_sdl.get(); }
    // Told (with -debug) where the SMPTE ST 2110 pictures are drawn on the screen, at the first
    // picture of a decoding and whenever that place changes.
    std::function<void(const std::string& line)> smpte2110Echo;
    // What the SMPTE ST 2110 input handed to the renderers of this view so far.
    const Smpte2110SdlOutput::Counts& Smpte2110Counts() const { return *m_smpte2110Counts; }

    bool DecodingEnabled() const { return m_decodingEnabled; }
    bool DecodingActive() const { return m_decodingActive; }
    // The sample frames (per channel) the audio renderer played over the decoding sessions that
    // ended, and in the one that runs.
    std::int64_t AudioFramesPlayed() const;
    DecoderGraph::Mp2TsDecoderGraph& Graph() { return m_graph; }
    FullScreenWnd* FullScreen() const { return m_fullScreen.get(); }
    int StripHeight() const { return m_stripHeight; }
    const std::u16string& DecoderError() const { return m_decoderError; }

    // Paints the status area (below `top`) into a canvas: the note sign for sound alone, "Cannot
    // decode." with its reason, or nothing.
    void DrawStatus(Platform::Canvas& canvas, const Platform::CanvasRect& client, int top);
    // Paints the picture of the software renderer letter-boxed into the rectangle; false without
    // one.
    bool DrawPicture(QPainter& painter, const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Feed;
    int DrawOverlay(Platform::Canvas& canvas, int width);
    void BuildOverlay();
    void PlaceVideoArea();
    void OnPictureReady();
    // Draws the SMPTE ST 2110 picture the reader thread handed over last.
    void DrawSmpte2110Picture();
    void StartOttDecoding(const TvViewLogic::StartedSelection& s, const VideoFormat& vf,
                          const AudioFormat& af);
    // The graph's reference clock, in 100 ns units (0 without one).
    std::int64_t ClockTime() const;
    static constexpr int kOttTimerMs = 200;

    Access m_access;
    DecoderGraph::Mp2TsDecoderGraph m_graph;
    std::unique_ptr<Feed> m_feed;
    QWidget* m_videoArea = nullptr;
    std::unique_ptr<FullScreenWnd> m_fullScreen;
    std::uint32_t m_background = TvViewLogic::kBackground;
    bool m_decodingEnabled = false;
    bool m_decodingActive = false;
    std::int64_t m_audioFramesPlayed = 0;  // of the sessions that ended
    std::u16string m_decoderError;
    int m_stripHeight = 0;
    TvViewLogic::StartedSelection m_started;
    QTimer m_ottTimer;
    std::int64_t m_ottStart = 0;
    std::unique_ptr<SdlRenderer> m_sdl;
    // What the SMPTE ST 2110 input's analyzer feeds while decoding (over m_sdl).
    std::unique_ptr<::Smpte2110Renderer> m_smpte2110Output;
    std::unique_ptr<Smpte2110SdlOutput::Counts> m_smpte2110Counts = std::make_unique<Smpte2110SdlOutput::Counts>();
    std::uint64_t m_smpte2110Shown = 0;
    std::shared_ptr<std::atomic<bool>> m_smpte2110DrawQueued = std::make_shared<std::atomic<bool>>(false);
    std::string m_smpte2110Where;
    mutable std::mutex m_ottIdsMutex;  // the ids are written on the engine's thread
    std::u16string m_ottVideoId, m_ottAudioId;
    std::string m_lastStrip;
    std::shared_ptr<DrawUtil::ZqLayout> m_overlay, m_rows;
    std::shared_ptr<DrawUtil::ZqLabel> m_service, m_resolution, m_rate, m_codec;
    std::shared_ptr<DrawUtil::ZqStatic> m_separator;
};

// The borderless window the picture moves into for full screen; every action goes to its view.
class FullScreenWnd : public QWidget {
public:
    FullScreenWnd(CTvView& view, std::function<void(std::uint32_t)> command);
    QWidget* VideoArea() const { return m_videoArea; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CTvView& m_view;
    std::function<void(std::uint32_t)> m_command;
    QWidget* m_videoArea;
};

#pragma once
// The video renderers the decoding graph can show video through. Each wraps its renderer filter
// and gives the graph one interface for how the filter is created, bound to the output window
// before and after connection, detached, and the window operations the view needs.
//
// Two kinds exist on this system: the SDL renderer (a texture on the output window, kind 4) and
// the software renderer (the last picture kept as 32-bit RGB for the view to paint, kind 5). The
// four kinds of the original platform (0 default, 1 and 2 the mixing renderers, 3 the enhanced
// renderer) are not available here; the graph simply finds them missing and uses what is left.

#include "Quillonview/playback/SdlRenderer.h"
#include "Quillonview/playback/VideoRendererFilter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/MediaType.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace DecoderGraph {

// A native window id (0: none).
using WindowHandle = std::uintptr_t;

// What a renderer reaches of its graph.
class RendererContext {
public:
    virtual CFilterGraph* FilterGraphManager() = 0;
    virtual void ReportError(std::u16string text) = 0;

protected:
    ~RendererContext() = default;
};

// The rectangle of `client` less the margins, the right and bottom edges kept at or past the
// left and top ones.
RECT ShrinkByMargins(const RECT& client, const RECT& margins);

namespace VideoRenderers {

enum RendererKind : int {
    kDefaultRenderer = 0,
    kMixingRenderer7 = 1,
    kMixingRenderer9 = 2,
    kEnhancedRenderer = 3,
    kSdlRenderer = 4,
    kSoftwareRenderer = 5,
};

// The client rectangle of a native window (the program's GUI layer installs the query; without
// it every window is 0 x 0).
using ClientRectQuery = std::function<RECT(WindowHandle)>;
void SetClientRectQuery(ClientRectQuery query);
RECT ClientRectOf(WindowHandle window);

class VideoRenderer {
public:
    virtual ~VideoRenderer();
    virtual int Kind() const = 0;
    virtual std::u16string_view Name() const = 0;
    // Creates the renderer filter; false (with the graph's last error set) when it cannot.
    virtual bool CreateFilter(RendererContext& context) = 0;
    virtual HRESULT Prepare(RendererContext& context, WindowHandle window, const RECT& margins) = 0;
    virtual HRESULT Attach(RendererContext& context, WindowHandle window, const RECT& margins) = 0;
    // Takes the filter out of the graph.
    virtual HRESULT Detach(RendererContext& context);
    virtual HRESULT DisplayModeChanged() { return S_OK; }
    virtual HRESULT NotifyOwnerMessage(long, std::intptr_t, std::intptr_t) { return S_OK; }
    // Draws the current picture again.
    virtual HRESULT RepaintVideo(WindowHandle window) = 0;
    virtual HRESULT SetBorderColor(std::uint32_t colour);
    virtual HRESULT SetVideoPosition(int x, int y, int width, int height);
    virtual HRESULT GetVideoPosition(RECT* position);
    virtual HRESULT SetVideoClippingWindow(WindowHandle window);
    virtual int StreamCount() const { return 1; }
    virtual std::u16string_view InputPinName(int index) const { return index == 0 ? u"Input" : u""; }

    IBaseFilter* Filter() const { return m_filter.Get(); }
    VideoRendererFilter* RendererFilter() const { return m_rendererFilter; }
    std::uint32_t BorderColor() const { return m_border; }
    WindowHandle Window() const { return m_window; }

protected:
    void MakeFilter(REFCLSID clsid);

    ComPtr<IBaseFilter> m_filter;
    VideoRendererFilter* m_rendererFilter = nullptr;  // the same object as m_filter
    WindowHandle m_window = 0;
    RECT m_position{0, 0, 0, 0};
    std::uint32_t m_border = 0;
};

// The picture as 32-bit RGB (0xAARRGGBB, top row first) that the view paints.
class VideoRendererSoftware final : public VideoRenderer {
public:
    static constexpr CLSID kClsid = MakeGuid("{6B0E9B4E-5C63-4E0B-9E0C-6A8D2C1F7E51}");
    int Kind() const override { return kSoftwareRenderer; }
    std::u16string_view Name() const override { return u"Software Video Renderer"; }
    bool CreateFilter(RendererContext& context) override;
    HRESULT Prepare(RendererContext& context, WindowHandle window, const RECT& margins) override;
    HRESULT Attach(RendererContext& context, WindowHandle window, const RECT& margins) override;
    HRESULT RepaintVideo(WindowHandle window) override;

    // Called on the streaming thread after each new picture (the view posts itself a repaint).
    void SetPictureReadyCallback(std::function<void()> callback);
    // Called on the streaming thread with each picture as it came, before it is converted.
    void SetPictureObserver(std::function<void(const VideoRenderers::VideoPicture&)> observer);
    // The last picture; false before the first.
    bool LastPicture(std::vector<std::uint32_t>* pixels, int* width, int* height) const;
    std::uint64_t Pictures() const;
    // The first picture as planar 4:2:0 (Y, then U, then V, without padding), as decoders
    // publish their reference hashes of it; empty unless it came as NV12.
    std::vector<std::uint8_t> FirstPicturePlanar() const;

    // NV12 (limited range, BT.601) or RGB into 0xAARRGGBB.
    static void ToArgb(const VideoRenderers::VideoPicture& picture, std::vector<std::uint32_t>* pixels);
    // An NV12 picture as planar 4:2:0 (Y, then U, then V, without padding); empty for RGB.
    static std::vector<std::uint8_t> PlanarCopy(const VideoRenderers::VideoPicture& picture);

private:
    void OnPicture(const VideoRenderers::VideoPicture& picture);

    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
    std::uint64_t m_count = 0;
    std::vector<std::uint8_t> m_first;
    std::function<void()> m_ready;
    std::function<void(const VideoRenderers::VideoPicture&)> m_observer;
};

// The picture as an SDL texture on the output window.
class VideoRendererSdl final : public VideoRenderer {
public:
    static constexpr CLSID kClsid = MakeGuid("{0D7C3F58-2B8E-4C41-8F7A-3E1B9D6C5A24}");
    ~VideoRendererSdl() override;
    int Kind() const override { return kSdlRenderer; }
    std::u16string_view Name() const override { return u"SDL Video Renderer"; }
    bool CreateFilter(RendererContext& context) override;
    HRESULT Prepare(RendererContext& context, WindowHandle window, const RECT& margins) override;
    HRESULT Attach(RendererContext& context, WindowHandle window, const RECT& margins) override;
    HRESULT SetVideoPosition(int x, int y, int width, int height) override;
    HRESULT RepaintVideo(WindowHandle window) override;
    HRESULT SetVideoClippingWindow(WindowHandle window) override;

    // Called on the streaming thread after a picture was handed over (the owner then calls
    // RepaintVideo on its own thread).
    void SetPictureReadyCallback(std::function<void()> callback);
    SdlRenderer* Sdl() const { return m_sdl.get(); }

private:
    HRESULT Bind(RendererContext& context, WindowHandle window);

    std::unique_ptr<SdlRenderer> m_sdl;
    std::function<void()> m_ready;
};

// True when renderer `a` comes before `b` for preference mode 0 (remote session: the plain
// renderers first) or 3 (local: the accelerated renderers first).
bool RendererPreferenceLess(int mode, const VideoRenderer& a, const VideoRenderer& b);

}  // namespace VideoRenderers
}  // namespace DecoderGraph

/*
 * Connects the picture filter to two outputs: one converts pictures to ARGB and keeps them in
 * memory, the other passes them to an SdlRenderer. CreateFilter has to come first, because Prepare
 * and the position calls fail while m_filter is null; Prepare then takes the window and works out
 * the target rectangle. Pictures arrive on the streaming thread. The software renderer guards its
 * picture state with m_mutex and runs its callbacks outside that lock, while the SDL renderer
 * drops pictures until Bind has created m_sdl.
 */
#include "Quillonview/playback/VideoRenderers.h"

#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/WideString.h"

#include <algorithm>
#include <array>

namespace DecoderGraph {

// Margins wider than the client area give an empty rectangle, never an inverted one: a client from
// 0 to 100 with margins of 60 on both sides has left 60 and right max(40, 60) = 60.
RECT ShrinkByMargins(const RECT& client, const RECT& margins)
{
    RECT r;
    r.left = client.left + margins.left;
    r.top = client.top + margins.top;
    r.right = std::max(client.right - margins.right, r.left);
    r.bottom = std::max(client.bottom - margins.bottom, r.top);
    return r;
}

namespace VideoRenderers {

namespace {

std::mutex g_queryLock;
ClientRectQuery g_query;

std::uint8_t Clamp8(int v)
{
    return std::uint8_t(std::clamp(v, 0, 255));
}

// A lower rank is preferred. In mode 0 kind 0 ranks first and kind 4 last; in other modes kind 4
// is first and kind 0 last. Unknown kinds get 6 and so sort behind all known ones.
int KindRank(int mode, int kind)
{
    // Remote session: plain renderers first; local: accelerated first.
    static constexpr std::array<int, 6> kRemote = {0, 1, 2, 3, 5, 4};  // rank by kind
    static constexpr std::array<int, 6> kLocal = {5, 4, 3, 2, 0, 1};
    if (kind < 0 || kind > 5)
        return 6;
    return mode == 0 ? kRemote[std::size_t(kind)] : kLocal[std::size_t(kind)];
}

}  // namespace

void SetClientRectQuery(ClientRectQuery query)
{
    std::lock_guard lock(g_queryLock);
    g_query = std::move(query);
}

RECT ClientRectOf(WindowHandle window)
{
    // The query runs under this lock, so it must not call ClientRectOf or SetClientRectQuery
    // itself.
    std::lock_guard lock(g_queryLock);
    return g_query && window ? g_query(window) : RECT{0, 0, 0, 0};
}

// Strict comparison: two renderers of equal rank are not less than each other, as sorting
// requires.
bool RendererPreferenceLess(int mode, const VideoRenderer& a, const VideoRenderer& b)
{
    return KindRank(mode, a.Kind()) < KindRank(mode, b.Kind());
}

VideoRenderer::~VideoRenderer() = default;

void VideoRenderer::MakeFilter(REFCLSID clsid)
{
    m_rendererFilter = new VideoRendererFilter(clsid);
    m_filter = ComPtr<IBaseFilter>(m_rendererFilter);
}

HRESULT VideoRenderer::Detach(RendererContext& context)
{
    // Having no filter or no graph manager counts as success. m_filter is kept, so the calls that
    // test it go on working after a detach.
    if (m_filter && context.FilterGraphManager())
        context.FilterGraphManager()->RemoveFilter(m_filter.Get());
    return S_OK;
}

HRESULT VideoRenderer::SetBorderColor(std::uint32_t colour)
{
    m_border = colour;
    return S_OK;
}

HRESULT VideoRenderer::SetVideoPosition(int x, int y, int width, int height)
{
    if (!m_filter)
        return E_NOINTERFACE;
    // Stored as edges, not as a size: x 10 and width 100 give right 110.
    m_position = {x, y, x + width, y + height};
    return S_OK;
}

HRESULT VideoRenderer::GetVideoPosition(RECT* position)
{
    if (!m_filter)
        return E_NOINTERFACE;
    if (!position)
        return E_POINTER;
    *position = m_position;
    return S_OK;
}

HRESULT VideoRenderer::SetVideoClippingWindow(WindowHandle window)
{
    if (!m_filter)
        return E_NOINTERFACE;
    m_window = window;
    return S_OK;
}

// ---- software renderer -------------------------------------------------------------------------

bool VideoRendererSoftware::CreateFilter(RendererContext&)
{
    MakeFilter(kClsid);
    m_rendererFilter->SetPictureSink([this](const VideoPicture& p) { OnPicture(p); });
    return true;
}

HRESULT VideoRendererSoftware::Prepare(RendererContext&, WindowHandle window, const RECT& margins)
{
    if (!m_filter)
        return E_POINTER;
    m_window = window;
    const RECT target = ShrinkByMargins(ClientRectOf(window), margins);
    m_position = target;
    return S_OK;
}

HRESULT VideoRendererSoftware::Attach(RendererContext& context, WindowHandle window, const RECT& margins)
{
    return Prepare(context, window, margins);
}

// Draws nothing itself: it announces the stored picture again, or returns S_FALSE before the first
// one. The callback is copied and called after the lock is released, so it may call LastPicture,
// which takes the same mutex.
HRESULT VideoRendererSoftware::RepaintVideo(WindowHandle)
{
    std::function<void()> ready;
    {
        std::lock_guard lock(m_mutex);
        if (m_count == 0)
            return S_FALSE;
        ready = m_ready;
    }
    if (ready)
        ready();
    return S_OK;
}

void VideoRendererSoftware::SetPictureReadyCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_ready = std::move(callback);
}

void VideoRendererSoftware::ToArgb(const VideoPicture& p, std::vector<std::uint32_t>* pixels)
{
    pixels->resize(std::size_t(p.width) * p.height);
    if (p.layout == VideoPicture::kRgb32) {
        for (int y = 0; y < p.height; ++y) {
            const std::uint8_t* row = p.data + std::size_t(y) * p.stride;
            for (int x = 0; x < p.width; ++x) {
                // The bytes in memory are blue, green, red and an unused one; the alpha is set to
                // opaque regardless of the fourth.
                const std::uint8_t* px = row + 4 * x;
                (*pixels)[std::size_t(y) * p.width + x] =
                    0xFF000000u | std::uint32_t(px[2]) << 16 | std::uint32_t(px[1]) << 8 | px[0];
            }
        }
        return;
    }
    // The chroma plane starts after height full strides, padding included, not after width times
    // height bytes.
    const std::uint8_t* uvPlane = p.data + std::size_t(p.stride) * p.height;
    for (int y = 0; y < p.height; ++y) {
        const std::uint8_t* luma = p.data + std::size_t(y) * p.stride;
        const std::uint8_t* uv = uvPlane + std::size_t(y / 2) * p.stride;
        for (int x = 0; x < p.width; ++x) {
            // Fixed-point conversion scaled by 256, with 128 added for rounding. Luma 16 gives 0;
            // luma 235 gives 298 * 219 = 65262, which becomes 255 after rounding and shifting.
            // Strong chroma can leave the byte range, hence Clamp8.
            const int c = 298 * (int(luma[x]) - 16);
            // Two neighbouring pixels share one chroma pair: x 4 and x 5 both read bytes 4 and 5
            // of the row.
            const int d = int(uv[x & ~1]) - 128;
            const int e = int(uv[(x & ~1) + 1]) - 128;
            const std::uint8_t r = Clamp8((c + 409 * e + 128) >> 8);
            const std::uint8_t g = Clamp8((c - 100 * d - 208 * e + 128) >> 8);
            const std::uint8_t b = Clamp8((c + 516 * d + 128) >> 8);
            (*pixels)[std::size_t(y) * p.width + x] = 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
        }
    }
}

void VideoRendererSoftware::SetPictureObserver(std::function<void(const VideoPicture&)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

// Repacks NV12 without row padding as luma, then the first chroma component, then the second. A 4
// by 2 picture gives 8 + 2 + 2 = 12 bytes. Other layouts give an empty vector.
std::vector<std::uint8_t> VideoRendererSoftware::PlanarCopy(const VideoPicture& p)
{
    std::vector<std::uint8_t> planar;
    if (p.layout != VideoPicture::kNv12)
        return planar;
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    planar.reserve(std::size_t(p.width) * p.height + 2 * std::size_t(cw) * ch);
    for (int y = 0; y < p.height; ++y)
        planar.insert(planar.end(), p.data + std::size_t(y) * p.stride, p.data + std::size_t(y) * p.stride + p.width);
    const std::uint8_t* uvPlane = p.data + std::size_t(p.stride) * p.height;
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                planar.push_back(uvPlane[std::size_t(y) * p.stride + 2 * x + plane]);
    return planar;
}

void VideoRendererSoftware::OnPicture(const VideoPicture& p)
{
    std::function<void()> ready;
    std::function<void(const VideoPicture&)> observer;
    {
        std::lock_guard lock(m_mutex);
        observer = m_observer;
    }
    // The observer gets the picture before it is stored, so LastPicture still returns the previous
    // one during this call.
    if (observer)
        observer(p);
    {
        std::lock_guard lock(m_mutex);
        ToArgb(p, &m_pixels);
        m_width = p.width;
        m_height = p.height;
        // Must be tested before the increment, as only the very first picture is kept in planar
        // form.
        if (m_count == 0)
            m_first = PlanarCopy(p);
        ++m_count;
        ready = m_ready;
    }
    if (ready)
        ready();
}

// Returns false before the first picture and leaves the outputs untouched.
bool VideoRendererSoftware::LastPicture(std::vector<std::uint32_t>* pixels, int* width, int* height) const
{
    std::lock_guard lock(m_mutex);
    if (m_count == 0)
        return false;
    *pixels = m_pixels;
    *width = m_width;
    *height = m_height;
    return true;
}

std::uint64_t VideoRendererSoftware::Pictures() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

// Empty before the first picture, and stays empty if that one was RGB, even when NV12 pictures
// follow.
std::vector<std::uint8_t> VideoRendererSoftware::FirstPicturePlanar() const
{
    std::lock_guard lock(m_mutex);
    return m_first;
}

// ---- SDL renderer ------------------------------------------------------------------------------

VideoRendererSdl::~VideoRendererSdl()
{
    // The graph may keep the filter alive longer than this object. Clearing the sink waits for a
    // running callback to finish, so the captured this is not used afterwards.
    if (m_rendererFilter)
        m_rendererFilter->SetPictureSink(nullptr);
}

bool VideoRendererSdl::CreateFilter(RendererContext&)
{
    MakeFilter(kClsid);
    m_rendererFilter->SetPictureSink([this](const VideoPicture& p) {
        if (SdlRenderer* sdl = m_sdl.get()) {
            sdl->RenderPicture(p.layout == VideoPicture::kNv12 ? SdlRenderer::kNv12 : SdlRenderer::kRgb32, p.width,
                               p.height, p.stride, {p.data, p.size});
        }
    });
    return true;
}

HRESULT VideoRendererSdl::Bind(RendererContext& context, WindowHandle window)
{
    if (!m_filter)
        return E_POINTER;
    if (window == 0) {
        context.ReportError(u"No output window for the SDL video renderer");
        return E_FAIL;
    }
    // Binding the same window again is a no-op, so Attach after Prepare only recomputes the
    // position.
    if (m_sdl && m_window == window)
        return S_OK;
    try {
        if (m_sdl) {
            m_sdl->AttachWindow(window);
        } else {
            m_sdl = SdlRenderer::Create(window, false);
            // The lambda reads m_ready when a frame is ready, so a callback set later takes effect
            // without a new SdlRenderer.
            m_sdl->SetFrameReadyCallback([this] {
                if (m_ready)
                    m_ready();
            });
        }
    } catch (const std::exception& e) {
        context.ReportError(WideText::FromUtf8(e.what()));
        return E_FAIL;
    }
    // Set only on success, so a failed bind to a new window is tried again on the next call.
    m_window = window;
    return S_OK;
}

HRESULT VideoRendererSdl::Prepare(RendererContext& context, WindowHandle window, const RECT& margins)
{
    const HRESULT hr = Bind(context, window);
    if (hr == S_OK)
        m_position = ShrinkByMargins(ClientRectOf(window), margins);
    return hr;
}

HRESULT VideoRendererSdl::Attach(RendererContext& context, WindowHandle window, const RECT& margins)
{
    return Prepare(context, window, margins);
}

HRESULT VideoRendererSdl::SetVideoPosition(int x, int y, int width, int height)
{
    const HRESULT hr = VideoRenderer::SetVideoPosition(x, y, width, height);
    // The size is passed on only after the base class has accepted the position, which it refuses
    // without a filter.
    if (hr == S_OK && m_sdl)
        m_sdl->SetHostSize(width, height);
    return hr;
}

HRESULT VideoRendererSdl::RepaintVideo(WindowHandle)
{
    if (!m_sdl)
        return E_POINTER;
    m_sdl->DrawPending();
    return S_OK;
}

HRESULT VideoRendererSdl::SetVideoClippingWindow(WindowHandle window)
{
    if (!m_filter)
        return E_NOINTERFACE;
    if (window == m_window && m_sdl)
        return S_OK;
    // Bind uses its context only to report errors. This one discards the text, so the caller
    // learns of a failure from the HRESULT alone.
    struct NoContext final : RendererContext {
        CFilterGraph* FilterGraphManager() override { return nullptr; }
        void ReportError(std::u16string) override {}
    } none;
    return Bind(none, window);
}

void VideoRendererSdl::SetPictureReadyCallback(std::function<void()> callback)
{
    m_ready = std::move(callback);
}

}  // namespace VideoRenderers
}  // namespace DecoderGraph

/*
 * Accepts connections for uncompressed pictures and turns each received sample into a VideoPicture
 * for the sink. The pin checks the type when connecting and forwards samples to OnSample, which
 * works out the stride, reverses bottom-up RGB and calls the sink. The sink runs with m_mutex
 * held, so it must not call SetPictureSink or PicturesReceived on the same filter. In return, once
 * SetPictureSink returns, the previous sink is no longer running.
 */
#include "Quillonview/playback/VideoRendererFilter.h"

#include <cstdlib>
#include <cstring>

namespace DecoderGraph::VideoRenderers {

namespace {

// The bitmap header of a video type, or null.
const BITMAPINFOHEADER* BitmapHeader(const CMediaType& t, BITMAPINFOHEADER* copy)
{
    if (!t.Format())
        return nullptr;
    // The length is tested before the copy, so a format block shorter than its declared structure
    // gives null instead of a read past its end.
    if (t.formattype == FORMAT_VideoInfo2 && t.FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        std::memcpy(copy, t.Format() + offsetof(VIDEOINFOHEADER2, bmiHeader), sizeof *copy);
        return copy;
    }
    if (t.formattype == FORMAT_VideoInfo && t.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        std::memcpy(copy, t.Format() + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof *copy);
        return copy;
    }
    return nullptr;
}

}  // namespace

class VideoRendererFilter::Pin final : public CBaseInputPin {
public:
    Pin(VideoRendererFilter* filter, HRESULT* hr)
        : CBaseInputPin("VideoRendererFilter::Pin", filter, &filter->m_lock, hr, u"Input"), m_owner(filter)
    {
    }

    HRESULT CheckMediaType(const CMediaType* type) override
    {
        if (!(type->majortype == MEDIATYPE_Video))
            return VFW_E_TYPE_NOT_ACCEPTED;
        if (!(type->subtype == MEDIASUBTYPE_NV12) && !(type->subtype == MEDIASUBTYPE_RGB32))
            return VFW_E_TYPE_NOT_ACCEPTED;
        BITMAPINFOHEADER bmi{};
        const BITMAPINFOHEADER* h = BitmapHeader(*type, &bmi);
        // A negative height is valid and means top row first, hence the test against zero only and
        // the limit on the absolute value.
        if (!h || h->biWidth <= 0 || h->biHeight == 0 || h->biWidth > 16384 || std::abs(h->biHeight) > 16384)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) override
    {
        // Any result but S_OK from the base class, success codes included, ends the call here, and
        // the sample never reaches the sink.
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        return m_owner->OnSample(sample, m_mt);
    }

    HRESULT EndOfStream() override
    {
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK)
            return hr;
        m_owner->NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }

private:
    VideoRendererFilter* m_owner;
};

VideoRendererFilter::VideoRendererFilter(REFCLSID clsid) : CBaseFilter("VideoRendererFilter", nullptr, &m_lock, clsid)
{
    HRESULT hr = S_OK;
    m_pin = std::make_unique<Pin>(this, &hr);
}

VideoRendererFilter::~VideoRendererFilter() = default;

CBasePin* VideoRendererFilter::GetPin(int n)
{
    return n == 0 ? m_pin.get() : nullptr;
}

void VideoRendererFilter::SetPictureSink(std::function<void(const VideoPicture&)> sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

std::uint64_t VideoRendererFilter::PicturesReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_pictures;
}

HRESULT VideoRendererFilter::OnSample(IMediaSample* sample, const CMediaType& type)
{
    BITMAPINFOHEADER bmi{};
    const BITMAPINFOHEADER* h = BitmapHeader(type, &bmi);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    // Unusable samples are dropped with S_OK, so one bad picture does not stop the stream.
    if (!h || !data || length <= 0)
        return S_OK;
    VideoPicture p;
    p.width = h->biWidth;
    p.height = std::abs(h->biHeight);
    const bool nv12 = type.subtype == MEDIASUBTYPE_NV12;
    p.layout = nv12 ? VideoPicture::kNv12 : VideoPicture::kRgb32;
    // NV12 has a half-height chroma plane after the luma, rounded up: 1080 luma rows give 1620
    // rows in all.
    const std::size_t rows = nv12 ? std::size_t(p.height) + (p.height + 1) / 2 : std::size_t(p.height);
    const int minStride = nv12 ? p.width : p.width * 4;
    // The stride is what the buffer holds per row (an allocator may pad rows).
    p.stride = int(std::size_t(length) / rows);
    if (p.stride < minStride)
        return S_OK;  // a short picture is skipped, never read past its end
    p.size = std::size_t(length);
    p.data = data;
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) {
        p.hasTime = true;
        p.start = start;
    }
    std::lock_guard lock(m_mutex);
    if (!nv12 && h->biHeight > 0) {
        // Bottom-up RGB: turn it top row first.
        m_flipped.resize(std::size_t(p.stride) * p.height);
        for (int r = 0; r < p.height; ++r)
            std::memcpy(m_flipped.data() + std::size_t(r) * p.stride,
                        data + std::size_t(p.height - 1 - r) * p.stride, std::size_t(p.stride));
        p.data = m_flipped.data();
        p.size = m_flipped.size();
    }
    // Counts pictures that passed the checks, whether or not a sink is set.
    ++m_pictures;
    if (m_sink)
        m_sink(p);
    return S_OK;
}

}  // namespace DecoderGraph::VideoRenderers

/*
 * Offers the decoder's output types, takes apart the type agreed with the downstream pin and
 * renegotiates when the pictures change. SetFormat rebuilds the offered list, which GetMediaType
 * and CheckMediaType read under m_typeLock; SetMediaType derives the line width, visible size and
 * pixel format by which the post-processor maps samples. CheckFrameFormat compares a picture with
 * the current format and, on a difference, calls SetFormat first and then tries to change the type
 * of the live connection.
 */
#include "filters/ZqDsVidDec/VidOutPin.h"

#include "filters/ZqDsVidDec/OfferedTypes.h"
#include "filters/ZqDsVidDec/VidDecLogger.h"
#include "filters/ZqDsVidDec/ZqDsVidDec.h"
#include "filters/common/IZqDsVidDecControl.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace {

constexpr const char* kOutPinSource = "ZqDsVidDec/Source/VidOutPin";
#define VO_LOG(level, ...) VidDecLogger::Log(level, kOutPinSource, __LINE__, __VA_ARGS__)

// The name of a type in the type test's messages.
const char* TypeName(const AM_MEDIA_TYPE& type)
{
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(type);
    if (!bmi)
        return "Empty";
    switch (bmi->biCompression) {
    case MakeFourCc('P', '0', '1', '0'): return "P010";
    case MakeFourCc('N', 'V', '1', '2'): return "NV12";
    case MakeFourCc('U', 'Y', 'V', 'Y'): return "UYVY422";
    case MakeFourCc('P', '2', '1', '0'): return "NV20";
    case MakeFourCc('Y', '2', '1', '0'): return "Y210";
    case 0:
        if (bmi->biBitCount == 32)
            return "RGB32";
        if (bmi->biBitCount == 24)
            return "RGB24";
        if (bmi->biBitCount == 8 && bmi->biClrUsed <= 255)
            return "Palette 8bit";
        return "Unknown";
    default: return "Unknown";
    }
}

}  // namespace

// The result points into the type's own format block and is valid only as long as that is. The
// size checks keep a block too short for its header from being read; other format types give null.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type)
{
    if (!type.pbFormat)
        return nullptr;
    if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
    return nullptr;
}

VidOutPin::VidOutPin(ZqDsVidDec* filter, CCritSec* lock, HRESULT* result, VidDecOutputSettings* settings)
    : CDynamicOutputPin("VidOutPin", filter, lock, result, u"VidOut"), m_decoder(filter), m_settings(settings)
{
    // Gives the pin types to offer before the first picture has told the real format.
    SetFormat(vid_out_types::kYuv420_8b, 1920, 1080, 16, 9);
}

HRESULT VidOutPin::SetFormat(std::uint32_t formatCode, std::int32_t width, std::int32_t height, std::int32_t aspectX,
                             std::int32_t aspectY)
{
    CAutoLock lock(m_typeLock);
    m_width = width;
    m_height = height;
    m_formatCode = formatCode;
    m_aspectX = aspectX;
    m_aspectY = aspectY;
    // Only the offer changes here; a connection keeps its type until CheckFrameFormat renegotiates
    // it.
    RebuildLocked();
    return S_OK;
}

// The caller holds m_typeLock. Without settings, both restrictions are off.
void VidOutPin::RebuildLocked()
{
    m_types = vid_out_types::BuildOfferedTypes(m_formatCode, m_width, m_height, m_aspectX, m_aspectY,
                                               m_settings && m_settings->rgbOnly,
                                               m_settings && m_settings->videoInfoOnly);
}

void VidOutPin::GetOutputFormat(std::uint32_t* formatCode, std::int32_t* width, std::int32_t* height,
                                std::int32_t* aspectX, std::int32_t* aspectY)
{
    CAutoLock lock(m_typeLock);
    *formatCode = m_formatCode;
    *width = m_width;
    *height = m_height;
    *aspectX = m_aspectX;
    *aspectY = m_aspectY;
}

std::vector<CMediaType> VidOutPin::OfferedTypes()
{
    CAutoLock lock(m_typeLock);
    // Returns a copy, so the caller can go through the types without the lock while SetFormat
    // replaces the list.
    return m_types;
}

HRESULT VidOutPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    {
        // The filter's lock is held for this test only and let go before m_typeLock is taken, so
        // the two are never nested here.
        CAutoLock lock(*m_pLock);
        if (!m_decoder->InputPin() || !m_decoder->InputPin()->IsConnected())
            return E_UNEXPECTED;
    }
    if (type->majortype != MEDIATYPE_Video)
        return VFW_E_INVALIDMEDIATYPE;
    CAutoLock lock(m_typeLock);
    if (m_types.empty())
        return VFW_E_INVALIDSUBTYPE;
    const CMediaType* found = nullptr;
    // The subtype alone decides. The first entry that shares it also supplies the height and size
    // compared below, where a difference is logged but not refused.
    for (const CMediaType& t : m_types)
        if (t.subtype == type->subtype) {
            found = &t;
            break;
        }
    if (!found)
        return VFW_E_INVALIDSUBTYPE;
    const BITMAPINFOHEADER* proposed = BitmapHeaderOf(*type);
    const BITMAPINFOHEADER* offered = BitmapHeaderOf(*found);
    if (proposed && offered) {
        if (proposed->biHeight != offered->biHeight)
            VO_LOG(3, "Incorrect height %d, expected %d for %s", proposed->biHeight, offered->biHeight,
                   TypeName(*type));
        if (proposed->biSizeImage != offered->biSizeImage)
            VO_LOG(3, "Incorrect size %d, expected %d for %s", int(proposed->biSizeImage), int(offered->biSizeImage),
                   TypeName(*type));
    }
    // A type with a known subtype but no readable picture header gets S_FALSE.
    return proposed ? S_OK : S_FALSE;
}

HRESULT VidOutPin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    CAutoLock lock(m_typeLock);
    // A success code, by which the enumeration of types ends normally.
    if (std::size_t(position) >= m_types.size())
        return VFW_S_NO_MORE_ITEMS;
    *type = m_types[std::size_t(position)];
    return S_OK;
}

HRESULT VidOutPin::SetMediaType(const CMediaType* type)
{
    HRESULT hr = CDynamicOutputPin::SetMediaType(type);
    if (FAILED(hr))
        return hr;
    // The header is looked up in the caller's type after the base class has accepted it; without
    // one no picture size can be derived.
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(*type);
    if (!bmi)
        return E_UNEXPECTED;
    RECT target{};
    if (type->formattype == FORMAT_VideoInfo2) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
        m_agreedAspectX = std::int32_t(v->dwPictAspectRatioX);
        m_agreedAspectY = std::int32_t(v->dwPictAspectRatioY);
        target = v->rcTarget;
    } else {
        // BitmapHeaderOf accepts two format types only, so this one is a VIDEOINFOHEADER. It
        // carries no aspect ratio, which -1 marks.
        m_agreedAspectX = -1;
        m_agreedAspectY = -1;
        target = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->rcTarget;
    }
    m_subtype = type->subtype;
    m_lineWidth = bmi->biWidth;
    // Multiplied in 64 bits so that a large width cannot overflow: 32 bits at 1920 pixels give
    // 7680 bytes. For a 12-bit planar type the 2880 counts all planes together.
    m_lineSize = std::int32_t(std::int64_t(bmi->biBitCount) * bmi->biWidth / 8);
    // An empty target rectangle means the whole picture. Otherwise biWidth may be the wider buffer
    // line: biWidth 2048 with a right edge of 1920 shows 1920 pixels.
    m_visibleWidth = target.right != 0 ? target.right : bmi->biWidth;
    m_visibleHeight = target.bottom != 0 ? target.bottom : std::abs(bmi->biHeight);
    // A positive height means bottom-up for RGB only; GetOutputBuffer therefore checks the pixel
    // format as well before it flips.
    m_bottomUp = bmi->biHeight >= 0;
    // Stays -1 unless subtype and header agree: RGB needs compression 0 and the matching bit
    // count, the other formats a nonzero compression code. GetOutputBuffer makes no frame for a
    // negative format.
    m_pixelFormat = -1;
    if (auto fmt = vid_out_types::PixelFormatOf(type->subtype)) {
        const bool rgb = *fmt == AV_PIX_FMT_BGRA || *fmt == AV_PIX_FMT_RGB24;
        if (rgb ? bmi->biCompression == 0 && bmi->biBitCount == (*fmt == AV_PIX_FMT_BGRA ? 32 : 24)
                : bmi->biCompression != 0)
            m_pixelFormat = *fmt;
    }
    const char* name = m_pixelFormat >= 0 ? av_get_pix_fmt_name(AVPixelFormat(m_pixelFormat)) : nullptr;
    VO_LOG(1, "Set media type to %s. Width=%d, BitCount=%d, Stride=%d", name ? name : "", bmi->biWidth,
           int(bmi->biBitCount), m_lineSize);
    return S_OK;
}

HRESULT VidOutPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    ALLOCATOR_PROPERTIES wanted = *request;
    // Starts from a copy of the request, so alignment and prefix are kept as asked.
    wanted.cBuffers = 2;
    wanted.cbBuffer = m_mt.bFixedSizeSamples ? long(m_mt.lSampleSize) : 0;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&wanted, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties can succeed with other values than those wanted, so the actual ones decide.
    if (actual.cBuffers < 2 || actual.cbBuffer < wanted.cbBuffer)
        return E_FAIL;
    return S_OK;
}

HRESULT VidOutPin::Notify(IBaseFilter* self, Quality q)
{
    VO_LOG(2, "Quality message %s: P=%d, T=%lld, L=%lld", q.Type == Famine ? "Famine" : "Flood", int(q.Proportion),
           static_cast<long long>(q.TimeStamp), static_cast<long long>(q.Late));
    // Nothing is adapted here; the message travels on upstream through the input pin.
    return m_decoder->InputPin()->PassNotify(self, q);
}

HRESULT VidOutPin::CheckFrameFormat(const AVFrame* picture)
{
    if (!picture)
        return E_POINTER;
    const std::uint32_t code = vid_out_types::FormatCodeOf(picture->format);
    // Display aspect is the picture size times the sample aspect, an unset part counting as 1:
    // 1440x1080 at 4:3 gives 5760:3240, which the divisor 360 reduces to 16:9.
    const std::int64_t a = std::int64_t(picture->width) * (picture->sample_aspect_ratio.num ? picture->sample_aspect_ratio.num : 1);
    const std::int64_t b = std::int64_t(picture->height) * (picture->sample_aspect_ratio.den ? picture->sample_aspect_ratio.den : 1);
    // The divisor is 0 only when both products are 0; 1 then avoids a division by zero.
    const std::int64_t g = std::gcd(a, b) ? std::gcd(a, b) : 1;
    std::int32_t aspectX = std::int32_t(a / g);
    const std::int32_t aspectY = std::int32_t(b / g);
    std::int32_t height = picture->height;
    // An interlaced picture this wide is taken for a single field: 1920x540 with square pixels is
    // 32:9, about 3.56, and becomes height 1080 at 16:9.
    if (vid_dec_compat::IsInterlaced(picture) && aspectY != 0 && double(aspectX) / double(aspectY) > 2.6) {
        height = picture->height * 2;
        aspectX /= 2;
    }
    {
        CAutoLock lock(m_typeLock);
        // The usual way out for a picture like the one before. Heights are compared without their
        // sign, which tells only the row order.
        if (m_width == picture->width && std::abs(m_height) == std::abs(height) && m_formatCode == code &&
            m_aspectX == aspectX && m_aspectY == aspectY)
            return S_OK;
        if (m_width != picture->width || std::abs(m_height) != std::abs(height))
            VO_LOG(1, "Reconnect because (%dx%d != %dx%d)", m_width, m_height, picture->width, height);
        if (m_formatCode != code)
            VO_LOG(1, "Reconnect because %s != %s", vid_out_types::FormatCodeName(m_formatCode),
                   vid_out_types::FormatCodeName(code));
        if (m_aspectX != aspectX || m_aspectY != aspectY)
            VO_LOG(1, "Reconnect because %d:%d != %d:%d", m_aspectX, m_aspectY, aspectX, aspectY);
    }
    // Must precede the type change, since CheckMediaType accepts only subtypes on the rebuilt
    // list.
    SetFormat(code, picture->width, height, aspectX, aspectY);
    const std::vector<CMediaType> types = OfferedTypes();
    if (!types.empty() && SUCCEEDED(StartUsingOutputPin())) {
        HRESULT hr = S_OK;
        for (int attempt = 0; attempt < 3; ++attempt) {
            hr = ChangeMediaType(&types.front());
            // Only outstanding buffers are worth another try; any other result, good or bad, ends
            // the loop.
            if (hr != VFW_E_BUFFERS_OUTSTANDING)
                break;
        }
        StopUsingOutputPin();
        if (SUCCEEDED(hr))
            return S_OK;
    }
    // When the live change did not work, the filter graph's event sink is the remaining way;
    // without one the error makes ThreadProc skip the picture.
    if (!m_decoder->EventSink()) {
        VO_LOG(1, "Reconnection failed: 0x%08X", unsigned(E_NOTIMPL));
        return E_NOTIMPL;
    }
    const HRESULT hr = m_decoder->NotifyEvent(EC_ZQ_VIDDEC_FORMAT_CHANGE, 0, 0);
    if (SUCCEEDED(hr))
        return S_OK;
    VO_LOG(1, "Reconnection failed: 0x%08X", unsigned(hr));
    return hr;
}

// Returns a sample with one reference that the caller must release, or null. The pin is marked in
// use only while the buffer is fetched, so DeliverFrame marks it again for the delivery.
IMediaSample* GetVideoDeliveryBuffer(VidOutPin* pin)
{
    if (!pin)
        return nullptr;
    if (FAILED(pin->StartUsingOutputPin()))
        return nullptr;
    IMediaSample* sample = nullptr;
    const HRESULT hr = pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    pin->StopUsingOutputPin();
    if (FAILED(hr)) {
        if (sample)
            sample->Release();
        return nullptr;
    }
    return sample;
}

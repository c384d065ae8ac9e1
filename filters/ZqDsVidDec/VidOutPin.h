#pragma once
// The output pin "VidOut" of the video decoder: offers the uncompressed formats for the chosen
// output format code, records the format the renderer agreed to, sizes the allocator, and follows
// decoded pictures that change size, format or aspect, by changing the connection's type while the
// graph runs or, when the renderer cannot take that, by raising the filter's format-change event.

#include "filters/ZqDsVidDec/AvCompat.h"
#include "platform/media/BasePin.h"

#include <cstdint>
#include <vector>

class ZqDsVidDec;

// The filter's output settings, shared by pointer with the output pin.
struct VidDecOutputSettings {
    std::uint32_t deinterlaceMode = 0;
    std::uint32_t decoderThreadCount = 1;
    std::uint32_t reservedValue = 0;
    bool rgbOnly = false;
    std::uint32_t formatCode = 0;
    bool videoInfoOnly = false;
};

class VidOutPin : public CDynamicOutputPin {
public:
    VidOutPin(ZqDsVidDec* filter, CCritSec* lock, HRESULT* result, VidDecOutputSettings* settings);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Notify(IBaseFilter* self, Quality q) override;

    // Stores the output fields and rebuilds the offered types.
    HRESULT SetFormat(std::uint32_t formatCode, std::int32_t width, std::int32_t height, std::int32_t aspectX,
                      std::int32_t aspectY);
    // S_OK when the picture fits the output, or the connection followed it, or the format-change
    // event was taken; else the error (the caller drops the picture).
    HRESULT CheckFrameFormat(const AVFrame* picture);
    void GetOutputFormat(std::uint32_t* formatCode, std::int32_t* width, std::int32_t* height, std::int32_t* aspectX,
                         std::int32_t* aspectY);
    std::vector<CMediaType> OfferedTypes();

    // The agreed type, as the post-processor maps samples to pictures.
    int AgreedPixelFormat() const { return m_pixelFormat; }
    std::int32_t VisibleWidth() const { return m_visibleWidth; }
    std::int32_t VisibleHeight() const { return m_visibleHeight; }
    std::int32_t LineWidth() const { return m_lineWidth; }
    std::int32_t LineSize() const { return m_lineSize; }
    bool BottomUp() const { return m_bottomUp; }
    std::int32_t AgreedAspectX() const { return m_agreedAspectX; }
    std::int32_t AgreedAspectY() const { return m_agreedAspectY; }

private:
    void RebuildLocked();

    ZqDsVidDec* m_decoder;
    VidDecOutputSettings* m_settings;
    std::int32_t m_visibleWidth = 0;
    std::int32_t m_visibleHeight = 0;
    std::int32_t m_lineSize = 0;
    std::int32_t m_lineWidth = 0;
    bool m_bottomUp = false;
    GUID m_subtype{};
    int m_pixelFormat = -1;
    std::int32_t m_agreedAspectX = -1;
    std::int32_t m_agreedAspectY = -1;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::uint32_t m_formatCode = 0;
    std::int32_t m_aspectX = 0;
    std::int32_t m_aspectY = 0;
    CCritSec m_typeLock;
    std::vector<CMediaType> m_types;
};

// An empty sample of the pin, framed by its use of the pin; null for a null pin or on failure.
IMediaSample* GetVideoDeliveryBuffer(VidOutPin* pin);

// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type whose format block is long
// enough; null for any other type.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type);

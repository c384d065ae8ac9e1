#pragma once
// The video renderer filter under both of the program's video renderers: one input pin "Input"
// that takes decoded pictures (NV12 first, then 32-bit RGB, with a VIDEOINFOHEADER2 or
// VIDEOINFOHEADER) and hands each one, top row first, to a picture sink on the streaming thread.
// Pictures are shown as they arrive: the demultiplexer delivers each access unit when it falls
// due, so the renderer does not wait on the clock itself.

#include "platform/media/BaseFilter.h"
#include "platform/media/BasePin.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace DecoderGraph::VideoRenderers {

// One decoded picture, valid for the duration of the call.
struct VideoPicture {
    enum Layout { kNv12, kRgb32 };
    Layout layout = kNv12;
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row of the luma (or RGB) plane; NV12 chroma rows have the same
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool hasTime = false;
    std::int64_t start = 0;  // 100 ns
};

class VideoRendererFilter final : public CBaseFilter {
public:
    explicit VideoRendererFilter(REFCLSID clsid);
    ~VideoRendererFilter() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // Called on the streaming thread for every picture.
    void SetPictureSink(std::function<void(const VideoPicture&)> sink);
    std::uint64_t PicturesReceived() const;

private:
    class Pin;
    friend class Pin;
    HRESULT OnSample(IMediaSample* sample, const CMediaType& type);

    CCritSec m_lock;
    std::unique_ptr<Pin> m_pin;
    mutable std::mutex m_mutex;
    std::function<void(const VideoPicture&)> m_sink;
    std::uint64_t m_pictures = 0;
    std::vector<std::uint8_t> m_flipped;  // bottom-up RGB turned top row first
};

}  // namespace DecoderGraph::VideoRenderers

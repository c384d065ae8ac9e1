#pragma once
// A frame and collection for the action tests: memory from the heap, filled with 0xEE so that
// unwritten bytes show; buffers shaped from a descriptor with memory of the frame.

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace Zqapi::MxActionTest {

class Collection : public IMxFrameCollection {
public:
    void* AllocMemory(std::int64_t size, std::int32_t alignment) override
    {
        if (size <= 0 || alignment <= 0)
            return nullptr;
        const std::size_t a = std::size_t(std::max(alignment, 16));
        m_Blocks.emplace_back(static_cast<std::uint8_t*>(std::aligned_alloc(a, (std::size_t(size) + a - 1) / a * a)));
        std::memset(m_Blocks.back().get(), 0xEE, std::size_t(size));
        return m_Blocks.back().get();
    }
    void AddRef() override { ++m_Count; }
    bool Release() override { return --m_Count == 0; }
    std::int32_t GetRefCount() const override { return m_Count; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<std::uint8_t, Free>> m_Blocks;
    std::int32_t m_Count = 1;
};

class Frame : public IMxFrame {
public:
    Frame(Collection& c, std::int32_t standard, std::int32_t linkStd = -1)
        : IMxFrame(&c, 0, MxVidStdPropsSdi(ZqVideoStandard{standard, 0}, linkStd))
    {
    }
    ZQAPI_RESULT MarkAncPackets(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t) override
    {
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SelectRawVbiLines(const std::vector<std::int32_t>&) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetRawVbiLines(const std::vector<std::int32_t>&, std::vector<MxAncLineEntry>&) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetConfiguredRawVbiLines(std::vector<MxAncLineEntry>&) override { return ZQAPI_OK; }
    void ResetForPeriod() override {}
};

// Holds one reference on a buffer or action and releases it.
template <typename T>
struct Ref {
    explicit Ref(T* p) : ptr(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (ptr != nullptr)
            ptr->Release();
    }
    T* operator->() const { return ptr; }
    T* get() const { return ptr; }
    T* ptr;
};

// A field-1 video buffer `width` pixels x `lines` from `first` in a format, lines at 16-byte
// strides, with memory of the frame unless `allocate` is false; `link` its link index.
inline MxDataBufVideo* NewVideo(IMxFrame& frame, std::int32_t format, std::int32_t width, std::int32_t lines,
                                std::int32_t first = 1, std::int32_t scaling = 1, std::int32_t link = -1,
                                bool allocate = true)
{
    auto* buf = new MxDataBufVideo(1, nullptr, link);
    MxVideoBufDesc& d = *buf->m_Desc;
    d.m_PxFmt = format;
    d.m_Width = width;
    d.m_NumLines = lines;
    d.m_Scaling = scaling;
    for (MxVideoBufPlane& p : d.m_Planes)
        p.m_StartLine = first;
    if (buf->InitFromDescriptor() == ZQAPI_OK && allocate)
        buf->Allocate(frame);
    return buf;
}

// Bytes of a plane's lines (stride x lines).
inline std::vector<std::uint8_t> PlaneBytes(const MxDataBufVideo& buf, int plane, std::int64_t lineBytes = -1)
{
    const MxVideoBufPlane& p = buf.m_Desc->m_Planes[plane];
    const std::int64_t n = lineBytes > 0 ? lineBytes : p.m_Stride;
    std::vector<std::uint8_t> out;
    for (std::int32_t y = 0; y < p.m_NumLines; ++y)
        out.insert(out.end(), p.m_Data + y * p.m_Stride, p.m_Data + y * p.m_Stride + n);
    return out;
}

inline void SetPlaneBytes(MxDataBufVideo& buf, int plane, const std::vector<std::uint8_t>& bytes, std::int64_t lineBytes = -1)
{
    const MxVideoBufPlane& p = buf.m_Desc->m_Planes[plane];
    const std::int64_t n = lineBytes > 0 ? lineBytes : p.m_Stride;
    for (std::int32_t y = 0; y < p.m_NumLines && std::size_t((y + 1) * n) <= bytes.size(); ++y)
        std::memcpy(p.m_Data + y * p.m_Stride, bytes.data() + y * n, std::size_t(n));
}

}  // namespace Zqapi::MxActionTest

#pragma once
// The frame the action tests run their actions on: a frame of one standard whose collection hands
// out aligned memory (filled with 0xEE, so that untouched bytes show).

#include "Zqapi/matrix/frame/ZqMxFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ActionTestFrames {

using Zqapi::ZQAPI_RESULT;

class TestCollection : public Zqapi::IMxFrameCollection {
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

class TestFrame : public Zqapi::IMxFrame {
public:
    TestFrame(TestCollection& c, std::int32_t standard)
        : IMxFrame(&c, 0, Zqapi::MxVidStdPropsSdi(Zqapi::ZqVideoStandard{standard, 0}, -1))
    {
    }
    ZQAPI_RESULT MarkAncPackets(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t) override
    {
        return Zqapi::ZQAPI_OK;
    }
    ZQAPI_RESULT SelectRawVbiLines(const std::vector<std::int32_t>&) override { return Zqapi::ZQAPI_OK; }
    ZQAPI_RESULT GetRawVbiLines(const std::vector<std::int32_t>&, std::vector<Zqapi::MxAncLineEntry>&) override
    {
        return Zqapi::ZQAPI_OK;
    }
    ZQAPI_RESULT GetConfiguredRawVbiLines(std::vector<Zqapi::MxAncLineEntry>&) override { return Zqapi::ZQAPI_OK; }
    void ResetForPeriod() override {}
};

}  // namespace ActionTestFrames

#pragma once
// The AC-4 decoder of the filter, and the user parameters the program sets on it.
//
// What it cannot do: this build has no AC-4 decoder. The wrapper reads each sync frame's table
// of contents (sample rate and frame length, hence the frame's duration), keeps the time-stamp
// queue and the eleven user parameters as a decoder would, and produces no PCM: every call
// reports no frame decoded.

#include "filters/ZqDsDolbyDec/Source/DolbyDecoder.h"
#include "filters/common/IZqDsDolbyDec.h"

#include <array>
#include <mutex>

class DolbyAc4Decoder final : public DolbyDecoder, public IZqDsDolbyDecAc4 {
public:
    static constexpr int kParameterCount = 11;
    using Parameters = std::array<std::int32_t, kParameterCount>;
    // The values at construction (the program sets the same).
    static constexpr Parameters kDefaultParameters = {512, 0, -31, 0, 0, 0, 0, 10, 0, -32, 1};

    // What a sync frame's table of contents says of its timing.
    struct FrameInfo {
        int sampleRate = 0;
        // Samples per frame as a fraction (some frame rates give a fractional count).
        std::int64_t lengthNumerator = 0;
        std::int64_t lengthDenominator = 1;
        std::int64_t Duration() const
        {
            return sampleRate > 0 ? lengthNumerator * 10000000 / (lengthDenominator * sampleRate) : 0;
        }
    };
    // Reads the table of contents of a whole sync frame; false when the frame is too short or
    // its frame-rate code is reserved.
    static bool ReadFrameInfo(const std::uint8_t* frame, std::int32_t length, FrameInfo* info);

    DolbyAc4Decoder() : DolbyDecoder(Ac4) {}
    ~DolbyAc4Decoder() override = default;

    int Decode(const std::uint8_t* frame, std::int32_t length, std::int32_t* destination, std::int32_t* count,
               std::int64_t* timeStamp, std::int64_t* duration) override;
    // 0: the duration is known only once a frame was read.
    std::int64_t GetFrameDuration() override { return 0; }
    // Ready to read frames (there is no decoder to open); says once that nothing is decoded.
    bool Open() override;
    void Close() override;
    void Reset() override;

    // Frames read since Open, and what the last one said.
    std::int64_t FramesRead() const { return m_framesRead; }
    FrameInfo LastFrameInfo() const { return m_lastInfo; }
    Parameters CurrentParameters();

    // IZqDsDolbyDecAc4: the pointer lives as long as the filter keeps this decoder.
    HRESULT QueryInterface(REFIID, void** object) override
    {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 0; }
    ULONG Release() override { return 0; }
    std::int32_t GetParameter1() override { return Get(0); }
    std::int32_t GetParameter2() override { return Get(1); }
    std::int32_t GetParameter3() override { return Get(2); }
    std::int32_t GetParameter4() override { return Get(3); }
    std::int32_t GetParameter5() override { return Get(4); }
    std::int32_t GetParameter6() override { return Get(5); }
    std::int32_t GetParameter7() override { return Get(6); }
    std::int32_t GetParameter8() override { return Get(7); }
    std::int32_t GetParameter9() override { return Get(8); }
    std::int32_t GetParameter10() override { return Get(9); }
    std::int32_t GetParameter11() override { return Get(10); }
    HRESULT SetParameter1(std::int32_t v) override { return Set(0, v); }
    HRESULT SetParameter2(std::int32_t v) override { return Set(1, v); }
    HRESULT SetParameter3(std::int32_t v) override { return Set(2, v); }
    HRESULT SetParameter4(std::int32_t v) override { return Set(3, v); }
    HRESULT SetParameter5(std::int32_t v) override { return Set(4, v); }
    HRESULT SetParameter6(std::int32_t v) override { return Set(5, v); }
    HRESULT SetParameter7(std::int32_t v) override { return Set(6, v); }
    HRESULT SetParameter8(std::int32_t v) override { return Set(7, v); }
    HRESULT SetParameter9(std::int32_t v) override { return Set(8, v); }
    HRESULT SetParameter10(std::int32_t v) override { return Set(9, v); }
    HRESULT SetParameter11(std::int32_t v) override { return Set(10, v); }

private:
    std::int32_t Get(int index);
    HRESULT Set(int index, std::int32_t value);

    std::mutex m_mutex;  // parameters against the streaming thread's calls
    Parameters m_parameters = kDefaultParameters;
    std::int64_t m_framesRead = 0;
    FrameInfo m_lastInfo;
};

#pragma once
// Sweeps the 8192 ATSC 3.0 transmitter-identification addresses (A/322) four at a time through the
// kit demodulator's scan request and keeps the last level measured for each.

#include "Zqapi/values/ZqStatRecords.h"

#include <cstdint>
#include <vector>

namespace Zqapi {

class DemodAtsc3TxIdScanner {
public:
    // The kit's scan request: (context of the request, threshold, first, last, measurements,
    // scanner, result call-back); a request without a call-back cancels the scan.
    using ResultFn = void (*)(void* scanner, const std::uint16_t* addresses, const float* levels, std::int32_t count);
    using RequestFn = void (*)(void* kit, float threshold, std::int32_t first, std::int32_t last, std::int32_t count,
                               void* scanner, ResultFn callback);
    // Reports whether the kit's ATSC 3.0 status is locked.
    using LockFn = bool (*)(void* kit);

    DemodAtsc3TxIdScanner() = default;
    virtual ~DemodAtsc3TxIdScanner() = default;

    void Restart(void* kit, RequestFn request, LockFn lock);
    void Cancel();
    static void OnScanResult(void* scanner, const std::uint16_t* addresses, const float* levels, std::int32_t count);
    // One step per demodulated block.
    void Step();
    void GetInfo(ZqAtsc3TxIdInfo& out) const;

    const float m_Threshold = -38.0f;
    std::uint64_t m_Scanned = 0;
    std::int32_t m_Start = 0;
    std::int32_t m_End = 3;
    bool m_Ready = false;
    std::vector<float> m_Levels;

private:
    void Request();
    void* m_Kit = nullptr;
    RequestFn m_Request = nullptr;
    LockFn m_Lock = nullptr;
};

}  // namespace Zqapi

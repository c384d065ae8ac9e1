#include "Zqapi/swdemod/DemodAtsc3TxIdScanner.h"

#include <algorithm>
#include <limits>

namespace Zqapi {

void DemodAtsc3TxIdScanner::Restart(void* kit, RequestFn request, LockFn lock)
{
    m_Scanned = 0;
    m_Ready = false;
    m_Levels.assign(8192, -std::numeric_limits<float>::infinity());
    m_Start = 0;
    m_End = 3;
    m_Kit = kit;
    m_Request = request;
    m_Lock = lock;
    Request();
}

void DemodAtsc3TxIdScanner::Cancel()
{
    if (m_Kit && m_Request)
        m_Request(m_Kit, 0.0f, 0, 0, 0, nullptr, nullptr);
    m_Kit = nullptr;
    m_Ready = false;
}

void DemodAtsc3TxIdScanner::Request()
{
    if (m_Kit && m_Request)
        m_Request(m_Kit, m_Threshold, m_Start, m_End, 2, this, &DemodAtsc3TxIdScanner::OnScanResult);
}

void DemodAtsc3TxIdScanner::OnScanResult(void* scanner, const std::uint16_t* addresses, const float* levels,
                                         std::int32_t count)
{
    auto* s = static_cast<DemodAtsc3TxIdScanner*>(scanner);
    if (!s || s->m_Ready || s->m_Levels.size() != 8192)
        return;
    for (std::int32_t a = s->m_Start; a <= s->m_End; ++a)
        s->m_Levels[static_cast<std::size_t>(a)] = -std::numeric_limits<float>::infinity();
    for (std::int32_t i = 0; i < count; ++i)
        if (addresses[i] >= s->m_Start && addresses[i] <= s->m_End)
            s->m_Levels[addresses[i]] = levels[i];
    s->m_Ready = true;
}

void DemodAtsc3TxIdScanner::Step()
{
    if (!m_Kit)
        return;
    if (m_Lock && !m_Lock(m_Kit)) {
        Restart(m_Kit, m_Request, m_Lock);
        return;
    }
    if (!m_Ready)
        return;
    m_Scanned += static_cast<std::uint64_t>(m_End - m_Start + 1);
    m_Start += 4;
    if (m_Start > 8191) {
        m_Start = 0;
        m_End = 3;
    } else {
        m_End = std::min(m_End + 4, 8191);
    }
    m_Ready = false;
    Request();
}

void DemodAtsc3TxIdScanner::GetInfo(ZqAtsc3TxIdInfo& out) const
{
    out = ZqAtsc3TxIdInfo{};
    out.m_ScanValue = static_cast<std::int64_t>(m_Scanned);
    for (std::size_t a = 0; a < m_Levels.size(); ++a)
        if (m_Levels[a] >= m_Threshold)
            out.m_Entries.push_back({static_cast<std::int32_t>(a), static_cast<double>(m_Levels[a])});
    std::sort(out.m_Entries.begin(), out.m_Entries.end(),
              [](const ZqAtsc3TxIdEntry& x, const ZqAtsc3TxIdEntry& y) { return x.m_Level > y.m_Level; });
}

}  // namespace Zqapi

/*
 * Carries out the operations of a network device's input and output channels as gSOAP remote
 * calls. Each method hands ZqRpcRun a lambda that makes the call and, where the answer holds more
 * than a result code, a second lambda that copies the answer into the caller's variables. Two
 * outcomes come back, the returned status and the device's code in result, and a caller has to
 * look at both. The channel number that Attach gives is the handle for the other calls. BlindScan
 * alone repeats its call, and it shares two flags under m_scanMutex with CancelBlindScan, which
 * another thread may call meanwhile.
 */
#include "Zqapi/rpc/ZqChannelRpc.h"

#include "Zqapi/os/XpHelpers.h"
#include "Zqapi/rpc/ZqRpcCall.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace Zqapi {

namespace {

// Copies field by field, since the public struct and the proxy's struct are separate types.
// Nothing is converted: the port and the four address bytes go over in the order they are held.
// FromWire mirrors this list, so a field added to one has to be added to the other, or reading the
// parameters and setting them again would lose it.
void ToWire(const ZqIpPars& pars, Zqapi__ZqTsIpPars& wire)
{
    std::memcpy(wire.m_Ip, pars.m_Ip, 4);
    wire.m_Port = pars.m_Port;
    std::memcpy(wire.m_SrcFltIp, pars.m_SrcFltIp, 4);
    wire.m_SrcFltPort = pars.m_SrcFltPort;
    wire.m_MulticastTtl = pars.m_MulticastTtl;
    wire.m_NumTpPerIp = pars.m_NumTpPerIp;
    wire.m_Protocol = pars.m_Protocol;
    wire.m_DiffServ = pars.m_DiffServ;
    wire.m_FecMode = pars.m_FecMode;
    wire.m_FecNumRows = pars.m_FecNumRows;
    wire.m_FecNumCols = pars.m_FecNumCols;
    wire.m_Flags = pars.m_Flags;
}

// Takes values out of the answer and keeps no pointer into it, so pars stays usable once the
// response object is gone. Callers test the answer's pointer for null first, because this takes a
// reference.
void FromWire(const Zqapi__ZqTsIpPars& wire, ZqIpPars& pars)
{
    std::memcpy(pars.m_Ip, wire.m_Ip, 4);
    pars.m_Port = wire.m_Port;
    std::memcpy(pars.m_SrcFltIp, wire.m_SrcFltIp, 4);
    pars.m_SrcFltPort = wire.m_SrcFltPort;
    pars.m_MulticastTtl = wire.m_MulticastTtl;
    pars.m_NumTpPerIp = wire.m_NumTpPerIp;
    pars.m_Protocol = wire.m_Protocol;
    pars.m_DiffServ = wire.m_DiffServ;
    pars.m_FecMode = wire.m_FecMode;
    pars.m_FecNumRows = wire.m_FecNumRows;
    pars.m_FecNumCols = wire.m_FecNumCols;
    pars.m_Flags = wire.m_Flags;
}

// The value types that GetStatistics can carry in both directions. The list has to agree with the
// switch that fills the request there: a type added only here would be sent as zero and its answer
// then dropped, as no branch copies it.
bool HasWireValue(std::int32_t valueType)
{
    return valueType == ZqStatistic::kBool || valueType == ZqStatistic::kDouble || valueType == ZqStatistic::kInt;
}

}  // namespace

// ---- Input channel ----

int ZqInpChannelRpc::Attach(int portIdx, bool probeOnly, std::uint32_t& result, std::uint32_t& ch)
{
    // The second lambda stores the channel number without looking at result, so ch is a usable
    // handle only when the returned status and result are both 0.
    return ZqRpcRun<ZqInp__AttachResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__Attach(m_soap, ep, nullptr, portIdx, probeOnly, r); },
        [&](const auto& r) { ch = r.ChannelId; });
}

// Repeats the same request until the device gives an answer other than ZQAPI_E_IN_USE, the call
// itself fails, the scan is cancelled or the deadline passes. Cancelling and timing out are
// reported through result, while the returned status stays that of the last call, which is 0 in
// both cases. The deadline is fixed before the first call and uses the steady clock, so a change
// of the system time does not move it.
int ZqInpChannelRpc::BlindScan(std::uint32_t ch, int maxEntries, std::uint32_t& result, int& found,
                               ZqTransmitter* array, std::int64_t stepHz, std::int64_t startHz, std::int64_t endHz)
{
    // A busy device is asked again for at most the deadline (ZQAPI_E_TIMEOUT), and the scan can be
    // cancelled from another thread: a device that never stops answering ZQAPI_E_IN_USE would
    // otherwise hold the caller's thread for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_blindScanDeadlineMs);
    {
        // Both flags change under one lock, so CancelBlindScan sees either no scan or a fresh one.
        // Clearing m_scanCancelled here keeps a cancel meant for an earlier scan from ending this
        // one.
        std::lock_guard<std::mutex> lock(m_scanMutex);
        m_scanning = true;
        m_scanCancelled = false;
    }
    // Clears m_scanning when the function is left, whichever return is taken or if an exception
    // passes through. It is declared after the block above has released the mutex, and its
    // destructor takes the lock itself, so no return may be made with m_scanMutex still held.
    struct Done {
        ZqInpChannelRpc& rpc;
        ~Done()
        {
            std::lock_guard<std::mutex> lock(rpc.m_scanMutex);
            rpc.m_scanning = false;
        }
    } done{*this};
    for (;;) {
        const int status = ZqRpcRun<ZqInp__BlindScanResponse>(
            m_soap, m_endpoint, result,
            [&](const char* ep, auto& r) {
                return soap_call_ZqInp__BlindScan(m_soap, ep, nullptr, ch, maxEntries, stepHz, startHz, endHz, r);
            },
            [&](const auto& r) {
                // A null list counts as empty whatever its size field says. The count is stored
                // for busy answers too, so after a timeout or a cancel found holds the number from
                // the last answer and not a final total.
                const int count = r.Transmitter.__ptr != nullptr ? r.Transmitter.__size : 0;
                found = count;
                // Leaves before the size test at the end of this lambda. Without this, a busy
                // answer that already lists more than maxEntries would have its result replaced by
                // ZQAPI_E_BUF_TOO_SMALL, and the loop would take it for the final one.
                if (result == ZQAPI_E_IN_USE) return;  // still scanning: asked again below
                if (result == 0) {
                    // Limits the copy to the caller's room and turns a negative maxEntries into 0.
                    // With maxEntries 4 and 6 transmitters listed, n is 4, the first four are
                    // copied, found is 6 and result becomes ZQAPI_E_BUF_TOO_SMALL, so the caller
                    // can come back with a larger array.
                    const int n = std::min(std::max(maxEntries, 0), count);
                    for (int i = 0; i < n && array != nullptr; i++) {
                        array[i].m_FreqHz = r.Transmitter.__ptr[i].m_FreqHz;
                        array[i].m_ModType = r.Transmitter.__ptr[i].m_ModType;
                        array[i].m_SymbolRate = r.Transmitter.__ptr[i].m_SymbolRate;
                    }
                }
                // A final answer listing more than the caller has room for is reported so
                // whatever the device's own result was.
                if (count > maxEntries) result = ZQAPI_E_BUF_TOO_SMALL;
            });
        bool cancelled = false;
        {
            // Serves as the pause between two requests and as the point where a cancel is noticed.
            // The predicate is tested before sleeping, so a cancel that came during the remote
            // call, when nobody was waiting to be notified, still ends the wait at once. The lock
            // is held only in this block and not during the call, which lets CancelBlindScan get
            // in at any time without waiting for the device.
            std::unique_lock<std::mutex> lock(m_scanMutex);
            cancelled = m_scanWake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_scanCancelled; });
        }
        // Tested ahead of the cancel flag and the deadline, so a final answer or a failed call is
        // handed back as it is, even if a cancel arrived at the same moment.
        if (status != 0 || result != ZQAPI_E_IN_USE) return status;
        if (cancelled) {
            result = ZQAPI_E_CANCELLED;
            return status;
        }
        // Checked only after a call and its pause, so at least one request is made and the total
        // time can run past the deadline by the length of the last round. With a deadline of 1000
        // ms and calls that take no time, requests go out at about 0, 200, 400, 600 and 800 ms,
        // and the check at 1000 ms gives ZQAPI_E_TIMEOUT.
        if (std::chrono::steady_clock::now() >= deadline) {
            result = ZQAPI_E_TIMEOUT;
            return status;
        }
    }
}

// Only sets the flag and wakes the pause in BlindScan. It does not touch m_soap, since a gSOAP
// context may be used by one thread at a time and the scanning thread may be inside a call. It
// returns without waiting for the scan to end, and a request already on its way is not broken off,
// so BlindScan returns ZQAPI_E_CANCELLED only after that answer has come.
void ZqInpChannelRpc::CancelBlindScan()
{
    std::lock_guard<std::mutex> lock(m_scanMutex);
    // With no scan running the request is dropped and not remembered, so it cannot cancel a scan
    // started later.
    if (!m_scanning) return;
    m_scanCancelled = true;
    m_scanWake.notify_all();
}

// Calls whose answer brings back nothing but a result code use this shorter form of ZqRpcRun,
// without a copying lambda. The method only sends the request and touches no buffer on this side.
int ZqInpChannelRpc::ClearFifo(std::uint32_t ch, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__ClearFifoResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__ClearFifo(m_soap, ep, nullptr, ch, r);
    });
}

int ZqInpChannelRpc::ClearFlags(std::uint32_t ch, int latched, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__ClearFlagsResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__ClearFlags(m_soap, ep, nullptr, ch, latched, r);
    });
}

int ZqInpChannelRpc::Detach(std::uint32_t ch, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__DetachResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__Detach(m_soap, ep, nullptr, ch, r);
    });
}

// The channel number goes out as a signed int here and in SetConnectionParams, unlike in the other
// calls of this class. A number above 0x7FFFFFFF therefore travels as a negative one with the same
// 32 bits.
int ZqInpChannelRpc::GetConnectionParams(std::uint32_t ch, std::uint32_t& result, int& maxTxIdleTime, int& maxRxTime,
                                         int& maxTxErrorBurst)
{
    return ZqRpcRun<ZqInp__GetConnectionParamsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqInp__GetConnectionParams(m_soap, ep, nullptr, static_cast<int>(ch), r);
        },
        [&](const auto& r) {
            maxTxIdleTime = r.MaxTxIdleTime;
            maxRxTime = r.MaxRxTime;
            maxTxErrorBurst = r.MaxTxErrorBurst;
        });
}

int ZqInpChannelRpc::GetConstellationPoints(std::uint32_t ch, int numPoints, std::uint32_t& result,
                                            ZqConstelPoint* points, int* given)
{
    // Set before the call, so a failed call, an error result or an answer without points leaves
    // the count at 0 and not at an old value.
    if (given != nullptr) *given = 0;
    return ZqRpcRun<ZqInp__GetConstellationPointsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqInp__GetConstellationPoints(m_soap, ep, nullptr, ch, numPoints, r);
        },
        [&](const auto& r) {
            // Points are taken only from a successful answer. When this returns early the caller's
            // array is left as it was, which given, still 0, tells the caller.
            if (result != 0 || numPoints <= 0 || points == nullptr || r.Points.__ptr == nullptr) return;
            // Bounded on both sides: by the caller's room and by what the device sent. Asking for
            // 100 points and getting 64 writes 64 and reports 64, and the last 36 entries keep
            // their old contents.
            const int n = std::min(numPoints, r.Points.__size);
            for (int i = 0; i < n; i++) {
                points[i].m_X = r.Points.__ptr[i].m_X;
                points[i].m_Y = r.Points.__ptr[i].m_Y;
            }
            if (given != nullptr) *given = n;
        });
}

// The outputs are stored without a test of result, as in the other plain getters here. An answer
// that carries an error code can thus overwrite them, so they mean something only once status and
// result are known to be 0.
int ZqInpChannelRpc::GetDemodControl(std::uint32_t ch, std::uint32_t& result, int& modType, int& parXtra0,
                                     int& parXtra1, int& parXtra2)
{
    return ZqRpcRun<ZqInp__GetDemodControlResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetDemodControl(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) {
            modType = r.ModType;
            parXtra0 = r.ParXtra0;
            parXtra1 = r.ParXtra1;
            parXtra2 = r.ParXtra2;
        });
}

int ZqInpChannelRpc::GetDemodStatus(std::uint32_t ch, std::uint32_t& result, int& fLock, int& rLock, int& mer)
{
    return ZqRpcRun<ZqInp__GetDemodStatusResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetDemodStatus(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) {
            fLock = r.FLock;
            rLock = r.RLock;
            mer = r.MER;
        });
}

// When the answer has no parameter block, pars keeps what the caller had in it, even if result is
// 0. A caller that needs to tell the two apart should clear pars beforehand.
int ZqInpChannelRpc::GetIpPars(std::uint32_t ch, std::uint32_t& result, ZqIpPars& pars)
{
    return ZqRpcRun<ZqInp__GetIpParsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetIpPars(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) {
            if (r.TsIpPars != nullptr) FromWire(*r.TsIpPars, pars);
        });
}

int ZqInpChannelRpc::GetFifoLoad(std::uint32_t ch, std::uint32_t& result, int& load)
{
    return ZqRpcRun<ZqInp__GetFifoLoadResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetFifoLoad(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { load = r.FifoLoad; });
}

int ZqInpChannelRpc::GetFlags(std::uint32_t ch, std::uint32_t& result, int& flags, int& latched)
{
    return ZqRpcRun<ZqInp__GetFlagsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetFlags(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) {
            flags = r.Flags;
            latched = r.Latched;
        });
}

int ZqInpChannelRpc::GetMaxFifoSize(std::uint32_t ch, std::uint32_t& result, int& size)
{
    return ZqRpcRun<ZqInp__GetMaxFifoSizeResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetMaxFifoSize(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { size = r.MaxFifoSize; });
}

int ZqInpChannelRpc::GetReceiveByteCount(std::uint32_t ch, std::uint32_t& result, int& count)
{
    return ZqRpcRun<ZqInp__GetReceiveByteCountResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetReceiveByteCount(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { count = r.ByteCount; });
}

// Both bandwidth and result are std::uint32_t, so the compiler does not notice if two variables
// are passed in the wrong order; the same holds for LnbSetVoltage and LnbSendBurst.
int ZqInpChannelRpc::GetRfLevel(std::uint32_t ch, std::uint32_t bandwidth, std::uint32_t& result, int& level)
{
    return ZqRpcRun<ZqInp__GetRfLevelResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetRfLevel(m_soap, ep, nullptr, ch, bandwidth, r); },
        [&](const auto& r) { level = r.LeveldBmV; });
}

int ZqInpChannelRpc::GetRxControl(std::uint32_t ch, std::uint32_t& result, int& rxControl)
{
    return ZqRpcRun<ZqInp__GetRxControlResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetRxControl(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { rxControl = r.RxControl; });
}

int ZqInpChannelRpc::GetRxMode(std::uint32_t ch, std::uint32_t& result, int& rxMode)
{
    return ZqRpcRun<ZqInp__GetRxModeResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetRxMode(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { rxMode = r.RxMode; });
}

// Builds a request list in which entry i stands for stats[i], sends it, and stores the answers
// back by position, without comparing identifiers. Each entry gets its own m_Result besides the
// result of the whole call. The type the caller asked for, and not the type in the answer, decides
// which value field is written.
int ZqInpChannelRpc::GetStatistics(std::uint32_t ch, int count, std::uint32_t& result, ZqStatistic* stats)
{
    // A null array or a count of 0 or less makes n 0, which keeps both loops away from stats.
    const int n = (stats != nullptr && count > 0) ? count : 0;
    // Owns the request entries until the method returns; the list below only borrows the pointer,
    // so this has to outlive the call. At least one element is allocated even for an empty list,
    // whose size is still sent as 0.
    std::unique_ptr<Zqapi__ZqStatistic[]> items(new Zqapi__ZqStatistic[static_cast<std::size_t>(n > 0 ? n : 1)]);
    for (int i = 0; i < n; i++) {
        Zqapi__ZqStatistic& item = items[i];
        item.m_ZqapiResult = 0;
        // The proxy's field table would send the caller's extra identifiers; the demodulation
        // messages' own rules define this element and hold here: the identifier in the device's
        // numbering and every other child zero, the extra identifiers included.
        item.m_StatisticId = ZqeStatIdToDevice(stats[i].m_StatId);
        std::memset(item.m_IdXtra, 0, sizeof item.m_IdXtra);
        item.m_ValueType = stats[i].m_ValueType;
        // Every value field set here starts at zero, and the switch then fills the one that the
        // type selects. The order matters, because zeroing afterwards would wipe the value just
        // stored.
        item.m_Data.m_ValueBool = false;
        item.m_Data.m_ValueDouble = 0;
        item.m_Data.m_ValueInt = 0;
        item.m_Data.m_ValueULong = 0;
        item.m_Data.m_ValueLong = 0;
        switch (stats[i].m_ValueType) {
        case ZqStatistic::kBool: item.m_Data.m_ValueBool = stats[i].m_ValueBool; break;
        case ZqStatistic::kDouble: item.m_Data.m_ValueDouble = ZqeWireDouble(stats[i].m_ValueDouble); break;
        case ZqStatistic::kInt: item.m_Data.m_ValueInt = stats[i].m_ValueInt; break;
        // The entry still goes out, with zero values, so that positions in the request and in
        // stats stay equal. Marking it now means the caller sees ZQAPI_E_NOT_SUPPORTED for it even
        // when the call fails and no answer is copied.
        default: stats[i].m_Result = ZQAPI_E_NOT_SUPPORTED; break;
        }
    }
    Zqapi__ZqStatisticAr list;
    list.__ptr = items.get();
    list.__size = n;
    return ZqRpcRun<ZqInp__GetStatisticsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetStatistics(m_soap, ep, nullptr, ch, count, list, r); },
        [&](const auto& r) {
            if (result != 0 || n == 0 || r.Statistics.__ptr == nullptr) return;
            // An answer may be shorter than the request. With 5 entries asked and 3 returned,
            // stats[3] and stats[4] keep the m_Result and value they had before.
            const int m = std::min(n, r.Statistics.__size);
            for (int i = 0; i < m; i++) {
                const Zqapi__ZqStatistic& item = r.Statistics.__ptr[i];
                ZqStatistic& s = stats[i];
                // Skips the device's own code for this entry, so that the ZQAPI_E_NOT_SUPPORTED
                // given while building the request is not replaced by it.
                if (!HasWireValue(s.m_ValueType)) {
                    s.m_Result = ZQAPI_E_NOT_SUPPORTED;
                    continue;
                }
                s.m_Result = item.m_ZqapiResult;
                if (s.m_ValueType == ZqStatistic::kBool) s.m_ValueBool = item.m_Data.m_ValueBool;
                if (s.m_ValueType == ZqStatistic::kDouble) s.m_ValueDouble = ZqeHostDouble(item.m_Data.m_ValueDouble);
                if (s.m_ValueType == ZqStatistic::kInt) s.m_ValueInt = item.m_Data.m_ValueInt;
            }
        });
}

// Only the low byte of useCache is sent: 1 goes as 1, -1 as 255, but 256 as 0. The same mask is
// used in GetStatisticsI. The value passes through ZqeHostDouble, like the doubles in
// GetStatistics, before the caller gets it.
int ZqInpChannelRpc::GetStatisticsD(std::uint32_t ch, int type, int useCache, std::uint32_t& result, double& value)
{
    return ZqRpcRun<ZqInp__GetStatisticsDResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqInp__GetStatisticsD(m_soap, ep, nullptr, ch, type, useCache & 0xFF, r);
        },
        [&](const auto& r) { value = ZqeHostDouble(r.Statistic); });
}

int ZqInpChannelRpc::GetStatisticsI(std::uint32_t ch, int type, int useCache, std::uint32_t& result, int& value)
{
    return ZqRpcRun<ZqInp__GetStatisticsIResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqInp__GetStatisticsI(m_soap, ep, nullptr, ch, type, useCache & 0xFF, r);
        },
        [&](const auto& r) { value = r.Statistic; });
}

// On entry count is the caller's room, and after a successful answer it is the number of entries
// the device listed, which may be larger. A null stats therefore just asks for the number. After
// an error result count is left unchanged.
int ZqInpChannelRpc::GetSupportedStatistics(std::uint32_t ch, int& count, std::uint32_t& result, ZqStatistic* stats)
{
    // Saved before the call because count is overwritten in the answer lambda, while the copy
    // still has to respect the original room. With room for 10 and 14 entries returned, ten are
    // written, count becomes 14 and result stays 0, so the caller has to compare the two numbers
    // to notice the cut.
    const int capacity = stats != nullptr ? std::max(count, 0) : 0;
    return ZqRpcRun<ZqInp__GetSupportedStatisticsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqInp__GetSupportedStatistics(m_soap, ep, nullptr, ch, count, r);
        },
        [&](const auto& r) {
            if (result != 0) return;
            const int returned = r.Statistics.__ptr != nullptr ? r.Statistics.__size : 0;
            count = returned;
            const int m = std::min(capacity, returned);
            for (int i = 0; i < m; i++) {
                const Zqapi__ZqStatistic& item = r.Statistics.__ptr[i];
                stats[i].m_Result = item.m_ZqapiResult;
                // Translated from the device's numbering, as the demodulation messages define the
                // identifier (the proxy's field table copies it as it stands).
                stats[i].m_StatId = ZqeStatIdFromDevice(item.m_StatisticId);
                // The number of bytes comes from the wire array, so m_XtraId must never be made
                // smaller than m_IdXtra.
                std::memcpy(stats[i].m_XtraId, item.m_IdXtra, sizeof item.m_IdXtra);
                stats[i].m_ValueType = item.m_ValueType;
            }
        });
}

// Six int references in a row: a swapped pair at a call site compiles without a word, so check the
// order against this list when adding a caller.
int ZqInpChannelRpc::GetStatus(std::uint32_t ch, std::uint32_t& result, int& packetSize, int& numInv, int& clkDet,
                               int& asiLock, int& rateOk, int& asiInv)
{
    return ZqRpcRun<ZqInp__GetStatusResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetStatus(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) {
            packetSize = r.PacketSize;
            numInv = r.NumInv;
            clkDet = r.ClkDet;
            asiLock = r.AsiLock;
            rateOk = r.RateOk;
            asiInv = r.AsiInv;
        });
}

int ZqInpChannelRpc::GetTsRateBps(std::uint32_t ch, std::uint32_t& result, int& rate)
{
    return ZqRpcRun<ZqInp__GetTsRateBpsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetTsRateBps(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { rate = r.TsRate; });
}

// Frequencies are 64-bit in hertz, since an int ends at 2,147,483,647 and a frequency such as
// 2,150,000,000 Hz would no longer fit.
int ZqInpChannelRpc::GetTunerFrequency(std::uint32_t ch, std::uint32_t& result, std::int64_t& freqHz)
{
    return ZqRpcRun<ZqInp__GetTunerFrequencyResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__GetTunerFrequency(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { freqHz = r.FreqHz; });
}

int ZqInpChannelRpc::LedControl(std::uint32_t ch, int state, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__LedControlResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__LedControl(m_soap, ep, nullptr, ch, state, r);
    });
}

int ZqInpChannelRpc::LnbEnable(std::uint32_t ch, bool enable, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__LnbEnableResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__LnbEnable(m_soap, ep, nullptr, ch, enable, r);
    });
}

int ZqInpChannelRpc::LnbEnableTone(std::uint32_t ch, bool enable, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__LnbEnableToneResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__LnbEnableTone(m_soap, ep, nullptr, ch, enable, r);
    });
}

int ZqInpChannelRpc::LnbSetVoltage(std::uint32_t ch, std::uint32_t level, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__LnbSetVoltageResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__LnbSetVoltage(m_soap, ep, nullptr, ch, level, r);
    });
}

int ZqInpChannelRpc::LnbSendBurst(std::uint32_t ch, std::uint32_t burstType, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__LnbSendBurstResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__LnbSendBurst(m_soap, ep, nullptr, ch, burstType, r);
    });
}

// The message is not copied: the request points at the caller's bytes, which must stay unchanged
// until this returns. The reply needs both a buffer and a successful result, and replyLength is
// set to 0 first so that each other outcome reads as no reply.
int ZqInpChannelRpc::LnbSendDiseqcMsg(std::uint32_t ch, const std::uint8_t* msg, int length, std::uint32_t& result,
                                      std::uint8_t* reply, int replyCapacity, int& replyLength)
{
    replyLength = 0;
    Zqapi__Buffer out;
    // The proxy's buffer type has a non-const pointer, hence the cast; this method itself does not
    // write through it.
    out.__ptr = const_cast<unsigned char*>(msg);
    out.__size = length;
    return ZqRpcRun<ZqInp__LnbSendDiseqcMsgResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqInp__LnbSendDiseqcMsg(m_soap, ep, nullptr, ch, out, r); },
        [&](const auto& r) {
            // The reply length counts the bytes copied, as the demodulation messages define it:
            // an answer with another result copies nothing and leaves it 0 (the proxy's table
            // would report the reply's length without its bytes).
            if (reply == nullptr || result != 0) return;
            int n = 0;
            // The copy is handed result as well and can change it, which is why result is tested
            // again before the length is passed on.
            ZqRpcCopyBlock(r.MsgIn.__ptr, r.MsgIn.__size, reply, replyCapacity, &n, result);
            if (result == 0) replyLength = n;
        });
}

int ZqInpChannelRpc::PolarityControl(std::uint32_t ch, int polarity, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__PolarityControlResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__PolarityControl(m_soap, ep, nullptr, ch, polarity, r);
    });
}

int ZqInpChannelRpc::Reset(std::uint32_t ch, int resetMode, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__ResetResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__Reset(m_soap, ep, nullptr, ch, resetMode, r);
    });
}

int ZqInpChannelRpc::SetAntPower(std::uint32_t ch, int antPower, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__SetAntPowerResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__SetAntPower(m_soap, ep, nullptr, ch, antPower, r);
    });
}

int ZqInpChannelRpc::SetConnectionParams(std::uint32_t ch, int maxTxIdleTime, int maxRxTime, int maxTxErrorBurst,
                                         std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__SetConnectionParamsResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__SetConnectionParams(m_soap, ep, nullptr, static_cast<int>(ch), maxTxIdleTime,
                                                    maxRxTime, maxTxErrorBurst, r);
    });
}

int ZqInpChannelRpc::SetDemodControl(std::uint32_t ch, int modType, int parXtra0, int parXtra1, int parXtra2,
                                     std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__SetDemodControlResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__SetDemodControl(m_soap, ep, nullptr, ch, modType, parXtra0, parXtra1, parXtra2, r);
    });
}

int ZqInpChannelRpc::SetErrorStatMode(std::uint32_t ch, int modType, int mode, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__SetErrorStatModeResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__SetErrorStatMode(m_soap, ep, nullptr, ch, modType, mode, r);
    });
}

// The parameters are converted into a local struct whose address goes into the request, so it has
// to live until ZqRpcRun returns. The response type is named ChannelSetIpPars while the call is
// named SetIpPars; the two belong together and the difference must be kept.
int ZqInpChannelRpc::SetIpPars(std::uint32_t ch, std::uint32_t& result, const ZqIpPars& pars)
{
    Zqapi__ZqTsIpPars wire;
    ToWire(pars, wire);
    return ZqRpcRun<ZqInp__ChannelSetIpParsResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__SetIpPars(m_soap, ep, nullptr, ch, &wire, r);
    });
}

int ZqInpChannelRpc::SetRxControl(std::uint32_t ch, int rxControl, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__SetRxControlResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__SetRxControl(m_soap, ep, nullptr, ch, rxControl, r);
    });
}

int ZqInpChannelRpc::SetRxMode(std::uint32_t ch, int rxMode, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__SetRxModeResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__SetRxMode(m_soap, ep, nullptr, ch, rxMode, r);
    });
}

int ZqInpChannelRpc::SetTunerFrequency(std::uint32_t ch, std::int64_t freqHz, std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__SetTunerFrequencyResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__SetTunerFrequency(m_soap, ep, nullptr, ch, freqHz, r);
    });
}

// Sends the frequency and the demodulation settings in a single request, where SetTunerFrequency
// and SetDemodControl would need two.
int ZqInpChannelRpc::Tune(std::uint32_t ch, std::int64_t freqHz, int modType, int parXtra0, int parXtra1, int parXtra2,
                          std::uint32_t& result)
{
    return ZqRpcRun<ZqInp__TuneResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqInp__Tune(m_soap, ep, nullptr, ch, freqHz, modType, parXtra0, parXtra1, parXtra2, r);
    });
}

// ---- Output channel ----

int ZqOutpChannelRpc::Attach(int portIdx, bool probeOnly, std::uint32_t& result, std::uint32_t& ch)
{
    // The output class repeats the input class's pattern with its own set of remote calls, so a
    // channel number obtained here belongs to the output methods.
    return ZqRpcRun<ZqOutp__AttachResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__Attach(m_soap, ep, nullptr, portIdx, probeOnly, r); },
        [&](const auto& r) { ch = r.ChannelId; });
}

int ZqOutpChannelRpc::ClearFifo(std::uint32_t ch, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__ClearFifoResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__ClearFifo(m_soap, ep, nullptr, ch, r);
    });
}

int ZqOutpChannelRpc::ClearFlags(std::uint32_t ch, int latched, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__ClearFlagsResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__ClearFlags(m_soap, ep, nullptr, ch, latched, r);
    });
}

int ZqOutpChannelRpc::Detach(std::uint32_t ch, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__DetachResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__Detach(m_soap, ep, nullptr, ch, r);
    });
}

// These limits concern receiving, whereas the input channel's counterpart has idle time and error
// burst for transmitting. The channel number is again sent as a signed int, as in
// SetConnectionParams below.
int ZqOutpChannelRpc::GetConnectionParams(std::uint32_t ch, std::uint32_t& result, int& maxRxIdleTime, int& maxRxTime,
                                          int& maxRxErrorBurst)
{
    return ZqRpcRun<ZqOutp__GetConnectionParamsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqOutp__GetConnectionParams(m_soap, ep, nullptr, static_cast<int>(ch), r);
        },
        [&](const auto& r) {
            maxRxIdleTime = r.MaxRxIdleTime;
            maxRxTime = r.MaxRxTime;
            maxRxErrorBurst = r.MaxRxErrorBurst;
        });
}

int ZqOutpChannelRpc::GetFifoLoad(std::uint32_t ch, std::uint32_t& result, int& load)
{
    return ZqRpcRun<ZqOutp__GetFifoLoadResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetFifoLoad(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { load = r.FifoLoad; });
}

int ZqOutpChannelRpc::GetFifoSize(std::uint32_t ch, std::uint32_t& result, int& size)
{
    return ZqRpcRun<ZqOutp__GetFifoSizeResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetFifoSize(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { size = r.FifoSize; });
}

int ZqOutpChannelRpc::GetFlags(std::uint32_t ch, std::uint32_t& result, int& flags, int& latched)
{
    return ZqRpcRun<ZqOutp__GetFlagsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetFlags(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) {
            flags = r.Flags;
            latched = r.Latched;
        });
}

// As for the input channel, an answer without a parameter block leaves pars untouched.
int ZqOutpChannelRpc::GetIpPars(std::uint32_t ch, std::uint32_t& result, ZqIpPars& pars)
{
    return ZqRpcRun<ZqOutp__GetIpParsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetIpPars(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) {
            if (r.TsIpPars != nullptr) FromWire(*r.TsIpPars, pars);
        });
}

int ZqOutpChannelRpc::GetMaxFifoSize(std::uint32_t ch, std::uint32_t& result, int& size)
{
    return ZqRpcRun<ZqOutp__GetMaxFifoSizeResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetMaxFifoSize(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { size = r.MaxFifoSize; });
}

int ZqOutpChannelRpc::GetTransmitByteCount(std::uint32_t ch, std::uint32_t& result, int& count)
{
    return ZqRpcRun<ZqOutp__GetTransmitByteCountResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetTransmitByteCount(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { count = r.ByteCount; });
}

int ZqOutpChannelRpc::GetTsRateBps(std::uint32_t ch, std::uint32_t& result, int& rate)
{
    return ZqRpcRun<ZqOutp__GetTsRateBpsResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetTsRateBps(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { rate = r.TsRate; });
}

int ZqOutpChannelRpc::GetTxControl(std::uint32_t ch, std::uint32_t& result, int& txControl)
{
    return ZqRpcRun<ZqOutp__GetTxControlResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetTxControl(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) { txControl = r.TxControl; });
}

// Reads back the pair that SetTxMode sends together; its packetMode is the counterpart of txMode
// here.
int ZqOutpChannelRpc::GetTxMode(std::uint32_t ch, std::uint32_t& result, int& txMode, int& stuffMode)
{
    return ZqRpcRun<ZqOutp__GetTxModeResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqOutp__GetTxMode(m_soap, ep, nullptr, ch, r); },
        [&](const auto& r) {
            txMode = r.TxMode;
            stuffMode = r.StuffMode;
        });
}

int ZqOutpChannelRpc::Reset(std::uint32_t ch, int resetMode, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__ResetResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__Reset(m_soap, ep, nullptr, ch, resetMode, r);
    });
}

int ZqOutpChannelRpc::SetConnectionParams(std::uint32_t ch, int maxRxIdleTime, int maxRxTime, int maxRxErrorBurst,
                                          std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__SetConnectionParamsResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__SetConnectionParams(m_soap, ep, nullptr, static_cast<int>(ch), maxRxIdleTime,
                                                     maxRxTime, maxRxErrorBurst, r);
    });
}

// The size is sent as given, with no check for range or multiples on this side, so a refusal shows
// only in result.
int ZqOutpChannelRpc::SetFifoSize(std::uint32_t ch, int size, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__SetFifoSizeResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__SetFifoSize(m_soap, ep, nullptr, ch, size, r);
    });
}

// Uses the same conversion and the same differently named response type as the input channel's
// SetIpPars. The result reference comes before pars here, whereas the other setters have it last.
int ZqOutpChannelRpc::SetIpPars(std::uint32_t ch, std::uint32_t& result, const ZqIpPars& pars)
{
    Zqapi__ZqTsIpPars wire;
    ToWire(pars, wire);
    return ZqRpcRun<ZqOutp__ChannelSetIpParsResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__SetIpPars(m_soap, ep, nullptr, ch, &wire, r);
    });
}

// The rate is a plain int, so 2,147,483,647 is the largest value this call can carry.
int ZqOutpChannelRpc::SetTsRateBps(std::uint32_t ch, int rate, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__SetTsRateBpsResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__SetTsRateBps(m_soap, ep, nullptr, ch, rate, r);
    });
}

int ZqOutpChannelRpc::SetTxControl(std::uint32_t ch, int txControl, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__SetTxControlResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__SetTxControl(m_soap, ep, nullptr, ch, txControl, r);
    });
}

int ZqOutpChannelRpc::SetTxMode(std::uint32_t ch, int packetMode, int stuffMode, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__SetTxModeResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__SetTxMode(m_soap, ep, nullptr, ch, packetMode, stuffMode, r);
    });
}

int ZqOutpChannelRpc::SetTxPolarity(std::uint32_t ch, int polarity, std::uint32_t& result)
{
    return ZqRpcRun<ZqOutp__SetTxPolarityResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqOutp__SetTxPolarity(m_soap, ep, nullptr, ch, polarity, r);
    });
}

}  // namespace Zqapi

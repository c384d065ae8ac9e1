/*
 * Serves an input port of a network device by splitting the calls between two ends of one port
 * object: the host end's handler answers for FIFO, flags, status and rate, and the device's proxy
 * takes tuning, LNB, statistics and scan requests. Attach creates that object, and the public
 * calls that use it return ZQAPI_E_NOT_ATTACHED while it is absent. A proxy request yields two
 * codes, the status of the exchange and the device's result, which Outcome folds into one. Codes
 * from 0x1000 up are errors, lower ones success or a warning. A receiver flag set at Attach picks
 * how statistics are asked.
 */
#include "Zqapi/inpchannel/ZqeInpChannel.h"

#include "Zqapi/rpc/ZqeSoap.h"
#include "Zqapi/values/ZqDemodPars.h"

#include <algorithm>
#include <vector>

namespace Zqapi {

ZqeInpChannel::ZqeInpChannel(std::int32_t portIndex) : InpChannel(portIndex) {}

// m_port is set only by an Attach that went through, so a channel that was never attached has
// nothing to detach.
ZqeInpChannel::~ZqeInpChannel()
{
    if (m_port) m_port->Detach();
}

// Builds the port in a local pointer and moves it into m_port only after the port and the base
// class have both attached, so a failed call leaves the channel unattached and free to try again.
ZQAPI_RESULT ZqeInpChannel::Attach(Device* device, bool exclusive)
{
    // The family is tested before NetworkRecord is read, and a null device is caught before Family
    // is called on it.
    if (device == nullptr || device->Family() != ZqFamily::Network) return ZQAPI_E_INVALID_ARG;
    if (m_port) return ZQAPI_E_ATTACHED;
    const ZqeDeviceInfo& record = device->NetworkRecord();
    // A recorded port outside 1 to 65535 falls back to 8000: 0 becomes 8000, while 8080 stays as
    // it is.
    const int servicePort = record.m_Port > 0 && record.m_Port < 65536 ? record.m_Port : 8000;
    auto port = std::make_unique<ZqeInputPort>();
    // The service counts ports from 1, so index 0 is asked for as port 1.
    const std::uint32_t r = port->Attach(record.m_Ip, PortIndex() + 1, servicePort);
    // Codes below 0x1000 are no errors, so a warning from the port does not stop the attach.
    if (r >= 0x1000) return r;
    const ZQAPI_RESULT base = InpChannel::Attach(device, exclusive);
    if (ZqFailed(base)) {
        // The port is already attached at this point but not yet in m_port, where the destructor
        // would find it, so it has to be detached here.
        port->Detach();
        return base;
    }
    m_port = std::move(port);
    m_rxControl = 0;
    // Settled once per attach, this picks the path of GetStatistics and GetSupportedStatistics and
    // decides whether SetErrorStatMode and BlindScan send a request.
    m_receiver = record.m_TypeNumber >= ZQE_FIRST_RECEIVER_TYPE;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpChannel::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    if (count < 0 || count % 4 != 0) return ZQAPI_E_INVALID_SIZE;
    // A count of 0 passes with any pointer, null included, because nothing is stored through it. A
    // count of 6 has already failed above; a count of 8 fails here if the address leaves a
    // remainder when divided by 4.
    if (count != 0 && reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0) return ZQAPI_E_INVALID_BUF;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpChannel::ClearFlags(std::int32_t flags)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    return m_port->Handler().ClearFlags(static_cast<std::uint32_t>(flags));
}

// Like GetFlags, GetMaxFifoSize, GetStatus and GetTsRateBps, this writes its output whatever the
// handler returns, so a caller must look at the result before using the number.
ZQAPI_RESULT ZqeInpChannel::GetFifoLoad(std::int32_t& bytes)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    int load = 0;
    const ZQAPI_RESULT r = m_port->Handler().GetFifoLoad(load);
    bytes = load;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t s = 0, l = 0;
    const ZQAPI_RESULT r = m_port->Handler().GetFlags(s, l);
    status = static_cast<std::int32_t>(s);
    latched = static_cast<std::int32_t>(l);
    return r;
}

ZQAPI_RESULT ZqeInpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    int size = 0;
    const ZQAPI_RESULT r = m_port->Handler().GetFifoSize(size);
    bytes = size;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::GetRxControl(std::int32_t& value)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    // The channel's own record of the last value the port accepted, 0 after Attach or Reset; the
    // port is not asked.
    value = m_rxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpChannel::GetRxMode(std::int32_t& mode)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    return m_port->Handler().GetRxMode(mode);
}

ZQAPI_RESULT ZqeInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                      std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    ZqeInpStatus s;
    const ZQAPI_RESULT r = m_port->Handler().GetStatus(s);
    packetSize = s.m_PacketSize;
    second = s.m_NumInv;
    lock = s.m_ClkDet;
    bit0 = s.m_AsiLock;
    bit1 = s.m_RateOk;
    bit2 = s.m_AsiInv;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::GetTsRateBps(std::int32_t& rate)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    int value = 0;
    const ZQAPI_RESULT r = m_port->Handler().GetTsRate(value);
    rate = value;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    // Checked before the port sees the call, so a wrong size or a misaligned buffer fails at once
    // and takes nothing from the FIFO.
    const ZQAPI_RESULT r = CheckReadArgs(buffer, count);
    if (ZqFailed(r)) return r;
    return m_port->Read(buffer, count, kReadTimeoutMs);
}

ZQAPI_RESULT ZqeInpChannel::Reset(std::int32_t mode)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (mode != 0 && mode != 1) return ZQAPI_E_DEV_DRIVER;
    // Reception stops before the FIFO is emptied, since data still arriving would fill it again.
    // If the port refuses, nothing has been cleared and m_rxControl keeps its value.
    const std::uint32_t idle = m_port->SetRxControl(0);
    if (idle >= 0x1000) return idle;
    // Recorded right away, because the port is idle from here on even if the device's reset below
    // fails.
    m_rxControl = 0;
    m_port->Handler().ClearFifo();
    m_port->Handler().ClearFlags(mode == 1 ? 0xFFFFFFFFu : 0x2u);
    std::uint32_t result = 0;
    // Outcome takes result by reference: the proxy call writes it while the arguments are
    // evaluated, and Outcome's body reads it afterwards. Taken by value, it could be copied before
    // the call and stay 0. The requests below rely on the same thing.
    return Outcome(m_port->Proxy().Reset(m_port->ChannelId(), mode, result), result);
}

ZQAPI_RESULT ZqeInpChannel::PolarityControl(std::int32_t polarity)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (polarity != 0 && polarity != 2 && polarity != 3) return ZQAPI_E_DEV_DRIVER;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().PolarityControl(m_port->ChannelId(), polarity, result), result);
}

ZQAPI_RESULT ZqeInpChannel::SetRxControl(std::int32_t value)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    const std::uint32_t r = m_port->SetRxControl(value);
    // A refused value is not recorded, so GetRxControl goes on reporting what the port last
    // accepted.
    if (r < 0x1000) m_rxControl = value;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::SetRxMode(std::int32_t mode)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    return m_port->SetRxMode(mode);
}

// ---- the demodulator, through the input-channel service ----

ZQAPI_RESULT ZqeInpChannel::GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    // Received into locals, so a failed request leaves the caller's four values as they were.
    int t = -1, x0 = -1, x1 = -1, x2 = -1;
    const ZQAPI_RESULT r = Outcome(m_port->Proxy().GetDemodControl(m_port->ChannelId(), result, t, x0, x1, x2), result);
    if (ZqFailed(r)) return r;
    type = t;
    p0 = x0;
    p1 = x1;
    p2 = x2;
    return r;
}

// Fetches the four classic numbers through the other overload, which also makes the attach check,
// and lets pars translate them; an error of the translation is returned as it is.
ZQAPI_RESULT ZqeInpChannel::GetDemodControl(ZqDemodPars& pars)
{
    std::int32_t type = -1, p0 = -1, p1 = -1, p2 = -1;
    const ZQAPI_RESULT r = GetDemodControl(type, p0, p1, p2);
    if (ZqFailed(r)) return r;
    return pars.FromLegacyDemodControl(type, p0, p1, p2);
}

ZQAPI_RESULT ZqeInpChannel::SetDemodControl(const ZqDemodPars& pars)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::int32_t type = -1, p0 = -1, p1 = -1, p2 = -1;
    // Converted before any request goes out: parameters without a classic form end the call with
    // the device untouched.
    const ZQAPI_RESULT converted = pars.ToLegacyDemodControl(type, p0, p1, p2);
    if (ZqFailed(converted)) return converted;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().SetDemodControl(m_port->ChannelId(), type, p0, p1, p2, result), result);
}

// Converts first and leaves the attach check to the overload below, so on an unattached channel
// parameters that cannot be converted give the conversion's error, not ZQAPI_E_NOT_ATTACHED.
ZQAPI_RESULT ZqeInpChannel::Tune(std::int64_t frequency, const ZqDemodPars& pars)
{
    std::int32_t type = -1, p0 = -1, p1 = -1, p2 = -1;
    const ZQAPI_RESULT converted = pars.ToLegacyDemodControl(type, p0, p1, p2);
    if (ZqFailed(converted)) return converted;
    return Tune(frequency, type, p0, p1, p2);
}

ZQAPI_RESULT ZqeInpChannel::Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1,
                                 std::int32_t p2)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    // The device's one-message tune is not used: the frequency first, then the demodulation.
    std::uint32_t result = 0;
    ZQAPI_RESULT r = Outcome(m_port->Proxy().SetTunerFrequency(m_port->ChannelId(), frequency, result), result);
    if (ZqFailed(r)) return r;
    // The first request is not undone if this one fails: the tuner stays on the new frequency.
    r = Outcome(m_port->Proxy().SetDemodControl(m_port->ChannelId(), type, p0, p1, p2, result), result);
    return ZqFailed(r) ? r : ZQAPI_OK;
}

// The tuner argument has no part in the request; the port's channel id alone says where it goes.
ZQAPI_RESULT ZqeInpChannel::SetTunerFrequency(std::int64_t frequency, std::int32_t)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().SetTunerFrequency(m_port->ChannelId(), frequency, result), result);
}

ZQAPI_RESULT ZqeInpChannel::GetTunerFrequency(std::int64_t& frequency)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    std::int64_t value = 0;
    const ZQAPI_RESULT r = Outcome(m_port->Proxy().GetTunerFrequency(m_port->ChannelId(), result, value), result);
    // Only a success overwrites the caller's frequency.
    if (ZqSuccess(r)) frequency = value;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::LnbEnable(bool on)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().LnbEnable(m_port->ChannelId(), on, result), result);
}

ZQAPI_RESULT ZqeInpChannel::LnbEnableTone(bool on)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().LnbEnableTone(m_port->ChannelId(), on, result), result);
}

ZQAPI_RESULT ZqeInpChannel::LnbSetVoltage(std::int32_t level)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    // The request carries an unsigned number, in which -1 would become 4294967295, so negative
    // levels are stopped first. LnbSendBurst does the same.
    if (level < 0) return ZQAPI_E_INVALID_ARG;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().LnbSetVoltage(m_port->ChannelId(), static_cast<std::uint32_t>(level), result),
                   result);
}

ZQAPI_RESULT ZqeInpChannel::LnbSendBurst(std::int32_t burstType)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (burstType < 0) return ZQAPI_E_INVALID_ARG;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().LnbSendBurst(m_port->ChannelId(), static_cast<std::uint32_t>(burstType), result),
                   result);
}

ZQAPI_RESULT ZqeInpChannel::LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length, std::uint8_t* reply,
                                             std::int32_t replyCapacity, std::int32_t& replyLength)
{
    // Cleared ahead of the checks, so every early return reports an empty reply.
    replyLength = 0;
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (length < 0 || (message == nullptr && length != 0) || replyCapacity < 0) return ZQAPI_E_INVALID_ARG;
    std::uint32_t result = 0;
    int got = 0;
    // Without a reply buffer the capacity goes out as 0, whatever the caller gave, so the proxy is
    // told there is no room.
    const ZQAPI_RESULT r = Outcome(m_port->Proxy().LnbSendDiseqcMsg(m_port->ChannelId(), message, length, result, reply,
                                                                      reply != nullptr ? replyCapacity : 0, got),
                                   result);
    if (ZqSuccess(r)) replyLength = got;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::SetAntPower(std::int32_t on)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().SetAntPower(m_port->ChannelId(), on, result), result);
}

// ---- single statistics, of the devices that are no receivers ----

namespace {

// These four statistics have messages of their own; other ids are translated by ZqeStatIdToDevice.
constexpr std::int32_t kStatLock = 512;
constexpr std::int32_t kStatFecLock = 514;
constexpr std::int32_t kStatRfLevelChannel = 5;
constexpr std::int32_t kStatRfLevelNarrow = 6;

// What a statistic's value type makes of a value: a boolean whether it is not 0.
void StoreValue(ZqStatistic& s, double value)
{
    if (s.m_ValueType == ZqStatistic::kBool) s.m_ValueBool = value != 0;
    if (s.m_ValueType == ZqStatistic::kDouble) s.m_ValueDouble = value;
    if (s.m_ValueType == ZqStatistic::kInt) s.m_ValueInt = static_cast<std::int32_t>(value);
}

}  // namespace

ZQAPI_RESULT ZqeInpChannel::GetSingleStatistic(ZqStatistic& s, DemodStatus& status)
{
    std::uint32_t result = 0;
    double value = 0;
    int status0 = 0;
    const std::uint32_t ch = m_port->ChannelId();
    if (s.m_ValueType != ZqStatistic::kBool && s.m_ValueType != ZqStatistic::kDouble &&
        s.m_ValueType != ZqStatistic::kInt) {
        s.m_Result = ZQAPI_E_NOT_SUPPORTED;
        return ZQAPI_OK;
    }
    if (s.m_StatId == kStatLock || s.m_StatId == kStatFecLock) {
        // One answer serves both lock statistics, an error result included: the second of them
        // takes status.m_Result without another request.
        if (!status.m_Asked) {
            int mer = 0;
            status0 = m_port->Proxy().GetDemodStatus(ch, status.m_Result, status.m_FLock, status.m_RLock, mer);
            if (status0 != 0) return ZQAPI_E_COMMUNICATION;
            status.m_Asked = true;
        }
        // FLock 1 is the FEC lock; the general lock takes RLock 1 as well.
        result = status.m_Result;
        // The && binds tighter than the conditional. With FLock 1 and RLock 0 the FEC lock gives 1
        // and the general lock 0.
        value = status.m_FLock == 1 && (s.m_StatId == kStatFecLock || status.m_RLock == 1) ? 1 : 0;
    } else if (s.m_StatId == kStatRfLevelChannel || s.m_StatId == kStatRfLevelNarrow) {
        int level = 0;
        status0 = m_port->Proxy().GetRfLevel(ch, s.m_StatId == kStatRfLevelChannel ? 0 : 1, result, level);
        value = level;
    } else {
        const std::int32_t type = ZqeStatIdToDevice(s.m_StatId);
        if (type == 0) {
            s.m_Result = ZQAPI_E_NOT_SUPPORTED;
            return ZQAPI_OK;
        }
        // The device may answer from its last measurement: UseCache is always 1.
        if (s.m_ValueType == ZqStatistic::kDouble) {
            status0 = m_port->Proxy().GetStatisticsD(ch, type, 1, result, value);
        } else {
            int v = 0;
            status0 = m_port->Proxy().GetStatisticsI(ch, type, 1, result, v);
            // A 32-bit integer fits a double exactly, so the cast back in StoreValue loses
            // nothing.
            value = v;
        }
    }
    if (status0 != 0) return ZQAPI_E_COMMUNICATION;
    s.m_Result = result;
    // On an error the value fields keep what the caller had in them, and only m_Result tells that
    // they are no reading.
    if (result < 0x1000) StoreValue(s, value);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpChannel::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (count < 0 || (statistics == nullptr && count != 0)) return ZQAPI_E_INVALID_ARG;
    if (!m_receiver) {
        // Lives for this one call, so the lock statistics of a call agree with each other and the
        // next call asks afresh.
        DemodStatus status;
        for (std::int32_t i = 0; i < count; ++i) {
            const ZQAPI_RESULT r = GetSingleStatistic(statistics[i], status);
            // Only a failed exchange gets here; a refused statistic is marked in its own entry and
            // the loop goes on. Entries after the failing one are not touched.
            if (ZqFailed(r)) return r;
        }
        return ZQAPI_OK;
    }
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().GetStatistics(m_port->ChannelId(), count, result, statistics), result);
}

ZQAPI_RESULT ZqeInpChannel::GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (count < 0) return ZQAPI_E_INVALID_ARG;
    // A null array counts as room for none, which lets a first call learn the number: with 5
    // supported it returns ZQAPI_E_BUF_TOO_SMALL and sets count to 5.
    const std::int32_t capacity = statistics != nullptr ? count : 0;
    if (!m_receiver) {
        // Every statistic the single messages carry is asked once; those the device does not
        // refuse as unsupported are its statistics.
        std::vector<std::int32_t> candidates = {kStatLock, kStatFecLock, kStatRfLevelChannel, kStatRfLevelNarrow};
        // Goes through the device's numbers 1 to 1023 and keeps those that have an id here. The
        // search drops ids already listed, which would otherwise be asked and counted twice.
        for (std::int32_t device = 1; device < 1024; ++device) {
            const std::int32_t id = ZqeStatIdFromDevice(device);
            if (id != 0 && std::find(candidates.begin(), candidates.end(), id) == candidates.end())
                candidates.push_back(id);
        }
        DemodStatus status;
        std::int32_t n = 0;
        for (const std::int32_t id : candidates) {
            ZqStatistic probe(id);
            const ZQAPI_RESULT r = GetSingleStatistic(probe, status);
            if (ZqFailed(r)) return r;
            // Any other result, errors included, still shows that the device knows the statistic,
            // so it is counted.
            if (probe.m_Result == ZQAPI_E_NOT_SUPPORTED) continue;
            // Only the storing stops when the array is full; the count goes on, so room for 2 with
            // 5 supported fills 2 entries and reports 5.
            if (n < capacity) {
                statistics[n] = ZqStatistic(id);
                statistics[n].m_Result = ZQAPI_OK;
            }
            ++n;
        }
        count = n;
        return n > capacity ? ZQAPI_E_BUF_TOO_SMALL : ZQAPI_OK;
    }
    std::uint32_t result = 0;
    // Goes in as the room in the array and comes back as the device's number; the caller's count
    // is left alone if the request fails.
    int n = capacity;
    const ZQAPI_RESULT r =
        Outcome(m_port->Proxy().GetSupportedStatistics(m_port->ChannelId(), n, result, statistics), result);
    if (ZqFailed(r)) return r;
    count = n;
    return n > capacity ? ZQAPI_E_BUF_TOO_SMALL : r;
}

ZQAPI_RESULT ZqeInpChannel::CancelBlindScan()
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    // Whether a scan was running is not reported: the answer is ZQAPI_OK either way.
    m_port->Proxy().CancelBlindScan();
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqeInpChannel::GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points)
{
    // count is both request and answer. It is saved and cleared here, so every failure below
    // reports 0 points.
    const std::int32_t wanted = count;
    count = 0;
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (wanted < 0 || (points == nullptr && wanted != 0)) return ZQAPI_E_INVALID_ARG;
    std::uint32_t result = 0;
    int given = 0;
    const ZQAPI_RESULT r =
        Outcome(m_port->Proxy().GetConstellationPoints(m_port->ChannelId(), wanted, result, points, &given), result);
    if (ZqSuccess(r)) count = given;
    return r;
}

ZQAPI_RESULT ZqeInpChannel::SetErrorStatMode(std::int32_t modType, std::int32_t mode)
{
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (!m_receiver) return ZQAPI_E_NOT_SUPPORTED;
    std::uint32_t result = 0;
    return Outcome(m_port->Proxy().SetErrorStatMode(m_port->ChannelId(), modType, mode, result), result);
}

ZQAPI_RESULT ZqeInpChannel::BlindScan(std::int32_t maximum, std::int32_t& count, ZqTransmitter* transmitters,
                                      std::int64_t step, std::int64_t start, std::int64_t end)
{
    count = 0;
    if (!m_port) return ZQAPI_E_NOT_ATTACHED;
    if (maximum < 0 || (transmitters == nullptr && maximum != 0)) return ZQAPI_E_INVALID_ARG;
    if (!m_receiver) return ZQAPI_E_NOT_SUPPORTED;
    std::uint32_t result = 0;
    int found = 0;
    const ZQAPI_RESULT r = Outcome(
        m_port->Proxy().BlindScan(m_port->ChannelId(), maximum, result, found, transmitters, step, start, end), result);
    // Handed over on failure too: with ZQAPI_E_BUF_TOO_SMALL the caller needs the full number to
    // make its array large enough.
    count = found;
    return r;
}

}  // namespace Zqapi

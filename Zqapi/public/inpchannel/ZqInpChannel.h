#pragma once
// ZqInpChannel: the public receive channel. Attached to an input port of a device, it chooses
// one implementation from the port's capabilities and forwards every call to it: each call takes
// a use of the channel, fails with the device-event codes once the device was removed or lost
// power, checks exclusive access where the call changes the receiver, and runs under the channel
// mutex where it touches the data path or the tuner. Ports count from 1.
//
// Calls may come from several threads at once. A detach waits at most 100 ms for the calls in
// progress and otherwise answers ZQAPI_E_TIMEOUT, leaving the channel attached and working. The
// destructor waits for every call in progress, however long, before it frees the implementation.

#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqIpPars.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDeviceScan.h"

#include <cstdint>
#include <mutex>

namespace Zqapi {

class InpChannel;
class IZqDemodEvent;
class ZqDeviceInt;
class ZqBb2Device;
class ZqDemodPars;
struct ZqStatistic;
struct ZqConstelPoint;
struct ZqDvbT2PlpSel;
struct ZqDvbC2PlpSel;
struct ZqBlindScanProgress;
struct ZqSpectrumScanProgress;
class ZqPar;

// The implementation a port gets, by its capabilities (first match wins).
enum class ZqChannelClass {
    FrameBuffer,
    AsiSdi,
    AsiSdiBb2,
    StProbeBb2,
    Spi,
    Nic,
    Ip,
    IpBb2,
    Demod,
    DemodBb2,
    Memless,
    Zqe,
    None,
};
// `category` is the device's (4: a network card, 3: a network device, whose input ports all
// receive through its RTXP channel); `blockBased`: the device is driven through
// function blocks.
ZqChannelClass ChooseChannelClass(const ZqCapSet& caps, std::int32_t category, bool blockBased);

class ZqInpChannel {
public:
    ZqInpChannel() = default;
    virtual ~ZqInpChannel();
    ZqInpChannel(const ZqInpChannel&) = delete;
    ZqInpChannel& operator=(const ZqInpChannel&) = delete;

    // The port's description, copied at attach; its capabilities say what the port can do.
    ZqPortDesc m_PortDesc;

    // The analyzer attaches exclusively and without probing. A probe checks whether the port
    // could be attached and creates nothing.
    ZQAPI_RESULT AttachToPort(ZqDeviceInt* device, std::int32_t port, bool exclusive = true, bool probe = false);
    // mode bit 0: reset the receive FIFO first.
    ZQAPI_RESULT Detach(std::int32_t mode);
    bool IsAttached() const { return m_impl != nullptr; }

    ZQAPI_RESULT ClearFifo();
    ZQAPI_RESULT ClearFlags(std::int32_t latched);
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes);
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched);
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2);
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate);
    // 0 bytes answer ZQAPI_OK at once, attached or not.
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count);
    ZQAPI_RESULT SetRxControl(std::int32_t value);
    ZQAPI_RESULT SetRxMode(std::int32_t mode);
    ZQAPI_RESULT SetIpPars(const ZqIpPars* pars);
    ZQAPI_RESULT SetAntPower(std::int32_t on);
    ZQAPI_RESULT LnbEnable(bool on);
    ZQAPI_RESULT LnbEnableTone(bool on);
    ZQAPI_RESULT LnbSetVoltage(std::int32_t level);
    ZQAPI_RESULT GetDemodControl(ZqDemodPars* pars);
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars* pars);
    ZQAPI_RESULT Tune(std::int64_t frequency, const ZqDemodPars* pars);
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency, std::int32_t tuner);
    ZQAPI_RESULT SetSpectralInversion(bool inverted);
    // The classic forms of the demodulation parameters: type and three packed values.
    ZQAPI_RESULT GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2);
    ZQAPI_RESULT Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2);
    // A demodulator port's tuning changes reach the handler (on a thread of the library) while it
    // is registered; null ends them. The analyzer's selection is 2, the change reports.
    ZQAPI_RESULT RegisterCallback(IZqDemodEvent* handler, std::int32_t selection);
    // A statistic whose value is a bool (512 "Lock"); ZQAPI_E_INVALID_ARG for any other.
    ZQAPI_RESULT GetStatistic(std::int32_t id, bool& value);
    // Every form with a count and an array refuses a negative count (ZQAPI_E_INVALID_ARG) before
    // anything is forwarded.
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics);
    // count: the array's size on entry, the number given on return.
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics);
    // A demodulator's constellation: count is the points wanted on entry (the array's size) and
    // the points given on return. Served by the network receivers' demodulator ports.
    ZQAPI_RESULT GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points);
    // The same for one stream of a multi-stream demodulator.
    ZQAPI_RESULT GetConstellationPoints(std::int32_t stream, std::int32_t& count, ZqConstelPoint* points);
    // Scans between two frequencies (Hz) in steps; the progress reaches the callback on a thread
    // of the library until the scan ends or is cancelled.
    ZQAPI_RESULT BlindScanAsync(void (*callback)(const ZqBlindScanProgress*, void*), void* context,
                                const ZqDemodPars& pars, std::int64_t step, std::int64_t start, std::int64_t end);
    ZQAPI_RESULT CancelBlindScan();
    ZQAPI_RESULT SpectrumScan(void (*callback)(const ZqSpectrumScanProgress*, void*), void* context,
                              std::int32_t kind, std::int64_t step, std::int64_t start, std::int64_t end);
    ZQAPI_RESULT CancelSpectrumScan();
    // A one-value setting of the demodulator.
    ZQAPI_RESULT SetDemodValue(std::int32_t value);
    // The software demodulator's tuning parameters (count: entries; for the supported list the
    // array's size on entry and the number given on return).
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars);
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars);
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars);
    // The T2-MI selection {PID, output rate or -1}.
    ZQAPI_RESULT GetT2MiSelection(std::int32_t& pid, std::int32_t& rate);
    ZQAPI_RESULT SetT2MiSelection(std::int32_t pid, std::int32_t rate);
    // ZQAPI_OK when the demodulator receives ISDB-T.
    ZQAPI_RESULT CheckIsdbtMode();
    // Stream kinds 15 and 5 (check, select) and 4 (three values).
    ZQAPI_RESULT CheckStreamKind15();
    ZQAPI_RESULT SelectStreamKind15();
    ZQAPI_RESULT CheckStreamKind5();
    ZQAPI_RESULT SelectStreamKind5();
    ZQAPI_RESULT GetStreamKind4Selection(std::int32_t (&values)[3]);
    ZQAPI_RESULT SelectStreamKind4(const std::int32_t (&values)[3]);
    // The error-statistics mode for a modulation type (the library's numbering).
    ZQAPI_RESULT SetErrorStatMode(std::int32_t modType, std::int32_t mode);
    ZQAPI_RESULT SetT2PlpSelection(const ZqDvbT2PlpSel& selection);
    ZQAPI_RESULT SetC2PlpSelection(const ZqDvbC2PlpSel& selection);
    ZQAPI_RESULT GetIsiSelection(std::int32_t& isi);
    ZQAPI_RESULT SetIsiSelection(std::int32_t isi);
    // Queries and settings beyond the analyzer's set, forwarded the same way.
    ZQAPI_RESULT GetRxControl(std::int32_t& value);
    ZQAPI_RESULT GetRxMode(std::int32_t& mode);
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes);
    ZQAPI_RESULT GetIpPars(ZqIpParsInt& pars);
    // The IP receive statistics of a card's IP port (ZQAPI_E_NOT_SUPPORTED on other ports).
    ZQAPI_RESULT GetIpStat(IpRxStatistics& stats);
    ZQAPI_RESULT Reset(std::int32_t mode);
    // Needs exclusive access; runs under the channel mutex.
    ZQAPI_RESULT DetectIoStd(std::int32_t& value, std::int32_t& subValue);

    // The use count (tests): -1 detached, 0 idle, n calls in progress.
    std::int32_t UseCount() const { return m_useCount.Value(); }

private:
    template <class Call>
    ZQAPI_RESULT Forward(bool exclusive, bool serialised, Call&& call);
    void DetachSteps(std::int32_t mode);
    // AttachToPort's work, which may throw.
    ZQAPI_RESULT AttachSteps(ZqDeviceInt* device, std::int32_t port, bool exclusive, bool probe);
    // A port of a second-generation device: the port checks; no channel serves these ports yet.
    ZQAPI_RESULT AttachToBb2Port(ZqBb2Device& device, std::int32_t port, bool exclusive, bool probe);

    std::mutex m_mutex;
    ZqUseCount m_useCount;
    InpChannel* m_impl = nullptr;
};

}  // namespace Zqapi

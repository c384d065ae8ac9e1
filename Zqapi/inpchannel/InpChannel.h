#pragma once
// InpChannel: the receive channel behind a public input channel, one object per attached input
// port of a classic device. It keeps what every channel needs (the device with one reference,
// the 0-based port, the port's capabilities, the port's HAL, the device-event flags) and does what
// does not depend on the kind of port: attach, I/O configuration, device-event checks and the
// automatic detection of the input standard. Every operation a class does not define answers
// ZQAPI_E_NOT_SUPPORTED. No lock of its own: the public object serialises the calls.
//
// The operations of a receive channel that this interface does not carry, and why:
//
//   operation                                   | where it is                 | why not here
//   --------------------------------------------+-----------------------------+--------------------------------
//   HasCoreProxy, GetCoreProxy                  | IsFunctionBlockBased; the   | the function-block channels
//                                               | _Bb2 channels' own proxies  | hold their core proxy themselves
//   SetLpfBandwidth, GetTunerFreqLimit,         | DemodInpChannel             | the channel's own steps of a tune
//   ApplyTuning                                 |                             |
//   BlindScan (the blocking form)               | DemodInpChannel             | the public channel offers the
//                                               |                             | asynchronous scan only
//   GetT2PlpSelection, GetC2PlpSelection,       | DemodInpChannel,            | no public operation asks for them
//   GetAtsc3PlpSelection, SetAtsc3PlpSelection, | DemodInpChannel_Bb2         |
//   GetTunerFrequency, SetDemodEnable,          |                             |
//   SetDemodSwitch, LnbSendBurst,               |                             |
//   LnbSendDiseqcMsg (both forms),              |                             |
//   SetDemodControl (four-value form)           |                             |
//   I2cLock, I2cRead, I2cUnlock, I2cWrite,      | DemodInpChannel             | no public operation reaches a
//   I2cWriteRead                                |                             | demodulator port's bus
//   GetIsiSelection, SetIsiSelection            | two DemodInpChannel_Bb2     | only those receivers select an
//                                               | variants                    | input stream
//
// The stream form of GetConstellationPoints is GetStreamConstellationPoints, the second
// CheckIsdbtMode is CheckIsdbtMode2; of its own the interface has IsFunctionBlockBased and
// GetConstellationPoints without a stream.

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqIpPars.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Zqapi {

class IZqDemodEvent;
class ZqDemodPars;
struct ZqStatistic;
struct ZqConstelPoint;
struct ZqDvbT2PlpSel;
struct ZqDvbC2PlpSel;
struct ZqBlindScanProgress;
struct ZqSpectrumScanProgress;
class ZqPar;

// Scan progress as the demodulator reports it, on a thread of the library.
using InpBlindScanCallback = void (*)(const ZqBlindScanProgress* progress, void* context);
using InpSpectrumScanCallback = void (*)(const ZqSpectrumScanProgress* progress, void* context);

// Capability numbers the channels test.
inline constexpr int ZQCAP_FAILSAFE = 30;
inline constexpr int ZQCAP_ANTPWR = 35;
inline constexpr int ZQCAP_LNB = 36;
inline constexpr int ZQCAP_INPUT = 52;
inline constexpr int ZQCAP_OUTPUT = 56;
inline constexpr int ZQCAP_HUFFMAN = 65;
inline constexpr int ZQCAP_L3MODE = 67;
inline constexpr int ZQCAP_MATRIX = 68;
inline constexpr int ZQCAP_RAWASI = 72;
inline constexpr int ZQCAP_SDI10BNBO = 73;
inline constexpr int ZQCAP_SDITIME = 74;
inline constexpr int ZQCAP_TIMESTAMP64 = 78;
inline constexpr int ZQCAP_TRPMODE = 79;
inline constexpr int ZQCAP_TS = 80;
inline constexpr int ZQCAP_ASI = 86;
inline constexpr int ZQCAP_AVENC = 87;
inline constexpr int ZQCAP_MORVIKST = 88;
inline constexpr int ZQCAP_DEMOD = 89;
inline constexpr int ZQCAP_IFADC = 93;
inline constexpr int ZQCAP_IP = 94;
inline constexpr int ZQCAP_SDI = 99;
inline constexpr int ZQCAP_SPI = 100;
inline constexpr int ZQCAP_SPISDI = 101;

// I/O-configuration groups and values the channels use.
inline constexpr std::int32_t ZQIO_IODIR = 0;
inline constexpr std::int32_t ZQIO_IOSTD = 1;
inline constexpr std::int32_t ZQIO_FAILSAFE = 13;
inline constexpr std::int32_t ZQIO_GENREF = 16;
inline constexpr std::int32_t ZQIO_TRUE = 18;
inline constexpr std::int32_t ZQIO_INPUT = 21;
inline constexpr std::int32_t ZQIO_ASI = 34;
inline constexpr std::int32_t ZQIO_DEMOD = 37;
inline constexpr std::int32_t ZQIO_SDI = 47;
inline constexpr std::int32_t ZQIO_SPI = 48;
inline constexpr std::int32_t ZQIO_SPISDI = 49;
inline constexpr std::int32_t ZQIO_525I59_94 = 88;
inline constexpr std::int32_t ZQIO_625I50 = 89;
inline constexpr std::int32_t ZQIO_SPI525I59_94 = 90;
inline constexpr std::int32_t ZQIO_SPI625I50 = 91;

class InpChannel {
public:
    explicit InpChannel(std::int32_t portIndex);
    virtual ~InpChannel();
    InpChannel(const InpChannel&) = delete;
    InpChannel& operator=(const InpChannel&) = delete;

    // What attach cached from the device (initial values before it).
    ZqCapSet GetPortCaps() const { return m_caps; }
    std::int32_t GetDeviceCategory() const { return m_category; }
    std::int32_t GetDeviceDescValue() const { return m_descValue; }
    std::int32_t GetTypeNumber() const { return m_typeNumber; }
    std::int32_t GetNumPorts() const { return m_numPorts; }
    std::int32_t PortIndex() const { return m_portIndex; }
    // Whether the port's card is driven through function blocks (an access object, no HAL).
    bool IsFunctionBlockBased() const { return m_device != nullptr && m_device->HasDal(); }

    virtual ZQAPI_RESULT ClearFifo() { return Reset(0); }
    // Finds the standard that the port's input locks to, trying each the port offers, and puts
    // the configuration back as it was. ZQAPI_E_NO_VIDSTD when nothing locked.
    virtual ZQAPI_RESULT DetectIoStd(std::int32_t& value, std::int32_t& subValue);
    virtual bool HasExclusiveAccess() { return true; }
    virtual ZQAPI_RESULT GetIoConfig(ZqIoConfigItem* items, std::int32_t count);
    ZQAPI_RESULT GetIoConfigItem(std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                                 std::int64_t& extra0, std::int64_t& extra1);
    virtual ZQAPI_RESULT GetAsiRxValue(std::int32_t& value);
    virtual ZQAPI_RESULT Attach(Device* device, bool exclusive);
    // ZQAPI_E_EVENT_REMOVAL once the device was removed, else ZQAPI_E_EVENT_POWER after a power
    // event, else ZQAPI_OK.
    ZQAPI_RESULT CheckDeviceEvents() const;
    // Re-reads the cached configuration (callers without exclusive access, before a status).
    virtual ZQAPI_RESULT RefreshConfig();
    virtual ZQAPI_RESULT SetAntPower(std::int32_t on);
    virtual ZQAPI_RESULT SetIoConfig(const ZqIoConfigItem* items, std::int32_t count);
    virtual ZQAPI_RESULT SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                         std::int64_t extra0 = -1, std::int64_t extra1 = -1);
    // The SPI-only queries (SpiInpChannel): a query code's answer of one or two values.
    virtual ZQAPI_RESULT SpiQuerySingle(std::int32_t query, std::int32_t& value);
    virtual ZQAPI_RESULT SpiQueryPair(std::int32_t query, std::int32_t& first, std::int32_t& second);
    // The port's registers and its loop-back path, through the register interface of the port
    // HAL (IZqHalInt); ZQAPI_E_NOT_SUPPORTED for a channel whose port HAL has none (or that has no
    // port HAL).
    virtual ZQAPI_RESULT ReadRegister(std::int32_t offset, std::uint32_t& value);
    virtual ZQAPI_RESULT ReadRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                           std::uint32_t& value);
    virtual ZQAPI_RESULT WriteRegister(std::int32_t offset, std::uint32_t value);
    virtual ZQAPI_RESULT WriteRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                            std::uint32_t value);
    virtual ZQAPI_RESULT SetLoopBackMode(std::int32_t on);
    // ZQAPI_E_NO_LOOPBACK while loop-back mode is off.
    virtual ZQAPI_RESULT WriteLoopBackData(const std::uint8_t* data, std::int32_t length);
    virtual ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count);
    virtual ZQAPI_RESULT ClearFlags(std::int32_t flags);
    virtual ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes);
    virtual ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched);
    virtual ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes);
    virtual ZQAPI_RESULT GetRxControl(std::int32_t& value);
    virtual ZQAPI_RESULT GetRxMode(std::int32_t& mode);
    // (1) packet-size or line-standard code, (2) a second code, (3) lock, (4)-(6) the ASI/SDI
    // status bits; -1 where the port has none.
    virtual ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                   std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2);
    virtual ZQAPI_RESULT GetTsRateBps(std::int32_t& rate);
    virtual ZQAPI_RESULT LedControl(std::int32_t state);
    // The receiver's input polarity: 0, 2 or 3 (ZQAPI_E_INVALID_MODE otherwise).
    virtual ZQAPI_RESULT PolarityControl(std::int32_t value);
    // The input equaliser: 0 off, 1 on.
    virtual ZQAPI_RESULT SetEqualiser(std::int32_t on);
    virtual ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count);
    virtual ZQAPI_RESULT Reset(std::int32_t mode);
    virtual ZQAPI_RESULT SetRxControl(std::int32_t value);
    virtual ZQAPI_RESULT SetRxMode(std::int32_t mode);
    // SDI frames (ports that receive them): after a read, checks the frame in `buffer` (`count`
    // words from the buffer's start; the read's own words begin at `dataStart`) and leaves the
    // frame at the buffer's start; the words one frame needs; whether the line standard is known.
    virtual ZQAPI_RESULT CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart, std::int32_t& count,
                                       bool& complete);
    virtual ZQAPI_RESULT GetSdiFrameSize(std::uint32_t* buffer, std::int32_t& count, bool& complete);
    virtual ZQAPI_RESULT GetSdiFrameFormat(bool& valid, std::int32_t& code);
    virtual ZQAPI_RESULT GetIpPars(ZqIpParsInt& pars);
    virtual ZQAPI_RESULT GetIpStat(IpRxStatistics& stats);
    virtual ZQAPI_RESULT SetIpPars(ZqIpParsInt& pars);
    virtual ZQAPI_RESULT SetFifoSize(std::int32_t bytes);
    // The demodulator operations (DemodInpChannel and its descendants define them).
    virtual ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars);
    virtual ZQAPI_RESULT GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2);
    virtual ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars);
    virtual ZQAPI_RESULT Tune(std::int64_t frequency, const ZqDemodPars& pars);
    virtual ZQAPI_RESULT Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2);
    virtual ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency, std::int32_t tuner);
    virtual ZQAPI_RESULT LnbEnable(bool on);
    virtual ZQAPI_RESULT LnbEnableTone(bool on);
    virtual ZQAPI_RESULT LnbSetVoltage(std::int32_t level);
    virtual ZQAPI_RESULT SetSpectralInversion(bool inverted);
    virtual ZQAPI_RESULT RegisterDemodCallback(IZqDemodEvent* handler);
    virtual ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics);
    virtual ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics);
    // count: the points wanted on entry, the points given on return.
    virtual ZQAPI_RESULT GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points);
    // The error-statistics mode the demodulator uses for a modulation type (the library's numbering).
    virtual ZQAPI_RESULT SetErrorStatMode(std::int32_t modType, std::int32_t mode);
    virtual ZQAPI_RESULT SetT2PlpSelection(const ZqDvbT2PlpSel& selection);
    virtual ZQAPI_RESULT SetC2PlpSelection(const ZqDvbC2PlpSel& selection);
    virtual ZQAPI_RESULT GetIsiSelection(std::int32_t& isi);
    virtual ZQAPI_RESULT SetIsiSelection(std::int32_t isi);
    // The same for one stream of a multi-stream demodulator (-1: no particular one).
    virtual ZQAPI_RESULT GetStreamConstellationPoints(std::int32_t stream, std::int32_t& count, ZqConstelPoint* points);
    // Scans from `start` to `end` (Hz) in steps of `step`, reporting progress to the callback until
    // the scan ends or is cancelled.
    virtual ZQAPI_RESULT BlindScanAsync(InpBlindScanCallback callback, void* context, const ZqDemodPars& pars,
                                        std::int64_t step, std::int64_t start, std::int64_t end);
    virtual ZQAPI_RESULT CancelBlindScan();
    virtual ZQAPI_RESULT SpectrumScan(InpSpectrumScanCallback callback, void* context, std::int32_t kind,
                                      std::int64_t step, std::int64_t start, std::int64_t end);
    virtual ZQAPI_RESULT CancelSpectrumScan();
    // A one-value setting of the demodulation service.
    virtual ZQAPI_RESULT SetDemodValue(std::int32_t value);
    // The software demodulator's tuning parameters.
    virtual ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars);
    virtual ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars);
    // count: the array's size on entry, the number given on return.
    virtual ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars);
    // The T2-MI selection {PID, output rate in bit/s or -1}.
    virtual ZQAPI_RESULT GetT2MiSelection(std::int32_t& pid, std::int32_t& rate);
    virtual ZQAPI_RESULT SetT2MiSelection(std::int32_t pid, std::int32_t rate);
    // ZQAPI_OK when the current parameters are ISDB-T ones, else ZQAPI_E_INVALID_MODE; the
    // second form is a separate entry that the channels may answer differently.
    virtual ZQAPI_RESULT CheckIsdbtMode() const;
    virtual ZQAPI_RESULT CheckIsdbtMode2() const;
    // ZQAPI_OK when the open stream selection has stream kind 15 (5); selecting opens one.
    virtual ZQAPI_RESULT CheckStreamKind15();
    virtual ZQAPI_RESULT SelectStreamKind15();
    virtual ZQAPI_RESULT CheckStreamKind5();
    virtual ZQAPI_RESULT SelectStreamKind5();
    // The three values of a stream-kind-4 selection.
    virtual ZQAPI_RESULT GetStreamKind4Selection(std::int32_t (&values)[3]);
    virtual ZQAPI_RESULT SelectStreamKind4(const std::int32_t (&values)[3]);

    // The shared body of every operation a class does not define.
    static ZQAPI_RESULT NotSupported() { return ZQAPI_E_NOT_SUPPORTED; }

protected:
    // Device events as the drivers report them: the driver's removal and a power event. The
    // channel's own description has the power event as id 4 (mask 4); the drivers here report
    // their removal as 4 and a power event as 8, so the power subscription asks for 8 and both
    // removals set the removal flag.
    static constexpr std::uint32_t kDriverRemovalEvent = 4;
    static constexpr std::uint32_t kPowerEvent = 8;

    static void EventCallback(std::uint32_t eventId, const ZqEventArgs* args);

    ZqCapSet m_caps;
    std::int32_t m_category = -1;
    Device* m_device = nullptr;
    std::int32_t m_descValue = -1;
    std::unique_ptr<ZqHal> m_portHal;
    std::int32_t m_numPorts = -1;
    const std::int32_t m_portIndex;
    std::int32_t m_typeNumber = -1;
    std::int64_t m_serial = 0;
    ZqEventSubscription* m_powerSubscription = nullptr;
    ZqEventSubscription* m_removalSubscription = nullptr;
    std::atomic<bool> m_powerSeen{false};
    std::atomic<bool> m_removalSeen{false};
};

}  // namespace Zqapi

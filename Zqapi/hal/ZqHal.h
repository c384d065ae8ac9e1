#pragma once
// The hardware layer of a classic card (PCI, PCIe or USB family): every question to the card
// goes through its driver handle as a request of the cards' request set. It owns the handle.
// Results are ZQAPI codes; a driver's own error code is translated.

#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/public/ZqAvStatus.h"
#include "Zqapi/public/ZqCardInfo.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqIpPars.h"
#include "Zqapi/public/ZqResult.h"

#include <array>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

class DemodSvcClient;
class DemodSvcTuningEvents;
class IZqDemodEvent;
class ZqDemodPars;
struct ZqStatistic;
struct ZqDvbT2PlpSel;
struct ZqDvbC2PlpSel;
struct ZqBlindScanProgress;
struct ZqSpectrumScanProgress;
struct ZqConstPoint;

// One entry of a port's named table.
struct ZqHalTableEntry {
    std::int64_t m_Key = 0;
    std::int64_t m_Value = 0;
};

struct ZqHalDeviceInfo {
    std::int32_t m_TypeNumber = 0;
    std::int32_t m_SubType = 0;
    std::int32_t m_FirmwareVersion = 0;
    std::int32_t m_FirmwareVariant = 0;
    std::int32_t m_FirmwareState = 0;
    std::int32_t m_BusNumber = 0;
    std::int32_t m_SlotNumber = 0;
    std::int32_t m_UsbAddress = 0;
    std::int32_t m_NumPorts = 0;
    std::int64_t m_Serial = 0;
};

struct ZqHalIoItem {
    std::int32_t m_Port;  // 1-based
    std::int32_t m_Group;
    std::int32_t m_Value;
    std::int32_t m_SubValue;
    std::int64_t m_Par1;
    std::int64_t m_Par2;
};

// The transfer descriptor of a frame-buffer request: which frame, which lines, which part of a
// line (kind 1 horizontal blanking, 2 active part, 4 whole lines), the data format, four values of
// the kind, a fifth and the caller's option.
struct ZqFbTransferDesc {
    std::int64_t m_Frame = 0;
    std::int32_t m_StartLine = 1;
    std::int32_t m_NumLines = 0;
    std::int32_t m_Kind = 0;
    std::int32_t m_DataFormat = 0;
    std::int32_t m_P1 = 0, m_P2 = 0, m_P3 = 0, m_P4 = 0;
    std::int32_t m_P5 = -1;
    std::int32_t m_Option = -1;
};

// One frame completed by the card, as the wait request answers it.
struct ZqFbWaitResult {
    std::int32_t m_Slot = -1;
    std::int32_t m_Kind = 0;
    std::int64_t m_StartTime = 0;
    std::int64_t m_EndTime = 0;
    std::int64_t m_Frame = -1;
};

// Matrix mode of a PCIe card's SDI port: how it starts, and one of its frame interrupts.
struct ZqFbMxStartPars {
    std::int64_t m_FirstBuffer = 0;  // the buffer written or played first
    bool m_MultiLink = false;        // the port carries one link of several
    std::int32_t m_OutputDelay = 0;  // samples
    std::uint32_t m_PayloadIdA = 0, m_PayloadIdB = 0;
    bool m_PayloadIdFlag = false;
};
struct ZqFbMxInterrupt {
    std::int64_t m_Buffer = -1;    // the buffer written (input) or starting to play (output)
    std::int64_t m_PrevTime = -1;  // of the interrupt before it; -1 for the first
    std::int64_t m_Time = 0;       // 54 MHz reference-clock ticks
    std::int64_t m_Counter = -1;   // frame periods since the start
    std::int32_t m_Field = 1;      // the half of a 3G level-B signal, else 1
};

// The register interface of a port HAL: the port's own 32-bit registers by byte offset, and the
// loop-back path built on two of them (loop-back mode is bit 8 of register 28; loop-back data go
// byte by byte to register 32).
class IZqHalInt {
public:
    virtual ~IZqHalInt() = default;
    virtual ZQAPI_RESULT ReadRegister(std::int32_t offset, std::uint32_t& value) = 0;
    // (register AND mask) >> shift.
    virtual ZQAPI_RESULT ReadRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                           std::uint32_t& value) = 0;
    virtual ZQAPI_RESULT WriteRegister(std::int32_t offset, std::uint32_t value) = 0;
    // register := (register AND NOT mask) OR ((value << shift) AND mask), on the card in one step.
    virtual ZQAPI_RESULT WriteRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                            std::uint32_t value) = 0;
    virtual ZQAPI_RESULT SetLoopBackMode(std::int32_t on) = 0;
    // ZQAPI_E_NO_LOOPBACK while loop-back mode is off.
    virtual ZQAPI_RESULT WriteLoopBackData(const std::uint8_t* data, std::int32_t length) = 0;
};

class ZqHal : public IZqHalInt {
public:
    // Takes the driver handle, opened on the card.
    explicit ZqHal(IXpDriver* driver);
    ~ZqHal() override;
    ZqHal(const ZqHal&) = delete;
    ZqHal& operator=(const ZqHal&) = delete;

    IXpDriver* Driver() const { return m_driver; }

    ZQAPI_RESULT GetDeviceInfo(ZqHalDeviceInfo& info);
    ZQAPI_RESULT GetDriverVersion(std::array<std::int32_t, 4>& version);
    ZQAPI_RESULT GetPortCaps(std::int32_t portIndex, ZqCapSet& caps);
    // Writes the outs only on success.
    ZQAPI_RESULT GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                             std::int64_t& par1, std::int64_t& par2);
    ZQAPI_RESULT SetIoConfig(const ZqHalIoItem* items, int count);
    ZQAPI_RESULT GetMacAddress(std::int32_t portIndex, std::uint8_t mac[6]);
    // The per-port flag that the network watcher registers with a port (1 on every card here).
    ZQAPI_RESULT GetNwFlag(std::int32_t portIndex, std::int32_t& flag);
    ZQAPI_RESULT SetLinkState(std::int32_t portIndex, bool up);
    ZQAPI_RESULT LedControl(std::int32_t state);
    // The speed a USB device runs at on its bus (0 full, 1 high, 2 super speed); written only on
    // success. The cards of the other families answer ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT GetUsbSpeed(std::int32_t& speed);
    // VPD items by keyword (1 to 15 characters). Read: *length is the capacity on entry and the
    // item's size on return; ZQAPI_E_BUF_TOO_SMALL (length set to the size) when it does not fit.
    ZQAPI_RESULT VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t* length);
    ZQAPI_RESULT VpdWrite(const char* keyword, const std::uint8_t* data, std::int32_t length);
    ZQAPI_RESULT VpdDelete(const char* keyword);
    // Two-wire transfers on a port's I2C master, or with kI2cDeviceBus in place of the port on the
    // device's own bus (the one its ports without a master of their own share). The lock answers
    // ZQAPI_E_IN_USE at once while another handle holds the bus.
    static constexpr std::int32_t kI2cDeviceBus = -1;
    // The most bytes one read or write moves; a longer one answers ZQAPI_E_INVALID_SIZE.
    static constexpr std::int32_t kI2cMaxTransfer = 512;
    ZQAPI_RESULT I2cLock(std::int32_t portIndex, const char* user);
    ZQAPI_RESULT I2cUnlock(std::int32_t portIndex);
    ZQAPI_RESULT I2cWriteRead(std::int32_t portIndex, std::int32_t address, const std::uint8_t* out, std::int32_t outCount,
                              std::uint8_t* in, std::int32_t inCount);

    // ---- A port's receiver, through a port HAL made by OpenPort --------------------------------
    // A port HAL for the 0-based port, on a handle of its own. ZQAPI_E_OUT_OF_RESOURCES when the
    // handle cannot be duplicated.
    ZQAPI_RESULT OpenPort(std::int32_t portIndex, std::unique_ptr<ZqHal>& out);
    // The port of a port HAL; -1 for the device's own HAL.
    std::int32_t PortIndex() const { return m_portIndex; }
    // 1 acquire, 2 release, 3 probe; ZQAPI_E_IN_USE when another handle holds the port.
    ZQAPI_RESULT ExclusiveAccess(std::int32_t command);
    // Nothing to do on the cards' HALs.
    ZQAPI_RESULT NotifyPortAttach(std::int32_t, bool) { return ZQAPI_OK; }
    // Copies what the receive FIFO holds of `bytes` at once; `got` is the count copied.
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t bytes, std::int32_t& got);
    ZQAPI_RESULT ClearFlags(std::int32_t flags);
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched);
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes);
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes);
    ZQAPI_RESULT SetEqualiser(std::int32_t on);
    // 0 idle or 1 receive; other values ZQAPI_E_INTERNAL.
    ZQAPI_RESULT SetRxControl(std::int32_t value);
    ZQAPI_RESULT GetRxControl(std::int32_t& value);
    // 0, 2 or 3; other values ZQAPI_E_INVALID_MODE.
    ZQAPI_RESULT PolarityControl(std::int32_t value);
    // 0 FIFO reset, 1 full reset.
    ZQAPI_RESULT Reset(std::int32_t mode);
    ZQAPI_RESULT GetTsRxMode(std::int32_t& mode);
    ZQAPI_RESULT SetTsRxMode(std::int32_t mode);
    // SDI receive modes (selector 0 SDI, 1 SPI-SDI).
    ZQAPI_RESULT GetSdiRxMode(std::int32_t selector, std::int32_t& mode);
    ZQAPI_RESULT SetSdiRxMode(std::int32_t selector, std::int32_t mode);
    // Packet-size or line-standard code, a second code (-1 on most ports), lock.
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock);
    ZQAPI_RESULT GetAsiSdiStatusBits(std::int32_t bits[3]);
    ZQAPI_RESULT GetGenRefStatus(std::int32_t portIndex, bool& enabled, bool& locked);
    ZQAPI_RESULT GetAsiRxValue(std::int32_t& value);
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate);
    // The port's LED: 0 off, 1-3 forced states, 5 hardware control.
    ZQAPI_RESULT PortLedControl(std::int32_t state);
    // IZqHalInt, on the port of a port HAL. Offsets are multiples of 4 from 0 to 4092; a shift is
    // 0 to 31 (else ZQAPI_E_INVALID_ARG).
    ZQAPI_RESULT ReadRegister(std::int32_t offset, std::uint32_t& value) override;
    ZQAPI_RESULT ReadRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                   std::uint32_t& value) override;
    ZQAPI_RESULT WriteRegister(std::int32_t offset, std::uint32_t value) override;
    ZQAPI_RESULT WriteRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                    std::uint32_t value) override;
    // 0 off, 1 on; ZQAPI_E_INVALID_ARG for others.
    ZQAPI_RESULT SetLoopBackMode(std::int32_t on) override;
    ZQAPI_RESULT WriteLoopBackData(const std::uint8_t* data, std::int32_t length) override;
    // The SPI-only queries of a parallel port: the answer of one or two values to a query code.
    ZQAPI_RESULT SpiQuerySingle(std::int32_t query, std::int32_t& value);
    ZQAPI_RESULT SpiQueryPair(std::int32_t query, std::int32_t& first, std::int32_t& second);
    // A named property of the port; ZQAPI_E_BUF_TOO_SMALL for a name of more than 49 characters.
    ZQAPI_RESULT GetProperty(const char* name, std::int64_t& value);
    // The same of any port of the card (0-based index).
    ZQAPI_RESULT GetPortProperty(std::int32_t portIndex, const char* name, std::int64_t& value);
    // A tuner limit of a demodulator port in MHz, from its named property: kind 4 the absolute
    // maximum (MOD_FREQ_ABSMAX), 5 the absolute minimum, 6 the maximum, 7 the minimum; other kinds
    // ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT GetModFreqLimit(std::int32_t portIndex, std::int32_t kind, std::int32_t& mhz);
    // Memoryless reception (ports with the AVENC capability): the host buffer the port writes its
    // units into (direction 1: receive), its DMA started and stopped, and the port's byte counter.
    // The port owns the buffer from the set-up until the stop has returned.
    ZQAPI_RESULT MemlessDmaSetup(std::int32_t direction, std::uint8_t* buffer, std::int32_t size);
    ZQAPI_RESULT MemlessDmaStart(std::uint8_t* buffer, std::int32_t size);
    ZQAPI_RESULT MemlessDmaStop();
    ZQAPI_RESULT MemlessByteCount(std::uint32_t& count);

    // ---- The SDI frame buffer of a PCIe card port (ZqHalFrameBuf.cpp) -----------------------------
    // The port clock: the host's steady clock in 54 MHz ticks.
    static std::int64_t GetClock54();
    // Bytes a transfer moves.
    ZQAPI_RESULT FbTransferSize(const ZqFbTransferDesc& desc, std::int32_t& bytes);
    // DMA of a transfer into or out of the buffer. The address and the size must be multiples of
    // the card's DMA alignment (ZQAPI_E_INVALID_BUF, ZQAPI_E_INVALID_SIZE); `size` becomes the
    // bytes moved. ZQAPI_E_INVALID_FRAME for a frame the card's ring does not hold (reads) or
    // cannot take (writes).
    ZQAPI_RESULT FbRead(std::uint8_t* buffer, std::int32_t& size, const ZqFbTransferDesc& desc);
    ZQAPI_RESULT FbWrite(const std::uint8_t* buffer, std::int32_t& size, const ZqFbTransferDesc& desc);
    ZQAPI_RESULT FbCurFrame(std::int64_t& frame);
    // The ring: the DMA alignment in bytes and the number of frames.
    ZQAPI_RESULT FbRingInfo(std::int32_t& alignment, std::int32_t& frames);
    ZQAPI_RESULT FbFrameInfo(std::int64_t frame, std::int64_t& startTime, std::int64_t& endTime);
    // flags bit 0: fill-slot mode in place of the ring.
    ZQAPI_RESULT FbStart(std::int64_t firstFrame, std::int32_t flags, std::int32_t a, std::int32_t b, std::int32_t c);
    ZQAPI_RESULT FbStop();
    ZQAPI_RESULT FbSetFillFrame(std::int64_t value);
    // Waits up to timeoutMs for `frame` (-1: the next one) to complete; ZQAPI_E_TIMEOUT.
    ZQAPI_RESULT FbWaitFrame(std::int32_t timeoutMs, std::int64_t frame, ZqFbWaitResult& result);
    ZQAPI_RESULT FbSetPairedPort(std::int32_t pairedPort);
    // The standard the port detects (-1 none) and three more values (lines, rate numerator and
    // denominator).
    ZQAPI_RESULT FbDetectVidStd(std::int64_t& standard, std::int32_t more[3]);
    ZQAPI_RESULT FbPortInfo(std::int64_t values[3]);
    ZQAPI_RESULT FbInternal(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    // ---- Matrix mode of the same port (ZqHalFrameBufMx.cpp): the buffers addressed by index ----
    // ZQAPI_E_INVALID_ARG for a buffer outside the ring, ZQAPI_E_IN_USE while the port runs.
    ZQAPI_RESULT FbMxStart(const ZqFbMxStartPars& pars);
    ZQAPI_RESULT FbMxStop();
    // The buffer written or played from the next period on; ZQAPI_E_NOT_STARTED outside matrix mode.
    ZQAPI_RESULT FbMxNextBuffer(std::int64_t bufferIndex);
    // The earliest interrupt raised whose counter is at least `counter` (-1: the next one raised),
    // waiting up to timeoutMs (at most 1000); ZQAPI_E_TIMEOUT, ZQAPI_E_NOT_STARTED.
    ZQAPI_RESULT FbMxWaitInterrupt(std::int32_t timeoutMs, std::int64_t counter, ZqFbMxInterrupt& irq);
    // The time of the last interrupt raised for a buffer; ZQAPI_E_NOT_FOUND when none was.
    ZQAPI_RESULT FbMxInterruptTime(std::int64_t bufferIndex, std::int64_t& time);
    // Microseconds the port's last transfer took, its bytes, the transfers since the start.
    ZQAPI_RESULT FbMxDmaStats(std::int64_t values[3]);
    // The count now of the reference clock the interrupts are timed on.
    ZQAPI_RESULT FbMxRefClock(std::int64_t& count);
    // A field write on the card of a two-card device; a HAL of one card answers
    // ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT WriteInternalField(std::int32_t code, std::int32_t a, std::int32_t b, std::int32_t c,
                                    std::int32_t card);

    // ---- The SDI port of a USB device (ZqHalUsbSdi.cpp) ------------------------------------------
    // Bytes of one sub-buffer of the shared receive area the device streams into.
    ZQAPI_RESULT UsbSubBufferSize(std::int32_t& bytes);
    // The status of the port, or of the device for port -1 (device bit 2: not on a USB 3 link;
    // port bit 16: insufficient bandwidth, bit 17: halted).
    ZQAPI_RESULT UsbStatus(std::int32_t portIndex, std::uint32_t& status);
    // The standard the port detects (code, variant in bits 32-63; -1 none).
    ZQAPI_RESULT UsbDetectVidStd(std::int64_t& standard);
    // Frame mode 0 (stop) to 15; `sequence` the device's 8-bit frame sequence from which it applies.
    ZQAPI_RESULT UsbSetFrameMode(std::int32_t frameMode, std::int32_t& sequence);
    // Command 1 registers the shared area with the device, 2 unregisters it.
    ZQAPI_RESULT UsbSharedArea(std::int32_t command, void* area, std::int32_t size);
    // How many times slower than the host's steady clock the port's frames come: 1 for a device
    // at the standard's rate (and for a driver that does not say); more for a simulated device
    // whose frame clock a test slowed, which the port clock of its channels then follows.
    std::int32_t UsbClockSlowdown();

    // ---- The receiver status of an SDI port of a PCIe card (ZqHalAvStatus.cpp) -------------------
    // The standard the receiver detects (-1 none), its ST 352 identifier and second word and the
    // aspect-ratio code; written only on success.
    ZQAPI_RESULT AvGetVidStd(std::int32_t& code, std::uint32_t& vpid, std::uint32_t& vpid2, std::int32_t& aspect);
    // One entry per channel the driver reports (at most 32); ZQAPI_E_DEV_DRIVER for a status of
    // more than 24 bytes.
    ZQAPI_RESULT AvGetAudioStatus(std::vector<ZqAudioStatus>& out);
    // The words of the ST 2020 packets the port received; count in: the buffer's bytes, out: the
    // bytes the driver wrote (never more than the buffer).
    ZQAPI_RESULT AvReadAncAudioMetadata(std::uint8_t* buffer, std::int32_t& count);

    // ---- A demodulator port (ZqHalDemod.cpp) ------------------------------------------------------
    // The port's optional register blocks ("ADC", "IQD", "RPM", "RXLED", "SRC", "I2C", "RX"): a
    // register := (old AND NOT mask) OR ((value << shift) AND mask); a read of a whole register.
    ZQAPI_RESULT BlockWrite(const char* block, std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                            std::uint32_t value);
    ZQAPI_RESULT BlockRead(const char* block, std::int32_t offset, std::uint32_t& value);
    // A named table of the port: `count` is the capacity on entry and the table's size on return;
    // ZQAPI_E_BUF_TOO_SMALL (count set to the size needed) when it does not fit.
    ZQAPI_RESULT ReadNamedTable(const char* name, ZqHalTableEntry* entries, std::int32_t& count);
    // The ADC block: a serial write (waits for the busy bit), control bits, whole registers, one
    // byte of a register, the status bit, the clock (0, 13500000, 20647059 or 27000000 Hz).
    ZQAPI_RESULT AdcSerialWrite(std::int32_t address, std::int32_t value);
    ZQAPI_RESULT AdcControlBit(std::int32_t bit, std::int32_t value);
    ZQAPI_RESULT AdcRegister(std::int32_t offset, std::uint32_t value);
    ZQAPI_RESULT AdcRegisterByte(std::int32_t offset, std::int32_t byteIndex, std::uint32_t value);
    ZQAPI_RESULT AdcStatus(std::int32_t& status);
    ZQAPI_RESULT AdcClockSelect(std::int32_t hz);
    // The IQ demodulator block: enable, rate word, scale, the low-pass filter's taps.
    ZQAPI_RESULT IqdEnable(std::int32_t on);
    ZQAPI_RESULT IqdRateWord(std::uint32_t word);
    ZQAPI_RESULT IqdScale(std::int32_t scale);
    ZQAPI_RESULT IqdFilterTaps(const std::int32_t* taps, std::int32_t count);
    // The RF power meter's control bits and the sample-rate converter.
    ZQAPI_RESULT RpmControl(std::uint32_t mask, std::int32_t shift, std::uint32_t value);
    ZQAPI_RESULT SrcEnable(std::int32_t on);
    ZQAPI_RESULT SrcRatio(std::uint32_t word);
    // Receive-control bit 25 (one card type's port 3 shares its demodulator).
    ZQAPI_RESULT SetSpecialControlBit(std::int32_t value);

    // The demodulator operations, served by the demodulation service through a connection of
    // the port's own (opened by DemodOpen; ZQAPI_E_NOT_INITIALIZED before).
    ZQAPI_RESULT DemodOpen(std::int64_t serial, std::int32_t portIndex, std::int32_t typeNumber);
    bool DemodIsOpen() const { return m_demod != nullptr; }
    ZQAPI_RESULT DemodGetControl(ZqDemodPars& pars);
    ZQAPI_RESULT DemodGetControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2);
    ZQAPI_RESULT DemodSetControl(const ZqDemodPars& pars);
    ZQAPI_RESULT DemodSetControl(std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2);
    ZQAPI_RESULT DemodTune(std::int64_t freqHz, const ZqDemodPars& pars);
    ZQAPI_RESULT DemodTune(std::int64_t freqHz, std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2);
    ZQAPI_RESULT DemodSetTunerFrequency(std::int64_t freqHz, std::int32_t tuner);
    ZQAPI_RESULT DemodGetTunerFrequency(std::int64_t& freqHz, std::int32_t tuner);
    ZQAPI_RESULT DemodGetStatistics(std::int32_t count, ZqStatistic* statistics);
    ZQAPI_RESULT DemodGetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics);
    using BlindScanCallback = void (*)(const ZqBlindScanProgress* progress, void* context);
    using SpectrumScanCallback = void (*)(const ZqSpectrumScanProgress* progress, void* context);
    ZQAPI_RESULT DemodBlindScan(BlindScanCallback callback, void* context, const ZqDemodPars& pars, std::int64_t step,
                                std::int64_t start, std::int64_t end);
    ZQAPI_RESULT DemodCancelBlindScan();
    // The scan is over: its progress call-back is never called again.
    void DemodBlindScanDone();
    ZQAPI_RESULT DemodSpectrumScan(SpectrumScanCallback callback, void* context, std::int32_t kind, std::int64_t step,
                                   std::int64_t start, std::int64_t end);
    ZQAPI_RESULT DemodCancelSpectrumScan();
    // Exactly `count` points (not negative) of the stream's constellation (-1: none in particular).
    ZQAPI_RESULT DemodConstellationPoints(std::int32_t stream, std::int32_t count, ZqConstPoint* points);
    // The front end: record {kind, value, out rate, -1, ...} of nine values.
    ZQAPI_RESULT DemodFrontEnd(std::int32_t record[9]);
    ZQAPI_RESULT DemodAntPower(std::int32_t on);
    ZQAPI_RESULT DemodEqualiser(std::int32_t on);
    ZQAPI_RESULT DemodLnbEnable(bool on);
    ZQAPI_RESULT DemodLnbEnableTone(bool on);
    ZQAPI_RESULT DemodLnbSendBurst(std::int32_t value);
    ZQAPI_RESULT DemodLnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length, std::uint8_t* reply,
                                       std::int32_t* replyLength);
    ZQAPI_RESULT DemodLnbSetVoltage(std::int32_t level);
    // The handler hears every change of the port's tuning; null stops it.
    ZQAPI_RESULT DemodRegisterCallback(IZqDemodEvent* handler);
    ZQAPI_RESULT DemodGetT2Plp(ZqDvbT2PlpSel& selection);
    ZQAPI_RESULT DemodSetT2Plp(const ZqDvbT2PlpSel& selection);
    ZQAPI_RESULT DemodGetC2Plp(ZqDvbC2PlpSel& selection);
    ZQAPI_RESULT DemodSetC2Plp(const ZqDvbC2PlpSel& selection);
    ZQAPI_RESULT DemodSetEnable(bool on);
    ZQAPI_RESULT DemodSetSwitch(std::int32_t value);
    ZQAPI_RESULT DemodSetValue(std::int32_t value);
    ZQAPI_RESULT DemodSetErrorStatMode(std::int32_t a, std::int32_t b);

    // ---- IP receive of a card's IP port: each is one request with the driver's channel --------
    ZQAPI_RESULT IpRxOpen(std::int32_t& channel);
    ZQAPI_RESULT IpRxClose(std::int32_t channel);
    ZQAPI_RESULT IpRxClearFlags(std::int32_t channel, std::int32_t flags);
    ZQAPI_RESULT IpRxGetFlags(std::int32_t channel, std::int32_t& status, std::int32_t& latched);
    // Fills FecNumCols, FecNumRows, NumTpPerIp, Protocol and the video standard.
    ZQAPI_RESULT IpRxGetIpPars(std::int32_t channel, ZqIpParsInt& pars);
    ZQAPI_RESULT IpRxSetIpPars(std::int32_t channel, const ZqIpParsInt& pars);
    ZQAPI_RESULT IpRxGetIpStat(std::int32_t channel, IpRxStatistics& stats);
    ZQAPI_RESULT IpRxSetRxMode(std::int32_t channel, std::int32_t mode);
    ZQAPI_RESULT IpRxGetStatus(std::int32_t channel, std::int32_t& packetSize, std::int32_t& lock);
    ZQAPI_RESULT IpRxGetTsRate(std::int32_t channel, std::int32_t& rate);
    ZQAPI_RESULT IpRxReset(std::int32_t channel);
    ZQAPI_RESULT IpRxSetRxControl(std::int32_t channel, std::int32_t value);
    ZQAPI_RESULT IpRxSetBufferPars(std::int32_t channel, std::int32_t fifoSize, std::int32_t extra, std::int32_t fixed,
                                   std::int32_t packets, std::int32_t packets2);
    // link 0: no link.
    ZQAPI_RESULT NwGetLinkStatus(std::int32_t portIndex, std::int32_t& link);
    // Lends the driver a host block for the channel's FIFO, until SharedBufferRelease.
    ZQAPI_RESULT SharedBufferMap(std::int32_t channel, void* block, std::int32_t size);
    ZQAPI_RESULT SharedBufferRelease(std::int32_t channel);
    // ---- the card's own parts (ZqHalCard.cpp); ports 0-based, outs written only on success ----

    // A port's fail-safe watchdog: whether it ran out; its configuration (switched on, time-out in
    // ms).
    ZQAPI_RESULT GetFailsafeState(std::int32_t portIndex, std::int32_t& state);
    ZQAPI_RESULT GetFailsafe(std::int32_t portIndex, std::int32_t& enable, std::int32_t& timeoutMs);
    ZQAPI_RESULT SetFailsafe(std::int32_t portIndex, std::int32_t enable, std::int32_t timeoutMs);
    ZQAPI_RESULT FailsafeAlive(std::int32_t portIndex);
    ZQAPI_RESULT GetGpsStatus(std::int32_t& status, std::int32_t& error);
    ZQAPI_RESULT GetGpsTime(std::int64_t& time);
    ZQAPI_RESULT GetNwSpeed(std::int32_t portIndex, std::int32_t& enable, std::int32_t& speed);
    ZQAPI_RESULT SetNwSpeed(std::int32_t portIndex, std::int32_t enable, std::int32_t speed);
    ZQAPI_RESULT GetRefClkCount(std::uint64_t& count);
    ZQAPI_RESULT GetRefClkFreq(std::int32_t& frequency);
    // Clock adjustments in driver units (10^-6 ppm).
    ZQAPI_RESULT GetClockAdjust(std::int32_t clock, std::int32_t& value);
    ZQAPI_RESULT SetClockAdjust(std::int32_t clock, std::int32_t value);
    ZQAPI_RESULT SetClockAdjustAll(std::int32_t value);
    ZQAPI_RESULT GetCardInfo(ZqCardInfo& info);
    ZQAPI_RESULT GetTemperature(std::int32_t sensor, std::int32_t& degrees);
    ZQAPI_RESULT GetFanStatus(std::int32_t fan, std::int32_t& status);
    ZQAPI_RESULT GetDeviceAttribute(std::int32_t id, std::int32_t& value);
    // A family request whose values mean nothing to the library: which is one of the request
    // set's pass-on kinds.
    ZQAPI_RESULT PassOn(std::int32_t which, std::int32_t value0, std::int32_t value1, std::int32_t value2);
    ZQAPI_RESULT GetPcieInfo(ZqPcieDeviceInfo& info);
    // The I/O standard of the signal at a port's input.
    ZQAPI_RESULT DetectIoStd(std::int32_t portIndex, std::int32_t& value, std::int32_t& subValue);
    ZQAPI_RESULT GetPortAttribute(std::int32_t portIndex, std::int32_t id, std::int32_t extra, std::int32_t& value);
    // Firmware version, variant, build number and release date (yyyymmdd).
    ZQAPI_RESULT GetFirmwareInfo(std::int32_t values[4]);
    // The card's CFI flash bus: its width in bytes, word reads and word writes at consecutive
    // word addresses (each word a bus access); ZQAPI_E_NOT_SUPPORTED for a card without one.
    ZQAPI_RESULT FlashWidth(std::int32_t& width);
    ZQAPI_RESULT FlashRead(std::uint32_t wordAddress, std::uint32_t* words, std::int32_t count);
    ZQAPI_RESULT FlashWrite(std::uint32_t wordAddress, const std::uint32_t* words, std::int32_t count);
    // The state of an encoder's audio selector (0: clear).
    ZQAPI_RESULT ReadAudioSelector(std::int32_t index, std::int32_t& state);

private:
    ZQAPI_RESULT Request(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                         std::uint32_t* outLength);
    ZQAPI_RESULT ChannelSet(std::uint32_t code, std::int32_t channel, std::int32_t value);
    ZQAPI_RESULT PortSet(std::uint32_t code, std::int32_t value);
    ZQAPI_RESULT PortGet(std::uint32_t code, void* out, std::uint32_t length);
    // A request whose reply must have exactly `size` bytes.
    ZQAPI_RESULT RequestSized(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                              std::uint32_t size);


    ZQAPI_RESULT FbDma(std::uint32_t code, std::uint64_t address, std::int32_t& size, const ZqFbTransferDesc& desc);

    IXpDriver* m_driver;
    std::int32_t m_portIndex = -1;
    std::int32_t m_fbAlignment = 0;  // the card's DMA alignment, once asked
    std::unique_ptr<DemodSvcClient> m_demod;
    std::unique_ptr<DemodSvcTuningEvents> m_demodEvents;
};

// One audio selector of an encoder card (index 3, 4 or 5), read through the hardware layer.
class OstroAudioSelector {
public:
    OstroAudioSelector(ZqHal* hal, std::int32_t index) : m_hal(hal), m_index(index) {}
    // *state: 0 when the selector is clear.
    ZQAPI_RESULT ReadState(std::int32_t& state) const;

private:
    ZqHal* m_hal;  // not owned
    std::int32_t m_index;
};

// Opens the two-wire master of a port under a user name, for the transfers of one caller.
class ZqI2cController {
public:
    ZqI2cController() = default;
    ~ZqI2cController() { Close(); }
    ZqI2cController(const ZqI2cController&) = delete;
    ZqI2cController& operator=(const ZqI2cController&) = delete;

    ZQAPI_RESULT Open(ZqHal* hal, std::int32_t portIndex, const char* name);
    // Writes the bytes, then reads `inCount` bytes back from the 7-bit device address.
    ZQAPI_RESULT WriteRead(std::int32_t address, const std::uint8_t* out, std::int32_t outCount, std::uint8_t* in,
                           std::int32_t inCount);
    void Release();
    void Close();

private:
    ZqHal* m_hal = nullptr;
    std::int32_t m_port = -1;
    bool m_locked = false;
};

}  // namespace Zqapi

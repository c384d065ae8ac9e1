#pragma once
// The receive channel of a demodulator port of a card driven through function blocks. The
// demodulator itself (tuning, parameters, statistics, LNB, stream selection) is the demodulation
// service's: the channel keeps one service client while attached, checks arguments and state,
// caches the tuning limits and forwards. Reception (DMA ring, conversion, the receive FIFO that
// Read drains) is a variant's, chosen from the port's demodulation kinds:
//
//   DemodInpChannelPs_Bb2   the demodulator's packet stream (12-byte headers) through the
//                           packet-stream converter: transport packets or "GSEP" records;
//   DemodInpChannelTrp_Bb2  transparent-packet units through the transparent converter; with
//                           ATSC 3.0 parameters the ALP packets rebuilt from their carriers.
//
// Attached for the advanced demodulator, a variant hands every packet to the callback of the
// open stream selection its key names instead of the FIFO. L3 ports (baseband frames) have a third
// variant, DemodInpChannelL3_Bb2. IQ ports have DemodInpChannelIq_Bb2 (the IQ receive chain's
// 16-bit I/Q pairs, as they come, for IQ parameters; other standards through the software
// demodulator over the chain) and with RX_CID DemodInpChannelCid_Bb2, which also runs the
// carrier-ID input while receiving.
//
// Threads and locks: one worker per exclusively attached channel moves the DMA ring through the
// converter every 10 ms under the variant's data lock; callbacks run on that worker with the data
// lock and then the channel lock held (always in this order; both are recursive, so a callback
// may open or close streams, but stopping reception from a callback is not allowed). Read takes
// no lock: the worker is the FIFO's only writer and Read its only reader. A Read that cannot be
// served ends with ZQAPI_E_TIMEOUT once reception stops or nothing arrived for two seconds.

#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"
#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/inpchannel/IqDemodRxChannel.h"
#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/inpchannel/L3Frames.h"
#include "Zqapi/inpchannel/PsFmtConverter.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/inpchannel/TrpFmtConverter.h"
#include "Zqapi/inpchannel/TsToAlp.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zqapi {

class DemodSvcClient;
class ISwDemodRoute;

inline constexpr std::int32_t ZQ_AF_TSTRPRX = 27;
inline constexpr std::int32_t ZQ_AF_DEMODCHANNEL = 31;
inline constexpr std::int32_t ZQ_AF_CIDCHANNEL = 4;
inline constexpr int ZQCAP_RX_CID = 196;
inline constexpr int ZQCAP_VIRTUAL = 82;

// Demodulation kinds of a port: what its demodulator delivers.
enum class DemodKind : std::int32_t { None = 0, Iq = 1, L3 = 2, PacketStream = 3, Transparent = 6 };
enum class DemodVariant { None, Iq, CarrierId, L3, PacketStream, Transparent };

// The variant for a port's kind list (empty, or 0 first: derived from the capabilities).
DemodVariant ChooseDemodVariant(const std::vector<std::int32_t>& kinds, const ZqCapSet& caps);
// The kind list of a port of a card driven through function blocks: its packet-stream and
// transparent functions in this order, found through the access object; empty when it has none.
std::vector<std::int32_t> PortDemodKinds(Device* device, std::int32_t portIndex);

// Delivery of one stream's data to the advanced demodulator's owner.
using DemodStreamCallback = void (*)(void* context, const ZqStreamSelPars& selection, const std::uint8_t* data,
                                     std::int32_t length);
using DemodStreamCallbackWithTime = void (*)(void* context, const ZqStreamSelPars& selection,
                                             const std::uint8_t* data, std::int32_t length, std::uint64_t ticks54);

class DemodInpChannel_Bb2 : public InpChannel {
public:
    static constexpr int kReadStallMs = 2000;

    explicit DemodInpChannel_Bb2(std::int32_t portIndex);
    ~DemodInpChannel_Bb2() override;

    // ---- InpChannel operations ----
    bool HasExclusiveAccess() override { return m_exclusive; }
    ZQAPI_RESULT Attach(Device* device, bool exclusive) override { return AttachToPortEx(device, exclusive, 0); }
    ZQAPI_RESULT RefreshConfig() override { return ZQAPI_OK; }
    ZQAPI_RESULT SetAntPower(std::int32_t on) override;
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    // Outputs 1, 3 and 5: 2 (188-byte packets), lock and 1 when the service reports the lock;
    // 0 without it; outputs 4 and 6 -1.
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t state) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override;
    ZQAPI_RESULT GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2) override;
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars) override;
    ZQAPI_RESULT Tune(std::int64_t frequency, const ZqDemodPars& pars) override;
    ZQAPI_RESULT Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1,
                      std::int32_t p2) override;
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency, std::int32_t tuner) override;
    ZQAPI_RESULT LnbEnable(bool on) override;
    ZQAPI_RESULT LnbEnableTone(bool on) override;
    ZQAPI_RESULT LnbSetVoltage(std::int32_t level) override;
    // Tuning changes the service reports reach the handler on the client's event thread; null
    // stops them.
    ZQAPI_RESULT RegisterDemodCallback(IZqDemodEvent* handler) override;
    ZQAPI_RESULT SetSpectralInversion(bool inverted) override;
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics) override;
    ZQAPI_RESULT SetT2PlpSelection(const ZqDvbT2PlpSel& selection) override;
    ZQAPI_RESULT SetC2PlpSelection(const ZqDvbC2PlpSel& selection) override;
    // The service's points of the demodulator's current stream (-1).
    ZQAPI_RESULT GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points) override;
    // Exactly count points of the stream, as the service gives them.
    ZQAPI_RESULT GetStreamConstellationPoints(std::int32_t stream, std::int32_t& count,
                                              ZqConstelPoint* points) override;
    // The scans and their cancels go to the service as they are, whenever a client exists; the
    // progress arrives on the client's event thread.
    ZQAPI_RESULT BlindScanAsync(InpBlindScanCallback callback, void* context, const ZqDemodPars& pars,
                                std::int64_t step, std::int64_t start, std::int64_t end) override;
    ZQAPI_RESULT CancelBlindScan() override;
    ZQAPI_RESULT SpectrumScan(InpSpectrumScanCallback callback, void* context, std::int32_t kind, std::int64_t step,
                              std::int64_t start, std::int64_t end) override;
    ZQAPI_RESULT CancelSpectrumScan() override;
    // The service's one- and two-value settings.
    ZQAPI_RESULT SetDemodValue(std::int32_t value) override;
    ZQAPI_RESULT SetErrorStatMode(std::int32_t modType, std::int32_t mode) override;
    // Only a software demodulator has tuning parameters: 0xFFFFFFFF here (the IQ variant answers
    // them itself).
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars) override;
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars) override;
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars) override;

    // ---- Demodulator operations of these ports ----
    ZQAPI_RESULT GetTunerFrequency(std::int64_t& frequency, std::int32_t tuner);
    ZQAPI_RESULT LnbSendBurst(std::int32_t value);
    // A DiSEqC message; replyLength holds the reply's room and receives its length.
    ZQAPI_RESULT LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length, std::uint8_t* reply,
                                  std::int32_t* replyLength);
    // A message that expects no reply.
    ZQAPI_RESULT LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length);
    // The IQ variant answers the selection, switch and enable operations below itself (it has no
    // hardware demodulator to forward them to).
    virtual ZQAPI_RESULT GetT2PlpSelection(ZqDvbT2PlpSel& selection);
    virtual ZQAPI_RESULT GetC2PlpSelection(ZqDvbC2PlpSel& selection);
    // The first open selection of type 1; ZQAPI_E_INVALID_MODE without one.
    virtual ZQAPI_RESULT GetAtsc3PlpSelection(std::int32_t& plpId);
    // -2 or 0-63; replaces the open ATSC 3.0 selection (stream 1).
    virtual ZQAPI_RESULT SetAtsc3PlpSelection(std::int32_t plpId);
    virtual ZQAPI_RESULT SetDemodEnable(bool on);
    virtual ZQAPI_RESULT SetDemodSwitch(std::int32_t value);
    ZQAPI_RESULT CheckIsdbtMode() const override;

    // ---- Introduced by this class ----
    ZQAPI_RESULT DetachService();
    virtual ZQAPI_RESULT CloseStream(std::int32_t stream);
    // Ids 4-7: upper tuning, lower tuning, upper RF, lower RF limit in MHz.
    ZQAPI_RESULT GetAttribute(std::int32_t id, std::int32_t& value);
    std::int32_t RxControlState() const { return m_rxControl.load(); }
    std::int32_t RxModeState() const { return m_rxMode; }
    virtual ZQAPI_RESULT GetStreamSelections(std::vector<ZqStreamSelPars>& list);
    // advanced non-zero: attached for the advanced demodulator (data to the callbacks).
    ZQAPI_RESULT AttachToPortEx(Device* device, bool exclusive, std::int32_t advanced);
    bool IsAttached() const { return m_attached; }
    virtual ZQAPI_RESULT OpenStream(const ZqStreamSelPars& selection);
    ZQAPI_RESULT RegisterCallbackWithTime(DemodStreamCallbackWithTime callback, void* context);
    ZQAPI_RESULT RegisterCallback(DemodStreamCallback callback, void* context);
    // Hands data to the callback of the open selection whose key is `key` (-1: the first one).
    void DeliverStreamData(const ZqTimeOfDay& time, std::int64_t key, const std::uint8_t* data, std::int32_t length);
    bool SupportsModulation(const ZqDemodPars& pars) const;
    bool IsVirtualPort() const { return m_caps.Has(ZQCAP_VIRTUAL); }
    const ZqDemodPars& StoredPars() const { return m_pars; }
    bool Advanced() const { return m_advanced != 0; }

protected:
    // ---- Variant operations ----
    virtual void ReleaseVariant() = 0;
    virtual ZQAPI_RESULT DoClearFlags(std::int32_t flags) = 0;
    virtual ZQAPI_RESULT DoAttach(Device* device, bool exclusive) = 0;
    virtual ZQAPI_RESULT DoGetFifoLoad(std::int32_t& bytes) = 0;
    virtual ZQAPI_RESULT DoGetFlags(std::int32_t& status, std::int32_t& latched) = 0;
    virtual ZQAPI_RESULT DoGetMaxFifoSize(std::int32_t& bytes) = 0;
    virtual ZQAPI_RESULT DoGetTsRateBps(std::int32_t& rate) = 0;
    virtual ZQAPI_RESULT DoRead(std::uint8_t* buffer, std::int32_t count) = 0;
    virtual ZQAPI_RESULT DoReset(std::int32_t mode) = 0;
    virtual ZQAPI_RESULT DoSetRxControl(std::int32_t state) = 0;
    virtual ZQAPI_RESULT DoSetRxMode(std::int32_t mode) = 0;
    virtual ZQAPI_RESULT DoSetSpectralInversion(bool) { return ZQAPI_E_NOT_SUPPORTED; }

    // Allocates the DMA ring and quiesces the DMA channel and the burst FIFO.
    static ZQAPI_RESULT PrepareDma(ZqPalCDMAC_Rx* dma, ZqPalBURSTFIFO_Rx* fifo, std::int32_t size);
    ZQAPI_RESULT CheckIqPars(const ZqDemodPars& pars) const;
    ZQAPI_RESULT CheckFrequency(std::int64_t frequency) const;
    ZQAPI_RESULT ServiceGuard(bool exclusive) const;
    ZQAPI_RESULT RefreshSelectionsLocked();

    // Outlives the client, whose event thread calls it.
    std::unique_ptr<DemodSvcTuningEvents> m_tuningEvents;
    std::unique_ptr<DemodSvcClient> m_client;
    std::unique_ptr<ZqPcieProxyCORE> m_core;  // the channel's own access object
    ZqDemodPars m_pars;
    std::vector<ZqStreamSelPars> m_selections;
    std::int32_t m_advanced = 0;
    std::recursive_mutex m_lock;  // callbacks, selections, stream opening and closing
    DemodStreamCallbackWithTime m_callbackWithTime = nullptr;
    void* m_contextWithTime = nullptr;
    DemodStreamCallback m_callback = nullptr;
    void* m_context = nullptr;
    std::int32_t m_upperTuning = 0, m_lowerTuning = 0, m_upperRf = 0, m_lowerRf = 0;
    bool m_exclusive = false;
    bool m_attached = false;
    std::int32_t m_rxMode = 17;
    // Written by the variants under their data lock; read by the worker and by Read without it.
    std::atomic<std::int32_t> m_rxControl{0};
};

// What the packet-stream and transparent variants share: the DMA function's ring and burst FIFO,
// the worker, the data lock and the receive FIFO.
class DemodDmaChannel_Bb2 : public DemodInpChannel_Bb2 {
public:
    static constexpr std::int32_t kDmaRingBytes = 1048576;
    static constexpr std::int32_t kFifoBytes = 8388608;

    explicit DemodDmaChannel_Bb2(std::int32_t portIndex) : DemodInpChannel_Bb2(portIndex) {}

    // Moves what the DMA ring holds through the converter (worker, FIFO load and flags).
    virtual ZQAPI_RESULT Pump() = 0;

protected:
    ZQAPI_RESULT DoGetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT DoGetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT DoRead(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT DoReset(std::int32_t mode) override;
    // Burst-FIFO flags and the converter's, under the data lock (GetFlags pumps first).
    ZQAPI_RESULT DoClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT DoGetFlags(std::int32_t& status, std::int32_t& latched) override;
    // The converter's rate at the card's clock.
    ZQAPI_RESULT DoGetTsRateBps(std::int32_t& rate) override;
    // Stops the worker, then frees the ring and releases the functions.
    void StopWorker();
    ZQAPI_RESULT StartWorker();
    void ReleaseFunctions();
    ZQAPI_RESULT ClaimFunction(std::unique_ptr<ZqAf>& function, std::int32_t afType);
    // The source block (packet-stream interface or transparent formatter) to idle or run.
    virtual ZQAPI_RESULT SourceMode(bool run) = 0;
    // The variant's format converter; null before attach and for variants without one.
    virtual IRxFmtConverter* Converter() { return nullptr; }
    virtual void ClearConverterFlags(std::int32_t flags);
    void ConverterSetRxMode(std::int32_t mode);
    ZqTimeOfDay NowTod() const;
    ZQAPI_RESULT StartDmaLocked();
    ZQAPI_RESULT StopDmaLocked();
    std::int64_t NowNs() const;

    std::recursive_mutex m_dataLock;
    RxRingBuffer m_fifo;
    ZqPalCDMAC_Rx* m_dma = nullptr;         // owned by the function's PAL collection
    ZqPalBURSTFIFO_Rx* m_burst = nullptr;  // likewise
    bool m_ringAllocated = false;
    std::vector<std::unique_ptr<ZqAf>*> m_functions;
    std::thread m_worker;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stopRequested = false;

private:
    void WorkerMain();
};

class DemodInpChannelPs_Bb2 : public DemodDmaChannel_Bb2, public IConverterOutput {
public:
    explicit DemodInpChannelPs_Bb2(std::int32_t portIndex) : DemodDmaChannel_Bb2(portIndex) {}
    ~DemodInpChannelPs_Bb2() override;

    ZQAPI_RESULT GetIsiSelection(std::int32_t& isi) override;
    // -2 (any) or at most 255; ZQAPI_E_PLP_ID above.
    ZQAPI_RESULT SetIsiSelection(std::int32_t isi) override;
    ZQAPI_RESULT Pump() override;
    // How the converter's GSE extractor (format 27) is made; given before attach (the extractor
    // lives in a library above this one). Without it format 27 delivers nothing.
    using GseSinkFactory = std::unique_ptr<IGsePayloadSink> (*)(PsFmtConverter& converter);
    void SetGseSinkFactory(GseSinkFactory factory) { m_gseFactory = factory; }

    // A span the pump hands over is at least this long whenever that much is waiting.
    static constexpr int kMinSpan = PS_MAX_PACKET + 13;  // 281: a candidate and the next header
    static constexpr int kScratchBytes = 3 * PsFmtConverter::kUnit + kMinSpan;

protected:
    void ReleaseVariant() override;
    ZQAPI_RESULT DoAttach(Device* device, bool exclusive) override;
    ZQAPI_RESULT DoSetRxControl(std::int32_t state) override;
    ZQAPI_RESULT DoSetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT SourceMode(bool run) override;
    IRxFmtConverter* Converter() override { return m_converter.get(); }

public:
    // IConverterOutput: the receive FIFO, or the callbacks in advanced mode.
    int GetFreeSpace() override;
    void Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data, int length) override;

private:
    ZQAPI_RESULT OutputConfig(std::int32_t mode);

    std::unique_ptr<ZqAf> m_demodFunction;
    std::unique_ptr<ZqAf> m_dmaFunction;
    ZqProxySI2166ITF* m_itf = nullptr;
    std::unique_ptr<PsFmtConverter> m_converter;
    GseSinkFactory m_gseFactory = nullptr;
    std::unique_ptr<IGsePayloadSink> m_gseSink;  // used by the converter: goes after it
    std::unique_ptr<std::uint8_t[]> m_scratch;
};

class DemodInpChannelTrp_Bb2 : public DemodDmaChannel_Bb2 {
public:
    explicit DemodInpChannelTrp_Bb2(std::int32_t portIndex);
    ~DemodInpChannelTrp_Bb2() override;

    ZQAPI_RESULT Pump() override;
    // Bytes TsToAlp still holds (tests).
    int AlpCollected() const { return m_alp.Collected(); }

protected:
    void ReleaseVariant() override;
    ZQAPI_RESULT DoAttach(Device* device, bool exclusive) override;
    ZQAPI_RESULT DoSetRxControl(std::int32_t state) override;
    ZQAPI_RESULT DoSetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT SourceMode(bool run) override;
    IRxFmtConverter* Converter() override { return m_converter.get(); }

private:
    // Transport packets from the converter: to TsToAlp with ATSC 3.0 parameters, else out.
    class TrpHandler : public IConverterOutput {
    public:
        explicit TrpHandler(DemodInpChannelTrp_Bb2& channel) : m_channel(channel) {}
        int GetFreeSpace() override;
        void Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data, int length) override;

    private:
        DemodInpChannelTrp_Bb2& m_channel;
    };
    // ALP packets from TsToAlp, tagged with their PLP.
    class AlpHandler : public IConverterOutput {
    public:
        explicit AlpHandler(DemodInpChannelTrp_Bb2& channel) : m_channel(channel) {}
        int GetFreeSpace() override;
        void Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data, int length) override;

    private:
        DemodInpChannelTrp_Bb2& m_channel;
    };

    TrpHandler m_trpHandler{*this};
    AlpHandler m_alpHandler{*this};
    TsToAlp m_alp{&m_alpHandler};
    std::unique_ptr<ZqAf> m_function;
    ZqProxyTSRXFMT* m_fmt = nullptr;
    std::unique_ptr<TrpFmtConverter> m_converter;
    bool m_atsc3 = false;  // the parameters at the start of reception
    bool m_ainca = false;
};

class DemodInpChannelL3_Bb2;

// The GSE extractor of L3 reception (receive mode 27): it takes the frames of the selected input
// stream (with their 8-byte prefix) and writes every whole GSE packet back through
// DemodInpChannelL3_Bb2::WriteGseRecord. It lives in a library above this one; the channel is
// given a factory.
class IL3GseSink {
public:
    virtual ~IL3GseSink() = default;
    virtual void OnFrame(const std::uint8_t* frame, int length) = 0;
    // Forgets a partly assembled packet.
    virtual void Reset() = 0;
};

// L3 reception: the DMA ring holds the demodulator's baseband frames (8-byte time of day, 0xB8,
// PLS byte, counter, BBHEADER, data field, padding to Kbch / 8). Receive modes 21, 22 and 26
// deliver the frames of the selected input stream (21, 22: without padding) or of all streams
// (26: with padding), from the 0xB8 on, behind a 4-byte 54 MHz time stamp with bit 24; modes 22
// and 26 put a dummy-frame record before a frame for every dummy frame its counter and time tell
// of (L3DummyFrames). The transport-stream modes 17, 18, 19, 20 and 25 deliver the packets of the
// selected stream with the mode adaptation undone; with bit 24 each packet's time before it (the
// frame's time advanced by the packet's duration at the measured rate). Mode 27 delivers the GSE
// packets of the selected stream as "GSEP" records (with bit 24 the frame's time in the header).
class DemodInpChannelL3_Bb2 : public DemodDmaChannel_Bb2, private IL3PacketSink {
public:
    static constexpr std::int32_t kL3RingBytes = 4194304;

    explicit DemodInpChannelL3_Bb2(std::int32_t portIndex);
    ~DemodInpChannelL3_Bb2() override;

    using GseSinkFactory = std::unique_ptr<IL3GseSink> (*)(DemodInpChannelL3_Bb2& channel);
    // Given before reception starts; without it mode 27 delivers nothing.
    void SetGseSinkFactory(GseSinkFactory factory) { m_gseFactory = factory; }
    // A "GSEP" record of one GSE packet, whole or not at all (the extractor's writer).
    void WriteGseRecord(const std::uint8_t* packet, int length);
    // The symbol-rate estimate of modes 22 and 26 (tests).
    double SymbolRate();

    ZQAPI_RESULT GetIsiSelection(std::int32_t& isi) override;
    // -1 to 255.
    ZQAPI_RESULT SetIsiSelection(std::int32_t isi) override;
    ZQAPI_RESULT Pump() override;

protected:
    void ReleaseVariant() override;
    ZQAPI_RESULT DoAttach(Device* device, bool exclusive) override;
    ZQAPI_RESULT DoGetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT DoGetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT DoSetRxControl(std::int32_t state) override;
    ZQAPI_RESULT DoSetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT SourceMode(bool) override { return ZQAPI_OK; }
    void ClearConverterFlags(std::int32_t flags) override;

private:
    void OnPacket(const std::uint8_t* packet) override;
    void Frame(const std::uint8_t* frame, int length);
    // A record, whole or not at all (flag 2).
    void WriteRecord(const std::uint8_t* a, int na, const std::uint8_t* b, int nb);

    void WriteDummies(std::uint8_t pls, std::uint8_t counter, bool stamped);
    std::uint32_t PacketTicks();

    std::unique_ptr<ZqAf> m_dmaFunction;
    L3FrameAssembler m_assembler;
    L3TsExtractor m_extractor{this};
    L3DummyFrames m_dummies;
    GseSinkFactory m_gseFactory = nullptr;
    std::unique_ptr<IL3GseSink> m_gse;
    std::uint32_t m_packetTicks = 0;  // the time of the last packet
    std::int64_t m_packetRemainder = 0;
    std::int64_t m_rate = 0;  // measured, bit/s
    BitrateMeas m_meter{10000000000LL, 250};
    std::int32_t m_isi = 0;
    bool m_resynced = true;
    bool m_syncLost = false, m_syncLostLatched = false;
    bool m_overflow = false, m_overflowLatched = false;
    std::uint32_t m_frameTicks = 0;
    std::uint16_t m_packetCounter = 0;
};

// What the demodulation service is told for IQ parameters on an SDR-like port, derived from the
// parameters and the port's receive limits (the public layer gives the function; it lives in the
// second-generation device library).
struct DemodIqTuning {
    std::int32_t tunerBandwidth = 0;
    std::int32_t tunerStandard = 0;
    std::int32_t iqBandwidth = 0;
    std::int32_t iqSampleRate = 0;
};
// port 1-based; the RF limits in MHz.
using DemodIqTuningFn = ZQAPI_RESULT (*)(const ZqDemodPars& pars, std::int32_t port, std::int32_t lowerRfMHz,
                                         std::int32_t upperRfMHz, DemodIqTuning& out);

// IQ reception: the port's IQ receive chain fills its DMA ring with 16-bit I/Q pairs; a worker
// moves them every 10 ms into a 64 MiB FIFO, which Read drains, for IQ parameters (the chain's
// rates follow from them: on device type 2131 through the tuning function and the service's SDR
// tune, on 2132 the service alone). Other standards go to the software demodulator over the chain
// (the public layer gives its factory; without one they are refused with ZQAPI_E_NOT_SUPPORTED),
// which then answers the reads, flags, status, statistics and selections while it is active for
// the parameters. Without exclusive access nothing is set up.
class DemodInpChannelIq_Bb2 : public DemodInpChannel_Bb2 {
public:
    static constexpr std::int32_t kDmaBytes = 41943040;
    static constexpr std::int32_t kFifoBytes = 67108864;

    explicit DemodInpChannelIq_Bb2(std::int32_t portIndex) : DemodInpChannel_Bb2(portIndex) {}
    ~DemodInpChannelIq_Bb2() override;

    using DemodInpChannel_Bb2::Tune;
    // Given before attach; without it IQ parameters are refused on device type 2131.
    void SetIqTuningFunction(DemodIqTuningFn fn) { m_tuningFn = fn; }
    using SwDemodFactory = std::unique_ptr<ISwDemodRoute> (*)(IqDemodRxChannel* chain);
    // Given before attach: the software demodulator over the chain.
    void SetSwDemodFactory(SwDemodFactory factory) { m_swFactory = factory; }
    // Whether the software demodulator answers for the current parameters.
    bool SoftwareActive() const;
    // Device type 2132's IQ rate for software DVB-S: the first of 5, 10, 20, 40 and 80 MHz above
    // 1.35 times the symbol rate (ZQAPI_E_INVALID_SYMRATE for none, or a negative rate).
    static ZQAPI_RESULT DvbsIqRate(std::int32_t symbolRate, std::int32_t& rate);

    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override;
    // The parameter form above, converted.
    ZQAPI_RESULT GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2) override;
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;

    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics) override;
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars) override;
    ZQAPI_RESULT Tune(std::int64_t frequency, const ZqDemodPars& pars) override;
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency, std::int32_t tuner) override;
    ZQAPI_RESULT GetIsiSelection(std::int32_t& isi) override;
    ZQAPI_RESULT SetIsiSelection(std::int32_t isi) override;
    ZQAPI_RESULT SetT2PlpSelection(const ZqDvbT2PlpSel& selection) override;
    ZQAPI_RESULT SetC2PlpSelection(const ZqDvbC2PlpSel& selection) override;
    // The selection getters, the ATSC 3.0 setter and the ISDB-T check: the software
    // demodulator's while it is active, else ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT GetT2PlpSelection(ZqDvbT2PlpSel& selection) override;
    ZQAPI_RESULT GetC2PlpSelection(ZqDvbC2PlpSel& selection) override;
    ZQAPI_RESULT GetAtsc3PlpSelection(std::int32_t& plpId) override;
    ZQAPI_RESULT SetAtsc3PlpSelection(std::int32_t plpId) override;
    ZQAPI_RESULT CheckIsdbtMode() const override;
    ZQAPI_RESULT CheckIsdbtMode2() const override;
    // Tuning parameters, T2-MI and stream-kind selections: the software demodulator's while it is
    // active, else ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars) override;
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars) override;
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars) override;
    ZQAPI_RESULT GetT2MiSelection(std::int32_t& pid, std::int32_t& rate) override;
    ZQAPI_RESULT SetT2MiSelection(std::int32_t pid, std::int32_t rate) override;
    ZQAPI_RESULT CheckStreamKind15() override;
    ZQAPI_RESULT SelectStreamKind15() override;
    ZQAPI_RESULT CheckStreamKind5() override;
    ZQAPI_RESULT SelectStreamKind5() override;
    ZQAPI_RESULT GetStreamKind4Selection(std::int32_t (&values)[3]) override;
    ZQAPI_RESULT SelectStreamKind4(const std::int32_t (&values)[3]) override;
    // Stream lists, constellation, scans, the two-value setting, enable and switch:
    // ZQAPI_E_NOT_SUPPORTED once attached (ZQAPI_E_NOT_INITIALIZED before), whether or not the
    // software demodulator is active.
    ZQAPI_RESULT GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points) override;
    ZQAPI_RESULT GetStreamConstellationPoints(std::int32_t stream, std::int32_t& count,
                                              ZqConstelPoint* points) override;
    ZQAPI_RESULT BlindScanAsync(InpBlindScanCallback callback, void* context, const ZqDemodPars& pars,
                                std::int64_t step, std::int64_t start, std::int64_t end) override;
    ZQAPI_RESULT CancelBlindScan() override;
    ZQAPI_RESULT SetErrorStatMode(std::int32_t modType, std::int32_t mode) override;
    ZQAPI_RESULT SetDemodEnable(bool on) override;
    ZQAPI_RESULT SetDemodSwitch(std::int32_t value) override;
    ZQAPI_RESULT CloseStream(std::int32_t stream) override;
    ZQAPI_RESULT GetStreamSelections(std::vector<ZqStreamSelPars>& list) override;
    ZQAPI_RESULT OpenStream(const ZqStreamSelPars& selection) override;

    // The IQ pump: moves what the chain's ring holds into the FIFO (worker, FIFO load, flags).
    ZQAPI_RESULT StartReception();
    std::int64_t TunerFrequency() const { return m_tunerFreq; }
    const IqDemodRxChannel* Chain() const { return m_chain.get(); }

protected:
    void ReleaseVariant() override;
    ZQAPI_RESULT DoClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT DoAttach(Device* device, bool exclusive) override;
    ZQAPI_RESULT DoGetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT DoGetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT DoGetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT DoGetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT DoRead(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT DoReset(std::int32_t mode) override;
    ZQAPI_RESULT DoSetRxControl(std::int32_t state) override;
    ZQAPI_RESULT DoSetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT DoSetSpectralInversion(bool on) override;
    ZQAPI_RESULT AcquireBlocks();
    ZQAPI_RESULT SoftwareTune(std::int64_t frequency, const ZqDemodPars& pars);
    // The IQ part of receive control, under the data lock.
    ZQAPI_RESULT IqRxControlLocked(std::int32_t state);
    void StopWorker();

    std::recursive_mutex m_dataLock;
    std::unique_ptr<IqDemodRxChannel> m_chain;
    std::unique_ptr<RxRingBuffer> m_fifo;
    DemodIqTuningFn m_tuningFn = nullptr;
    SwDemodFactory m_swFactory = nullptr;
    std::unique_ptr<ISwDemodRoute> m_sw;
    bool m_useTuningFn = false;
    std::int64_t m_tunerFreq = 0;

private:
    void WorkerMain();
    ZQAPI_RESULT GuardAttached() const;

    std::thread m_worker;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stopRequested = false;
};

// IQ reception with the carrier-ID input (IOSERIN of the carrier-ID function) running exactly
// while receiving.
class DemodInpChannelCid_Bb2 : public DemodInpChannelIq_Bb2 {
public:
    explicit DemodInpChannelCid_Bb2(std::int32_t portIndex) : DemodInpChannelIq_Bb2(portIndex) {}
    ~DemodInpChannelCid_Bb2() override;

    // Looks the carrier-ID input up.
    ZQAPI_RESULT Pump();

protected:
    void ReleaseVariant() override;
    ZQAPI_RESULT DoAttach(Device* device, bool exclusive) override;
    ZQAPI_RESULT DoSetRxControl(std::int32_t state) override;

private:
    std::unique_ptr<ZqAf> m_cidFunction;
    ZqProxyIOSERIN* m_ioSerIn = nullptr;  // owned by the function's PAL collection
};

// The channel for a demodulator port (0-based) of a card driven through function blocks; null
// when the port has no variant built here.
DemodInpChannel_Bb2* CreateDemodChannel_Bb2(Device* device, std::int32_t portIndex);
// Whether the port's functions could be claimed now; nothing stays claimed.
ZQAPI_RESULT ProbeDemodPortAccess(Device* device, std::int32_t portIndex);
// An attribute of a demodulator port of a second-generation device without a channel on it: the
// port's demodulation service is asked through a client of its own, made and dropped for the
// question. The first failure is the result.
ZQAPI_RESULT QueryDemodAttribute(Device* device, std::int32_t portIndex, std::int32_t id, std::int32_t& value);

}  // namespace Zqapi

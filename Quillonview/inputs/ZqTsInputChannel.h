#pragma once
// The byte source of a port of the maker's receiver hardware (ASI inputs, demodulators and the
// cards' IP ports), named by a "hw://" serial ":" port URL. It owns a device object and a receive
// channel of the device library; the input thread polls it (GetAvailable, then Read), never by
// call-back. It turns the tuning records into device-library calls and reports lock, rate,
// symbol rate, overflow and the receiver's values.

#include "Quillonview/inputs/InversionSearch.h"
#include "Quillonview/inputs/TsInputChannel.h"

#include "Zqapi/public/ZqDemodEvent.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "Zqapi/values/ZqStatistic.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ZqTsInputChannel : public BaseTsInputChannel {
public:
    // Capabilities the channel looks at.
    static constexpr int32_t kCapAntPwr = 35;
    static constexpr int32_t kCapLnb = 36;
    static constexpr int32_t kCapRxAutoSpecInv = 41;
    static constexpr int32_t kCapRxAutoSymRate = 42;
    static constexpr int32_t kCapAsi = 86;
    static constexpr int32_t kCapDemod = 89;
    static constexpr int32_t kCapDvbS2Mis = 199;
    // I/O configuration codes: groups IODIR and IOSTD, values DISABLED, INPUT and ASI.
    static constexpr int32_t kIoDir = 0;
    static constexpr int32_t kIoStd = 1;
    static constexpr int32_t kIoDisabled = 20;
    static constexpr int32_t kIoInput = 21;
    static constexpr int32_t kIoAsi = 34;
    // The receive mode the analysis reads in: whole packets as received.
    static constexpr int32_t kRxModeTs = 20;
    // Overflow kinds of GetErrorValue: low host performance, low USB performance, other.
    static constexpr int32_t kOverflowCpu = 1;
    static constexpr int32_t kOverflowUsb = 2;
    static constexpr int32_t kOverflowOther = 3;
    // Statistics: RF level, MER, lock, the DVB-T2 L1 record.
    static constexpr int32_t kStatRfLevel = 5;
    static constexpr int32_t kStatMer = 262;
    static constexpr int32_t kStatLock = 512;
    static constexpr int32_t kStatT2L1 = 770;
    static constexpr int32_t kStatS2Isi = 784;
    static constexpr int32_t kStatS2IsiSig = 785;
    // An unlocked demodulator without its own inversion handling tries the other inversion this
    // often (InversionSearch); a multistream receiver without lock resets its stream selection
    // after kIsiResetMs.
    static constexpr uint64_t kInversionToggleMs = InversionSearch::kDwellMs;
    static constexpr uint64_t kIsiResetMs = 2000;

    // Milliseconds of a steady clock (tests drive the inversion search with their own).
    using MsClock = std::function<uint64_t()>;

    // eventSink: told of the demodulator's tuning changes (the input thread); may be null.
    explicit ZqTsInputChannel(Zqapi::IZqDemodEvent* eventSink = nullptr, MsClock clock = nullptr);
    ~ZqTsInputChannel() override;
    ZqTsInputChannel(const ZqTsInputChannel&) = delete;
    ZqTsInputChannel& operator=(const ZqTsInputChannel&) = delete;

    // Attaches the device and the port of a hardware URL: 0 when open, the device library's result
    // of a failed attach (ZQAPI_E_IN_USE when another application holds the port), 4096 when the
    // channel did not open. A URL that names no port (the default "hw://0:0") answers 0 and leaves
    // the channel closed.
    int32_t SetSourceUrl(std::u16string_view url) override;
    // Detaches the port and the device; the caches go back to their first state.
    uint32_t Reset() override;
    int32_t GetAvailable(uint32_t& bytes) override;
    int32_t GetLockState(int32_t& state) override;
    int32_t GetRate(uint32_t& bitsPerSecond) override;
    // The symbol rate the demodulator reports; -1 where the standard has none.
    int32_t GetStatusValue(int32_t& value) override;
    int32_t UpdateReceiverValues(ReceiverValues& values) override;
    // The overflow kind latched since the last call (and cleared): 0 none, else kOverflow...
    int32_t GetErrorValue() override;
    bool IsOpen() const override;
    std::u16string LastFailure() const override { return m_failure; }
    int32_t OpenNetwork(const IpParams& params, bool& changed) override;
    int32_t SetDemodParams(RfParams& params, bool& changed) override;
    int32_t OpenCapture(const PcapSelection&) override { return 0; }
    void OnDatagram(const uint8_t*, size_t) override {}
    bool Read(uint8_t* destination, uint32_t count) override;
    bool Start() override;
    bool Stop() override;
    int32_t GetSourceKind() const override { return 0; }

    // MER in dB and RF level in dBm of a demodulator port (NaN for what it does not report); false
    // when the statistics cannot be read.
    bool ReadMerAndLevel(float& mer, float& level);

    // Leaves the port (after its device was removed) and keeps the device object; Reattach comes
    // back to it.
    void DetachPort();
    // Attaches the port of the stored URL again (the device arrived again): the device too when
    // the old attachment no longer answers. 0 when open again.
    int32_t Reattach();

    Zqapi::ZqDeviceInt& Device() { return m_device; }
    Zqapi::ZqInpChannel& Channel() { return m_channel; }
    const std::u16string& GetSourceUrl() const { return m_url; }
    uint64_t GetSerial() const { return m_serial; }
    int32_t GetPort() const { return m_port; }

    // The first states of the caches.
    static IpParams InitialIpParams();
    static RfParams InitialRfParams();

    const RfParams& CachedRf() const { return m_rf; }
    // The inversion the search tries now.
    bool AutoInverted() const { return m_search.Inverted(); }
    // The port takes a spectral inversion from us (false once it refused the last tuning's as
    // not supported: such a port is tuned without it and searches nothing).
    bool TakesInversion() const { return m_takesInversion; }
    // The overflow kind of latched receive flags: 0x100 a slow USB bus, 0x400 a slow host, 0x2
    // another overflow (in this order), else 0.
    static int32_t OverflowKind(int32_t latched);
    const std::vector<Zqapi::ZqStatistic>& SupportedStatistics() const { return m_supportedStats; }
    // The streams of a multistream DVB-S2 signal for the receiver values: the ISIs of statistic
    // 784 when the receiver lists it (`listed`), else the stream asked for; each with the
    // modulation, code rate, FEC frame and pilots of the first PL signalling of statistic 785
    // when `signalled`, else the tuned values for the stream asked for and -1 for the others.
    // `read` reads one statistic from the receiver.
    static std::vector<S2StreamInfo> MultistreamList(const std::function<Zqapi::ZQAPI_RESULT(Zqapi::ZqStatistic&)>& read,
                                                     bool listed, bool signalled, int32_t asked,
                                                     const std::array<int32_t, 4>& tuned);

private:
    int32_t AttachPort();
    // Notes what failed and the device library's answer; answers the result.
    int32_t Failed(std::u16string_view doing, Zqapi::ZQAPI_RESULT result);
    int32_t Tune(const RfParams& p);
    bool Unchanged(const RfParams& p) const;
    void FillDvbS2Streams(ReceiverValues& values, const Zqapi::ZqDemodPars& pars);
    // The receiver listed the statistic among those it supports at the last tuning.
    bool Supports(int32_t statistic) const;
    bool HasCap(int32_t cap) const { return m_channel.IsAttached() && m_channel.m_PortDesc.m_Caps.Has(cap); }
    uint64_t NowMs() const { return m_clock(); }

    MsClock m_clock;
    Zqapi::IZqDemodEvent* m_eventSink;
    Zqapi::ZqDeviceInt m_device;
    Zqapi::ZqInpChannel m_channel;
    std::u16string m_url;
    uint64_t m_serial = 0;
    int32_t m_port = 0;
    IpParams m_ip;
    RfParams m_rf;
    bool m_levelAvailable = false;
    bool m_merAvailable = false;
    std::u16string m_failure;
    InversionSearch m_search;
    bool m_takesInversion = true;
    uint64_t m_isiTimer = 0;
    bool m_isiTimerOn = false;
    std::vector<Zqapi::ZqStatistic> m_supportedStats;
};

#pragma once
// The byte source of a port of the maker's receiver hardware (ASI inputs, demodulators and the
// cards' IP ports), named by a "hw://" serial ":" port URL. It owns a device object and a receive
// channel of the device library; the input thread polls it (GetAvailable, then Read), never by
// call-back. It turns the tuning records into device-library calls and reports lock, rate,
// symbol rate, overflow and the receiver's values.

#include "Quillonview/inputs/TsInputChannel.h"

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"

#include <cstdint>
#include <functional>
#include <string>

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

    // Milliseconds of a steady clock (tests drive the inversion search with their own).
    using MsClock = std::function<uint64_t()>;

    explicit ZqTsInputChannel(MsClock clock = nullptr);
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
    int32_t OpenNetwork(const IpParams& params, bool& changed) override;
    int32_t SetDemodParams(const RfParams& params, bool& changed) override;
    int32_t OpenCapture(const PcapSelection&) override { return 0; }
    void OnDatagram(const uint8_t*, size_t) override {}
    bool Read(uint8_t* destination, uint32_t count) override;
    bool Start() override;
    bool Stop() override;
    int32_t GetSourceKind() const override { return 0; }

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

private:
    int32_t AttachPort();
    bool HasCap(int32_t cap) const { return m_channel.IsAttached() && m_channel.m_PortDesc.m_Caps.Has(cap); }
    uint64_t NowMs() const { return m_clock(); }

    MsClock m_clock;
    Zqapi::ZqDeviceInt m_device;
    Zqapi::ZqInpChannel m_channel;
    std::u16string m_url;
    uint64_t m_serial = 0;
    int32_t m_port = 0;
    IpParams m_ip;
    RfParams m_rf;
    bool m_levelAvailable = false;
    bool m_merAvailable = false;
    uint64_t m_lastToggle = 0;
    bool m_searching = false;
    bool m_autoInverted = false;
};

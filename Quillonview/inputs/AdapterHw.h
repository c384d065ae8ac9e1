#pragma once
// A port of the maker's receiver hardware, named by a "hw://" serial ":" port URL. The adapter
// forwards the input thread's operations to its channel: the device library's TS channel of the
// port, or, once IP parameters ask for DEPI (protocol 4), a DEPI channel on the port's network
// interface.

#include "Quillonview/inputs/Adapter.h"
#include "Quillonview/inputs/TsInputChannel.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "Quillonview/inputs/ZqTsInputChannel.h"

#include <functional>
#include <memory>
#include <string>

class CidWinEvent;

// The carrier-ID receiver of a port in carrier-ID mode, as the adapter holds it; made by the
// factory the program installs (the receiver lives above the inputs).
class ICidReceiverHost {
public:
    virtual ~ICidReceiverHost() = default;
    // Any thread: an event for the receiver's worker.
    virtual void PostEvent(std::shared_ptr<CidWinEvent> event) = 0;
};
// sink: where the receiver's messages go; serial and 1-based port of the receiver port.
using CidReceiverFactory =
    std::function<std::unique_ptr<ICidReceiverHost>(IMessageHandler* sink, int64_t serial, int32_t port)>;
// Installed once by the program before any input opens; none: carrier-ID mode is refused.
void SetCidReceiverFactory(CidReceiverFactory factory);

class AdapterHw : public Adapter {
public:
    // Channel modes: DEPI, and the device library's TS channel.
    static constexpr int32_t kModeDepi = 4;
    static constexpr int32_t kModeTs = 5;
    // The receiver standard of carrier-ID reception.
    static constexpr int32_t kStandardCid = 12;

    // handler: given to a DEPI channel for its status posts; eventSink: told of a demodulator's
    // tuning changes.
    explicit AdapterHw(IMessageHandler* handler = nullptr, Zqapi::IZqDemodEvent* eventSink = nullptr);
    ~AdapterHw() override;

    // The channel's attach result: 0, ZQAPI_E_IN_USE (4104) when another application holds the
    // port, another device-library result or 4096 when it did not open.
    int32_t Open(std::u16string_view sourceUrl) override;
    void Close() override;
    bool GetAvailable(uint32_t& bytes) override;
    bool GetLockState(int32_t& lock, int32_t& second) override;
    bool GetRate(uint32_t& bitsPerSecond) override;
    bool GetStatusValue(int32_t& value) override;
    int32_t GetErrorValue() override;
    bool IsOpen() const override;
    bool Read(uint8_t* destination, uint32_t count) override;
    bool SetIpParams(const IpParams& params, bool& changed) override;
    bool SetDemodParams(RfParams& params, bool& changed) override;
    bool Start() override;
    bool Stop() override;
    std::u16string LastFailure() const override { return m_channel ? m_channel->LastFailure() : std::u16string(); }

    BaseTsInputChannel* GetChannel() { return m_channel.get(); }
    // The device library's TS channel; null while the adapter runs a DEPI channel.
    ZqTsInputChannel* GetZqChannel();
    int32_t GetChannelMode() const { return m_mode; }
    const std::u16string& GetSourceUrl() const { return m_url; }
    // The carrier-ID receiver while the adapter is in carrier-ID mode, else none.
    ICidReceiverHost* GetCidReceiver() { return m_cid.get(); }

private:
    void SwitchMode(int32_t mode);
    // Enters or leaves carrier-ID mode for the standard of a tuning; false when carrier-ID mode
    // cannot be entered.
    bool SwitchCidMode(int32_t standard, bool& changed);

    IMessageHandler* m_handler;
    Zqapi::IZqDemodEvent* m_eventSink;
    std::unique_ptr<BaseTsInputChannel> m_channel;
    std::u16string m_url;
    int32_t m_mode = kModeTs;
    std::unique_ptr<ICidReceiverHost> m_cid;
    int32_t m_cidMode = -1;
};

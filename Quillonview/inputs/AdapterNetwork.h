#pragma once
// A network stream received on the local network interfaces, named by its address URL:
// "udp://" or "rtp://" [source "@"] address ":" port, or "depi://" address. The address is a
// multicast group to join, a unicast address of this machine, or 0.0.0.0 for any interface.
// The adapter stands for the local network port of the receiver list: it opens the channel of the
// URL's protocol (UDP, RTP or DEPI), registers the address and starts receiving; a tuning record
// with IP parameters moves it to another address of the same protocol.

#include "Quillonview/foundation/IpEndpoint.h"
#include "Quillonview/inputs/Adapter.h"
#include "Quillonview/inputs/TsInputChannel.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <memory>
#include <string>

class AdapterNetwork : public Adapter {
public:
    // The answer of Open for a URL that does not name a network address.
    static constexpr int32_t kOpenBadAddress = 4096;

    // statusOwner: handed to DEPI channels for their status posts.
    explicit AdapterNetwork(IMessageHandler* statusOwner = nullptr);
    ~AdapterNetwork() override;

    // Parses the URL, makes the channel of its protocol and registers the address; 0 on success,
    // kOpenBadAddress for a URL without a usable protocol or address, or a socket that did not open.
    int32_t Open(std::u16string_view sourceUrl) override;
    void Close() override;
    bool GetAvailable(uint32_t& bytes) override;
    // Lock once datagrams arrive.
    bool GetLockState(int32_t& lock, int32_t& second) override;
    bool GetRate(uint32_t& bitsPerSecond) override;
    int32_t GetErrorValue() override;
    bool IsOpen() const override { return m_channel != nullptr; }
    bool Read(uint8_t* destination, uint32_t count) override;
    // Another address (and port) of the same protocol; a protocol change needs a new Open.
    bool SetIpParams(const IpParams& params, bool& changed) override;
    bool Start() override;
    bool Stop() override;
    // The channel's receive thread wakes the reader after each round of datagrams.
    bool SetDataSignal(WakeSignal::Function function, void* context) override;
    void ArmDataSignal() override;

    const IpEndpoint& GetEndpoint() const { return m_endpoint; }
    TsInputChannel* GetChannel() { return m_channel.get(); }

    // True when the URL's scheme is one this adapter receives (udp, rtp or depi, any letter case).
    static bool IsNetworkUrl(std::u16string_view url);

private:
    bool Register();

    IMessageHandler* m_statusOwner;
    IpEndpoint m_endpoint;
    IpParams m_params;
    std::unique_ptr<TsInputChannel> m_channel;
};

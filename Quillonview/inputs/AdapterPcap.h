#pragma once
// A packet capture as an input: the probe finds the transport-stream flows of the file, and the
// selected flow is replayed through a UDP, RTP or DEPI TS channel whose packet source is a
// capture channel on the file (paced by the capture times, looped).

#include "Quillonview/inputs/Adapter.h"
#include "Quillonview/inputs/PcapSelection.h"
#include "Quillonview/inputs/TsInputChannel.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <memory>
#include <string>

class AdapterPcap : public Adapter {
public:
    // statusOwner: handed to DEPI channels for their status posts.
    explicit AdapterPcap(IMessageHandler* statusOwner = nullptr);
    ~AdapterPcap() override;

    // Stops any channel and keeps the URL; nothing reads the file until a selection comes.
    int32_t Open(std::u16string_view sourceUrl) override;
    bool GetAvailable(uint32_t& bytes) override;
    bool GetLockState(int32_t& lock, int32_t& second) override;
    bool GetRate(uint32_t& bitsPerSecond) override;
    int32_t GetErrorValue() override;
    bool IsOpen() const override { return true; }
    bool Read(uint8_t* destination, uint32_t count) override;
    // Where the replay started the capture over, as a file's loop seams.
    bool TakeLoopSeam(uint64_t& bytesSince) override;
    bool SetIpParams(const IpParams&, bool& changed) override { changed = false; return false; }
    bool SetDemodParams(RfParams&, bool& changed) override { changed = false; return false; }
    bool SetFileParams(int32_t, bool& changed) override { changed = false; return false; }
    // Applies the record's capture selection (SelectChannel); changed is always false.
    bool SetPcapParams(const InputParamsRecord& record, bool& changed) override;
    // The main window's probe request: the flow found goes into the record's capture endpoint,
    // which stays as it was (address 0) when the file holds none. Answers 0.
    int32_t Command(InputParamsRecord* record) override;
    bool Start() override { return true; }
    // Stops, resets and destroys the channel.
    bool Stop() override;

    // Applies a flow: the same flow re-opens the running channel (for DEPI it may switch the
    // session); another one replaces the channel by one of the flow's protocol (udp, rtp, depi;
    // any other protocol leaves the adapter without a channel), which replays from the start.
    void SelectChannel(const PcapSelection& selection);
    // Finds the flow to replay; false, flow untouched, when the file holds none.
    bool ProbeFlows(IpEndpoint& flow) const;

    // Why the replay's passes end early (a truncated or damaged capture), empty while the file
    // reads cleanly or no flow runs.
    std::string GetCaptureDamage();
    // Replay position in the file, 0 to 1 (0 without a running flow).
    double GetCaptureProgress();

    const PcapSelection& GetSelection() const { return m_selection; }
    TsInputChannel* GetChannel() { return m_channel.get(); }
    const std::u16string& GetSourceUrl() const { return m_url; }

private:
    PcapSelection m_selection;
    IMessageHandler* m_statusOwner;
    std::u16string m_url;
    std::unique_ptr<TsInputChannel> m_channel;
};

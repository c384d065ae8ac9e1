#pragma once
// Every source that delivers a transport stream as bytes: the hardware TS channel of the device
// library and TsInputChannel, the base of the network and capture channels (UDP, RTP, DEPI).
// TsInputChannel owns a packet source, a receive thread and an 8 MiB ring into which every
// received payload is copied; it measures the received bit rate and is locked while payloads
// come. Where a packet source that loops (a capture) starts over, the ring holds a seam. The input
// thread reads it through an adapter, moving both read points together (a single consumer).

#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/IpSourceManager.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/PcapSelection.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/WakeSignal.h"

#include <atomic>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class BaseTsInputChannel {
public:
    virtual ~BaseTsInputChannel() = default;
    // Results are 0 on success unless said otherwise.
    virtual int32_t SetSourceUrl(std::u16string_view url) = 0;
    // Answers the bytes that were queued.
    virtual uint32_t Reset() = 0;
    virtual int32_t GetAvailable(uint32_t& bytes) = 0;
    virtual int32_t GetLockState(int32_t& state) = 0;
    virtual int32_t GetRate(uint32_t& bitsPerSecond) = 0;
    virtual int32_t GetStatusValue(int32_t& value) = 0;
    virtual int32_t UpdateReceiverValues(ReceiverValues& values) = 0;
    // 0 none, 3 a payload was dropped (the hardware channel has its own kinds).
    virtual int32_t GetErrorValue() = 0;
    virtual bool IsOpen() const = 0;
    // What the channel was doing when its last attach or tuning failed and the device library's
    // answer ("attaching the port: ZQAPI_E_..."); empty when it did not fail or cannot tell.
    virtual std::u16string LastFailure() const { return {}; }
    // changed: the source registered with the packet source changed.
    virtual int32_t OpenNetwork(const IpParams& params, bool& changed) = 0;
    // Writes back which of RF level and MER the receiver reports.
    virtual int32_t SetDemodParams(RfParams& params, bool& changed) = 0;
    virtual int32_t OpenCapture(const PcapSelection& selection) = 0;
    // One received payload (a datagram cut as the source key says), valid during the call.
    virtual void OnDatagram(const uint8_t* payload, size_t size) = 0;
    // Exactly count bytes, or nothing (false).
    virtual bool Read(uint8_t* destination, uint32_t count) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    // The kind of source key the channel registers (IpSourceKey::Kind).
    virtual int32_t GetSourceKind() const = 0;
};

class TsInputChannel : public BaseTsInputChannel {
public:
    static constexpr uint32_t kRingSize = 0x800000;
    static constexpr int64_t kRateWindowNs = 100000000;   // 100 ms
    static constexpr size_t kRateWindows = 10;
    // Nothing counted for this long: the rate and the lock state are 0, and the next payload
    // starts the history afresh (and locks again).
    static constexpr int64_t kRateQuietNs = 2000000000;   // 2 s
    static constexpr int32_t kOverflow = 3;
    enum State : int32_t { kStarting = 0, kRunning = 1, kStopping = 2, kStopped = 3 };
    enum OpenKind : int32_t { kOpenUrl = 0, kOpenNetwork = 1, kOpenCapture = 3 };

    using NanosecondSource = std::function<int64_t()>;
    // Makes the packet source of a network open (local interface address, network byte order).
    using NetworkSourceMaker = std::function<std::unique_ptr<InputChannel>(uint32_t localInterface)>;

    explicit TsInputChannel(NanosecondSource clock = nullptr, NetworkSourceMaker network = nullptr);
    ~TsInputChannel() override;
    TsInputChannel(const TsInputChannel&) = delete;
    TsInputChannel& operator=(const TsInputChannel&) = delete;

    int32_t SetSourceUrl(std::u16string_view url) override;
    uint32_t Reset() override;
    int32_t GetAvailable(uint32_t& bytes) override;
    int32_t GetLockState(int32_t& state) override;
    int32_t GetRate(uint32_t& bitsPerSecond) override;
    int32_t GetStatusValue(int32_t&) override { return 0; }
    int32_t UpdateReceiverValues(ReceiverValues&) override { return 0; }
    int32_t GetErrorValue() override { return m_overflow.load(std::memory_order_relaxed); }
    bool IsOpen() const override { return m_source != nullptr; }
    int32_t OpenNetwork(const IpParams& params, bool& changed) override;
    int32_t SetDemodParams(RfParams&, bool& changed) override { changed = false; return 0; }
    int32_t OpenCapture(const PcapSelection& selection) override;
    bool Read(uint8_t* destination, uint32_t count) override;
    bool Start() override;
    bool Stop() override;
    int32_t GetSourceKind() const override { return IpSourceKey::kDestinationPort; }

    // Registers (address, port) with the packet source in place of the previous one; true at
    // once when they are the stored ones.
    bool SetSource(uint32_t address, uint16_t port);

    // The reader's side of the loop seams (see Adapter::TakeLoopSeam): the oldest seam among the
    // bytes read so far, as the bytes read after it.
    bool TakeLoopSeam(uint64_t& bytesSince);

    int32_t GetOpenKind() const { return m_openKind; }
    const std::u16string& GetFilePath() const { return m_filePath; }
    InputChannel* GetPacketSource() { return m_source.get(); }

    // The reader's wake-up (see WakeSignal): fired on the receive thread after each round of
    // datagrams it took, so that a reader sleeps until there is something to read.
    void SetDataSignal(WakeSignal::Function function, void* context) { m_dataSignal.Set(function, context); }
    void ArmDataSignal() { m_dataSignal.Arm(); }

protected:
    // Copies the payload from offset on into the ring; false (and the overflow mark) when it does
    // not fit. Runs on the receive thread.
    bool PushPayload(const uint8_t* payload, size_t size);
    bool PushPayload(size_t offset, const std::vector<uint8_t>& datagram);
    // The packet source started a new pass over its loop (a capture played again) with the payload
    // that comes next: the bytes pushed after this are a new run. A channel that holds payloads
    // back hands them on first.
    virtual void OnLoopStart();

private:
    void ReceiveLoop();
    void CountForRate(size_t bytes);
    // No payload was counted for longer than kRateQuietNs.
    bool IsQuiet() const;
    int64_t Now() const { return m_clock(); }

    struct RateWindow {
        int64_t start;
        int64_t end;
        uint64_t bytes;
    };

    NanosecondSource m_clock;
    NetworkSourceMaker m_network;
    std::thread m_thread;
    std::atomic<int32_t> m_state{kStopped};
    std::atomic<uint32_t> m_queued{0};
    std::atomic<int32_t> m_overflow{0};
    std::atomic<uint32_t> m_rate{0};
    std::atomic<int64_t> m_lastCounted{0};   // when the last payload was counted for the rate
    std::atomic<int32_t> m_receiving{0};
    int32_t m_openKind = kOpenUrl;
    std::u16string m_filePath;
    std::u16string m_url;
    std::unique_ptr<InputChannel> m_source;
    // The time of the receive loop's current round, read once per round: what a round takes was
    // all in the socket's queue when it began. 0 outside a round, where each payload reads the clock.
    int64_t m_roundTime = 0;
    std::unique_ptr<IpSourceManager> m_manager;
    RawByteBuffer m_ring{kRingSize};
    WakeSignal m_dataSignal;
    uint32_t m_address = 0;   // network byte order
    uint16_t m_port = 0;
    // Rate history, touched by the receive thread only (and by Reset while stopped).
    std::array<RateWindow, kRateWindows> m_windows{};   // a ring: no allocation on the receive road
    size_t m_windowFirst = 0;
    size_t m_windowCount = 0;
    uint64_t m_windowSum = 0;
    uint64_t m_currentBytes = 0;
    int64_t m_lastWindowEnd = 0;
};

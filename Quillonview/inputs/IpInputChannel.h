#pragma once
// Live reception of IP sources: one socket per registered key. A key with a port gets a UDP
// socket whose datagrams are handed on behind a synthetic IPv4 and UDP header; a key without a
// port gets a raw IP socket (which needs the right to open one) that delivers whole IP packets.
// A multicast destination is bound and joined on the chosen local interface, and the socket is
// told to receive only the groups it joined itself.

#include "Quillonview/inputs/InputChannel.h"
#include "Quillonview/inputs/IpSocket.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class IpInputChannel : public InputChannel {
public:
    static constexpr size_t kBufferSize = 66560;     // the largest datagram behind 28 header bytes
    static constexpr size_t kSyntheticHeader = 28;   // IPv4 (20) and UDP (8)
    static constexpr int kReceiveBufferBytes = 0x400000;
    static constexpr int kReceiveTimeoutMs = 500;
    static constexpr int kProtocolL2tp = 115;        // L2TPv3 over IP, the DEPI transport
    static constexpr size_t kBatch = 64;             // datagrams taken by one system call
    // The pause of a waiting reader while data flows: it starts at kCoalesceStartMs and follows
    // how full the sockets' queues were after it, between the two bounds (see WaitForData).
    static constexpr uint32_t kCoalesceStartMs = 5;
    static constexpr uint32_t kCoalesceMinMs = 1;
    static constexpr uint32_t kCoalesceMaxMs = 40;

    // localInterface: IPv4 address (network byte order) of the interface to bind and join on,
    // 0 for any. rawProtocol: the IP protocol a raw socket (a key without port) receives.
    explicit IpInputChannel(uint32_t localInterface = 0, int rawProtocol = kProtocolL2tp);
    ~IpInputChannel() override;

    // Opens and configures a socket for a new key; false when the key is already there or its
    // socket did not open (the key then stays, delivering nothing).
    bool AddSource(const IpSourceKey& key) override;
    // Leaves the group, closes the socket and forgets the key.
    void RemoveSource(const IpSourceKey& key) override;
    bool IsDataAvailable() override;
    // At most one packet per call. Datagrams are taken from a socket in batches of up to
    // kBatch with one system call; the rest of a batch is handed out by the following calls.
    bool ReadPacket(std::vector<uint8_t>& out) override;
    InputStatusMsg GetStatus() override { return InputStatusMsg{}; }
    // Sleeps in the system until a socket is readable or the time-out passes. Right after a read
    // that found data it first pauses (out of the time-out), so that a steady stream is read in
    // batches rather than a datagram per wake-up. The pause grows while the fullest socket queue
    // stays under a quarter of its limit after it and halves when it passes a half, so that the
    // reader wakes as seldom as the sockets' buffers allow without a datagram dropped.
    bool WaitForData(uint32_t timeoutMs) override;

    uint32_t GetCoalescePauseMs() const { return m_pauseMs.load(std::memory_order_relaxed); }
    // The pause after one of sleptMs (less than current when the time-out cut it short) that left
    // the fullest queue at fill (0 to 1; negative when unknown, which keeps the pause).
    static uint32_t NextCoalescePause(uint32_t currentMs, uint32_t sleptMs, double fill);

    uint32_t GetLocalInterface() const { return m_localInterface; }

private:
    struct SocketRecord {
        IpSocket socket;
        bool joined = false;
    };

    void ConfigureSocket(SocketRecord& record, uint32_t destination, uint16_t port);
    void Leave(SocketRecord& record, uint32_t destination);
    // Sets the next pause from how full the fullest queue is after a pause of pauseMs.
    void AdjustPause(uint32_t pauseMs);
    // Fills the batch from the sockets, starting after the one read last; false when none had
    // anything. Under the mutex.
    bool FillBatch();
    // Hands out the next datagram of the batch that its key matches. Under the mutex.
    bool NextFromBatch(std::vector<uint8_t>& out);

    const uint32_t m_localInterface;
    const int m_rawProtocol;
    std::mutex m_mutex;
    std::map<IpSourceKey, std::unique_ptr<SocketRecord>> m_sockets;
    // The batch (under the mutex): kBatch slots of kBufferSize bytes, each datagram behind room
    // for the synthetic headers; the key and socket type it came from; how many and the next.
    std::vector<uint8_t> m_batch;
    size_t m_batchLengths[kBatch] = {};
    sockaddr_in m_batchSenders[kBatch] = {};
    IpSourceKey m_batchKey;
    int m_batchType = 0;
    size_t m_batchCount = 0;
    size_t m_batchNext = 0;
    size_t m_nextSocket = 0;   // where the next fill starts, so that no source starves the others
    std::vector<uint8_t> m_header;
    std::atomic<bool> m_flowing{false};  // the last batch read found data
    std::atomic<uint32_t> m_pauseMs{kCoalesceStartMs};
};

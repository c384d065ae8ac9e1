#pragma once
// NicInpChannel: a transport stream over UDP or RTP on a port of the host's own network card.
// There is no receiver of the maker's: the port's HAL owns a UDP socket, and the channel's own
// receive thread takes the datagrams, recognises RTP, checks the transport-stream framing,
// converts the packets into the receive mode, stamps them with a time, measures the rate and
// queues them in a pool of fixed buffers that Read drains (RTP in sequence order).
//
// The receive thread and the reader meet only in two single-producer rings and an atomic count:
// no lock and no allocation per datagram.
//
// Beyond the plain design: the source filter of the IP parameters applies to every stream, a
// unicast one too; a datagram longer than a buffer is dropped whole; RTP headers whose lengths
// run past the datagram are not RTP; a Read waits at most kReadTimeoutMs for its bytes.

#include "Zqapi/hal/NicHal.h"
#include "Zqapi/inpchannel/InpChannel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Zqapi {

class NicInpChannel : public InpChannel {
public:
    explicit NicInpChannel(std::int32_t portIndex);
    ~NicInpChannel() override;

    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT SetIoConfigItem(std::int32_t, std::int32_t, std::int32_t, std::int64_t = -1,
                                 std::int64_t = -1) override
    {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    ZQAPI_RESULT SetLoopBackMode(std::int32_t) override { return ZQAPI_E_NOT_SUPPORTED; }
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT GetIpPars(ZqIpParsInt& pars) override;
    ZQAPI_RESULT SetIpPars(ZqIpParsInt& pars) override;

    static constexpr int kNumBuffers = 2827;
    static constexpr int kBufferData = 1484;
    static constexpr std::int32_t kMaxRead = 0x3FFF00;
    static constexpr int kReadTimeoutMs = 2000;

    // The detected protocol (0 UDP, 1 RTP, 2 none yet or no transport stream), for tests.
    std::int32_t Protocol() const { return m_protocol.load(); }

private:
    struct Buffer {
        std::uint8_t m_Data[kBufferData];
        std::int32_t m_Length = 0;
        std::uint16_t m_Sequence = 0;
        std::uint32_t m_TimeStamp = 0;
        std::int32_t m_Protocol = 0;
    };
    // A ring of buffer pointers, one slot more than buffers; empty when head equals tail. The
    // reader's own ring, where RTP buffers are put in sequence order.
    struct Ring {
        std::vector<Buffer*> m_Slots;
        std::size_t m_Head = 0;
        std::size_t m_Tail = 0;
        bool Empty() const { return m_Head == m_Tail; }
        std::size_t Next(std::size_t i) const { return (i + 1) % m_Slots.size(); }
        std::size_t Prev(std::size_t i) const { return (i + m_Slots.size() - 1) % m_Slots.size(); }
        void Push(Buffer* b)
        {
            m_Slots[m_Tail] = b;
            m_Tail = Next(m_Tail);
        }
        void Clear()
        {
            m_Head = m_Tail = 0;
        }
    };
    // A ring between one producer and one consumer thread, without a lock.
    struct SpscRing {
        std::vector<Buffer*> m_Slots;
        std::atomic<std::size_t> m_Head{0};  // the consumer's
        std::atomic<std::size_t> m_Tail{0};  // the producer's
        std::size_t Next(std::size_t i) const { return (i + 1) % m_Slots.size(); }
        bool Push(Buffer* b)
        {
            const std::size_t t = m_Tail.load(std::memory_order_relaxed);
            if (Next(t) == m_Head.load(std::memory_order_acquire)) return false;
            m_Slots[t] = b;
            m_Tail.store(Next(t), std::memory_order_release);
            return true;
        }
        Buffer* Pop()
        {
            const std::size_t h = m_Head.load(std::memory_order_relaxed);
            if (h == m_Tail.load(std::memory_order_acquire)) return nullptr;
            Buffer* b = m_Slots[h];
            m_Head.store(Next(h), std::memory_order_release);
            return b;
        }
        // Only while neither side runs.
        void Clear()
        {
            m_Head = 0;
            m_Tail = 0;
        }
    };

    void ReceiveThread();
    void EmptyRings();
    bool SourceAllowed(const sockaddr_storage& from) const;
    std::uint32_t ClockCount() const;

    bool m_open = false;
    std::atomic<std::int32_t> m_rxControl{0};
    std::int32_t m_rxMode = 19;
    ZqIpParsInt m_ipPars;
    bool m_ipParsSet = false;
    std::atomic<std::int32_t> m_rate{0};
    std::atomic<std::int32_t> m_packetSize{0};
    std::atomic<std::int32_t> m_receiving{0};
    std::atomic<std::int32_t> m_protocol{2};
    std::unique_ptr<Buffer[]> m_pool;
    // Buffers go round: free (the reader gives them back, the receive thread takes them), held by
    // the receive thread while it fills one, filled (the receive thread hands them on in arrival
    // order), ready (the reader's own, in sequence order), then free again. No lock on the way.
    SpscRing m_free;
    Buffer* m_held = nullptr;
    SpscRing m_filled;
    Ring m_ready;
    std::atomic<std::int32_t> m_fifoLoad{0};
    std::atomic<bool> m_overflowStatus{false};
    std::atomic<bool> m_overflowLatched{false};
    std::unique_ptr<NicHal> m_nicHal;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace Zqapi

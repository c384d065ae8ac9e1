#pragma once
// RtpFecEngine: reordering and FEC recovery for an RTP stream received as network-pipe packet
// records (the second-generation IP input). The channel's receive thread hands it every record;
// the engine keeps the media packets sorted by RTP sequence number and timestamp, rebuilds lost
// media packets from row and column XOR FEC packets (SMPTE 2022-1 layout; a high-bit-rate layout
// with 10-bit offset and NA for SDI over IP), and releases the media packets in order after a
// reorder window into an output list, from which the channel's output thread takes them. It counts
// packets expected, missing before recovery and lost after recovery.
//
// A packet record: bytes 0-1 the marker, byte 2 the record length in 8-byte units, bits 24-34 of
// the first 64-bit word the packet length (counted from record byte 14, so the packet's last byte
// lies at record offset packet length + 13), byte 5 the UDP header's offset in 4-byte units, bit
// 48 the valid bit, bytes 8-15 the receive time (upper 32 bits seconds, lower nanoseconds), the
// packet from byte 16 on. Every offset taken from a record or an RTP header is checked against the
// packet's end; a record that does not fit is refused.
//
// Threads: InputPacket on the receive thread, the engine's worker (scan, rebuild, release), and
// OutputCount, PopOutput, ReleaseOutput and GetStatistics on the output thread. The media list
// and the scan position are under one lock, which the worker holds while it scans (the list is
// walked, so insertions must wait); the FEC lists, the output list with the last released packet,
// and the statistics have locks of their own.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zqapi {

struct RtpFecPacket {
    std::int32_t seq = 0;         // the 16-bit RTP sequence number
    std::int32_t rtpOffset = 0;   // the RTP header's offset in the record
    std::uint32_t ts = 0;         // the RTP timestamp
    std::int64_t rxTime = 0;      // receive time, nanoseconds
    std::int32_t size = 0;        // bytes of the record in `data`
    std::uint8_t* data = nullptr;  // the record, at the pool's alignment in `storage`
    std::int32_t capacity = 0;    // bytes from `data` to the end of `storage`: the record and the extra bytes
    std::int32_t requested = -1;  // the record length `storage` was last sized for
    std::vector<std::uint8_t> storage;
    // FEC packets only.
    std::int32_t fecPayloadOffset = 0;
    std::uint16_t snBase = 0;
    std::uint16_t offset = 0;
    std::uint16_t na = 0;
    bool free = false;            // on its pool's free list
    const void* owner = nullptr;  // the pool that made it
};

class RtpFecEngine {
public:
    RtpFecEngine() = default;
    ~RtpFecEngine();
    RtpFecEngine(const RtpFecEngine&) = delete;
    RtpFecEngine& operator=(const RtpFecEngine&) = delete;

    // `bufferAlignment`: for the packet pools, the low 32 bits the alignment of a record (a power
    // of two), the high 32 bits the extra bytes behind it, each raised to at least 8 (the rebuild
    // XORs whole 8-byte words). Records made before are re-sized when next taken.
    void Init(std::uint16_t mediaPort, std::uint16_t columnPort, std::uint16_t rowPort, bool highBitRate,
              std::uint8_t mediaType, std::uint8_t columnType, std::uint8_t rowType, std::uint64_t bufferAlignment);
    void Reset();
    // Gives every packet the engine holds (media not yet released, FEC, released but not taken)
    // back to its pool and forgets the scan position, so that a new reception starts empty. Only
    // while no worker runs and nothing is input.
    void Clear();
    void StartWorker();
    void StopWorker();

    // Takes the record when it belongs to the stream (and is not late or malformed).
    bool InputPacket(const std::uint8_t* record, std::int32_t length);
    std::size_t OutputCount() const;
    // The oldest released packet; AvFifo::UsageError "No frames available" when there is none.
    RtpFecPacket* PopOutput();
    void ReleaseOutput(RtpFecPacket* packet);
    void GetStatistics(std::int64_t& total, std::int64_t& missing, std::int64_t& lost) const;

    // Runs one scan and one release pass on the calling thread (what the worker does when woken);
    // `now` is the newest packet's receive time when negative.
    void RunOnce(std::int64_t now = -1);

    // Sequence and timestamp order (public for their tests).
    static bool SeqBefore(std::int32_t a, std::int32_t b);
    static bool PacketBefore(std::int32_t a, std::uint32_t ta, std::int32_t b, std::uint32_t tb);
    std::int32_t SeqDistance(std::int32_t a, std::uint32_t ta, std::int32_t b, std::uint32_t tb) const;
    std::uint32_t TimestampIncrement() const;
    std::int32_t WindowSize() const;

    // The record helpers shared with the records' producers.
    static constexpr std::int32_t kRecordHeader = 16;
    static std::int32_t RecordPacketEnd(const std::uint8_t* record, std::int32_t length);

private:
    using List = std::list<RtpFecPacket*>;

    struct Pool {
        std::vector<std::unique_ptr<RtpFecPacket>> all;
        std::vector<RtpFecPacket*> freeList;
        std::mutex lock;
        std::uint32_t alignment = 32;
        std::uint32_t extra = 8;
        void SetAlignment(std::uint64_t value);
        RtpFecPacket* Take(std::int32_t size);
        void Give(RtpFecPacket* p);
    };

    bool StorePacket(const std::uint8_t* record, std::int32_t length);
    void WorkerLoop();
    // Returns false when there was nothing to release from.
    bool Scan(std::int64_t& newestTime);
    bool FindFec(List& list, std::int32_t s, std::uint32_t refTs, RtpFecPacket*& fec,
                 std::vector<RtpFecPacket*>& protectedPackets);
    bool FindMedia(List::iterator from, std::int32_t s, std::uint32_t tf, RtpFecPacket*& found);
    RtpFecPacket* Rebuild(std::int32_t s, const RtpFecPacket& fec, const std::vector<RtpFecPacket*>& prot);
    std::int64_t RebuiltTime(std::int32_t s, const RtpFecPacket& fec, const std::vector<RtpFecPacket*>& prot) const;
    bool InsertRebuilt(List::iterator start, RtpFecPacket* p);
    void PurgeFec(List& list, std::int32_t a, std::uint32_t ta);
    void ReleaseReady(std::int64_t now);

    // Settings.
    std::uint16_t m_mediaPort = 0, m_columnPort = 0, m_rowPort = 0;
    std::uint8_t m_mediaType = 33, m_columnType = 96, m_rowType = 96;
    bool m_highBitRate = false;
    std::int32_t m_minAfterGap = 5;
    std::int32_t m_margin = 12;
    std::int32_t m_defaultWindow = 100;
    std::int32_t m_rowLength = 0;    // L
    std::int32_t m_columnDepth = 0;  // D

    // The media list and the scan position (m_mediaLock).
    mutable std::mutex m_mediaLock;
    List m_media;
    List::iterator m_scanPos;
    bool m_scanValid = false;
    // FEC lists.
    std::mutex m_fecLock;
    List m_columnFec, m_rowFec;
    // Output and the last released packet.
    mutable std::mutex m_outputLock;
    List m_output;
    bool m_first = true;
    std::int32_t m_lastSeq = 0;
    std::uint32_t m_lastTs = 0;
    // Statistics.
    mutable std::mutex m_statsLock;
    std::int64_t m_total = 0, m_lost = 0, m_repaired = 0;

    Pool m_mediaPool, m_fecPool;

    std::thread m_worker;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeCv;
    bool m_wake = false;
    bool m_stop = false;
};

}  // namespace Zqapi

#include "Zqapi/inpchannel/RtpFecEngine.h"

#include "Zqapi/public/AvFifoErrors.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace Zqapi {

namespace {

constexpr std::int32_t kRtpFecMask = 0xFFFF;
constexpr std::int64_t kRtpFecMaxAgeNs = 500000000;

std::uint16_t RtpFecBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t RtpFecBe32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint64_t RtpFecLe64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::int64_t RtpFecRecordTime(const std::uint8_t* record)
{
    const std::uint64_t t = RtpFecLe64(record + 8);
    return static_cast<std::int64_t>(t >> 32) * 1000000000 + static_cast<std::int64_t>(t & 0xFFFFFFFF);
}

void RtpFecPutTime(std::uint8_t* record, std::int64_t ns)
{
    if (ns < 0) ns = 0;
    const std::uint64_t t = (static_cast<std::uint64_t>(ns / 1000000000) << 32) | static_cast<std::uint64_t>(ns % 1000000000);
    for (int i = 0; i < 8; ++i) record[8 + i] = static_cast<std::uint8_t>(t >> (8 * i));
}

// True when `later` is later than `earlier` by 1 to 268,435,454 (modulo 2^32).
bool RtpFecTsLater(std::uint32_t later, std::uint32_t earlier)
{
    const std::uint32_t d = later - earlier;
    return d >= 1 && d <= 268435454u;
}

// The parts of a record the engine needs, every offset checked against the packet's end.
struct RtpFecParsed {
    std::int32_t end = 0;
    std::int32_t rtp = 0;
    std::int32_t payload = 0;
    std::uint16_t port = 0;
    std::uint8_t type = 0;
    std::int32_t seq = 0;
    std::uint32_t ts = 0;
};

bool RtpFecParse(const std::uint8_t* r, std::int32_t length, RtpFecParsed& out)
{
    if (r == nullptr || length < RtpFecEngine::kRecordHeader) return false;
    const std::uint64_t word0 = RtpFecLe64(r);
    if (((word0 >> 48) & 1) == 0) return false;
    out.end = RtpFecEngine::RecordPacketEnd(r, length);
    if (out.end < 0) return false;
    const std::int32_t udp = 4 * r[5];
    if (udp < RtpFecEngine::kRecordHeader || udp + 8 + 12 > out.end) return false;
    out.port = RtpFecBe16(r + udp + 2);
    out.rtp = udp + 8;
    const std::uint8_t* rtp = r + out.rtp;
    // A version other than 2 is refused: such a packet is not RTP and its header fields mean nothing.
    if ((rtp[0] & 0xC0) != 0x80) return false;
    out.type = rtp[1] & 0x7F;
    out.seq = RtpFecBe16(rtp + 2);
    out.ts = RtpFecBe32(rtp + 4);
    // The payload starts behind the CSRC list too, not 12 bytes after the header: with contributing
    // sources the bare 12 would read the list as payload (and, for FEC, as the FEC header).
    out.payload = out.rtp + 12 + 4 * (rtp[0] & 0x0F);
    if (out.payload > out.end) return false;
    if ((rtp[0] & 0x10) != 0) {
        if (out.payload + 4 > out.end) return false;
        out.payload += 4 + 4 * RtpFecBe16(r + out.payload + 2);
        if (out.payload > out.end) return false;
    }
    return true;
}

}  // namespace

// ---- pools ----

RtpFecPacket* RtpFecEngine::Pool::Take(std::int32_t size)
{
    std::lock_guard<std::mutex> guard(lock);
    RtpFecPacket* p = nullptr;
    if (!freeList.empty()) {
        p = freeList.back();
        freeList.pop_back();
    } else {
        all.push_back(std::make_unique<RtpFecPacket>());
        p = all.back().get();
        p->owner = this;
    }
    p->free = false;
    const std::size_t need = static_cast<std::size_t>(size) + alignment + extra;
    if (p->requested != size || p->storage.size() != need ||
        reinterpret_cast<std::uintptr_t>(p->data) % alignment != 0) {
        p->storage.assign(need, 0);
        const auto base = reinterpret_cast<std::uintptr_t>(p->storage.data());
        const std::size_t skip = (alignment - base % alignment) % alignment;
        p->data = p->storage.data() + skip;
        p->capacity = static_cast<std::int32_t>(need - skip);
        p->requested = size;
    }
    p->size = size;
    return p;
}

void RtpFecEngine::Pool::SetAlignment(std::uint64_t value)
{
    std::uint32_t align = static_cast<std::uint32_t>(value);
    if ((align & (align - 1)) != 0) align = 1;  // not a power of two: the least alignment
    std::lock_guard<std::mutex> guard(lock);
    alignment = std::max<std::uint32_t>(align, 8);
    extra = std::max<std::uint32_t>(static_cast<std::uint32_t>(value >> 32), 8);
}

void RtpFecEngine::Pool::Give(RtpFecPacket* p)
{
    if (p == nullptr) return;
    std::lock_guard<std::mutex> guard(lock);
    if (p->free || p->owner != this) return;
    p->free = true;
    freeList.push_back(p);
}

// ---- set-up ----

RtpFecEngine::~RtpFecEngine() { StopWorker(); }

void RtpFecEngine::Init(std::uint16_t mediaPort, std::uint16_t columnPort, std::uint16_t rowPort, bool highBitRate,
                        std::uint8_t mediaType, std::uint8_t columnType, std::uint8_t rowType,
                        std::uint64_t bufferAlignment)
{
    m_mediaPort = mediaPort;
    m_columnPort = columnPort;
    m_rowPort = rowPort;
    m_highBitRate = highBitRate;
    m_mediaType = mediaType & 0x7F;
    m_columnType = columnType & 0x7F;
    m_rowType = rowType & 0x7F;
    m_defaultWindow = highBitRate ? 1500 : 100;
    m_mediaPool.SetAlignment(bufferAlignment);
    m_fecPool.SetAlignment(bufferAlignment);
    Reset();
}

void RtpFecEngine::Reset()
{
    {
        std::lock_guard<std::mutex> guard(m_mediaLock);
        m_scanValid = false;
        m_rowLength = 0;
        m_columnDepth = 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_outputLock);
        m_first = true;
        m_lastSeq = 0;
        m_lastTs = 0;
    }
    std::lock_guard<std::mutex> guard(m_statsLock);
    m_total = m_lost = m_repaired = 0;
}

void RtpFecEngine::Clear()
{
    {
        std::lock_guard<std::mutex> guard(m_mediaLock);
        for (RtpFecPacket* p : m_media) m_mediaPool.Give(p);
        m_media.clear();
        m_scanValid = false;
    }
    {
        std::lock_guard<std::mutex> guard(m_fecLock);
        for (List* list : {&m_rowFec, &m_columnFec}) {
            for (RtpFecPacket* p : *list) m_fecPool.Give(p);
            list->clear();
        }
    }
    std::lock_guard<std::mutex> guard(m_outputLock);
    for (RtpFecPacket* p : m_output) m_mediaPool.Give(p);
    m_output.clear();
}

void RtpFecEngine::StartWorker()
{
    StopWorker();
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_stop = false;
        // One pass at once: packets input before the worker ran are not left waiting for a next
        // one, which after the end of a stream never comes.
        m_wake = true;
    }
    m_worker = std::thread([this] { WorkerLoop(); });
    // Time-critical where the system lets us; best effort otherwise.
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(m_worker.native_handle(), SCHED_FIFO, &param);
}

void RtpFecEngine::StopWorker()
{
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_stop = true;
        m_wake = true;
    }
    m_wakeCv.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void RtpFecEngine::WorkerLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_wakeLock);
            m_wakeCv.wait(guard, [this] { return m_wake; });
            m_wake = false;
            if (m_stop) return;
        }
        RunOnce();
    }
}

void RtpFecEngine::RunOnce(std::int64_t now)
{
    std::int64_t newest = 0;
    if (!Scan(newest)) return;
    ReleaseReady(now < 0 ? newest : now);
}

// ---- order ----

bool RtpFecEngine::SeqBefore(std::int32_t a, std::int32_t b)
{
    if (b > a) return b - a < 8191;
    if (a > b) return a - b >= 32767;
    return false;
}

bool RtpFecEngine::PacketBefore(std::int32_t a, std::uint32_t ta, std::int32_t b, std::uint32_t tb)
{
    constexpr std::uint32_t kFar = 0xFFFFFFFFu - (1u << 29) + 1;  // 2^32 - 2^29
    constexpr std::uint32_t kNear = (1u << 29) - 1;
    if (ta == tb) return SeqBefore(a, b);
    if (ta < tb) {
        const std::uint32_t x = tb - ta;
        if (x > kFar) return SeqBefore(a, b);
        if (x >= kNear) return true;
        return a == b || SeqBefore(a, b);
    }
    const std::uint32_t y = ta - tb;
    if (y > kFar) return a == b || SeqBefore(a, b);
    if (y < kNear) return SeqBefore(a, b);
    return false;
}

std::uint32_t RtpFecEngine::TimestampIncrement() const
{
    if (m_media.size() < 2) return 0;
    auto prev = m_media.begin();
    for (auto it = std::next(prev); it != m_media.end(); prev = it++) {
        const RtpFecPacket& p = **prev;
        const RtpFecPacket& n = **it;
        if (((p.seq + 1) & kRtpFecMask) != n.seq || p.ts == n.ts) continue;
        return p.ts > n.ts ? n.ts - p.ts - 1 : n.ts - p.ts;
    }
    return 0;
}

std::int32_t RtpFecEngine::SeqDistance(std::int32_t a, std::uint32_t ta, std::int32_t b, std::uint32_t tb) const
{
    const std::int32_t d = (b - a) & kRtpFecMask;
    if (ta == tb) return d;
    if (PacketBefore(b, tb, a, ta)) return 65535;
    std::uint32_t g = tb - ta;
    if (ta > tb) {
        g = tb - ta - 1;
        if (g >= 268435455u) g = ta - tb;
    }
    const std::uint32_t i = TimestampIncrement();
    if (i != 0 && d < 4096 && g / i > 0x3000) return d + 65535;
    return d;
}

std::int32_t RtpFecEngine::WindowSize() const
{
    if (m_rowLength != 0 && m_columnDepth != 0) return m_rowLength * m_columnDepth + m_margin;
    if (m_rowLength != 0) return m_rowLength + m_margin;
    return m_defaultWindow + m_margin;
}

std::int32_t RtpFecEngine::RecordPacketEnd(const std::uint8_t* record, std::int32_t length)
{
    if (record == nullptr || length < kRecordHeader) return -1;
    const std::int32_t packetLength = static_cast<std::int32_t>((RtpFecLe64(record) >> 24) & 0x7FF);
    const std::int32_t end = packetLength + 14;
    return end < kRecordHeader || end > length ? -1 : end;
}

// ---- input ----

bool RtpFecEngine::InputPacket(const std::uint8_t* record, std::int32_t length)
{
    if (!StorePacket(record, length)) return false;
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_wake = true;
    }
    m_wakeCv.notify_all();
    return true;
}

bool RtpFecEngine::StorePacket(const std::uint8_t* record, std::int32_t length)
{
    RtpFecParsed parsed;
    if (!RtpFecParse(record, length, parsed)) return false;
    const bool media = parsed.port == m_mediaPort && parsed.type == m_mediaType;
    const bool column = parsed.port == m_columnPort && parsed.type == m_columnType;
    const bool row = parsed.port == m_rowPort && parsed.type == m_rowType;
    if (media) {
        {
            std::lock_guard<std::mutex> guard(m_outputLock);
            if (!m_first && ((parsed.seq == m_lastSeq && parsed.ts == m_lastTs) ||
                             PacketBefore(parsed.seq, parsed.ts, m_lastSeq, m_lastTs)))
                return false;
        }
        RtpFecPacket* p = m_mediaPool.Take(length);
        p->seq = parsed.seq;
        p->ts = parsed.ts;
        p->rtpOffset = parsed.rtp;
        p->rxTime = RtpFecRecordTime(record);
        std::memcpy(p->data, record, static_cast<std::size_t>(length));
        std::lock_guard<std::mutex> guard(m_mediaLock);
        if (m_media.empty() || PacketBefore(m_media.back()->seq, m_media.back()->ts, p->seq, p->ts)) {
            m_media.push_back(p);
        } else {
            // Late packets land near the end: look from there.
            auto it = m_media.end();
            while (it != m_media.begin() && PacketBefore(p->seq, p->ts, (*std::prev(it))->seq, (*std::prev(it))->ts))
                --it;
            m_media.insert(it, p);
        }
        return true;
    }
    if (!column && !row) return false;
    const std::int32_t fec = parsed.payload;
    if (fec + 16 > parsed.end) return false;
    const std::uint8_t* h = record + fec;
    std::uint16_t snBase, offset, na;
    bool isRow;
    if (!m_highBitRate) {
        if (((h[12] >> 3) & 7) != 0) return false;
        snBase = RtpFecBe16(h);
        offset = h[13];
        na = h[14];
        isRow = (h[12] & 0x40) != 0;
    } else {
        snBase = RtpFecBe16(h + 2);
        offset = static_cast<std::uint16_t>((h[12] << 2) | (h[13] >> 6));
        na = static_cast<std::uint16_t>((h[14] << 2) | (h[15] >> 6));
        isRow = offset == 1;
    }
    if (offset == 0 || na == 0) return false;
    // The header says which list it belongs to; the port and type must agree with it.
    if ((isRow && !row) || (!isRow && !column)) return false;
    RtpFecPacket* p = m_fecPool.Take(length);
    p->seq = parsed.seq;
    p->ts = parsed.ts;
    p->rtpOffset = parsed.rtp;
    p->fecPayloadOffset = fec + 16;
    p->snBase = snBase;
    p->offset = offset;
    p->na = na;
    p->rxTime = 0;
    std::memcpy(p->data, record, static_cast<std::size_t>(length));
    {
        std::lock_guard<std::mutex> guard(m_mediaLock);
        (isRow ? m_rowLength : m_columnDepth) = na;
    }
    std::lock_guard<std::mutex> guard(m_fecLock);
    List& list = isRow ? m_rowFec : m_columnFec;
    if (list.empty() || PacketBefore(list.back()->seq, list.back()->ts, p->seq, p->ts)) {
        list.push_back(p);
    } else {
        auto it = std::find_if(list.begin(), list.end(),
                               [p](const RtpFecPacket* x) { return PacketBefore(p->seq, p->ts, x->seq, x->ts); });
        list.insert(it, p);
    }
    return true;
}

// ---- scan and recovery ----

bool RtpFecEngine::FindMedia(List::iterator from, std::int32_t s, std::uint32_t tf, RtpFecPacket*& found)
{
    for (auto it = from; it != m_media.end(); ++it) {
        RtpFecPacket* p = *it;
        if (p->seq == s && RtpFecTsLater(tf, p->ts)) {
            found = p;
            return true;
        }
        if (!PacketBefore(p->seq, p->ts, s, tf)) return false;
    }
    return false;
}

bool RtpFecEngine::FindFec(List& list, std::int32_t s, std::uint32_t refTs, RtpFecPacket*& fec,
                           std::vector<RtpFecPacket*>& prot)
{
    for (RtpFecPacket* f : list) {
        const std::int32_t base = f->snBase;
        const std::int32_t stride = f->offset;
        const std::int32_t last = (f->na - 1) * stride + base;
        const bool inRange = (s >= base && s <= last) || (last > kRtpFecMask && s <= (last & kRtpFecMask));
        if (!inRange || !RtpFecTsLater(f->ts, refTs)) continue;
        if (((s - base) & kRtpFecMask) % stride != 0) continue;
        prot.clear();
        bool all = true;
        for (std::int32_t i = 0; i < f->na && all; ++i) {
            const std::int32_t n = (base + i * stride) & kRtpFecMask;
            if (n == s) continue;
            RtpFecPacket* m = nullptr;
            all = FindMedia(m_media.begin(), n, f->ts, m);
            if (all) prot.push_back(m);
        }
        if (!all) continue;
        fec = f;
        return true;
    }
    return false;
}

std::int64_t RtpFecEngine::RebuiltTime(std::int32_t s, const RtpFecPacket& fec,
                                       const std::vector<RtpFecPacket*>& prot) const
{
    if (fec.na <= 2 || prot.size() < 2) return 0;
    const RtpFecPacket& a = *prot[0];
    const RtpFecPacket& b = *prot[1];
    const std::int64_t delta = b.rxTime - a.rxTime;
    const std::int64_t stride = fec.offset;
    if (((b.seq - a.seq) & kRtpFecMask) == 2 * stride) return a.rxTime + (delta / (2 * stride)) * stride;
    const std::int64_t step = delta / stride;
    for (const RtpFecPacket* m : prot)
        if (((m->seq + stride) & kRtpFecMask) == s) return m->rxTime + stride * step;
    for (const RtpFecPacket* m : prot)
        if (((m->seq - stride) & kRtpFecMask) == s) return m->rxTime - stride * step;
    return 0;
}

RtpFecPacket* RtpFecEngine::Rebuild(std::int32_t s, const RtpFecPacket& fec, const std::vector<RtpFecPacket*>& prot)
{
    const RtpFecPacket& first = prot.empty() ? fec : *prot.front();
    // The rebuilt packet takes the layout of the packets it is rebuilt from.
    if (first.rtpOffset != fec.rtpOffset) return nullptr;
    for (const RtpFecPacket* q : prot)
        if (q->rtpOffset != fec.rtpOffset || (q->data[q->rtpOffset] & 0x10) != 0) return nullptr;
    const std::int32_t fecEnd = RecordPacketEnd(fec.data, fec.size);
    if (fecEnd < 0 || fecEnd < fec.fecPayloadOffset) return nullptr;
    const std::int32_t n = fecEnd - fec.fecPayloadOffset;
    const std::int32_t payloadAt = fec.fecPayloadOffset - 16;
    // The rebuilt record is sized, and its size set, to the payload's offset plus the payload's
    // length, not to the payload's length alone: the size counts from the record's first byte, so
    // the bare length would cut the rebuilt packet short by its headers.
    const std::int32_t size = payloadAt + n;
    if (size > 2040 || payloadAt < fec.rtpOffset + 12) return nullptr;

    RtpFecPacket* p = m_mediaPool.Take(size);
    std::uint8_t* r = p->data;
    std::memset(r, 0, static_cast<std::size_t>(p->capacity));
    std::memcpy(r, first.data, static_cast<std::size_t>(std::min(fec.rtpOffset, first.size)));
    std::memcpy(r + payloadAt, fec.data + fec.fecPayloadOffset, static_cast<std::size_t>(n));
    // Each protected packet's payload, word by word, up to the packet's own end: a shorter packet
    // counts as zero past its end (as its sender padded it for the sums), not as whatever the
    // record's tail or the buffer's extra bytes hold there.
    for (const RtpFecPacket* q : prot) {
        const std::int32_t have = std::clamp(RecordPacketEnd(q->data, q->size) - payloadAt, 0, n);
        const std::uint8_t* src = q->data + payloadAt;
        std::uint8_t* dst = r + payloadAt;
        std::int32_t i = 0;
        for (; i + 8 <= have; i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, dst + i, 8);
            std::memcpy(&b, src + i, 8);
            a ^= b;
            std::memcpy(dst + i, &a, 8);
        }
        for (; i < have; ++i) dst[i] ^= src[i];
    }
    // The recovery fields of the header, then each protected packet's.
    const std::uint8_t* h = fec.data + fec.fecPayloadOffset - 16;
    std::uint32_t pBit = 0, xBit = 0, cc = 0, marker = 0, type = 0, ts = 0;
    if (!m_highBitRate) {
        type = h[4] & 0x7F;
        ts = RtpFecBe32(h + 8);
    } else {
        pBit = (h[0] >> 5) & 1;
        xBit = (h[0] >> 4) & 1;
        cc = h[0] & 0x0F;
        marker = h[1] >> 7;
        type = h[1] & 0x7F;
        ts = RtpFecBe32(h + 4);
    }
    for (const RtpFecPacket* q : prot) {
        const std::uint8_t* rtp = q->data + q->rtpOffset;
        pBit ^= (rtp[0] >> 5) & 1;
        xBit ^= (rtp[0] >> 4) & 1;
        cc ^= rtp[0] & 0x0F;
        marker ^= rtp[1] >> 7;
        type ^= rtp[1] & 0x7F;
        ts ^= RtpFecBe32(rtp + 4);
    }
    std::uint8_t* rtp = r + fec.rtpOffset;
    rtp[0] = static_cast<std::uint8_t>(0x80 | (pBit << 5) | (xBit << 4) | cc);
    rtp[1] = static_cast<std::uint8_t>((marker << 7) | type);
    rtp[2] = static_cast<std::uint8_t>(s >> 8);
    rtp[3] = static_cast<std::uint8_t>(s);
    for (int i = 0; i < 4; ++i) rtp[4 + i] = static_cast<std::uint8_t>(ts >> (24 - 8 * i));
    std::memcpy(rtp + 8, fec.data + fec.rtpOffset + 8, 4);  // the FEC stream's SSRC
    rtp[-2] = 0;
    rtp[-1] = 0;  // the UDP checksum no longer holds
    // The record's own fields: its length and the packet's length.
    r[2] = static_cast<std::uint8_t>((size + 7) / 8);
    const std::uint32_t packetLength = static_cast<std::uint32_t>(size - 14);
    std::uint64_t word0 = RtpFecLe64(r);
    word0 = (word0 & ~(std::uint64_t{0x7FF} << 24)) | (std::uint64_t{packetLength & 0x7FF} << 24);
    for (int i = 0; i < 8; ++i) r[i] = static_cast<std::uint8_t>(word0 >> (8 * i));
    p->seq = s;
    p->ts = ts;
    p->rtpOffset = fec.rtpOffset;
    p->rxTime = RebuiltTime(s, fec, prot);
    RtpFecPutTime(r, p->rxTime);
    return p;
}

bool RtpFecEngine::InsertRebuilt(List::iterator start, RtpFecPacket* p)
{
    auto it = start;
    while (it != m_media.end() && !PacketBefore(p->seq, p->ts, (*it)->seq, (*it)->ts)) ++it;
    if (it != m_media.begin()) {
        const RtpFecPacket* before = *std::prev(it);
        if (before->seq == p->seq && before->ts == p->ts) {
            m_mediaPool.Give(p);
            return false;
        }
    }
    m_media.insert(it, p);
    return true;
}

void RtpFecEngine::PurgeFec(List& list, std::int32_t a, std::uint32_t ta)
{
    const std::int32_t w = WindowSize();
    for (auto it = list.begin(); it != list.end();) {
        RtpFecPacket* f = *it;
        const std::int32_t l = (f->na * f->offset + f->snBase) & kRtpFecMask;
        bool purge;
        if (PacketBefore(l, f->ts, a, ta))
            purge = true;
        else if (f->ts <= ta)
            break;
        else
            purge = SeqBefore(l, a) && SeqDistance(a, ta, l, ta) > 4 * w;
        if (!purge) break;
        m_fecPool.Give(f);
        it = list.erase(it);
    }
}

bool RtpFecEngine::Scan(std::int64_t& newestTime)
{
    std::lock_guard<std::mutex> guard(m_mediaLock);
    if (m_media.empty()) return false;
    const bool wasValid = m_scanValid;
    if (!m_scanValid) {
        m_scanPos = m_media.begin();
        m_scanValid = true;
    }
    const RtpFecPacket& newest = *m_media.back();
    const std::int32_t newestSeq = newest.seq;
    newestTime = newest.rxTime;
    std::int32_t resultSeq = newest.seq;
    std::uint32_t resultTs = newest.ts;
    bool first;
    std::int32_t lastSeq;
    std::uint32_t lastTs;
    {
        std::lock_guard<std::mutex> out(m_outputLock);
        first = m_first;
        lastSeq = m_lastSeq;
        lastTs = m_lastTs;
    }
    const bool fromReleased = !wasValid && !first;
    const std::int32_t startPrev = fromReleased ? lastSeq : (((*m_scanPos)->seq - 1) & kRtpFecMask);
    const std::uint32_t refTs = fromReleased ? lastTs : (*m_scanPos)->ts;
    bool fecAvailable;
    {
        std::lock_guard<std::mutex> fec(m_fecLock);
        fecAvailable = !m_rowFec.empty() || !m_columnFec.empty();
    }
    const std::int32_t w = WindowSize();

    bool gapMarked = false;
    std::int32_t gapStart = 0;
    std::uint32_t lastInOrderTs = refTs;
    List::iterator stopped = m_scanPos;
    for (bool again = true, firstPass = true; again; firstPass = false) {
        again = false;
        gapMarked = false;
        lastInOrderTs = refTs;
        // A walk after a rebuild starts again at the scan position, which a gap moved.
        std::int32_t expected = firstPass ? ((startPrev + 1) & kRtpFecMask) : (*m_scanPos)->seq;
        std::int32_t missing = 0;
        bool rebuilt = false;
        bool endWalk = false;
        auto it = m_scanPos;
        stopped = it;
        for (; it != m_media.end() && !endWalk; ++it) {
            RtpFecPacket* p = *it;
            stopped = it;
            if (p->seq != expected && SeqBefore(p->seq, expected)) continue;  // a duplicate number
            for (std::int32_t s = expected; s != p->seq; s = (s + 1) & kRtpFecMask) {
                if (!gapMarked) {
                    gapMarked = true;
                    gapStart = s;
                    if (it != m_media.begin()) m_scanPos = std::prev(it);
                }
                if (((newestSeq - s) & kRtpFecMask) < m_minAfterGap || !fecAvailable || ++missing > w) {
                    endWalk = true;
                    break;
                }
                RtpFecPacket* fec = nullptr;
                std::vector<RtpFecPacket*> prot;
                bool found;
                {
                    std::lock_guard<std::mutex> fecGuard(m_fecLock);
                    found = FindFec(m_columnFec, s, refTs, fec, prot) || FindFec(m_rowFec, s, refTs, fec, prot);
                    if (found) {
                        RtpFecPacket* r = Rebuild(s, *fec, prot);
                        found = r != nullptr;
                        // Counted as repaired even when it turns out to be there already.
                        if (found && InsertRebuilt(it == m_media.begin() ? it : std::prev(it), r)) rebuilt = true;
                    }
                }
                if (found) {
                    std::lock_guard<std::mutex> stats(m_statsLock);
                    ++m_repaired;
                }
                if (found && s == gapStart) gapMarked = false;
            }
            if (endWalk) break;
            expected = (p->seq + 1) & kRtpFecMask;
            if (!gapMarked) lastInOrderTs = p->ts;
        }
        if (rebuilt) again = true;
    }

    if (first || m_media.empty()) {
        if (gapMarked) {
            resultSeq = gapStart;
            resultTs = lastInOrderTs;
        } else if (stopped != m_media.end()) {
            m_scanPos = stopped;
        }
        return true;
    }
    if (gapMarked) {
        const std::int32_t h = SeqDistance(gapStart, lastInOrderTs, newest.seq, newest.ts);
        resultSeq = h <= 2 * w ? ((gapStart - 1) & kRtpFecMask) : ((newestSeq - 2 * w) & kRtpFecMask);
        resultTs = lastInOrderTs;
    }
    {
        std::lock_guard<std::mutex> fec(m_fecLock);
        PurgeFec(m_rowFec, resultSeq, resultTs);
        PurgeFec(m_columnFec, resultSeq, resultTs);
    }
    if (!gapMarked && stopped != m_media.end()) m_scanPos = stopped;
    return true;
}

// ---- release ----

void RtpFecEngine::ReleaseReady(std::int64_t now)
{
    std::lock_guard<std::mutex> guard(m_mediaLock);
    const std::int32_t w = WindowSize();
    while (!m_media.empty()) {
        RtpFecPacket* h = m_media.front();
        const RtpFecPacket* n = m_media.back();
        const std::int32_t span = SeqDistance(h->seq, h->ts, n->seq, n->ts);
        bool first;
        std::int32_t lastSeq;
        std::uint32_t lastTs;
        {
            std::lock_guard<std::mutex> out(m_outputLock);
            first = m_first;
            lastSeq = m_lastSeq;
            lastTs = m_lastTs;
        }
        bool due = now - h->rxTime > kRtpFecMaxAgeNs || span > 3 * w;
        if (!due && !first && h->seq == ((lastSeq + 1) & kRtpFecMask) && span >= 3 * w) {
            const std::uint32_t i = TimestampIncrement();
            std::uint32_t g = h->ts - lastTs;
            if (lastTs > h->ts) {
                g = h->ts - lastTs - 1;
                if (g >= 268435455u) g = lastTs - h->ts;
            }
            due = i == 0 || g / i <= 100;
        }
        if (!due) break;
        const bool wasScan = m_scanValid && m_scanPos == m_media.begin();
        m_media.pop_front();
        if (wasScan) m_scanValid = false;
        // A packet at or before the last one released (a rebuilt duplicate) goes nowhere.
        if (!first && (h->seq == lastSeq || PacketBefore(h->seq, h->ts, lastSeq, lastTs))) {
            m_mediaPool.Give(h);
            if (wasScan) break;
            continue;
        }
        {
            std::lock_guard<std::mutex> stats(m_statsLock);
            if (first) {
                m_total += 1;
            } else {
                const std::int32_t g = SeqDistance(lastSeq, lastTs, h->seq, h->ts);
                m_total += g;
                m_lost += g - 1;
            }
        }
        {
            std::lock_guard<std::mutex> out(m_outputLock);
            m_output.push_back(h);
            m_lastSeq = h->seq;
            m_lastTs = h->ts;
            m_first = false;
        }
        if (wasScan) break;
    }
}

// ---- output ----

std::size_t RtpFecEngine::OutputCount() const
{
    std::lock_guard<std::mutex> guard(m_outputLock);
    return m_output.size();
}

RtpFecPacket* RtpFecEngine::PopOutput()
{
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (m_output.empty()) throw AvFifo::UsageError("No frames available");
    RtpFecPacket* p = m_output.front();
    m_output.pop_front();
    return p;
}

void RtpFecEngine::ReleaseOutput(RtpFecPacket* packet) { m_mediaPool.Give(packet); }

void RtpFecEngine::GetStatistics(std::int64_t& total, std::int64_t& missing, std::int64_t& lost) const
{
    std::lock_guard<std::mutex> guard(m_statsLock);
    total = m_total;
    missing = m_repaired + m_lost;
    lost = m_lost;
}

}  // namespace Zqapi

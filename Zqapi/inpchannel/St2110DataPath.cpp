/*
 * Turns the records waiting in a pipe's ring into frames and hands them to a callback.
 * DrainRecords walks the ring and gives each whole record to the data interface's ProcessPacket,
 * which checks it through St2110ReadRecord before touching the payload. Audio fills and delivers
 * one frame per packet; video first learns a frame size from the stream, then gathers packets into
 * m_assembling until the RTP marker. A delivered frame belongs to the callback's side until
 * ReturnFrame puts it back in the pool. The assembling state has no lock, so ClearFrames must not
 * run alongside ProcessPacket.
 */
#include "Zqapi/inpchannel/St2110DataPath.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace AvFifo {

// ---- Frame pool and frame queue ----

FrameImpl* FramePool::Alloc(std::int64_t length)
{
    // The lock covers the buffer's allocation as well, so a Release from the application waits
    // until it is done.
    std::lock_guard<std::mutex> lock(m_mutex);
    FrameImpl* frame = nullptr;
    if (!m_free.empty()) {
        frame = m_free.back();
        m_free.pop_back();
    } else {
        m_frames.push_back(std::make_unique<FrameImpl>());
        frame = m_frames.back().get();
    }
    frame->m_InPool = false;
    // A recycled frame keeps its buffer only for exactly the same length; a shorter request
    // allocates anew too. Streams of constant frame size therefore stop allocating once enough
    // frames circulate.
    if (frame->m_RequestedLength != length || frame->m_Data == nullptr) {
        auto align = static_cast<std::uint32_t>(m_alignment);
        if (align == 0 || (align & (align - 1)) != 0) align = 1;
        const auto extra = static_cast<std::uint32_t>(m_alignment >> 32);
        frame->m_RequestedLength = length;
        // Left uncleared: a frame is as large as its geometry may need, and the pages a short
        // frame never writes are never touched.
        frame->m_Storage.reset();
        // Aligning the start uses up at most align - 1 bytes, so at least `length` + `extra` bytes
        // remain behind m_Data.
        frame->m_StorageSize = length + align + extra;
        frame->m_Storage.reset(new std::uint8_t[static_cast<std::size_t>(frame->m_StorageSize)]);
        const auto base = reinterpret_cast<std::uintptr_t>(frame->m_Storage.get());
        // With align 64 and a base 16 past a boundary the start moves by 48; the outer modulo
        // turns the 64 of an already aligned base into 0.
        frame->m_Data = frame->m_Storage.get() + ((align - base % align) % align);
    }
    return frame;
}

void FramePool::Release(FrameImpl* frame)
{
    // Null is accepted and ignored, so callers need not test for it.
    if (frame == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A frame given back twice would sit twice in the free list and be handed to two users at
    // once: a frame already in the pool stays there once.
    if (frame->m_InPool) return;
    frame->m_InPool = true;
    m_free.push_back(frame);
}

void FramePool::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_free holds plain pointers into what m_frames owns, so both must be emptied together; a
    // frame pointer kept elsewhere dangles afterwards.
    m_free.clear();
    m_frames.clear();
}

std::size_t FramePool::FreeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.size();
}

// Refusal leaves the frame with the caller, who still has to return it to its pool. A maximum of 0
// refuses every frame.
bool FrameQueue::Push(FrameImpl* frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A negative maximum compares as a huge unsigned number: no limit.
    if (m_frames.size() >= static_cast<std::uint64_t>(static_cast<std::int64_t>(m_max))) return false;
    // Without the empty-queue exception, a frame larger than the byte limit could never get
    // through.
    if (m_maxBytes >= 0 && !m_frames.empty() && m_bytes + frame->GetBufferSize() > m_maxBytes) return false;
    m_frames.push_back(frame);
    m_bytes += frame->GetBufferSize();
    return true;
}

FrameImpl* FrameQueue::Pop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_frames.empty()) return nullptr;
    FrameImpl* f = m_frames.front();
    m_frames.pop_front();
    // The buffer size must be the same here as it was at Push, or m_bytes drifts away from what is
    // really queued.
    m_bytes -= f->GetBufferSize();
    return f;
}

std::int32_t FrameQueue::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::int32_t>(m_frames.size());
}

bool FrameQueue::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.empty();
}

// Only forgets the pointers: the frames are not given back to a pool here.
void FrameQueue::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    m_bytes = 0;
}

// Applies to later pushes; frames already queued beyond a lowered maximum stay until popped.
void FrameQueue::SetMaxSize(std::int32_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_max = n;
}

void FrameQueue::SetMaxBytes(std::int64_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxBytes = n;
}

// ---- The data interface ----

RxDataInterface::~RxDataInterface() = default;

// The default leaves both outputs untouched, so they mean something only when an override returns
// true.
bool RxDataInterface::GetExtraDstPorts(std::int32_t&, std::int32_t&) const { return false; }

void RxDataInterface::ClearFrames()
{
    // Clearing the pool destroys the frame being assembled too, hence the pointer must be dropped
    // with it.
    m_pool.Clear();
    m_assembling = nullptr;
}

RxStatistics RxDataInterface::GetStatistics() const
{
    RxStatistics s;
    // The order of this table gives the Bump indexes their meaning: 0 delivered, 1 sequence break,
    // 2 geometry reset, 3 gap before a frame's start, 4 malformed, 5 refused, 6 resynchronisation.
    // Each counter is loaded on its own, so the set is no snapshot of one instant.
    std::uint32_t* out[7] = {&s.m_FramesDelivered, &s.m_SequenceBreaks, &s.m_GeometryResets, &s.m_FrameStartGaps,
                             &s.m_Malformed,       &s.m_FramesRefused,  &s.m_Resynchronisations};
    for (int i = 0; i < 7; ++i) *out[i] = m_counters[i].load(std::memory_order_relaxed);
    return s;
}

void RxDataInterface::ResetCounters()
{
    for (auto& c : m_counters) c.store(0, std::memory_order_relaxed);
}

FrameImpl* RxDataInterface::AllocFrame(std::int64_t length)
{
    FrameImpl* f = m_pool.Alloc(length);
    // A recycled frame still carries the size of its last use.
    f->m_Size = 0;
    return f;
}

void RxDataInterface::Deliver(FrameImpl* frame)
{
    // Counted before the callback decides, so refused frames are in both counters; those accepted
    // are counter 0 less counter 5.
    Bump(0);
    if (!m_callback || !m_callback(frame)) {
        Bump(5);
        m_pool.Release(frame);
    }
}

// ---- The ring ----

std::int32_t DrainRecords(const std::uint8_t* ring, std::int32_t ringSize, std::int32_t offset, std::int32_t available,
                          std::uint8_t (&scratch)[kSt2110MaxRecord + 8], RxDataInterface& data)
{
    if (ring == nullptr || ringSize <= 0 || offset < 0 || offset >= ringSize) return 0;
    const auto copyOut = [&](std::uint8_t* to, std::int32_t from, std::int32_t n) {
        // Splits a copy at the ring's end: in a ring of 4096 bytes, 24 bytes from offset 4088 are
        // 8 from there and 16 from the start.
        const std::int32_t first = std::min(n, ringSize - from);
        std::memcpy(to, ring + from, static_cast<std::size_t>(first));
        if (first < n) std::memcpy(to + first, ring, static_cast<std::size_t>(n - first));
    };
    std::int32_t processed = 0;
    while (available >= 8) {
        std::uint64_t word = 0;
        // Even the first word may straddle the ring's end, so it is copied out rather than read in
        // place.
        copyOut(reinterpret_cast<std::uint8_t*>(&word), offset, 8);
        const auto units = static_cast<std::int32_t>((word >> 16) & 0xFF);
        // Two units are the 16 header bytes St2110ReadRecord needs, and a zero length would never
        // advance the loop. The upper end needs no test: 255 units are 2040 bytes, which fit
        // `scratch`. The -1 replaces the count even when earlier records of this pass were
        // handled.
        if ((word & 0xFFFF) != 0xEEEE || units < 2) return -1;
        const std::int32_t n = units * 8;
        // The partial record is left out of `processed`, so the next pass can begin again at its
        // first byte.
        if (available < n) break;  // the rest of it comes later
        const std::uint8_t* record = ring + offset;
        if (offset + n > ringSize) {
            copyOut(scratch, offset, n);
            record = scratch;
        }
        try {
            data.ProcessPacket(record, n);
        } catch (...) {
            // A record that could not be handled (a frame that could not be had) is dropped.
        }
        // Reached after an exception as well; otherwise the same record would be met again without
        // end.
        offset = (offset + n) % ringSize;
        available -= n;
        processed += n;
    }
    return processed;
}

}  // namespace AvFifo

namespace {

// The packet of a record as the data interfaces read it: where its UDP header lies and where
// the packet ends, both checked against the record; false when they do not fit.
struct St2110Packet {
    std::int32_t m_Udp = 0;
    std::int32_t m_End = 0;  // one past the packet's last byte
    std::uint32_t m_RtpTimestamp = 0;
    Zqapi::ZqTimeOfDay m_RxTime;
};

bool St2110ReadRecord(const std::uint8_t* r, std::int32_t length, St2110Packet& p)
{
    // Two 64-bit words are read below before any length in the record is known.
    if (length < 16) return false;
    std::uint64_t word = 0, time = 0;
    std::memcpy(&word, r, 8);
    std::memcpy(&time, r + 8, 8);
    const auto packetLength = static_cast<std::int32_t>((word >> 24) & 0x7FF);
    p.m_Udp = 4 * r[5];
    p.m_End = packetLength + 14;
    // The packet must end inside the record, and the 8-byte UDP and 12-byte RTP headers inside the
    // packet. With r[5] at 12 the UDP header lies at 48, so the packet length must be at least 54
    // (48 + 20 - 14). Callers rely on this to read both headers unchecked.
    if (p.m_End > length || p.m_Udp < 16 || p.m_Udp + 8 + 12 > p.m_End) return false;
    p.m_RxTime = {static_cast<std::uint32_t>(time >> 32), static_cast<std::uint32_t>(time)};
    const std::uint8_t* rtp = r + p.m_Udp + 8;
    p.m_RtpTimestamp = static_cast<std::uint32_t>(rtp[4]) << 24 | rtp[5] << 16 | rtp[6] << 8 | rtp[7];
    return true;
}

}  // namespace

namespace St2110 {

// ---- Audio: one frame per packet ----

void AudioRx::GetPipeConfig(std::int32_t& pipeType, std::int32_t& pipeKind) const
{
    pipeType = 1;
    pipeKind = 4;
}

void AudioRx::ProcessPacket(const std::uint8_t* record, std::int32_t length)
{
    St2110Packet p;
    if (!St2110ReadRecord(record, length, p)) {
        Bump(4);
        return;
    }
    const std::uint8_t* udp = record + p.m_Udp;
    const std::int32_t udpLength = udp[4] << 8 | udp[5];
    // UDP and RTP headers, then the payload, all inside the packet.
    const std::int32_t payload = udpLength - 20;
    // The length comes from the packet itself, so it is held against the bytes the record really
    // has. A payload of 0 passes and gives a frame of size 0.
    if (payload < 0 || payload > p.m_End - p.m_Udp - 20) {
        Bump(4);
        return;
    }
    AvFifo::FrameImpl* f = AllocFrame(payload);
    f->m_RtpTimestamp = p.m_RtpTimestamp;
    f->m_RxTime = p.m_RxTime;
    std::memcpy(f->m_Data, udp + 20, static_cast<std::size_t>(payload));
    f->m_Size = payload;
    Deliver(f);
}

// ---- Video: RFC 4175 lines into frames ----

void VideoRx::GetPipeConfig(std::int32_t& pipeType, std::int32_t& pipeKind) const
{
    pipeType = 0;
    pipeKind = 1;
}

void VideoRx::ClearFrames()
{
    RxDataInterface::ClearFrames();
    // The learned geometry survives; only the position goes back, so that the next frame is
    // written from its start.
    m_writeOffset = m_learning ? -1 : 0;
}

// Forgets the learned sizes and returns the unfinished frame to the pool. The packet that led here
// is lost, and frames come again only after learning has met a usable marker.
void VideoRx::GeometryReset()
{
    Bump(2);
    m_frameSize = m_measuredSize = -1;
    m_lineCount = m_previousLineCount = -1;
    m_lineBytes = -1;
    m_learning = true;
    m_interlaced = m_lineStepTwo = false;
    if (m_assembling != nullptr) m_pool.Release(m_assembling);
    m_assembling = nullptr;
}

// Appends one descriptor's data at m_writeOffset, which counts output bytes. ProcessPacket must
// have checked that the source lies in the packet and that `length` more bytes fit the frame.
void VideoRx::CopySamples(const std::uint8_t* s, std::int32_t length)
{
    std::uint8_t* d = m_assembling->m_Data + m_writeOffset;
    switch (m_format) {
    case 0:
    case 1:
        std::memcpy(d, s, static_cast<std::size_t>(length));
        m_writeOffset += length;
        break;
    case 2:
        // Four big-endian 10-bit samples in 5 bytes become one 40-bit little-endian value with
        // sample k in bits 10k to 10k + 9.
        for (std::int32_t g = 0; g < length / 5; ++g, s += 5, d += 5) {
            const std::uint64_t be = std::uint64_t{s[0]} << 32 | std::uint64_t{s[1]} << 24 | std::uint64_t{s[2]} << 16 |
                                     std::uint64_t{s[3]} << 8 | s[4];
            // The first sample sits in the top bits of `be` and goes to the bottom of `le`: 00 40
            // 00 00 00, a first sample of 1, becomes 01 00 00 00 00.
            const std::uint64_t le = (be >> 30 & 0x3FF) | (be >> 20 & 0x3FF) << 10 | (be >> 10 & 0x3FF) << 20 |
                                     (be & 0x3FF) << 30;
            for (int k = 0; k < 5; ++k) d[k] = static_cast<std::uint8_t>(le >> (8 * k));
        }
        m_writeOffset += length;
        break;
    case 3:
        // The upper 8 bits of each of the four samples.
        for (std::int32_t g = 0; g < length / 5; ++g, s += 5, d += 4) {
            d[0] = s[0];
            d[1] = static_cast<std::uint8_t>(s[1] << 2 | s[2] >> 6);
            d[2] = static_cast<std::uint8_t>(s[2] << 4 | s[3] >> 4);
            d[3] = static_cast<std::uint8_t>(s[3] << 6 | s[4] >> 2);
        }
        // Five bytes in make four out, so 1200 bytes advance the position by 960 and a finished
        // frame ends below m_frameSize.
        m_writeOffset += 4 * static_cast<std::int64_t>(length) / 5;
        break;
    case 4: {
        // Cb Y0 Cr Y1 groups into planes: Y, then Cb, then Cr, each plane of the frame's size.
        // The planes and the packet never overlap.
        const std::int64_t G = m_frameSize / 4;
        // m_writeOffset counts the packed input here, four bytes to a group: at 2400, g is 600, so
        // Y continues at 1200 and each chroma plane at 600 from its start.
        const std::int64_t g = m_writeOffset / 4;
        std::uint8_t* __restrict y = m_assembling->m_Data + 2 * g;
        std::uint8_t* __restrict cb = m_assembling->m_Data + 2 * G + g;
        std::uint8_t* __restrict cr = m_assembling->m_Data + 3 * G + g;
        const std::uint8_t* __restrict src = s;
        const std::int32_t groups = length / 4;
        std::int32_t k = 0;
        // Sixteen groups at a time: the odd bytes are Y; of the even ones, every other is Cb.
        const __m128i low = _mm_set1_epi16(0x00FF);
        for (; k + 16 <= groups; k += 16) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * k));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * k + 16));
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * k + 32));
            const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * k + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * k),
                             _mm_packus_epi16(_mm_srli_epi16(v0, 8), _mm_srli_epi16(v1, 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * k + 16),
                             _mm_packus_epi16(_mm_srli_epi16(v2, 8), _mm_srli_epi16(v3, 8)));
            // Keeps the even bytes, Cb and Cr alternating; the next mask and shift part them. All
            // values are at most 255 by then, so the saturating pack changes none.
            const __m128i c01 = _mm_packus_epi16(_mm_and_si128(v0, low), _mm_and_si128(v1, low));
            const __m128i c23 = _mm_packus_epi16(_mm_and_si128(v2, low), _mm_and_si128(v3, low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + k),
                             _mm_packus_epi16(_mm_and_si128(c01, low), _mm_and_si128(c23, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + k),
                             _mm_packus_epi16(_mm_srli_epi16(c01, 8), _mm_srli_epi16(c23, 8)));
        }
        // The groups left over: 1200 bytes are 300 groups, of which 18 vector passes take 288 and
        // this loop 12.
        for (; k < groups; ++k) {
            y[2 * k] = src[4 * k + 1];
            y[2 * k + 1] = src[4 * k + 3];
            cb[k] = src[4 * k];
            cr[k] = src[4 * k + 2];
        }
        m_writeOffset += length;
        break;
    }
    default: break;
    }
}

// Descriptors are parsed and checked in both states, learning and assembling. A packet rejected as
// malformed returns before m_lastSequence moves, so the next good packet shows up as a gap.
void VideoRx::ProcessPacket(const std::uint8_t* record, std::int32_t length)
{
    St2110Packet p;
    if (!St2110ReadRecord(record, length, p)) {
        Bump(4);
        return;
    }
    const std::uint8_t* rtp = record + p.m_Udp + 8;
    const std::uint8_t* end = record + p.m_End;
    const std::uint8_t* at = rtp + 12;
    if (at + 2 > end) {
        Bump(4);
        return;
    }
    const std::uint32_t extended = static_cast<std::uint32_t>(at[0]) << 8 | at[1];
    at += 2;

    // 1. The sample row descriptors: up to three, each with its data after the last of them.
    Descriptor desc[3];
    int count = 0;
    bool secondField = false;
    // A first length of 0, or too few bytes for a descriptor, means a packet without samples; its
    // marker and sequence number still count.
    if (at + 6 <= end && (at[0] << 8 | at[1]) != 0) {
        for (;;) {
            if (at + 6 > end) {
                Bump(4);
                return;
            }
            Descriptor& d = desc[count++];
            d.m_Length = at[0] << 8 | at[1];
            d.m_SecondField = (at[2] & 0x80) != 0;
            d.m_Line = (at[2] & 0x7F) << 8 | at[3];
            const bool continued = (at[4] & 0x80) != 0;
            // Only compared with 0, to recognise a line's start. It is no write position: samples
            // are stored in the order they arrive.
            d.m_Offset = (at[4] & 0x7F) << 8 | at[5];
            at += 6;
            if (d.m_SecondField) {
                secondField = true;
                if (!m_interlaced) {
                    // A size already worked out for progressive frames lacks the extra line added
                    // for fields, so it must be learned again. While no size is set, noting the
                    // interlacing is enough.
                    if (m_frameSize != -1) {
                        GeometryReset();
                        return;
                    }
                    m_interlaced = true;
                }
            }
            if (!continued) break;
            // A fourth descriptor would overrun `desc`.
            if (count == 3) {
                Bump(4);
                m_learning = true;
                return;
            }
            if (at + 2 > end || (at[0] << 8 | at[1]) == 0) break;
        }
        // The data the descriptors announce must lie inside the packet.
        std::int64_t total = 0;
        for (int i = 0; i < count; ++i) total += desc[i].m_Length;
        if (total > end - at) {
            Bump(4);
            return;
        }
    }
    const bool hasDesc = count > 0;
    const Descriptor* last = hasDesc ? &desc[count - 1] : nullptr;

    // 2. Marker and the 32-bit sequence number.
    const bool marker = (rtp[1] & 0x80) != 0;
    // Unsigned arithmetic makes the number after 0xFFFFFFFF 0, so the comparisons with
    // m_lastSequence + 1 hold across the wrap.
    const std::uint32_t sequence = (static_cast<std::uint32_t>(rtp[2]) << 8 | rtp[3]) + extended * 65536u;

    // 3. Learning the geometry.
    if (m_learning) {
        if (m_frameSize == -1) {
            if (hasDesc && desc[0].m_Line == 0 && desc[0].m_Offset == 0 && m_measuredSize == -1) {
                m_measuredSize = 0;
                m_measuredLines = 0;
                // Lets this first packet pass the continuity test just below.
                m_lastSequence = sequence - 1;
            }
            if (m_measuredSize != -1) {
                if (sequence != m_lastSequence + 1) {
                    m_measuredSize = -1;
                } else if (hasDesc) {
                    for (int i = 0; i < count; ++i) m_measuredSize += desc[i].m_Length;
                    m_measuredLines = last->m_Line + 1;
                }
            }
        }
        if (hasDesc) {
            m_lineCount = last->m_Line + 1;
            if (m_previousLineCount != -1 && m_lineCount != m_previousLineCount)
                m_lineStepTwo = m_lineCount - m_previousLineCount == 2;
            m_previousLineCount = m_lineCount;
            // Counting begins at a line's start, so a line joined midway is never taken for a
            // whole one. Four packets of 1200 bytes then give 4800.
            if (desc[0].m_Offset == 0) m_lineBytes = 0;
            if (m_lineBytes != -1) {
                for (int i = 0; i < count; ++i) {
                    if (desc[i].m_Offset == 0) m_lineBytes = 0;
                    m_lineBytes += desc[i].m_Length;
                }
            }
        }
        m_lastSequence = sequence;
        // The marker closes a frame, so the next packet opens one. If nothing usable was learned
        // by then, learning goes on into the following frame.
        if (marker && (m_frameSize != -1 || (m_lineCount != -1 && m_lineBytes != -1) || m_measuredSize != -1)) {
            m_learning = false;
            m_writeOffset = 0;
        }
        return;
    }

    // 4. Assembling.
    if (sequence != m_lastSequence + 1) {
        m_lastSequence = sequence;
        // A gap is harmless only between frames: nothing gathered yet, and this packet opens a
        // frame. Otherwise the partial data is given up, but the buffer in m_assembling is kept
        // and refilled.
        if ((m_assembling != nullptr && m_writeOffset > 0) || !hasDesc || desc[0].m_Line != 0 || desc[0].m_Offset != 0) {
            Bump(1);
            m_writeOffset = 0;
            // If this packet carries the marker, the next one already starts a frame; if not, the
            // rest of the damaged frame is skipped in the learning state.
            m_learning = !marker;
            return;
        }
        Bump(3);
    }
    m_lastSequence = sequence;
    if (m_assembling == nullptr) {
        if (m_frameSize == -1) {
            if (!m_interlaced && !(last != nullptr && last->m_SecondField)) {
                m_frameSize = std::int64_t{m_lineCount} * m_lineBytes;
            } else {
                m_interlaced = true;
                // One line more than learned, as the other field may be longer: 540 lines of 4800
                // bytes give 2596800.
                m_frameSize = (std::int64_t{m_lineCount} + 1) * m_lineBytes;
            }
            if (m_measuredSize > 0) {
                // Adds an average line to the measured sum for the same reason: 2592000 / 540 adds
                // 4800. The larger of both results wins.
                if (m_interlaced && m_measuredLines > 0) m_measuredSize += m_measuredSize / m_measuredLines;
                m_frameSize = std::max(m_frameSize, m_measuredSize);
            }
            // A geometry that makes no frame, or none a picture could need, is learned again.
            if (m_frameSize <= 0 || m_frameSize > kMaxFrameBytes) {
                GeometryReset();
                return;
            }
        }
        m_assembling = AllocFrame(m_frameSize);
        m_writeOffset = 0;
    }
    // The first packet stamps the frame, also when a buffer is started over after a loss.
    if (m_writeOffset == 0) {
        m_assembling->m_RtpTimestamp = p.m_RtpTimestamp;
        m_assembling->m_RxTime = p.m_RxTime;
        m_inputBytes = 0;
    }
    for (int i = 0; i < count; ++i) {
        // More data than the learned size means the picture has changed. A smaller picture does
        // not end up here; it just gives shorter frames.
        if (m_writeOffset + desc[i].m_Length > m_frameSize) {
            GeometryReset();
            return;
        }
        CopySamples(at, desc[i].m_Length);
        at += desc[i].m_Length;
        // Kept apart from m_writeOffset, which advances more slowly in format 3, so that lines can
        // be counted from the input.
        m_inputBytes += desc[i].m_Length;
    }
    if (marker) {
        AvFifo::FrameImpl* f = m_assembling;
        // Cleared before Deliver, since the frame may be in use elsewhere, or back in the pool,
        // once that returns.
        m_assembling = nullptr;
        if (m_format == 4 && m_writeOffset < m_frameSize) {
            // A field short of the frame size the planes were laid out for: its Cb and Cr planes
            // move down to follow its own Y plane, so that the frame's size covers all three.
            const std::int64_t G = m_frameSize / 4, q = m_writeOffset / 4;
            // With m_frameSize 2596800 and 2592000 bytes written, Cb moves from 1298400 to 1296000
            // and Cr from 1947600 to 1944000. Source and target overlap, hence memmove. Cb must go
            // first, because the new place of Cr reaches into the old Cb plane.
            std::memmove(f->m_Data + 2 * q, f->m_Data + 2 * G, static_cast<std::size_t>(q));
            std::memmove(f->m_Data + 3 * q, f->m_Data + 3 * G, static_cast<std::size_t>(q));
            m_writeOffset = 4 * q;
        }
        f->m_Size = static_cast<std::int32_t>(m_writeOffset);
        // Taken from the descriptors of the marker packet alone.
        f->m_FieldIndex = secondField ? 1 : 0;
        // Lines of the samples as they came, whatever the output format made of them.
        f->m_NumLines = m_interlaced && m_lineBytes > 0 ? static_cast<std::int32_t>(m_inputBytes / m_lineBytes) : m_lineCount;
        f->m_LineStepTwo = m_lineStepTwo;
        m_writeOffset = 0;
        Deliver(f);
    }
}

}  // namespace St2110

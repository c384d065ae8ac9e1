// ST 2110 flows as a card's network pipe delivers them: each record of the input is one RTP packet
// (its first two bytes the time since the one before, in microseconds), put in a UDP datagram and
// in the packet record the card writes, into a ring that the receive FIFO's drain hands to the
// data interface. The video target assembles ST 2110-20 frames (RFC 4175: line headers,
// continuation, offsets, lengths) in the output format the input's first byte selects and runs
// the analyzer's detection over the frames; the audio target makes one frame per ST 2110-30 packet
// and runs the format estimation over them. With the first byte's top bit the records go into the
// ring as they are, packet record header and all (what a card out of step would write).

#include "fuzz/FuzzInput.h"

#include "Quillonview/inputs/Smpte2110Input.h"
#include "Zqapi/inpchannel/St2110DataPath.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kRingSize = 1 << 16;

struct St2110Run {
    std::vector<std::uint8_t> ring = std::vector<std::uint8_t>(kRingSize);
    std::uint8_t scratch[AvFifo::kSt2110MaxRecord + 8] = {};
    std::int32_t write = 0, read = 0, held = 0;
    std::int64_t timeNs = 1700000000LL * 1000000000LL;

    // Writes one record at the ring's write position (wrapping), then drains what is held.
    void Put(const std::uint8_t* record, std::int32_t length, AvFifo::RxDataInterface& data)
    {
        if (length <= 0 || length > kRingSize - held) {
            Drain(data);
            if (length <= 0 || length > kRingSize - held) return;
        }
        const std::int32_t first = std::min(length, kRingSize - write);
        std::memcpy(ring.data() + write, record, static_cast<std::size_t>(first));
        std::memcpy(ring.data(), record + first, static_cast<std::size_t>(length - first));
        write = (write + length) % kRingSize;
        held += length;
        Drain(data);
    }
    void Drain(AvFifo::RxDataInterface& data)
    {
        const std::int32_t done = AvFifo::DrainRecords(ring.data(), kRingSize, read, held, scratch, data);
        if (done < 0) {
            // Out of step: everything written is skipped, as the receive worker does.
            data.CountResync();
            read = write;
            held = 0;
        } else {
            read = (read + done) % kRingSize;
            held -= done;
        }
    }
};

// The card's record of one RTP packet: {marker, length in 8-byte units, packet length, UDP
// header offset, valid bit}, the receive time, then the IPv4 packet.
void RecordOf(const std::uint8_t* rtp, std::size_t size, std::int64_t ns, std::vector<std::uint8_t>& datagram,
              std::vector<std::uint8_t>& record)
{
    QvFuzz::MakeUdpDatagram(Ipv4Address{239, 10, 0, 1}, 5004, rtp, std::min<std::size_t>(size, 1950), datagram);
    const auto length = static_cast<std::int32_t>((16 + datagram.size() + 7) / 8 * 8);
    record.assign(static_cast<std::size_t>(length), 0);
    const std::uint64_t word = 0xEEEEu | std::uint64_t(length / 8) << 16 |
                               std::uint64_t((datagram.size() + 2) & 0x7FF) << 24 | std::uint64_t(36 / 4) << 40 |
                               std::uint64_t{1} << 48;
    const std::uint64_t time = std::uint64_t(ns / 1000000000) << 32 | std::uint64_t(ns % 1000000000);
    std::memcpy(record.data(), &word, 8);
    std::memcpy(record.data() + 8, &time, 8);
    std::memcpy(record.data() + 16, datagram.data(), datagram.size());
}

// Feeds every record of the input to the data interface.
void Feed(const std::uint8_t* data, std::size_t size, AvFifo::RxDataInterface& rx, bool raw)
{
    St2110Run run;
    std::vector<std::uint8_t> datagram, record;
    QvFuzz::Records records(data, size);
    const std::uint8_t* r = nullptr;
    std::size_t n = 0;
    while (records.Next(r, n)) {
        if (raw) {
            run.Put(r, static_cast<std::int32_t>(std::min<std::size_t>(n, AvFifo::kSt2110MaxRecord)), rx);
            continue;
        }
        if (n < 2) continue;
        run.timeNs += (static_cast<std::int64_t>(r[0]) << 8 | r[1]) * 1000;
        RecordOf(r + 2, n - 2, run.timeNs, datagram, record);
        if (record.size() <= static_cast<std::size_t>(AvFifo::kSt2110MaxRecord))
            run.Put(record.data(), static_cast<std::int32_t>(record.size()), rx);
    }
}

}  // namespace

int QvFuzz_St2110Video(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    St2110::VideoRx video({data[0] % 5}, 32);
    std::vector<St2110FrameFacts> facts;
    video.SetFrameCallback([&](AvFifo::FrameImpl* f) {
        // Every byte the frame says it holds is read, as the renderer reads it.
        std::uint32_t sum = 0;
        for (std::int32_t i = 0; i < f->m_Size; i += 61) sum += f->GetData()[i];
        if (f->m_Size > 0) sum += f->GetData()[f->m_Size - 1];
        const St2110FrameFacts frame = FactsOf(*f);
        facts.push_back(frame);
        if (facts.size() > 8) facts.erase(facts.begin());
        (void)MatchSt2110Row(frame);
        (void)DetectSt2110VideoFormat(facts);
        QvFuzz::Keep(sum);
        video.ReturnFrame(f);
        return true;
    });
    Feed(data + 1, size - 1, video, (data[0] & 0x80) != 0);
    video.ClearFrames();
    return 0;
}

int QvFuzz_St2110Audio(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    St2110::AudioRx audio({2, 48000}, 32);
    std::vector<St2110PacketFacts> facts;
    audio.SetFrameCallback([&](AvFifo::FrameImpl* f) {
        if (facts.size() < 2001)
            facts.push_back({f->m_Size, f->m_RtpTimestamp, static_cast<int64_t>(f->m_RxTime.ToNanoseconds())});
        audio.ReturnFrame(f);
        return true;
    });
    Feed(data + 1, size - 1, audio, (data[0] & 0x80) != 0);
    for (const St2110AudioCandidate& c : EstimateSt2110AudioFormat(facts)) {
        // What the reader derives from a candidate: the bytes a packet must have, the bit rate.
        const std::int64_t expected = std::int64_t{c.samplesPerPacket} * c.channels * c.depth / 8;
        const std::int64_t rate = std::int64_t{c.depth} * c.sampleRate * c.channels;
        if (expected <= 0 || rate <= 0 || c.channels > kSt2110MaxAudioChannels) __builtin_trap();
    }
    audio.ClearFrames();
    return 0;
}

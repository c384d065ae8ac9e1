/*
 * Turns an MHAS byte stream into fragmented MP4 and writes it to disk. BuildMhasPresentation takes
 * profile and sample rate from the first usable configuration packet, has SplitMhasAccessUnits cut
 * the stream at its frame packets, and groups the units into segments of moof and mdat behind one
 * init segment. Both walks over the stream step from packet to packet with ReadMhasPacketHeader,
 * which reads its fields through BitReader. WriteMhasPresentation then stores the finished bytes
 * and derives the manifest's durations and bandwidth from the counts kept in the presentation.
 */
#include "tools/atsc3gen/builders/MhasMp4.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Atsc3Gen {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPacketConfig = 1;
constexpr std::uint64_t kPacketFrame = 2;

// MSB-first reader over a byte range; throws past its end.
class BitReader {
public:
    // Keeps a reference, so the bytes must outlive the reader. `at` is a byte position.
    BitReader(const Bytes& bytes, std::size_t at) : m_bytes(bytes), m_bit(at * 8) {}

    std::uint64_t Get(int bits)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_bit) {
            // The check is against the whole vector, not the packet, so callers compare the
            // payload length first when a packet's own end matters.
            if (m_bit / 8 >= m_bytes.size())
                throw std::runtime_error("MHAS stream cut inside a packet header");
            value = (value << 1) | ((m_bytes[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
        }
        return value;
    }

    // escapedValue(n1, n2, n3): each further field is read only when the one before is all ones.
    std::uint64_t Escaped(int n1, int n2, int n3)
    {
        std::uint64_t value = Get(n1);
        // With widths 3, 8, 8, a first field of 7 and a second of 2 give 9; 7, 255 and 4 give 266.
        // The all-ones value is part of the sum.
        if (value == (1ull << n1) - 1) {
            const std::uint64_t second = Get(n2);
            value += second;
            if (second == (1ull << n2) - 1)
                value += Get(n3);
        }
        return value;
    }

    // Rounds up to a whole byte. Packet headers end on one anyway: the short fields take 3 + 2 +
    // 11 = 16 bits and each escape adds a multiple of 8.
    std::size_t BytePosition() const { return (m_bit + 7) / 8; }

private:
    const Bytes& m_bytes;
    std::size_t m_bit;
};

std::uint32_t UsacSamplingFrequency(std::uint64_t index)
{
    static const std::uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000,
                                           11025, 8000,  7350,  0,     0,     57600, 51200, 40000, 38400, 34150,
                                           28800, 25600, 20000, 19200, 17075, 14400, 12800, 9600,  0,     0,     0};
    // 0 stands for an index without a rate, whether it is a zero entry or past the 31 entries; the
    // caller then keeps its default.
    return index < sizeof kRates / sizeof kRates[0] ? kRates[index] : 0;
}

// `type` must have at least four characters. The size counts its own 8 header bytes, so a 4-byte
// body gives 12.
Bytes Box(const char* type, const Bytes& body)
{
    Bytes box;
    PutBe32(box, static_cast<std::uint32_t>(8 + body.size()));
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

// Version and flags share one word: version 1 with flags 0 is written as 0x01000000.
Bytes FullBox(const char* type, std::uint8_t version, std::uint32_t flags, const Bytes& body)
{
    Bytes full;
    PutBe32(full, (static_cast<std::uint32_t>(version) << 24) | (flags & 0xFFFFFF));
    full.insert(full.end(), body.begin(), body.end());
    return Box(type, full);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

void PutZeros(Bytes& b, std::size_t count)
{
    b.insert(b.end(), count, 0);
}

void PutMatrix(Bytes& b)
{
    for (const std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        PutBe32(b, v);
}

// Describes one audio track without samples; the sample tables in the movie box stay empty because
// the samples are listed in the fragments.
Bytes InitSegment(std::uint32_t sampleRate)
{
    Bytes ftyp;
    ftyp.insert(ftyp.end(), {'i', 's', 'o', '6'});
    PutBe32(ftyp, 0);
    ftyp.insert(ftyp.end(), {'i', 's', 'o', '6', 'm', 'p', '4', '1'});

    Bytes mvhd;
    PutBe32(mvhd, 0);  // creation time
    PutBe32(mvhd, 0);  // modification time
    // Movie time runs in milliseconds; the media header below uses the sample rate, so one tick
    // there is one sample.
    PutBe32(mvhd, 1000);
    PutBe32(mvhd, 0);  // duration: fragmented
    PutBe32(mvhd, 0x00010000);
    PutBe16(mvhd, 0x0100);
    PutZeros(mvhd, 10);
    PutMatrix(mvhd);
    PutZeros(mvhd, 24);
    PutBe32(mvhd, 2);  // next track id

    Bytes tkhd;
    PutBe32(tkhd, 0);
    PutBe32(tkhd, 0);
    PutBe32(tkhd, 1);  // track id
    PutBe32(tkhd, 0);
    PutBe32(tkhd, 0);  // duration
    PutZeros(tkhd, 8);
    PutBe16(tkhd, 0);  // layer
    PutBe16(tkhd, 1);  // alternate group
    PutBe16(tkhd, 0x0100);
    PutBe16(tkhd, 0);
    PutMatrix(tkhd);
    PutBe32(tkhd, 0);  // width
    PutBe32(tkhd, 0);  // height

    Bytes mdhd;
    PutBe32(mdhd, 0);
    PutBe32(mdhd, 0);
    PutBe32(mdhd, sampleRate);
    PutBe32(mdhd, 0);
    PutBe16(mdhd, 0x55C4);  // "und"
    PutBe16(mdhd, 0);

    Bytes hdlr;
    PutBe32(hdlr, 0);
    hdlr.insert(hdlr.end(), {'s', 'o', 'u', 'n'});
    PutZeros(hdlr, 12);
    const std::string name = "SoundHandler";
    hdlr.insert(hdlr.end(), name.begin(), name.end());
    hdlr.push_back(0);

    Bytes smhd;
    PutBe32(smhd, 0);  // balance, reserved
    Bytes dref;
    PutBe32(dref, 1);
    // Flag 1 says that the media lies in the same file, so no location string follows.
    const Bytes url = FullBox("url ", 0, 1, {});
    dref.insert(dref.end(), url.begin(), url.end());

    // The "mhm1" audio sample entry: the configuration travels in band.
    Bytes entry;
    PutZeros(entry, 6);
    PutBe16(entry, 1);  // data reference index
    PutZeros(entry, 8);
    PutBe16(entry, 0);  // channel count: taken from the configuration
    PutBe16(entry, 16);
    PutZeros(entry, 4);
    // The field is 16.16 fixed point: 48000 fits, 96000 does not and is written as 0. The media
    // header holds the full rate in both cases.
    PutBe32(entry, sampleRate <= 0xFFFF ? sampleRate << 16 : 0);
    Bytes stsd;
    PutBe32(stsd, 1);
    const Bytes mhm1 = Box("mhm1", entry);
    stsd.insert(stsd.end(), mhm1.begin(), mhm1.end());
    // A zero entry count, shared by three of the tables; stsz needs a sample size in front of its
    // count and has its own body.
    Bytes empty4;
    PutBe32(empty4, 0);
    Bytes stsz;
    PutBe32(stsz, 0);
    PutBe32(stsz, 0);
    const Bytes stbl = Box("stbl", Join({FullBox("stsd", 0, 0, stsd), FullBox("stts", 0, 0, empty4),
                                         FullBox("stsc", 0, 0, empty4), FullBox("stsz", 0, 0, stsz),
                                         FullBox("stco", 0, 0, empty4)}));
    const Bytes minf = Box("minf", Join({FullBox("smhd", 0, 0, smhd), Box("dinf", FullBox("dref", 0, 0, dref)), stbl}));
    const Bytes mdia = Box("mdia", Join({FullBox("mdhd", 0, 0, mdhd), FullBox("hdlr", 0, 0, hdlr), minf}));
    const Bytes trak = Box("trak", Join({FullBox("tkhd", 0, 3, tkhd), mdia}));

    Bytes trex;
    PutBe32(trex, 1);  // track id
    PutBe32(trex, 1);  // sample description index
    // No defaults for duration, size and flags; the runs written by Segment carry duration and
    // size per sample.
    PutBe32(trex, 0);
    PutBe32(trex, 0);
    PutBe32(trex, 0);
    const Bytes mvex = Box("mvex", FullBox("trex", 0, 0, trex));

    return Join({Box("ftyp", ftyp), Box("moov", Join({FullBox("mvhd", 0, 0, mvhd), trak, mvex}))});
}

// One movie fragment (default-base-is-moof, a run with durations and sizes) and its media data.
Bytes Segment(std::uint32_t sequence, std::uint64_t decodeTime, const std::vector<Bytes>& units,
              std::uint32_t frameLength)
{
    Bytes payload;
    for (const Bytes& unit : units)
        payload.insert(payload.end(), unit.begin(), unit.end());
    // Builds the whole moof for a given data offset. The offset field has a fixed width, so its
    // value does not change the box's size.
    const auto moof = [&](std::uint32_t dataOffset) {
        Bytes mfhd;
        PutBe32(mfhd, sequence);
        Bytes tfhd;
        PutBe32(tfhd, 1);
        Bytes tfdt;
        PutBe32(tfdt, static_cast<std::uint32_t>(decodeTime >> 32));
        PutBe32(tfdt, static_cast<std::uint32_t>(decodeTime));
        Bytes trun;
        PutBe32(trun, static_cast<std::uint32_t>(units.size()));
        PutBe32(trun, dataOffset);
        for (const Bytes& unit : units) {
            PutBe32(trun, frameLength);
            PutBe32(trun, static_cast<std::uint32_t>(unit.size()));
        }
        // 0x000301 announces the data offset (0x1) and, per sample, a duration (0x100) and a size
        // (0x200), in the order written above. Version 1 of tfdt goes with the 64-bit time.
        const Bytes traf = Box("traf", Join({FullBox("tfhd", 0, 0x020000, tfhd), FullBox("tfdt", 1, 0, tfdt),
                                             FullBox("trun", 0, 0x000301, trun)}));
        return Box("moof", Join({FullBox("mfhd", 0, 0, mfhd), traf}));
    };
    // The first call only measures. Samples start behind the moof and the 8-byte mdat header: two
    // units give a moof of 104 bytes and an offset of 112.
    const std::size_t moofSize = moof(0).size();
    return Join({moof(static_cast<std::uint32_t>(moofSize + 8)), Box("mdat", payload)});
}

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

MhasHeader ReadMhasPacketHeader(const Bytes& stream, std::size_t at)
{
    BitReader reader(stream, at);
    MhasHeader header;
    header.type = reader.Escaped(3, 8, 8);
    header.label = reader.Escaped(2, 8, 32);
    header.length = reader.Escaped(11, 24, 24);
    header.headerSize = reader.BytePosition() - at;
    // A header that was read in full ends inside the stream, so the subtraction cannot wrap.
    if (header.length > stream.size() - at - header.headerSize)
        throw std::runtime_error("MHAS packet cut short");
    return header;
}

std::vector<Bytes> SplitMhasAccessUnits(const Bytes& stream)
{
    std::vector<Bytes> units;
    // unitStart stays at the first byte after the last frame packet. Configuration, frame, frame
    // therefore gives two units, the first holding configuration and frame.
    std::size_t unitStart = 0;
    std::size_t at = 0;
    while (at < stream.size()) {
        const MhasHeader header = ReadMhasPacketHeader(stream, at);
        at += header.headerSize + header.length;
        if (header.type == kPacketFrame) {
            units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(unitStart),
                               stream.begin() + static_cast<std::ptrdiff_t>(at));
            unitStart = at;
        }
    }
    if (units.empty())
        throw std::runtime_error("MHAS stream without frame packets");
    units.back().insert(units.back().end(), stream.begin() + static_cast<std::ptrdiff_t>(unitStart), stream.end());
    return units;
}

MhasPresentation BuildMhasPresentation(const Bytes& stream, std::size_t unitsPerSegment, std::uint32_t frameLength)
{
    if (unitsPerSegment == 0 || frameLength == 0)
        throw std::invalid_argument("units per segment and frame length must be positive");
    MhasPresentation out;
    out.sampleRate = 48000;
    out.frameLength = frameLength;
    // The first configuration packet: profile-and-level, then the sampling frequency index
    // (31: 24 bits of frequency follow).
    for (std::size_t at = 0; at < stream.size();) {
        const MhasHeader header = ReadMhasPacketHeader(stream, at);
        // Profile and index take 13 bits, hence 2 bytes; a shorter configuration packet is passed
        // over.
        if (header.type == kPacketConfig && header.length >= 2) {
            BitReader config(stream, at + header.headerSize);
            out.profileLevel = static_cast<std::uint8_t>(config.Get(8));
            const std::uint64_t index = config.Get(5);
            // The explicit rate ends at bit 8 + 5 + 24 = 37, so it needs 5 bytes. Index 31 in a
            // shorter packet finds no table entry and leaves 48000 in place.
            const std::uint32_t rate =
                index == 31 && header.length >= 5 ? static_cast<std::uint32_t>(config.Get(24)) : UsacSamplingFrequency(index);
            if (rate != 0)
                out.sampleRate = rate;
            break;
        }
        at += header.headerSize + header.length;
    }
    char codecs[16];
    std::snprintf(codecs, sizeof codecs, "mhm1.0x%02X", out.profileLevel);
    out.codecs = codecs;

    const std::vector<Bytes> units = SplitMhasAccessUnits(stream);
    out.init = InitSegment(out.sampleRate);
    // Five units at two per segment give segments of 2, 2 and 1; with 1024 samples per unit they
    // start at 0, 2048 and 4096.
    for (std::size_t first = 0; first < units.size(); first += unitsPerSegment) {
        const std::size_t end = std::min(units.size(), first + unitsPerSegment);
        const std::vector<Bytes> part(units.begin() + static_cast<std::ptrdiff_t>(first),
                                      units.begin() + static_cast<std::ptrdiff_t>(end));
        for (const Bytes& unit : part)
            out.bytes += unit.size();
        out.segmentUnits.push_back(part.size());
        out.segments.push_back(Segment(static_cast<std::uint32_t>(out.segments.size() + 1),
                                       static_cast<std::uint64_t>(first) * frameLength, part, frameLength));
    }
    return out;
}

void WriteMhasPresentation(const MhasPresentation& p, const std::string& folder)
{
    const fs::path dir(folder);
    fs::create_directories(dir);
    WriteFile(dir / "init-stream0.m4s", p.init);
    Bytes whole = p.init;
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
        char name[48];
        // Counts from 1 with five digits, to match startNumber and the media template in the
        // manifest.
        std::snprintf(name, sizeof name, "chunk-stream0-%05zu.m4s", i + 1);
        WriteFile(dir / name, p.segments[i]);
        whole.insert(whole.end(), p.segments[i].begin(), p.segments[i].end());
    }
    WriteFile(dir / "stream0.mp4", whole);

    // The segments' common length (the first one's) in the sample rate's time scale.
    std::uint64_t total = 0;
    for (const std::size_t units : p.segmentUnits)
        total += units * p.frameLength;
    const std::uint64_t segmentDuration = p.segmentUnits.empty() ? 0 : p.segmentUnits.front() * p.frameLength;
    const double seconds = static_cast<double>(total) / p.sampleRate;
    // Average bits per second, with the integer division last: 48000 bytes over 96000 samples at
    // 48000 Hz give 192000. The test for 0 keeps an empty presentation from dividing by zero.
    const std::uint64_t bandwidth = total == 0 ? 0 : p.bytes * 8 * p.sampleRate / total;
    char duration[32];
    std::snprintf(duration, sizeof duration, "PT%.3fS", seconds);
    const std::string mpd =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\""
        " type=\"static\" mediaPresentationDuration=\"" + std::string(duration) + "\" minBufferTime=\"PT2.0S\">\n"
        "\t<Period id=\"0\" start=\"PT0.0S\">\n"
        "\t\t<AdaptationSet id=\"0\" contentType=\"audio\" startWithSAP=\"1\" segmentAlignment=\"true\">\n"
        "\t\t\t<Representation id=\"0\" mimeType=\"audio/mp4\" codecs=\"" + p.codecs + "\" bandwidth=\"" +
        std::to_string(bandwidth) + "\" audioSamplingRate=\"" + std::to_string(p.sampleRate) + "\">\n"
        "\t\t\t\t<SegmentTemplate timescale=\"" + std::to_string(p.sampleRate) + "\" duration=\"" +
        std::to_string(segmentDuration) + "\" initialization=\"init-stream$RepresentationID$.m4s\""
        " media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\" startNumber=\"1\"/>\n"
        "\t\t\t</Representation>\n"
        "\t\t</AdaptationSet>\n"
        "\t</Period>\n"
        "</MPD>\n";
    WriteFile(dir / "manifest.mpd", Bytes(mpd.begin(), mpd.end()));
}

}  // namespace Atsc3Gen

#pragma once
// Writes small MP4 boxes for the tests: initialisation segments with one MPEG-H, AAC, AVC or HEVC
// track and media segments of movie fragments, built box by box so that each test can change the
// piece it is about.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace Mp4Test {

using Bytes = std::vector<std::uint8_t>;

// `bytes` bytes of `value`, most significant first; bytes above the eighth are zero.
inline void Put(Bytes& out, std::uint64_t value, int bytes)
{
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(bytes));
    for (int i = 0; i < bytes; ++i) {
        const int shift = bytes - 1 - i;
        out[at + static_cast<std::size_t>(i)] = shift < 8 ? static_cast<std::uint8_t>(value >> (8 * shift)) : 0;
    }
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A box of `type` around `body`, its size counted.
inline Bytes MakeBox(const char* type, const Bytes& body)
{
    Bytes out(8 + body.size());
    Bytes size;
    Put(size, out.size(), 4);
    std::copy(size.begin(), size.end(), out.begin());
    std::copy(type, type + 4, out.begin() + 4);
    std::copy(body.begin(), body.end(), out.begin() + 8);
    return out;
}

inline Bytes FullBoxBody(int version, std::uint32_t flags, const Bytes& rest)
{
    Bytes out(4 + rest.size());
    out[0] = static_cast<std::uint8_t>(version);
    out[1] = static_cast<std::uint8_t>(flags >> 16);
    out[2] = static_cast<std::uint8_t>(flags >> 8);
    out[3] = static_cast<std::uint8_t>(flags);
    std::copy(rest.begin(), rest.end(), out.begin() + 4);
    return out;
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        Append(out, part);
    }
    return out;
}

inline Bytes Ftyp()
{
    Bytes body;
    body.insert(body.end(), {'i', 's', 'o', '6', 0, 0, 0, 0, 'i', 's', 'o', '6', 'm', 'p', '4', '1'});
    return MakeBox("ftyp", body);
}

inline Bytes Mvhd(std::uint32_t timescale)
{
    Bytes rest;
    Put(rest, 0, 4);             // creation
    Put(rest, 0, 4);             // modification
    Put(rest, timescale, 4);
    Put(rest, 0, 4);             // duration
    Put(rest, 0x00010000, 4);    // rate
    Put(rest, 0x0100, 2);        // volume
    Put(rest, 0, 2 + 8);         // reserved
    for (std::uint32_t word : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) {
        Put(rest, word, 4);
    }
    Put(rest, 0, 24);            // pre_defined
    Put(rest, 2, 4);             // next track
    return MakeBox("mvhd", FullBoxBody(0, 0, rest));
}

inline Bytes Tkhd(std::uint32_t trackId)
{
    Bytes rest;
    Put(rest, 0, 8);
    Put(rest, trackId, 4);
    Put(rest, 0, 4 + 4 + 8);
    Put(rest, 0, 2);
    Put(rest, 1, 2);              // alternate group
    Put(rest, 0x0100, 2);         // volume
    Put(rest, 0, 2);
    Put(rest, 0, 36);
    Put(rest, 0, 8);              // width, height
    return MakeBox("tkhd", FullBoxBody(0, 7, rest));
}

inline Bytes Mdhd(std::uint32_t timescale, std::uint16_t language = 0x55C4)
{
    Bytes rest;
    Put(rest, 0, 8);
    Put(rest, timescale, 4);
    Put(rest, 0, 4);
    Put(rest, language, 2);
    Put(rest, 0, 2);
    return MakeBox("mdhd", FullBoxBody(0, 0, rest));
}

inline Bytes Hdlr(const char* type, const std::string& name, bool terminated = true)
{
    Bytes rest;
    Put(rest, 0, 4);
    rest.insert(rest.end(), type, type + 4);
    Put(rest, 0, 12);
    rest.insert(rest.end(), name.begin(), name.end());
    if (terminated) {
        rest.push_back(0);
    }
    return MakeBox("hdlr", FullBoxBody(0, 0, rest));
}

// An MPEG-H sample entry of `code` with the given children after the audio fields.
inline Bytes MhaEntry(const char* code, const Bytes& children, std::uint16_t channels = 2)
{
    Bytes body;
    Put(body, 0, 6);
    Put(body, 1, 2);          // data_reference_index
    Put(body, 0, 8);
    Put(body, channels, 2);
    Put(body, 16, 2);         // samplesize
    Put(body, 0, 4);
    Put(body, 48000u << 16, 4);
    Append(body, children);
    return MakeBox(code, body);
}

// A configuration box with a plain configuration record (version, profile, layout, length, bytes).
inline Bytes MhaC(std::uint8_t profileLevel)
{
    return MakeBox("mhaC", Bytes{1, profileLevel, 6, 0, 3, 0x0B, 0x88, 0x00});
}

inline Bytes MhaP(std::initializer_list<std::uint8_t> indications)
{
    Bytes body{static_cast<std::uint8_t>(indications.size())};
    body.insert(body.end(), indications.begin(), indications.end());
    return MakeBox("mhaP", body);
}

inline Bytes Stsd(std::initializer_list<Bytes> entries)
{
    Bytes rest;
    Put(rest, entries.size(), 4);
    for (const Bytes& entry : entries) {
        Append(rest, entry);
    }
    return MakeBox("stsd", FullBoxBody(0, 0, rest));
}

// The empty tables a fragmented track carries next to its sample description.
inline Bytes EmptyTables()
{
    const Bytes count0 = FullBoxBody(0, 0, Bytes{0, 0, 0, 0});
    const Bytes stsz = FullBoxBody(0, 0, Bytes{0, 0, 0, 0, 0, 0, 0, 0});
    return Join({MakeBox("stts", count0), MakeBox("stsc", count0), MakeBox("stsz", stsz), MakeBox("stco", count0)});
}

inline Bytes Smhd() { return MakeBox("smhd", FullBoxBody(0, 0, Bytes{0, 0, 0, 0})); }

inline Bytes Dinf()
{
    const Bytes url = MakeBox("url ", FullBoxBody(0, 1, {}));
    return MakeBox("dinf", MakeBox("dref", FullBoxBody(0, 0, Join({Bytes{0, 0, 0, 1}, url}))));
}

inline Bytes AudioTrak(const Bytes& stsd, std::uint32_t mediaTimescale = 48000, std::uint32_t trackId = 1)
{
    const Bytes stbl = MakeBox("stbl", Join({stsd, EmptyTables()}));
    const Bytes minf = MakeBox("minf", Join({Smhd(), Dinf(), stbl}));
    const Bytes mdia = MakeBox("mdia", Join({Mdhd(mediaTimescale), Hdlr("soun", "SoundHandler"), minf}));
    return MakeBox("trak", Join({Tkhd(trackId), mdia}));
}

inline Bytes Vmhd() { return MakeBox("vmhd", FullBoxBody(0, 1, Bytes(8, 0))); }

inline Bytes VideoTrak(const Bytes& stsd, std::uint32_t mediaTimescale = 90000, std::uint32_t trackId = 1)
{
    const Bytes stbl = MakeBox("stbl", Join({stsd, EmptyTables()}));
    const Bytes minf = MakeBox("minf", Join({Vmhd(), Dinf(), stbl}));
    const Bytes mdia = MakeBox("mdia", Join({Mdhd(mediaTimescale), Hdlr("vide", "VideoHandler"), minf}));
    return MakeBox("trak", Join({Tkhd(trackId), mdia}));
}

// A track extends box with the given defaults.
inline Bytes Trex(std::uint32_t trackId, std::uint32_t duration = 0, std::uint32_t size = 0)
{
    Bytes trex;
    Put(trex, trackId, 4);
    Put(trex, 1, 4);
    Put(trex, duration, 4);
    Put(trex, size, 4);
    Put(trex, 0, 4);
    return MakeBox("trex", FullBoxBody(0, 0, trex));
}

inline Bytes Mvex() { return MakeBox("mvex", Trex(1)); }

// ftyp and a moov holding `trak` (of any kind) and `mvex`.
inline Bytes InitWith(const Bytes& trak, std::uint32_t movieTimescale = 1000, const Bytes& mvex = Mvex(),
                      const Bytes& ftyp = Ftyp())
{
    return Join({ftyp, MakeBox("moov", Join({Mvhd(movieTimescale), trak, mvex}))});
}

// The fields every visual sample entry starts with, for a picture of 320 x 180.
inline Bytes VisualFields()
{
    Bytes body;
    Put(body, 0, 6);
    Put(body, 1, 2);              // data_reference_index
    Put(body, 0, 16);             // pre_defined, reserved, pre_defined
    Put(body, 320, 2);
    Put(body, 180, 2);
    Put(body, 0x00480000, 4);
    Put(body, 0x00480000, 4);
    Put(body, 0, 4);
    Put(body, 1, 2);              // frame_count
    Put(body, 0, 32);             // compressorname
    Put(body, 0x18, 2);           // depth
    Put(body, 0xFFFF, 2);         // pre_defined -1
    return body;
}

inline Bytes VisualEntry(const char* code, const Bytes& children) { return MakeBox(code, Join({VisualFields(), children})); }

// An AVC configuration record with the given parameter sets and NAL length size.
inline Bytes AvcC(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps, int lengthSize = 4,
                  std::uint8_t profile = 66, const Bytes& extension = {}, const char* code = "avcC")
{
    Bytes body{1, profile, 0, 30, static_cast<std::uint8_t>(0xFC | (lengthSize - 1)),
               static_cast<std::uint8_t>(0xE0 | sps.size())};
    for (const Bytes& set : sps) {
        Put(body, set.size(), 2);
        Append(body, set);
    }
    body.push_back(static_cast<std::uint8_t>(pps.size()));
    for (const Bytes& set : pps) {
        Put(body, set.size(), 2);
        Append(body, set);
    }
    Append(body, extension);
    return MakeBox(code, body);
}

// An HEVC configuration record: one array per entry of `arrays` (NAL unit type, units).
inline Bytes HvcC(const std::vector<std::pair<int, std::vector<Bytes>>>& arrays, int lengthSize = 4)
{
    Bytes body{1, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 93, 0xF0, 0, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0,
               static_cast<std::uint8_t>(0x0C | (lengthSize - 1)), static_cast<std::uint8_t>(arrays.size())};
    for (const auto& [type, units] : arrays) {
        body.push_back(static_cast<std::uint8_t>(0x80 | type));
        Put(body, units.size(), 2);
        for (const Bytes& unit : units) {
            Put(body, unit.size(), 2);
            Append(body, unit);
        }
    }
    return MakeBox("hvcC", body);
}

// An "esds" box around an AudioSpecificConfig.
inline Bytes Esds(const Bytes& audioSpecificConfig)
{
    Bytes dsi{0x05, static_cast<std::uint8_t>(audioSpecificConfig.size())};
    Append(dsi, audioSpecificConfig);
    Bytes dcd{0x04, static_cast<std::uint8_t>(13 + dsi.size()), 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Append(dcd, dsi);
    Bytes es{0x03, static_cast<std::uint8_t>(3 + dcd.size() + 3), 0, 1, 0};
    Append(es, dcd);
    Append(es, Bytes{0x06, 0x01, 0x02});
    return MakeBox("esds", FullBoxBody(0, 0, es));
}

// An "mp4a" entry of `rate` Hz with the given children (an "esds" normally).
inline Bytes Mp4aEntry(const Bytes& children, std::uint32_t rate = 48000, std::uint16_t channels = 2,
                       const char* code = "mp4a")
{
    Bytes body;
    Put(body, 0, 6);
    Put(body, 1, 2);
    Put(body, 0, 8);
    Put(body, channels, 2);
    Put(body, 16, 2);
    Put(body, 0, 4);
    Put(body, static_cast<std::uint64_t>(rate) << 16, 4);
    Append(body, children);
    return MakeBox(code, body);
}

inline Bytes Styp()
{
    return MakeBox("styp", Bytes{'m', 's', 'd', 'h', 0, 0, 0, 0, 'm', 's', 'd', 'h', 'm', 's', 'i', 'x'});
}

inline Bytes Tfhd(std::uint32_t trackId, std::uint32_t flags = 0x020000, std::uint64_t baseDataOffset = 0,
                  std::uint32_t defaultDuration = 0, std::uint32_t defaultSize = 0)
{
    Bytes rest;
    Put(rest, trackId, 4);
    if (flags & 0x01) {
        Put(rest, baseDataOffset, 8);
    }
    if (flags & 0x08) {
        Put(rest, defaultDuration, 4);
    }
    if (flags & 0x10) {
        Put(rest, defaultSize, 4);
    }
    return MakeBox("tfhd", FullBoxBody(0, flags, rest));
}

inline Bytes Tfdt(std::uint64_t time, int version = 1)
{
    Bytes rest;
    Put(rest, time, version == 1 ? 8 : 4);
    return MakeBox("tfdt", FullBoxBody(version, 0, rest));
}

struct RunSample {
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
    std::int64_t offset = 0;  // composition time offset
};

// A run with data_offset (when `dataOffset` is set) and the per-sample fields of `flags`
// (0x100 duration, 0x200 size, 0x800 composition offset).
inline Bytes Trun(const std::vector<RunSample>& samples, std::optional<std::int32_t> dataOffset,
                  std::uint32_t flags = 0x300, int version = 0)
{
    Bytes rest;
    Put(rest, samples.size(), 4);
    if (dataOffset) {
        flags |= 0x01;
        Put(rest, static_cast<std::uint32_t>(*dataOffset), 4);
    }
    for (const RunSample& s : samples) {
        if (flags & 0x100) {
            Put(rest, s.duration, 4);
        }
        if (flags & 0x200) {
            Put(rest, s.size, 4);
        }
        if (flags & 0x800) {
            Put(rest, static_cast<std::uint32_t>(s.offset), 4);
        }
    }
    return MakeBox("trun", FullBoxBody(version, flags, rest));
}

inline Bytes Mfhd(std::uint32_t sequence)
{
    Bytes rest;
    Put(rest, sequence, 4);
    return MakeBox("mfhd", FullBoxBody(0, 0, rest));
}

inline Bytes Mdat(const Bytes& payload) { return MakeBox("mdat", payload); }

// A "sidx" of version 0 with one reference per duration.
inline Bytes Sidx(std::uint32_t timescale, const std::vector<std::uint32_t>& durations, std::uint32_t referencedSize = 0)
{
    Bytes rest;
    Put(rest, 1, 4);
    Put(rest, timescale, 4);
    Put(rest, 0, 4);
    Put(rest, 0, 4);
    Put(rest, 0, 2);
    Put(rest, durations.size(), 2);
    for (std::uint32_t d : durations) {
        Put(rest, referencedSize, 4);
        Put(rest, d, 4);
        Put(rest, 0x90000000u, 4);
    }
    return MakeBox("sidx", FullBoxBody(0, 0, rest));
}

// One fragment of one track whose run of `samples` takes its bytes from `payload`: moof (tfhd
// with default-base-is-moof, tfdt, trun with a data offset to the payload) and mdat.
inline Bytes Fragment(std::uint32_t trackId, std::uint64_t decodeTime, const std::vector<RunSample>& samples,
                      const Bytes& payload, std::uint32_t runFlags = 0x300, int runVersion = 0)
{
    auto moofWith = [&](std::int32_t offset) {
        const Bytes traf = MakeBox("traf", Join({Tfhd(trackId), Tfdt(decodeTime), Trun(samples, offset, runFlags, runVersion)}));
        return MakeBox("moof", Join({Mfhd(1), traf}));
    };
    const std::size_t moofSize = moofWith(0).size();
    return Join({moofWith(static_cast<std::int32_t>(moofSize + 8)), Mdat(payload)});
}

// ftyp and a moov with one MPEG-H track whose sample entry holds `children`.
inline Bytes InitSegment(const Bytes& entryChildren, const char* code = "mhm1", std::uint32_t movieTimescale = 1000,
                         std::uint32_t mediaTimescale = 48000)
{
    const Bytes moov =
        MakeBox("moov", Join({Mvhd(movieTimescale), AudioTrak(Stsd({MhaEntry(code, entryChildren)}), mediaTimescale), Mvex()}));
    return Join({Ftyp(), moov});
}

}  // namespace Mp4Test

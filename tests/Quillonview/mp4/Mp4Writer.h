#pragma once
// Writes small MP4 boxes for the tests: an initialisation segment with one MPEG-H audio track,
// built box by box so that each test can change the piece it is about.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Mp4Test {

using Bytes = std::vector<std::uint8_t>;

// `bytes` bytes of `value`, most significant first; bytes above the eighth are zero.
inline void Put(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
    }
}

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A box of `type` around `body`, its size counted.
inline Bytes MakeBox(const char* type, const Bytes& body)
{
    Bytes out;
    Put(out, 8 + body.size(), 4);
    out.insert(out.end(), type, type + 4);
    Append(out, body);
    return out;
}

inline Bytes FullBoxBody(int version, std::uint32_t flags, const Bytes& rest)
{
    Bytes out;
    Put(out, static_cast<std::uint64_t>(version), 1);
    Put(out, flags, 3);
    Append(out, rest);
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

inline Bytes AudioTrak(const Bytes& stsd, std::uint32_t mediaTimescale = 48000)
{
    const Bytes stbl = MakeBox("stbl", Join({stsd, EmptyTables()}));
    const Bytes minf = MakeBox("minf", Join({Smhd(), Dinf(), stbl}));
    const Bytes mdia = MakeBox("mdia", Join({Mdhd(mediaTimescale), Hdlr("soun", "SoundHandler"), minf}));
    return MakeBox("trak", Join({Tkhd(1), mdia}));
}

inline Bytes Mvex()
{
    Bytes trex;
    Put(trex, 1, 4);
    Put(trex, 1, 4);
    Put(trex, 0, 12);
    return MakeBox("mvex", MakeBox("trex", FullBoxBody(0, 0, trex)));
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

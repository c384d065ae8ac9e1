/*
 * Plain structs describe a frame, and the Put functions turn them into bits by appending to a
 * Writer in stream order, so the order of the calls is the syntax itself. SubstreamBody and
 * PresentationSubstreamBody make byte-aligned payloads, which the caller stores in
 * Frame::substreams at the positions that the info structs refer to. RawFrame then writes the TOC,
 * the size table and those payloads, and SyncFrame wraps the result. In many optional fields a
 * negative value means absent and writes only a cleared flag. Values are not checked against their
 * field widths, nor is the TOC compared with the payloads, so the caller has to keep them
 * consistent.
 */
#pragma once
// A small AC-4 frame writer for the tests: it emits raw_ac4_frame() bytes (TOC, substream index
// table and substream payloads) from a description, in the first TOC syntax (bitstream_version 0
// and 1, presentations that list their substreams) or the second (bitstream_version 2, presentations
// that refer to substream groups), and the sync frame around it. Only what the fixtures need is
// described; every other field is written with its neutral value. Audio data is filler bytes.

#include "Quillonview/esparsers/Ac4Sync.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ac4Test {

using Bytes = std::vector<std::uint8_t>;

// Collects bits one per byte, most significant first, and packs them only in Done. This makes it
// simple to write at any bit offset, to count bits and to append one writer to another.
class Writer {
public:
    // Bits of the value above the given width are dropped without notice. A width of 0 writes
    // nothing, which callers use for optional filler; the width must not exceed 64.
    Writer& Put(std::uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_bits.push_back(static_cast<std::uint8_t>((value >> i) & 1));
        }
        return *this;
    }
    Writer& Flag(bool b) { return Put(b ? 1 : 0, 1); }
    // variable_bits(n) of a value.
    Writer& Var(std::uint32_t value, int n)
    {
        // Splits the value from its low end. The reader adds one for every continuation before
        // shifting, so one is taken off here each time. For 11 with n = 2 the first group is 3,
        // the rest 2 becomes 1, and the second group is 1.
        std::vector<std::uint32_t> groups;
        for (;;) {
            groups.push_back(value & ((1u << n) - 1));
            value >>= n;
            if (value == 0) {
                break;
            }
            --value;
        }
        // The groups were collected lowest first and go out highest first, each followed by a bit
        // that is 1 while more follow. The value 11 becomes 01 1 11 0.
        for (std::size_t i = groups.size(); i-- > 0;) {
            Put(groups[i], n);
            Put(i > 0 ? 1 : 0, 1);
        }
        return *this;
    }
    // A field of `bits` bits escaping to variable_bits(vbits) at its all-ones value.
    Writer& Escaped(std::uint32_t value, int bits, int vbits)
    {
        // The all-ones value is the escape, so a value equal to it must escape as well. With 2
        // bits and vbits 2, the value 3 is written as 11 and then 00 0, and 5 as 11 and then 10 0.
        const std::uint32_t top = (1u << bits) - 1;
        if (value < top) {
            return Put(value, bits);
        }
        Put(top, bits);
        return Var(value - top, vbits);
    }
    // Within this class the name Bytes means this method and not the vector alias, which is why
    // the vector type is written out in the class. The bytes may start at any bit offset.
    Writer& Bytes(const std::vector<std::uint8_t>& bytes)
    {
        for (std::uint8_t b : bytes) {
            Put(b, 8);
        }
        return *this;
    }
    // Pads with zeros relative to the start of this writer. That matches the alignment in the
    // frame only if the writer's content starts on a byte boundary there.
    Writer& Align()
    {
        while (m_bits.size() % 8 != 0) {
            m_bits.push_back(0);
        }
        return *this;
    }
    // Takes the bits over without padding. This allows a part to be built separately, its length
    // to be written first, and the part to follow directly.
    Writer& Append(const Writer& other)
    {
        m_bits.insert(m_bits.end(), other.m_bits.begin(), other.m_bits.end());
        return *this;
    }
    std::size_t BitCount() const { return m_bits.size(); }
    // Pads the writer itself, so anything put afterwards would begin at a new byte. An empty
    // writer gives an empty vector.
    std::vector<std::uint8_t> Done()
    {
        Align();
        std::vector<std::uint8_t> out(m_bits.size() / 8, 0);
        for (std::size_t i = 0; i < m_bits.size(); ++i) {
            // The first bit of each group of eight goes to bit 7, so the stream reads from the
            // most significant bit down.
            out[i / 8] |= static_cast<std::uint8_t>(m_bits[i] << (7 - i % 8));
        }
        return out;
    }

private:
    std::vector<std::uint8_t> m_bits;
};

// channel_mode prefix code of a channel-mode value (the code with one 0 bit appended).
inline void PutChannelMode(Writer& w, int mode)
{
    if (mode == 2) {
        w.Put(0, 1);  // mono: the one code that is not the value without its last bit
        return;
    }
    // The number of leading ones decides the code's length, so the ranges are tested from the top
    // down. Mode 26 gives code 13, written as 1101 in 4 bits; mode 504 gives 252, written as
    // 11111100 in 8 bits.
    int code = mode >> 1;
    int bits = 1;
    if (mode >= 1016) {
        bits = 9;
    } else if (mode >= 504) {
        bits = 8;
    } else if (mode >= 240) {
        bits = 7;
    } else if (mode >= 24) {
        bits = 4;
    } else if (mode >= 4) {
        bits = 2;
    }
    w.Put(static_cast<std::uint64_t>(code), bits);
}

// The tag counts only when language is set. It is either a whole tag of up to 63 bytes or, when
// serialized, one two-byte piece of a tag that is spread over frames.
struct ContentType {
    bool present = false;
    int classifier = 0;
    bool language = false;
    bool serialized = false;
    bool startTag = false;
    Bytes tag;  // serialized: 2 bytes
};

inline void PutContentType(Writer& w, const ContentType& c)
{
    w.Put(static_cast<std::uint64_t>(c.classifier), 3).Flag(c.language);
    if (!c.language) {
        return;
    }
    w.Flag(c.serialized);
    if (c.serialized) {
        // The checked access throws when the tag has fewer than two bytes, so a wrong fixture
        // fails at once instead of writing a broken stream.
        w.Flag(c.startTag).Put(c.tag.at(0), 8).Put(c.tag.at(1), 8);
        return;
    }
    // The length field has 6 bits, and a longer tag would be announced with a wrong length.
    w.Put(c.tag.size(), 6);
    w.Bytes(c.tag);
}

struct EmdfInfo {
    int version = 0;
    int keyId = 0;
    int substreamIndex = -1;   // emdf_payloads_substream_info when >= 0
    int primary = 1;           // protection_length_primary code (0 invalid, 1 = 8 bits)
    int secondary = 0;
    std::uint8_t protection = 0;  // every byte of both protection fields
};

inline void PutEmdfInfo(Writer& w, const EmdfInfo& e)
{
    // The version escapes from 3 on and the key id from 7 on, each to groups of its own field
    // width.
    w.Escaped(static_cast<std::uint32_t>(e.version), 2, 2).Escaped(static_cast<std::uint32_t>(e.keyId), 3, 3);
    w.Flag(e.substreamIndex >= 0);
    if (e.substreamIndex >= 0) {
        w.Escaped(static_cast<std::uint32_t>(e.substreamIndex), 2, 2);
    }
    w.Put(static_cast<std::uint64_t>(e.primary), 2).Put(static_cast<std::uint64_t>(e.secondary), 2);
    // Bytes for each 2-bit length code, so both codes must lie between 0 and 3. The loop writes
    // the two fields in one run because they are filled with the same byte: codes 2 and 3 give 4 +
    // 16 = 20 bytes.
    static constexpr int kBytes[4] = {0, 1, 4, 16};
    for (int i = 0; i < kBytes[e.primary] + kBytes[e.secondary]; ++i) {
        w.Put(e.protection, 8);
    }
}

// ac4_substream_info() of the first syntax, or ac4_substream_info_chan() of the second.
struct ChannelSubstream {
    int channelMode = 4;
    // Held apart from the fsIndex of the frame, and nothing copies one to the other. A fixture
    // with another base rate has to set both, or the rate flag below is written for the wrong
    // syntax.
    int fsIndex = 1;
    int sfMultiplier = 0;     // 0 none, 1 96 kHz, 2 192 kHz
    int bitrateIndicator = -1;
    bool b4Back = false;
    int topChannels = 0;
    ContentType content;      // first syntax only
    bool iframe = true;
    // In the second syntax PutGroup replaces this with the factor of the presentation. In the
    // first syntax it is used as it stands and must equal the presentation's own factor, because
    // it sets how many I-frame flags are written.
    int frameRateFactor = 1;
    int index = 0;
    int susVer = 1;           // second syntax, bitstream_version 1 only
};

inline void PutRateAndIndicator(Writer& w, const ChannelSubstream& s)
{
    // The multiplier exists only for fsIndex 1. One flag tells whether there is any, and a second
    // one chooses between the two.
    if (s.fsIndex == 1) {
        w.Flag(s.sfMultiplier > 0);
        if (s.sfMultiplier > 0) {
            w.Flag(s.sfMultiplier == 2);
        }
    }
    w.Flag(s.bitrateIndicator >= 0);
    if (s.bitrateIndicator >= 0) {
        if (s.bitrateIndicator < 4) {
            // The short form has 3 bits, and its last bit is 0. An indicator of 3 is written as
            // 110.
            w.Put(static_cast<std::uint64_t>(s.bitrateIndicator * 2), 3);
        } else {
            // w - 4 * (w / 8) = indicator with w odd in its top three bits.
            for (int v = 0; v < 32; ++v) {
                // An odd value in the top three bits marks the 5-bit form, which covers the
                // indicators 4 to 19. For 9 the search finds v = 13, written as 01101, since 13 -
                // 4 * 1 = 9. No v fits a larger indicator, so 19 is the upper limit for fixtures.
                if (((v >> 2) & 1) && v - 4 * (v / 8) == s.bitrateIndicator) {
                    w.Put(static_cast<std::uint64_t>(v), 5);
                    break;
                }
            }
        }
    }
}

inline void PutSubstreamInfoV0(Writer& w, const ChannelSubstream& s)
{
    PutChannelMode(w, s.channelMode);
    PutRateAndIndicator(w, s);
    if (s.channelMode >= 244 && s.channelMode <= 250) {
        w.Flag(false);
    }
    w.Flag(s.content.present);
    if (s.content.present) {
        PutContentType(w, s.content);
    }
    // One I-frame flag for each part that the frame rate factor splits the substream into; all of
    // them get the same value.
    for (int i = 0; i < s.frameRateFactor; ++i) {
        w.Flag(s.iframe);
    }
    w.Escaped(static_cast<std::uint32_t>(s.index), 2, 2);
}

inline void PutSubstreamInfoChan(Writer& w, const ChannelSubstream& s, int presentationVersion, bool substreamsPresent)
{
    int mode = s.channelMode;
    // In a presentation of version 2, modes 8 and 10 are sent with the codes of 240 and 242. The
    // tests below use the replaced value, which lies outside 244 to 250 and so brings no extra
    // flag.
    if (presentationVersion == 2 && mode == 8) {
        mode = 240;
    } else if (presentationVersion == 2 && mode == 10) {
        mode = 242;
    }
    PutChannelMode(w, mode);
    // Only these two modes tell which of their channels are really in use: the back channels by a
    // flag and the top channels by a 2-bit code.
    if (mode == 504 || mode == 506) {
        w.Flag(s.b4Back).Flag(true).Put(static_cast<std::uint64_t>(s.topChannels), 2);
    }
    PutRateAndIndicator(w, s);
    if (mode >= 244 && mode <= 250) {
        w.Flag(false);
    }
    for (int i = 0; i < s.frameRateFactor; ++i) {
        w.Flag(s.iframe);
    }
    // A group without substreams present leaves the index out, and a reader would take any bits
    // written here for the next field.
    if (substreamsPresent) {
        w.Escaped(static_cast<std::uint32_t>(s.index), 2, 2);
    }
}

// ac4_presentation_info() of the first syntax. config -1 is a single substream.
struct PresentationV0 {
    // The value 6 is special: such a presentation carries nothing but the addEmdf list, and all
    // other fields except the version are ignored. Other values of 0 and above write every entry
    // of substreams, so their number has to suit the configuration.
    int config = -1;
    int version = 0;
    int mdcompat = 0;
    int id = -1;
    int frameRateFactor = 1;
    EmdfInfo emdf;
    std::vector<ChannelSubstream> substreams;
    int hsfIndex = -1;
    std::vector<EmdfInfo> addEmdf;
};

inline void PutPresentationV0(Writer& w, const PresentationV0& p, int frameRateIndex)
{
    w.Flag(p.config < 0);
    if (p.config >= 0) {
        w.Escaped(static_cast<std::uint32_t>(p.config), 3, 2);
    }
    // The version is written as a row of ones closed by a zero: 0 as 0, 2 as 110.
    for (int i = 0; i < p.version; ++i) {
        w.Flag(true);
    }
    w.Flag(false);
    if (p.config == 6) {
        // Counts 1 to 3 fit the 2 bits, and 0 announces 4 or more in the variable field. Five
        // entries are written as 00 and then 01 0. The list therefore needs at least one entry
        // whenever it is written.
        w.Put(p.addEmdf.size() < 4 ? p.addEmdf.size() : 0, 2);
        if (p.addEmdf.size() >= 4) {
            w.Var(static_cast<std::uint32_t>(p.addEmdf.size() - 4), 2);
        }
        for (const EmdfInfo& e : p.addEmdf) {
            PutEmdfInfo(w, e);
        }
        return;
    }
    w.Put(static_cast<std::uint64_t>(p.mdcompat), 3).Flag(p.id >= 0);
    if (p.id >= 0) {
        w.Var(static_cast<std::uint32_t>(p.id), 2);
    }
    // The frame rate decides which factors can be expressed: 1 or 2 for indices 0, 1 and 7 to 9,
    // and 1, 2 or 4 for 2 to 4. All other rates write nothing, so the factor has to stay 1 there.
    if (frameRateIndex == 0 || frameRateIndex == 1 || (frameRateIndex >= 7 && frameRateIndex <= 9)) {
        w.Flag(p.frameRateFactor == 2);
    } else if (frameRateIndex >= 2 && frameRateIndex <= 4) {
        w.Flag(p.frameRateFactor > 1);
        if (p.frameRateFactor > 1) {
            w.Flag(p.frameRateFactor == 4);
        }
    }
    PutEmdfInfo(w, p.emdf);
    if (p.config < 0) {
        // Throws when the fixture has no substream, which a single-substream presentation cannot
        // do without.
        PutSubstreamInfoV0(w, p.substreams.at(0));
    } else {
        w.Flag(p.hsfIndex >= 0);
        for (std::size_t k = 0; k < p.substreams.size(); ++k) {
            PutSubstreamInfoV0(w, p.substreams[k]);
            // The index of the high-frequency extension belongs directly behind the first
            // substream, although its flag was written before the whole list.
            if (k == 0 && p.hsfIndex >= 0) {
                w.Escaped(static_cast<std::uint32_t>(p.hsfIndex), 2, 2);
            }
        }
    }
    w.Flag(false);  // b_pre_virtualized
    w.Flag(!p.addEmdf.empty());
    if (!p.addEmdf.empty()) {
        w.Put(p.addEmdf.size() < 4 ? p.addEmdf.size() : 0, 2);
        if (p.addEmdf.size() >= 4) {
            w.Var(static_cast<std::uint32_t>(p.addEmdf.size() - 4), 2);
        }
        for (const EmdfInfo& e : p.addEmdf) {
            PutEmdfInfo(w, e);
        }
    }
}

// One object-coded substream of a group (ac4_substream_info_obj or _ajoc).
struct ObjectSubstream {
    // Selects which of the two field sets below is used. The fields lfe, index and iframe serve
    // both.
    bool ajoc = false;
    // Objects: n_objects_code, then dynamic (with LFE), bed (start with bed_chan_assign_code, or
    // continue) or ISF.
    int nObjectsCode = 1;
    int kind = 2;             // 2 dynamic, 3 bed, 4 ISF
    bool lfe = false;
    bool bedStart = false;
    int bedAssignCode = 2;
    int isfConfig = -1;       // with kind 4: >= 0 starts
    // A-JOC.
    bool staticDmx = true;
    int fullbandDmxMinus1 = 4;
    int upmixMinus1 = 6;
    int upmixAssignCode = 2;  // bed_chan_assign_code of the upmix signals
    int index = 0;
    bool iframe = true;
};

// The first two flags turn down other ways of describing the signals, and the third picks the form
// that names the bed by a 3-bit code.
inline void PutBedAssignByCode(Writer& w, int code)
{
    w.Flag(false).Flag(false).Flag(true).Put(static_cast<std::uint64_t>(code), 3);
}

inline void PutObjectSubstream(Writer& w, const ObjectSubstream& s, int fsIndex, int factor, bool present)
{
    w.Flag(s.ajoc);
    if (s.ajoc) {
        w.Flag(s.lfe).Flag(s.staticDmx);
        // The static downmix has a fixed layout and needs no description. Otherwise its size and
        // bed are written, and the bed takes the same code as the upmix further down.
        if (!s.staticDmx) {
            w.Put(static_cast<std::uint64_t>(s.fullbandDmxMinus1), 4);
            PutBedAssignByCode(w, s.upmixAssignCode);
        }
        w.Flag(false);  // b_oamd_common_data_present
        w.Put(static_cast<std::uint64_t>(s.upmixMinus1), 4);
        PutBedAssignByCode(w, s.upmixAssignCode);
    } else {
        w.Put(static_cast<std::uint64_t>(s.nObjectsCode), 3);
        // The leading flags form a small prefix: 1 for dynamic objects, 01 for a bed, 001 for ISF.
        // A kind other than 2 or 3 ends up in the ISF branch.
        if (s.kind == 2) {
            w.Flag(true).Flag(s.lfe);
        } else if (s.kind == 3) {
            w.Flag(false).Flag(true).Flag(s.bedStart);
            // The assignment belongs only to the start of a bed. A continuing substream writes the
            // cleared flag and nothing more.
            if (s.bedStart) {
                w.Flag(true).Put(static_cast<std::uint64_t>(s.bedAssignCode), 3);
            }
        } else {
            w.Flag(false).Flag(false).Flag(true).Flag(s.isfConfig >= 0);
            if (s.isfConfig >= 0) {
                w.Put(static_cast<std::uint64_t>(s.isfConfig), 3);
            }
        }
    }
    // The rate multiplier flag, present only for fsIndex 1 as in PutRateAndIndicator. Objects are
    // always written without a multiplier.
    if (fsIndex == 1) {
        w.Flag(false);
    }
    w.Flag(false);  // b_bitrate_info
    for (int i = 0; i < factor; ++i) {
        w.Flag(s.iframe);
    }
    if (present) {
        w.Escaped(static_cast<std::uint32_t>(s.index), 2, 2);
    }
}

// ac4_substream_group_info().
struct Group {
    bool substreamsPresent = true;
    // Decides which of the two lists is written; entries in the other one are ignored.
    bool channelCoded = true;
    std::vector<ChannelSubstream> channels;
    std::vector<ObjectSubstream> objects;
    ContentType content;
};

inline void PutGroup(Writer& w, const Group& g, int presentationVersion, int frameRateFactor)
{
    // The group needs at least one substream. The count is unsigned, so n - 2 would wrap around
    // for an empty list and announce a huge number.
    const std::size_t n = g.channelCoded ? g.channels.size() : g.objects.size();
    w.Flag(g.substreamsPresent).Flag(false).Flag(n == 1);
    if (n != 1) {
        // Counts of 2 to 4 go directly into the 2 bits, and 3 announces 5 or more. Six substreams
        // are written as 11 and then 01 0.
        if (n - 2 < 3) {
            w.Put(n - 2, 2);
        } else {
            w.Put(3, 2).Var(static_cast<std::uint32_t>(n - 5), 2);
        }
    }
    w.Flag(g.channelCoded);
    if (g.channelCoded) {
        // Taken by value, because the frame rate factor is replaced for writing while the fixture
        // stays as it is.
        for (ChannelSubstream s : g.channels) {
            s.frameRateFactor = frameRateFactor;
            PutSubstreamInfoChan(w, s, presentationVersion, g.substreamsPresent);
        }
    } else {
        w.Flag(false);  // b_oamd_substream
        for (const ObjectSubstream& s : g.objects) {
            // The base rate is fixed to index 1 here, so object groups belong in frames whose
            // fsIndex is 1.
            PutObjectSubstream(w, s, 1, frameRateFactor, g.substreamsPresent);
        }
    }
    w.Flag(g.content.present);
    if (g.content.present) {
        PutContentType(w, g.content);
    }
}

// ac4_presentation_v1_info() of the second syntax. config -1 is a single substream group.
struct PresentationV2 {
    int config = -1;
    int version = 1;
    int mdcompat = 0;
    int id = -1;
    int frameRateFactor = 1;
    int frameRateFraction = 1;
    EmdfInfo emdf;
    int enable = -1;          // b_presentation_filter with b_enable_presentation when >= 0
    bool multiPid = false;
    std::vector<int> groups;  // group_index of each ac4_sgi_specifier()
    bool alternative = false;
    bool ndot = true;
    // Position in Frame::substreams of the body made by PresentationSubstreamBody. It shares the
    // numbering with the audio substreams.
    int substreamIndex = 0;   // of the presentation substream
    std::vector<EmdfInfo> addEmdf;
};

inline void PutPresentationV2(Writer& w, const PresentationV2& p, int frameRateIndex)
{
    w.Flag(p.config < 0);
    if (p.config >= 0) {
        w.Escaped(static_cast<std::uint32_t>(p.config), 3, 2);
    }
    for (int i = 0; i < p.version; ++i) {
        w.Flag(true);
    }
    w.Flag(false);
    // Used in two places: as the whole content of configuration 6, and at the end of an ordinary
    // presentation, where a flag has already announced it. Counts follow the same rule as in the
    // first syntax, so an empty list must not get here.
    auto putAddEmdf = [&w](const std::vector<EmdfInfo>& list) {
        w.Put(list.size() < 4 ? list.size() : 0, 2);
        if (list.size() >= 4) {
            w.Var(static_cast<std::uint32_t>(list.size() - 4), 2);
        }
        for (const EmdfInfo& e : list) {
            PutEmdfInfo(w, e);
        }
    };
    if (p.config == 6) {
        putAddEmdf(p.addEmdf);
        return;
    }
    w.Put(static_cast<std::uint64_t>(p.mdcompat), 3).Flag(p.id >= 0);
    if (p.id >= 0) {
        w.Var(static_cast<std::uint32_t>(p.id), 2);
    }
    // Same rule as in PutPresentationV0: a factor that the rate cannot express writes nothing or a
    // wrong flag, so it has to suit the frame rate index.
    if (frameRateIndex == 0 || frameRateIndex == 1 || (frameRateIndex >= 7 && frameRateIndex <= 9)) {
        w.Flag(p.frameRateFactor == 2);
    } else if (frameRateIndex >= 2 && frameRateIndex <= 4) {
        w.Flag(p.frameRateFactor > 1);
        if (p.frameRateFactor > 1) {
            w.Flag(p.frameRateFactor == 4);
        }
    }
    // Fractions exist only at the higher rates. Indices 5 to 9 can express 2, and only with a
    // factor of 1, while 10 to 12 can express 2 or 4.
    if (frameRateIndex >= 5 && frameRateIndex <= 9 && p.frameRateFactor == 1) {
        w.Flag(p.frameRateFraction == 2);
    } else if (frameRateIndex >= 10 && frameRateIndex <= 12) {
        w.Flag(p.frameRateFraction > 1);
        if (p.frameRateFraction > 1) {
            w.Flag(p.frameRateFraction == 4);
        }
    }
    PutEmdfInfo(w, p.emdf);
    w.Flag(p.enable >= 0);
    if (p.enable >= 0) {
        w.Flag(p.enable == 1);
    }
    // A single group writes just its index. Otherwise the multi-PID flag comes first, then the
    // indices.
    if (p.config < 0) {
        w.Escaped(static_cast<std::uint32_t>(p.groups.at(0)), 3, 2);
    } else {
        w.Flag(p.multiPid);
        // Only configuration 5 carries the number of groups. For 0 to 4 the reader derives it from
        // the configuration, so the list must have the matching length.
        if (p.config == 5) {
            const std::size_t n = p.groups.size();
            if (n - 2 < 3) {
                w.Put(n - 2, 2);
            } else {
                w.Put(3, 2).Var(static_cast<std::uint32_t>(n - 5), 2);
            }
        }
        if (p.config <= 5) {
            for (int g : p.groups) {
                w.Escaped(static_cast<std::uint32_t>(g), 3, 2);
            }
        } else {
            w.Put(0, 5).Flag(false);  // presentation_config_ext_info without bytes
        }
    }
    w.Flag(false);  // b_pre_virtualized
    // The flag stands here, but the list itself follows only after the fields of the presentation
    // substream.
    w.Flag(!p.addEmdf.empty());
    w.Flag(p.alternative).Flag(p.ndot).Escaped(static_cast<std::uint32_t>(p.substreamIndex), 2, 2);
    if (!p.addEmdf.empty()) {
        putAddEmdf(p.addEmdf);
    }
}

struct Loudness {
    int version = 0;
    // With 0 the dialogue gate and correction fields are left out altogether, whatever their
    // values are.
    int practice = 2;
    bool dialgate = false;
    int dialgatePractice = 0;
    bool correctionType = false;
    int relgat = -1;          // 11-bit code, -1 absent
    int spchgat = -1;
    int spchgatPractice = 0;
    int strm3s = -1;
    int truepk = -1;
    int lra = -1;             // 10-bit
    int lraPractice = 0;
    int rtll = -1;            // 8-bit real-time loudness compensation, -1 absent
    int extensionBits = -1;   // e_bits_size, -1 without an extension
};

// further_loudness_info() as written by substreams with sus_ver 0 and by presentation substreams
// (both carry the version and practice; the presentation level also the real-time compensation).
inline void PutLoudness(Writer& w, const Loudness& l, bool presentationLevel)
{
    w.Put(static_cast<std::uint64_t>(l.version), 2).Put(static_cast<std::uint64_t>(l.practice), 4);
    if (l.practice != 0) {
        w.Flag(l.dialgate);
        if (l.dialgate) {
            w.Put(static_cast<std::uint64_t>(l.dialgatePractice), 3);
        }
        w.Flag(l.correctionType);
    }
    // The common shape of most values here: a flag, then 11 bits if present. Calling it with -1
    // writes just the cleared flag, which keeps the unused fields in their places.
    auto value = [&w](int v) {
        w.Flag(v >= 0);
        if (v >= 0) {
            w.Put(static_cast<std::uint64_t>(v), 11);
        }
    };
    value(l.relgat);
    w.Flag(l.spchgat >= 0);
    if (l.spchgat >= 0) {
        w.Put(static_cast<std::uint64_t>(l.spchgat), 11).Put(static_cast<std::uint64_t>(l.spchgatPractice), 3);
    }
    value(l.strm3s);
    value(-1);  // max_loudstrm3s
    value(l.truepk);
    value(-1);  // max_truepk
    w.Flag(false);  // b_prgmbndy
    w.Flag(l.lra >= 0);
    if (l.lra >= 0) {
        w.Put(static_cast<std::uint64_t>(l.lra), 10).Put(static_cast<std::uint64_t>(l.lraPractice), 3);
    }
    value(-1);  // loudmntry
    value(-1);  // max_loudmntry
    const int ext = l.extensionBits;
    auto putExtensionSize = [&w](int size) { w.Escaped(static_cast<std::uint32_t>(size), 5, 4); };
    if (presentationLevel) {
        // At the presentation level the compensation has its own flag in front of the extension,
        // so the extension consists of zeros alone.
        w.Flag(l.rtll >= 0);
        if (l.rtll >= 0) {
            w.Put(static_cast<std::uint64_t>(l.rtll), 8);
        }
        w.Flag(ext >= 0);
        if (ext >= 0) {
            putExtensionSize(ext);
            w.Put(0, ext);
        }
        return;
    }
    // Substreams with sus_ver 0 carry the compensation inside the extension, counted in its size.
    w.Flag(ext >= 0);
    if (ext >= 0) {
        putExtensionSize(ext);
        // The size covers this flag too. With the compensation 1 + 8 = 9 bits are already used, so
        // a size of 12 leaves 3 filler bits. The size must be at least 9 with the compensation and
        // 1 without it, and the compensation is written only if there is an extension.
        w.Flag(l.rtll >= 0);
        if (l.rtll >= 0) {
            w.Put(static_cast<std::uint64_t>(l.rtll), 8).Put(0, ext > 9 ? ext - 9 : 0);
        } else {
            w.Put(0, ext > 1 ? ext - 1 : 0);
        }
    }
}

struct DrcMode {
    int id = 0;
    // The settings of a mode are looked at in a fixed order: repeat first, then defaultProfile,
    // then curve. The first one that applies ends the description, and the fields below it are
    // ignored.
    int repeat = -1;
    bool defaultProfile = false;
    bool curve = true;        // with the neutral curve below
    int nullLow = 0, nullHigh = 5, maxBoost = 6, levMaxBoost = 11, maxCut = 12, levMaxCut = 0;
    int cutSectionGain = -1, cutSectionLevel = 0;  // drc_gain_section_cut, drc_lev_section_cut
    int gainsConfig = 0;
    int gainSetBits = 20;     // the gain set's size: drc_version 1 and filler passed over by the size
};

struct Drc {
    bool present = false;
    std::vector<DrcMode> modes;
    int eac3Profile = 1;
};

inline void PutDrcFrame(Writer& w, const Drc& d, bool iframe)
{
    w.Flag(d.present);
    if (!d.present) {
        return;
    }
    // The configuration is sent with I-frames only. In other frames the modes listed here must
    // equal those of the last I-frame, because the reader uses them to tell how much gain data
    // follows.
    if (iframe) {
        // Three bits hold the count minus one, so a present DRC needs one to eight modes.
        w.Put(d.modes.size() - 1, 3);
        for (const DrcMode& m : d.modes) {
            w.Put(static_cast<std::uint64_t>(m.id), 3);
            // Modes with an id above 3 have no fixed output level range and carry one in two 5-bit
            // fields.
            if (m.id > 3) {
                w.Put(0, 5).Put(0, 5);
            }
            w.Flag(m.repeat >= 0);
            if (m.repeat >= 0) {
                w.Put(static_cast<std::uint64_t>(m.repeat), 3);
                continue;
            }
            w.Flag(m.defaultProfile);
            if (m.defaultProfile) {
                continue;
            }
            w.Flag(m.curve);
            if (!m.curve) {
                w.Put(static_cast<std::uint64_t>(m.gainsConfig), 2);
                continue;
            }
            w.Put(static_cast<std::uint64_t>(m.nullLow), 4).Put(static_cast<std::uint64_t>(m.nullHigh), 4);
            w.Put(static_cast<std::uint64_t>(m.maxBoost), 4);
            // A boost of 0 drops its level and section flag, and a cut of 0 does the same below.
            // Writing them anyway would shift everything that follows.
            if (m.maxBoost != 0) {
                w.Put(static_cast<std::uint64_t>(m.levMaxBoost), 5).Flag(false);
            }
            w.Put(static_cast<std::uint64_t>(m.maxCut), 5);
            if (m.maxCut != 0) {
                w.Put(static_cast<std::uint64_t>(m.levMaxCut), 6).Flag(m.cutSectionGain >= 0);
                if (m.cutSectionGain >= 0) {
                    w.Put(static_cast<std::uint64_t>(m.cutSectionGain), 5).Put(static_cast<std::uint64_t>(m.cutSectionLevel), 5);
                }
            }
            w.Flag(true);  // drc_tc_default_flag
        }
        w.Put(static_cast<std::uint64_t>(d.eac3Profile), 3);
    }
    bool other = false;
    for (const DrcMode& m : d.modes) {
        // These modes have no gain set of their own. They only cause the one closing reset field
        // after the loop, however many of them there are.
        if (m.repeat >= 0 || m.defaultProfile || m.curve) {
            other = true;
            continue;
        }
        // A gain set of drc_version 1 and filler bits passed over by its size.
        const int size = m.gainSetBits;
        // The low 6 bits come first, and a flag announces the rest. A size of 100 bits is written
        // as 36, a set flag and then variable_bits of 1.
        w.Put(static_cast<std::uint64_t>(size & 63), 6).Flag(size >= 64);
        if (size >= 64) {
            w.Var(static_cast<std::uint32_t>(size >> 6), 2);
        }
        // The content counts towards the size: 2 bits of version and then alternating filler bits.
        // A gain set must therefore have 0 bits or at least 2.
        if (size >= 2) {
            w.Put(1, 2);
            for (int b = 2; b < size; ++b) {
                w.Put(b & 1, 1);
            }
        }
    }
    if (other) {
        w.Flag(false).Put(0, 2);
    }
}

struct EmdfPayload {
    // An id of 0 would be read as the end of the list, so payload ids start at 1. Ids from 31 on
    // are written through the escape.
    int id = 1;
    int smpoffst = -1;
    int duration = -1;
    Bytes bytes;
};

inline void PutEmdfPayloads(Writer& w, const std::vector<EmdfPayload>& list)
{
    for (const EmdfPayload& p : list) {
        w.Escaped(static_cast<std::uint32_t>(p.id), 5, 5);
        w.Flag(p.smpoffst >= 0);
        if (p.smpoffst >= 0) {
            w.Var(static_cast<std::uint32_t>(p.smpoffst), 11);
        }
        w.Flag(p.duration >= 0);
        if (p.duration >= 0) {
            w.Var(static_cast<std::uint32_t>(p.duration), 11);
        }
        w.Flag(false).Flag(false).Flag(true);  // b_groupid, b_codecdata, b_discard_unknown_payload
        // The size is counted in bytes, but the bytes themselves follow at whatever bit offset has
        // been reached.
        w.Var(static_cast<std::uint32_t>(p.bytes.size()), 8);
        w.Bytes(p.bytes);
    }
    // The zero id that closes the list. Without it a reader would go on and take the padding or
    // the next substream for a payload.
    w.Put(0, 5);
}

// The metadata at the start of an audio substream (ac4_substream() after its audio data).
struct SubstreamMetadata {
    // The mode, susVer and iframe must agree with what the TOC says about this substream. The body
    // does not repeat them, so a reader picks the fields below by the TOC, and a difference would
    // shift all that follows.
    int channelMode = 4;
    int susVer = 0;
    bool iframe = true;
    int dialnormBits = 124;
    bool more = true;
    bool furtherLoudness = false;
    Loudness loudness;
    bool prevDmx = false;
    int preDmix2ch = 0;
    int phase90_2ch = 0;
    bool dmxCoeff = false;
    int loroCentre = 2, loroSurround = 3, ltrtCentre = -1, ltrtSurround = -1;
    int loroCorr = -1, ltrtCorr = -1;
    int lfeGain = -1;
    int preferred = 1;
    int preDmix5ch = -1;
    int preUpmix34 = -1;      // 7.0: 3/4/0 and 7.1: 3/4/0.1
    int phase90mc = 0;
    bool surroundAttenuation = false;
    bool lfeAttenuation = false;
    int dcBlocking = -1;
    int dialogMaxGain = -1;   // sus_ver 0: with a dialogue role or classifier
    bool dialogue = false;
    int scaleMain = -1;       // sus_ver 0: with an associated role or classifier
    bool associated = false;
    Drc drc;
    bool de = false;
    bool deConfig = true;     // outside I-frames: de_config_flag
    int deMethod = 0, deMaxGain = 1, deChannels = 1;
    std::vector<EmdfPayload> payloads;
    int audioBytes = 3;
    int toolsExtraBits = 0;   // tools metadata bits after dialogue enhancement (its parameters)
};

inline bool HasLfeMode(int mode)
{
    return mode == 28 || mode == 242 || mode == 246 || mode == 250 || mode == 506 || mode == 1018 || mode == 1020;
}

inline Bytes SubstreamBody(const SubstreamMetadata& m)
{
    Writer w;
    // Fifteen bits of size and one cleared flag for a longer size make two full bytes. The audio
    // bytes thus start and end on byte boundaries, and up to 32767 of them can be written.
    w.Put(static_cast<std::uint64_t>(m.audioBytes), 15).Flag(false);
    for (int i = 0; i < m.audioBytes; ++i) {
        w.Put(0x55, 8);
    }
    // basic_metadata()
    if (m.susVer == 0) {
        w.Put(static_cast<std::uint64_t>(m.dialnormBits), 7);
    }
    w.Flag(m.more);
    if (m.more) {
        if (m.susVer == 1) {
            w.Flag(true).Put(0, 8);
        }
        w.Flag(m.furtherLoudness);
        if (m.furtherLoudness) {
            PutLoudness(w, m.loudness, false);
        }
        const int mode = m.channelMode;
        // The two-channel modes tell how they were downmixed earlier. Wider modes describe the
        // downmix still to come, and mono has neither.
        if (mode == 4 || mode == 8 || mode == 10) {
            w.Flag(m.prevDmx);
            if (m.prevDmx) {
                w.Put(static_cast<std::uint64_t>(m.preDmix2ch), 3).Put(static_cast<std::uint64_t>(m.phase90_2ch), 2);
            }
        } else if (mode != 0 && mode != 2) {
            // With sus_ver 1 these coefficients are written in the presentation substream instead.
            if (m.susVer == 0) {
                w.Flag(m.dmxCoeff);
                if (m.dmxCoeff) {
                    w.Put(static_cast<std::uint64_t>(m.loroCentre), 3).Put(static_cast<std::uint64_t>(m.loroSurround), 3);
                    w.Flag(m.loroCorr >= 0);
                    if (m.loroCorr >= 0) {
                        w.Put(static_cast<std::uint64_t>(m.loroCorr), 5);
                    }
                    w.Flag(m.ltrtCentre >= 0);
                    // The centre value alone decides whether the pair is present; a surround value
                    // without it is ignored.
                    if (m.ltrtCentre >= 0) {
                        w.Put(static_cast<std::uint64_t>(m.ltrtCentre), 3).Put(static_cast<std::uint64_t>(m.ltrtSurround), 3);
                    }
                    w.Flag(m.ltrtCorr >= 0);
                    if (m.ltrtCorr >= 0) {
                        w.Put(static_cast<std::uint64_t>(m.ltrtCorr), 5);
                    }
                    // The LFE gain has no flag at all in modes without an LFE, so this test must
                    // agree with the reader's list of modes.
                    if (HasLfeMode(mode)) {
                        w.Flag(m.lfeGain >= 0);
                        if (m.lfeGain >= 0) {
                            w.Put(static_cast<std::uint64_t>(m.lfeGain), 5);
                        }
                    }
                    w.Put(static_cast<std::uint64_t>(m.preferred), 2);
                }
            }
            if (mode == 26 || mode == 28) {
                w.Flag(m.preDmix5ch >= 0);
                if (m.preDmix5ch >= 0) {
                    w.Put(static_cast<std::uint64_t>(m.preDmix5ch), 3);
                }
                w.Flag(false);
            }
            if (mode == 240 || mode == 242) {
                w.Flag(m.preUpmix34 >= 0);
                if (m.preUpmix34 >= 0) {
                    w.Put(static_cast<std::uint64_t>(m.preUpmix34), 2);
                }
            } else if (mode == 248 || mode == 250) {
                w.Flag(false);
            } else if (mode == 244 || mode == 246) {
                w.Flag(false);
            }
            // These four bits close the block for every mode with more than two channels, whether
            // or not the parts before them were written.
            w.Put(static_cast<std::uint64_t>(m.phase90mc), 2).Flag(m.surroundAttenuation).Flag(m.lfeAttenuation);
        }
        w.Flag(m.dcBlocking >= 0);
        if (m.dcBlocking >= 0) {
            w.Flag(m.dcBlocking == 1);
        }
    }
    // extended_metadata()
    if (m.susVer == 1) {
        // Only sus_ver 1 writes the dialogue flag. With sus_ver 0 a reader knows the role from the
        // content type in the TOC, so the dialogue and associated settings must fit the classifier
        // written there.
        w.Flag(m.dialogue);
    } else if (m.associated) {
        w.Flag(m.scaleMain >= 0);
        if (m.scaleMain >= 0) {
            w.Put(static_cast<std::uint64_t>(m.scaleMain), 8);
        }
        w.Flag(false).Flag(false);
        // The extra byte is a pan position, which only a mono associated substream has.
        if (m.channelMode == 2) {
            w.Put(0, 8);
        }
    }
    if (m.dialogue) {
        w.Flag(m.dialogMaxGain >= 0);
        if (m.dialogMaxGain >= 0) {
            w.Put(static_cast<std::uint64_t>(m.dialogMaxGain), 2);
        }
        w.Flag(false);
    }
    w.Flag(false).Flag(false);  // b_channels_classifier, b_event_probability
    // tools metadata: its size, then drc_frame() and dialog_enhancement().
    Writer tools;
    // The tools are written apart because their size in bits has to stand in front of them.
    if (m.susVer == 0) {
        PutDrcFrame(tools, m.drc, m.iframe);
    }
    tools.Flag(m.de);
    if (m.de) {
        // An I-frame always carries the configuration, so the flag is needed only in other frames.
        if (!m.iframe) {
            tools.Flag(m.deConfig);
        }
        if (m.iframe || m.deConfig) {
            tools.Put(static_cast<std::uint64_t>(m.deMethod), 2).Put(static_cast<std::uint64_t>(m.deMaxGain), 2);
            tools.Put(static_cast<std::uint64_t>(m.deChannels), 3);
        }
    }
    const std::size_t toolsBits = tools.BitCount() + static_cast<std::size_t>(m.toolsExtraBits);
    // The size goes out as its low 7 bits, a flag and the rest in groups of 3 bits. For 200 bits
    // this is 72, a set flag and variable_bits of 1, since 128 + 72 = 200.
    w.Put(toolsBits & 0x7F, 7).Flag(toolsBits >= 128);
    if (toolsBits >= 128) {
        w.Var(static_cast<std::uint32_t>(toolsBits >> 7), 3);
    }
    w.Append(tools);
    // Zero bits stand in for the enhancement parameters. They are included in the size above, so a
    // reader can skip to the payload flag without understanding them.
    w.Put(0, m.toolsExtraBits);
    w.Flag(!m.payloads.empty());
    if (!m.payloads.empty()) {
        PutEmdfPayloads(w, m.payloads);
    }
    return w.Done();
}

// ac4_presentation_substream().
struct PresentationSubstream {
    bool alternative = false;
    std::string name;          // with alternative: b_name_present when not empty
    int nTargets = 1;
    int nSubstreams = 1;
    int additionalBytes = -1;  // add_data_bytes: 1..15 direct, 16 and more through the escape
    int dialnormBits = 108;
    bool furtherLoudness = false;
    Loudness loudness;
    Drc drc;
    // Must equal the ndot of the presentation in the TOC. It decides whether the DRC configuration
    // is written, just as the I-frame flag does in audio substreams.
    bool ndot = true;
    // Together with nTargets and nSubstreams this only sets how many flags are written; it has to
    // match the presentation's real number of groups.
    int nGroups = 1;
    int scaleMain = -1;        // b_associated with b_scale_main
    int panAssociated = -1;    // b_associate_is_mono
    // custom_dmx_data(): the stereo coefficients only (no bs_ch_config for the modes written here).
    bool coefficients = false; // written when the presentation mode asks for b_stereo_dmx_coeff
    bool stereoDmxCoeff = false;
    int loroCentre = 1, loroSurround = 2, ltrtCentre = -1, ltrtSurround = -1, lfeGain = -1, preferred = 2;
    bool hasLfe = false;
    // loud_corr(): written for presentation modes other than mono and stereo.
    bool loudCorr = false;
    bool fiveOnly = true;      // 3.0, 5.0 or 5.1: no immersive switch
    int loroCorr = -1, ltrtCorr = -1;
};

inline Bytes PresentationSubstreamBody(const PresentationSubstream& p)
{
    Writer w;
    if (p.alternative) {
        w.Flag(!p.name.empty());
        if (!p.name.empty()) {
            // The length has 5 bits, so a name may have up to 31 bytes. They are written as they
            // stand, and a character outside ASCII takes several of them.
            w.Flag(true).Put(p.name.size(), 5);
            for (char c : p.name) {
                w.Put(static_cast<std::uint8_t>(c), 8);
            }
        }
        // Two bits hold the number minus one, which allows one to four targets. Each target then
        // has one cleared flag for every substream of the presentation.
        w.Put(static_cast<std::uint64_t>(p.nTargets - 1), 2);
        for (int t = 0; t < p.nTargets; ++t) {
            w.Put(0, 3).Put(0, 5).Flag(false).Flag(false);
            for (int s = 0; s < p.nSubstreams; ++s) {
                w.Flag(false);
            }
        }
    }
    w.Flag(p.additionalBytes > 0);
    if (p.additionalBytes > 0) {
        // The field holds the count minus one, and 15 is the escape. A count of 15 is written as
        // 14, 16 as the escape with 0, and 20 as the escape with 4.
        if (p.additionalBytes < 16) {
            w.Put(static_cast<std::uint64_t>(p.additionalBytes - 1), 4);
        } else {
            w.Put(15, 4).Var(static_cast<std::uint32_t>(p.additionalBytes - 16), 2);
        }
        // The bytes start on a byte boundary, counted from the start of the body. Bodies are
        // placed at whole bytes in the frame, so the boundary is the same there.
        w.Align();
        for (int i = 0; i < p.additionalBytes; ++i) {
            w.Put(0xEE, 8);
        }
    }
    w.Put(static_cast<std::uint64_t>(p.dialnormBits), 7).Flag(p.furtherLoudness);
    if (p.furtherLoudness) {
        PutLoudness(w, p.loudness, true);
    }
    Writer drc;
    PutDrcFrame(drc, p.drc, p.ndot);
    const std::size_t drcBits = drc.BitCount();
    // Same scheme as the tools size in SubstreamBody but with 5 direct bits: a DRC frame of 75
    // bits is written as 11, a set flag and variable_bits of 2.
    w.Put(drcBits & 0x1F, 5).Flag(drcBits >= 32);
    if (drcBits >= 32) {
        w.Var(static_cast<std::uint32_t>(drcBits >> 5), 3);
    }
    w.Append(drc);
    // This flag exists only when there are several groups whose levels could differ.
    if (p.nGroups > 1) {
        w.Flag(false);
    }
    // Either of the two values makes the presentation an associated one. Inside the block each has
    // its own flag, so one can be present without the other.
    w.Flag(p.scaleMain >= 0 || p.panAssociated >= 0);
    if (p.scaleMain >= 0 || p.panAssociated >= 0) {
        w.Flag(p.scaleMain >= 0);
        if (p.scaleMain >= 0) {
            w.Put(static_cast<std::uint64_t>(p.scaleMain), 8);
        }
        w.Flag(false).Flag(false).Flag(p.panAssociated >= 0);
        if (p.panAssociated >= 0) {
            w.Put(static_cast<std::uint64_t>(p.panAssociated), 8);
        }
    }
    // Nothing at all is written when coefficients is off, not even a cleared flag. That choice
    // belongs to the presentation's channel mode, which this body does not know, so the fixture
    // has to make it.
    if (p.coefficients) {
        w.Flag(p.stereoDmxCoeff);
        if (p.stereoDmxCoeff) {
            w.Put(static_cast<std::uint64_t>(p.loroCentre), 3).Put(static_cast<std::uint64_t>(p.loroSurround), 3);
            w.Flag(p.ltrtCentre >= 0);
            if (p.ltrtCentre >= 0) {
                w.Put(static_cast<std::uint64_t>(p.ltrtCentre), 3).Put(static_cast<std::uint64_t>(p.ltrtSurround), 3);
            }
            if (p.hasLfe) {
                w.Flag(p.lfeGain >= 0);
                if (p.lfeGain >= 0) {
                    w.Put(static_cast<std::uint64_t>(p.lfeGain), 5);
                }
            }
            w.Put(static_cast<std::uint64_t>(p.preferred), 2);
        }
    }
    if (p.loudCorr) {
        w.Flag(p.loroCorr >= 0);
        if (p.loroCorr >= 0) {
            w.Put(static_cast<std::uint64_t>(p.loroCorr), 5);
        }
        w.Flag(p.ltrtCorr >= 0);
        if (p.ltrtCorr >= 0) {
            w.Put(static_cast<std::uint64_t>(p.ltrtCorr), 5);
        }
        if (!p.fiveOnly) {
            w.Flag(false);
        }
    }
    return w.Done();
}

// A whole raw_ac4_frame(): the TOC head, the presentations, the groups (second syntax), the
// substream index table and the substreams, each substream the body at its index.
struct Frame {
    // Chooses the syntax: 0 and 1 use the v0 list, and 2 uses the v2 list and the groups. Filling
    // the other list has no effect.
    int version = 2;
    int sequence = 1;
    int waitFrames = -1;
    int brCode = 0;
    int fsIndex = 1;
    int frameRateIndex = 2;
    bool iframe = true;
    int payloadBase = 0;
    int shortProgramId = -1;
    std::vector<PresentationV0> v0;
    std::vector<PresentationV2> v2;
    // Lets a fixture announce more or fewer presentations than are written, which produces a
    // malformed TOC on purpose.
    int nPresentations = -1;   // the count written, when not the list's size
    std::vector<Group> groups;
    std::vector<Bytes> substreams;
    bool sizePresent = true;   // with one substream only
};

inline Bytes RawFrame(const Frame& f)
{
    Writer w;
    w.Put(static_cast<std::uint64_t>(f.version), 2).Put(static_cast<std::uint64_t>(f.sequence), 10);
    w.Flag(f.waitFrames >= 0);
    if (f.waitFrames >= 0) {
        w.Put(static_cast<std::uint64_t>(f.waitFrames), 3);
        // The 2-bit code follows only a wait count above 0; a count of 0 stands alone.
        if (f.waitFrames > 0) {
            w.Put(static_cast<std::uint64_t>(f.brCode), 2);
        }
    }
    w.Put(static_cast<std::uint64_t>(f.fsIndex), 1).Put(static_cast<std::uint64_t>(f.frameRateIndex), 4).Flag(f.iframe);
    const int n = f.nPresentations >= 0 ? f.nPresentations
                                        : static_cast<int>(f.version <= 1 ? f.v0.size() : f.v2.size());
    // One presentation takes a single set bit. Otherwise a second flag separates none from
    // several, and several are counted from 2: three are written as 0, 1 and then 01 0.
    w.Flag(n == 1);
    if (n != 1) {
        w.Flag(n > 1);
        if (n > 1) {
            w.Var(static_cast<std::uint32_t>(n - 2), 2);
        }
    }
    // The field holds the base minus one in 5 bits, so 1 to 32 filler bytes are possible. They are
    // added behind the TOC further down.
    w.Flag(f.payloadBase > 0);
    if (f.payloadBase > 0) {
        w.Put(static_cast<std::uint64_t>(f.payloadBase - 1), 5);
    }
    if (f.version >= 2) {
        w.Flag(f.shortProgramId >= 0);
        if (f.shortProgramId >= 0) {
            w.Put(static_cast<std::uint64_t>(f.shortProgramId), 16).Flag(false);
        }
    }
    if (f.version <= 1) {
        for (const PresentationV0& p : f.v0) {
            PutPresentationV0(w, p, f.frameRateIndex);
        }
    } else {
        for (const PresentationV2& p : f.v2) {
            PutPresentationV2(w, p, f.frameRateIndex);
        }
        for (std::size_t g = 0; g < f.groups.size(); ++g) {
            // A group does not say which presentation version and rate factor it was written for,
            // so both are taken from the presentations that refer to it. If several do, the last
            // one counts, and they should therefore agree. A group without any reference is
            // written with 1 and 1.
            int version = 1;
            int factor = 1;
            for (const PresentationV2& p : f.v2) {
                for (int ref : p.groups) {
                    if (ref == static_cast<int>(g)) {
                        version = p.version;
                        factor = p.frameRateFactor;
                    }
                }
            }
            PutGroup(w, f.groups[g], version, factor);
        }
    }
    const std::size_t count = f.substreams.size();
    // Counts 1 to 3 are direct, and 0 announces 4 or more: seven substreams are written as 00 and
    // then variable_bits of 3. The frame needs at least one substream, because the unsigned count
    // - 4 would wrap around for an empty list.
    if (count >= 1 && count <= 3) {
        w.Put(count, 2);
    } else {
        w.Put(0, 2).Var(static_cast<std::uint32_t>(count - 4), 2);
    }
    if (count == 1) {
        w.Flag(f.sizePresent);
    }
    // Only a frame with one substream may leave its size out. With several, the sizes are what
    // tells a reader where each one starts.
    if (count != 1 || f.sizePresent) {
        for (const Bytes& s : f.substreams) {
            const std::size_t size = s.size();
            // The flag for a longer size stands before the low 10 bits, not behind them. A size of
            // 3000 is written as a set flag, 952 and then variable_bits of 2, since 2 * 1024 + 952
            // = 3000.
            w.Flag(size >= 1024).Put(size & 0x3FF, 10);
            if (size >= 1024) {
                w.Var(static_cast<std::uint32_t>(size >> 10), 2);
            }
        }
    }
    // Done pads the TOC to a whole byte, and the payloads are counted from there, after the filler
    // bytes of the payload base.
    Bytes out = w.Done();
    out.insert(out.end(), static_cast<std::size_t>(f.payloadBase), 0xCC);
    // The order in the list is the substream index, so moving an entry means changing every index
    // that refers to it.
    for (const Bytes& s : f.substreams) {
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// The sync frame around a raw frame: 0xAC41 with its CRC, or 0xAC40 without.
inline Bytes SyncFrame(const Bytes& raw, bool crc = true)
{
    Bytes out = {0xAC, static_cast<std::uint8_t>(crc ? 0x41 : 0x40)};
    // A size of 0xFFFF already needs the long form, since that value in the short field announces
    // the 24-bit size.
    if (raw.size() < 0xFFFF) {
        out.push_back(static_cast<std::uint8_t>(raw.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(raw.size()));
    } else {
        out.insert(out.end(), {0xFF, 0xFF, static_cast<std::uint8_t>(raw.size() >> 16),
                               static_cast<std::uint8_t>(raw.size() >> 8), static_cast<std::uint8_t>(raw.size())});
    }
    out.insert(out.end(), raw.begin(), raw.end());
    if (crc) {
        // The check runs over the frame and its CRC word; computed with a zero word in its place, the
        // remainder is the CRC word itself.
        out.insert(out.end(), {0, 0});
        const std::uint16_t c = ac4_crc16(out.data() + 2, out.size() - 2);
        // The CRC word goes over the two zero bytes in place, high byte first, so the length of
        // the frame no longer changes.
        out[out.size() - 2] = static_cast<std::uint8_t>(c >> 8);
        out[out.size() - 1] = static_cast<std::uint8_t>(c);
    }
    return out;
}

// Gives the characters alone, without a terminator or length; PutContentType writes the length.
inline Bytes Tag(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

}  // namespace Ac4Test

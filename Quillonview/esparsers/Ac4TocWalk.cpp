/*
 * Walks the bits that follow an AC-4 TOC head and fills a caller-owned ac4_toc_state. Presentation
 * infos come first, then the substream groups they refer to, then the substream index table;
 * presentation-wide values are derived last, because they need the groups. A walked second-syntax
 * TOC may be kept as bytes, and when the next frame's TOC matches it outside the EMDF protection
 * fields, the earlier descriptors are reused and just the index table and the names are read
 * again. The lookup functions at the end answer from that state, so they depend on a walk having
 * run first.
 */
#include "Quillonview/esparsers/Ac4TocWalk.h"

#include <cstring>

namespace {

using Reader = ac4_bit_reader;

using Ac4Read::Bits;
using Ac4Read::Flag;
using Ac4Read::Overrun;

// A field of `bits` bits that escapes to variable_bits(vbits) at its all-ones value; 2 when the
// extension fails or the value exceeds `limit`.
int EscapedField(Reader& r, int bits, int vbits, std::int32_t limit, std::int32_t& value)
{
    // With bits 3 and vbits 2, a raw 5 is the value 5, while a raw 7 followed by an extension of 4
    // gives 11. The limit is tested after the extension is added, so it bounds both forms.
    value = Bits(r, bits);
    if (value == (1 << bits) - 1) {
        std::uint32_t extra = 0;
        if (ac4_variable_bits(r, vbits, extra) == 0) {
            return AC4_TOC_BITSTREAM;
        }
        value += static_cast<std::int32_t>(extra);
    }
    return value > limit ? AC4_TOC_BITSTREAM : AC4_TOC_OK;
}

int PopCount(std::uint32_t v)
{
    // v & (v - 1) clears the lowest set bit, so the loop runs once per set bit: 0x37 takes five
    // rounds.
    int n = 0;
    for (; v != 0; v &= v - 1) {
        ++n;
    }
    return n;
}

// Channel-mask bit positions 0..16 mapped into the speaker-mask order.
constexpr int kSpeakerBit[17] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 8, 9, 14, 15, 10, 11, 16};

std::int32_t SpeakerMaskOf(std::int32_t channelMask)
{
    // The table is a permutation, so the number of set bits is preserved. 0xC3F keeps bits 0 to 5
    // and moves bits 10 and 11 to 8 and 9, giving 0x33F.
    std::int32_t out = 0;
    for (int b = 0; b < 17; ++b) {
        if (channelMask & (1 << b)) {
            out |= 1 << kSpeakerBit[b];
        }
    }
    return out;
}

// Channel masks in the channel-mask bit order, indexed by the 3-bit assignment code.
constexpr std::int32_t kBedAssignCode[8] = {0x3, 0x7, 0x3F, 0xC3F, 0x333F, 0xFF, 0xCFF, 0x33FF};
// One entry per bit of the 10-bit standard mask, where some entries stand for a pair of channels.
// The entries share no bits, and together they cover positions 0 to 16.
constexpr std::int32_t kStdBedBits[10] = {0x3, 0x4, 0x8, 0x30, 0xC0, 0x300, 0xC00, 0x3000, 0xC000, 0x10000};
// Total number of ISF signals for configurations 0 to 5. Both readers of the configuration reject
// 6 and 7 before the value can serve as an index.
constexpr std::int32_t kIsfObjects[6] = {4, 8, 10, 14, 15, 30};
// The two LFE positions, bits 3 and 16. They are counted apart from the full-band channels.
constexpr std::int32_t kLfeBits = 0x8 | 0x10000;

// The 10-bit standard bed assignment mask (bit 9 read first) as a channel mask.
std::int32_t StdBedMask(std::int32_t bits10)
{
    // For example 0x009 has bits 0 and 3 set, which gives 0x3 | 0x30 = 0x33.
    std::int32_t mask = 0;
    for (int n = 0; n < 10; ++n) {
        if (bits10 & (1 << n)) {
            mask |= kStdBedBits[n];
        }
    }
    return mask;
}

// channel_mode prefix code with a 0 appended; 1022 takes a variable_bits(2) extension.
int ReadChannelMode(Reader& r, std::int32_t& mode)
{
    // The prefix code is tested from its shortest form to its longest, and each step consumes just
    // the bits that form needs. The bits 1101 give two = 1 and mode 26; 1111 followed by 010 gives
    // three = 2 and mode 244.
    if (!Flag(r)) {
        mode = AC4_CH_MONO;
        return AC4_TOC_OK;
    }
    if (!Flag(r)) {
        mode = AC4_CH_STEREO;
        return AC4_TOC_OK;
    }
    const std::int32_t two = Bits(r, 2);
    if (two < 3) {
        mode = 24 + 2 * two;
        return AC4_TOC_OK;
    }
    const std::int32_t three = Bits(r, 3);
    if (three <= 5) {
        mode = 240 + 2 * three;
        return AC4_TOC_OK;
    }
    if (three == 6) {
        mode = 504 + 2 * Flag(r);
        return AC4_TOC_OK;
    }
    // Nine-bit codes give 1016, 1018, 1020 or 1022. The extension after the last one is read and
    // range-checked so that the reader moves past it, but mode keeps the escape value.
    mode = 1016 + 2 * Bits(r, 2);
    if (mode == AC4_CH_ESCAPE) {
        std::uint32_t extra = 0;
        if (ac4_variable_bits(r, 2, extra) == 0 || extra >= 32) {
            return AC4_TOC_BITSTREAM;
        }
    }
    return AC4_TOC_OK;
}

// These are the modes whose masks in ac4_channel_mode_of_mask contain bit 0x8, so the two lists
// have to change together.
bool HasLfe(std::int32_t mode)
{
    return mode == 28 || mode == 242 || mode == 246 || mode == 250 || mode == 506 || mode == 1018;
}

void ReadContentType(Reader& r, ac4_content_type& c)
{
    // The reset matters because callers take a negative content_classifier to mean that no content
    // type was read.
    c = ac4_content_type();
    c.content_classifier = Bits(r, 3);
    c.b_language_indicator = Flag(r);
    if (!c.b_language_indicator) {
        return;
    }
    // A serialized tag arrives two bytes at a time, with b_start_tag marking the piece that begins
    // it. Otherwise the whole tag follows, with a 6-bit byte count of up to 63.
    c.b_serialized_language_tag = Flag(r);
    if (c.b_serialized_language_tag) {
        c.b_start_tag = Flag(r);
        c.language_tag_bytes[0] = static_cast<std::uint8_t>(Bits(r, 8));
        c.language_tag_bytes[1] = static_cast<std::uint8_t>(Bits(r, 8));
        c.n_language_tag_bytes = 2;
        return;
    }
    const std::int32_t n = Bits(r, 6);
    for (std::int32_t i = 0; i < n; ++i) {
        c.language_tag_bytes[i] = static_cast<std::uint8_t>(Bits(r, 8));
    }
    c.n_language_tag_bytes = static_cast<std::uint64_t>(n);
}

// Used where a presentation has a single substream or group and so no configuration row to give it
// a role. TypeOf tests the same classifiers 2, 3 and 5 for associated audio.
std::int32_t RoleOfClassifier(std::int32_t c)
{
    switch (c) {
    case 0: case 1: case 6: case 7: return AC4_ROLE_MAIN;
    case 4: return AC4_ROLE_DIALOGUE;
    case 2: case 3: case 5: return AC4_ROLE_ASSOCIATED;
    default: return AC4_ROLE_NONE;
    }
}

// Sampling frequency and bit-rate indicator.
void ReadRateFields(Reader& r, std::int32_t fsIndex, ac4_substream_desc& d)
{
    d.sampling_frequency = 44100;
    // The two rate-multiplier flags exist only for index 1. Reading them for another index would
    // shift every field that follows.
    if (fsIndex == 1) {
        d.sampling_frequency = 48000;
        if (Flag(r)) {
            d.sampling_frequency = Flag(r) ? 192000 : 96000;
        }
    }
    d.b_bitrate_info = Flag(r);
    if (d.b_bitrate_info) {
        const std::int32_t v = Bits(r, 3);
        // A low bit of 0 ends the code at three bits, giving indicators 0 to 3. Otherwise two more
        // bits follow and the gaps left by the short codes are closed up: v = 5 with extra bits 01
        // makes w = 21, and 21 - 4 * 2 = 13. The long form covers 4 to 19.
        if ((v & 1) == 0) {
            d.bitrate_indicator = v / 2;
        } else {
            const std::int32_t w = (v << 2) | Bits(r, 2);
            d.bitrate_indicator = w - 4 * (w / 8);
        }
    }
}

// Two bits hold indices 0 to 2 directly; 3 starts an extension. The limit is the highest index the
// caller accepts, not a count.
int ReadIndex(Reader& r, std::int32_t limit, std::int32_t& index)
{
    return EscapedField(r, 2, 2, limit, index);
}

// The tail shared by the substream infos of the second syntax.
int ReadCommonTail(Reader& r, std::int32_t fsIndex, std::int32_t frameRateFactor, bool substreamsPresent,
                   bool addChBase, ac4_substream_desc& d)
{
    ReadRateFields(r, fsIndex, d);
    if (addChBase) {
        Flag(r);
    }
    // One flag is present per unit of the frame rate factor and all have to be consumed. The
    // descriptor ends up holding the last one read.
    for (std::int32_t i = 0; i < frameRateFactor; ++i) {
        d.b_iframe = Flag(r);
    }
    // Recorded whether or not an index follows, so the position by itself does not show that
    // substream_index was read.
    d.index_position = ac4_bit_position(r);
    if (substreamsPresent) {
        const int code = ReadIndex(r, 1023, d.substream_index);
        if (code != 0) {
            return code;
        }
    }
    // Individual reads are not checked for running off the end of the frame. This one test at the
    // end covers all the fields above it.
    return Overrun(r) ? AC4_TOC_STRUCTURE : AC4_TOC_OK;
}

void SetChannelModeMasks(ac4_substream_desc& d)
{
    // ac4_masks_of may give negative masks, which become 0 here so that later OR operations and
    // bit counts do not see a word full of sign bits.
    const ac4_channel_masks m = ac4_masks_of(d.channel_mode);
    d.speaker_mask = m.speaker_mask < 0 ? 0 : m.speaker_mask;
    d.channel_mask = m.channel_mask < 0 ? 0 : m.channel_mask;
    d.assigned_mask = d.channel_mask;
    d.b_lfe = HasLfe(d.channel_mode) ? 1 : 0;
}

// ac4_substream_info() of the first syntax.
int ReadSubstreamInfoV0(Reader& r, std::int32_t fsIndex, std::int32_t frameRateFactor, ac4_substream_desc& d,
                        ac4_content_type& content)
{
    d = ac4_substream_desc();
    // Substreams of the first syntax carry the metadata with dialogue normalization and DRC of
    // their own, the layout that sus_ver 0 names in the second.
    d.sus_ver = 0;
    content = ac4_content_type();
    // The mode has to be known first, since it decides whether the add_ch_base flag is present
    // further on. An unsupported mode stops here with the reader in the middle of the info, so the
    // caller has to abandon the walk.
    int code = ReadChannelMode(r, d.channel_mode);
    if (code != 0) {
        return code;
    }
    SetChannelModeMasks(d);
    if (d.channel_mode >= AC4_CH_9_0_4) {
        return AC4_TOC_UNSUPPORTED;
    }
    ReadRateFields(r, fsIndex, d);
    if (d.channel_mode >= 244 && d.channel_mode <= 250) {
        Flag(r);  // add_ch_base
    }
    if (Flag(r)) {
        ReadContentType(r, content);
    }
    // frameRateFactor comes from the presentation info read just before; a wrong factor would
    // misplace the substream index.
    for (std::int32_t i = 0; i < frameRateFactor; ++i) {
        d.b_iframe = Flag(r);
    }
    d.index_position = ac4_bit_position(r);
    code = ReadIndex(r, 1023, d.substream_index);
    if (code != 0) {
        return code;
    }
    return Overrun(r) ? AC4_TOC_STRUCTURE : AC4_TOC_OK;
}

int ReadHsfIndex(Reader& r, bool present, std::int32_t& index)
{
    // -1 stands for no index, which also covers a group that announces the extension but carries
    // no substreams.
    index = -1;
    if (!present) {
        return AC4_TOC_OK;
    }
    return ReadIndex(r, 1023, index);
}

int ReadEmdfInfo(Reader& r, ac4_emdf_desc& e)
{
    e = ac4_emdf_desc();
    // Version escapes at 3 and is limited to 31; the key id escapes at 7 and is limited to 1023.
    int code = EscapedField(r, 2, 2, 31, e.info.emdf_version);
    if (code != 0) {
        return code;
    }
    code = EscapedField(r, 3, 3, 1023, e.info.key_id);
    if (code != 0) {
        return code;
    }
    e.b_emdf_payloads_substream_info = Flag(r);
    if (e.b_emdf_payloads_substream_info) {
        code = ReadIndex(r, 1023, e.info.substream_index);
        if (code != 0) {
            return code;
        }
    }
    // Lengths are in bytes, selected by a 2-bit code. A primary length of 0 is refused, while a
    // secondary length of 0 is accepted and skips nothing.
    static constexpr std::int32_t kLength[4] = {0, 1, 4, 16};
    e.info.protection_length_primary = kLength[Bits(r, 2)];
    e.info.protection_length_secondary = kLength[Bits(r, 2)];
    if (Overrun(r) || e.info.protection_length_primary == 0) {
        return AC4_TOC_STRUCTURE;
    }
    // The two fields lie back to back with nothing read between them. NoteProtection relies on
    // this when it covers both with one range.
    e.protection_position_primary = ac4_bit_position(r);
    if (ac4_skip_bits(r, 8 * e.info.protection_length_primary) != 0) {
        return AC4_TOC_STRUCTURE;
    }
    e.protection_position_secondary = ac4_bit_position(r);
    if (ac4_skip_bits(r, 8 * e.info.protection_length_secondary) != 0) {
        return AC4_TOC_STRUCTURE;
    }
    return AC4_TOC_OK;
}

int ReadConfigExtInfo(Reader& r)
{
    std::int32_t n = Bits(r, 5);
    if (Flag(r)) {
        std::uint32_t more = 0;
        if (ac4_variable_bits(r, 2, more) == 0) {
            return AC4_TOC_BITSTREAM;
        }
        // The extension supplies the bits above the low five: n = 3 with an extension of 2 gives 3
        // + 64 = 67 bytes. The payload is skipped unread.
        n += static_cast<std::int32_t>(more << 5);
        if (n > 127) {
            return AC4_TOC_BITSTREAM;
        }
    }
    return ac4_skip_bits(r, 8 * n) != 0 || Overrun(r) ? AC4_TOC_STRUCTURE : AC4_TOC_OK;
}

// Returns 1, 2 or 4. Indices 2 to 4 have a second flag, read only when the first is set; indices
// not listed consume no bits at all.
std::int32_t FrameRateFactor(Reader& r, std::int32_t frameRateIndex)
{
    switch (frameRateIndex) {
    case 0: case 1: case 7: case 8: case 9: return Flag(r) ? 2 : 1;
    case 2: case 3: case 4:
        if (Flag(r)) {
            return Flag(r) ? 4 : 2;
        }
        return 1;
    default: return 1;
    }
}

// A unary count ended by a 0 bit, so 110 is version 2. The overrun test ends the loop at the end
// of the frame whatever reads beyond it return.
std::int32_t PresentationVersion(Reader& r)
{
    std::int32_t v = 0;
    while (Flag(r)) {
        ++v;
        if (Overrun(r)) {
            break;
        }
    }
    return v;
}

// What one presentation_config value implies. entries is how many substream infos (first syntax)
// or group references (second syntax) are read, and groups is the count reported in
// n_substream_groups.
struct ConfigRow {
    std::int32_t kind;
    std::int32_t roles[3];
    std::int32_t entries;
    std::int32_t groups;
};

// Indexed by presentation_config 0 to 4; the readers handle 5 and above themselves. In the two
// rows with a DE entry, groups is one less than entries.
constexpr ConfigRow kConfig[5] = {
    {6, {AC4_ROLE_MAIN, AC4_ROLE_DIALOGUE, AC4_ROLE_NONE}, 2, 2},
    {2, {AC4_ROLE_MAIN, AC4_ROLE_DE, AC4_ROLE_NONE}, 2, 1},
    {3, {AC4_ROLE_MAIN, AC4_ROLE_ASSOCIATED, AC4_ROLE_NONE}, 2, 2},
    {7, {AC4_ROLE_MAIN, AC4_ROLE_DIALOGUE, AC4_ROLE_ASSOCIATED}, 3, 3},
    {4, {AC4_ROLE_MAIN, AC4_ROLE_DE, AC4_ROLE_ASSOCIATED}, 3, 2},
};

// Notes where the protection fields of an EMDF info lie: their contents change from frame to frame,
// so the comparison of one TOC with the next passes over them. Past the table's room they are only
// counted, and the TOC is then not kept.
void NoteProtection(ac4_toc_state* s, const ac4_emdf_desc& e)
{
    if (s == nullptr) {
        return;
    }
    // The counter below goes on rising past the array's room. That is how KeepToc learns that some
    // ranges were lost and that a comparison could not pass over them.
    if (s->n_protection_ranges < kAc4MaxProtectionRanges) {
        ac4_bit_range& range = s->protection_ranges[s->n_protection_ranges];
        range.start = e.protection_position_primary;
        // Primary and secondary bytes together, in bits: 4 and 16 bytes give one range of 160 bits
        // starting at the primary field.
        range.length = 8 * static_cast<std::int64_t>(e.info.protection_length_primary + e.info.protection_length_secondary);
    }
    ++s->n_protection_ranges;
}

// The additional EMDF infos of a presentation; their protection ranges are noted in `s` when given.
int ReadAdditionalEmdf(Reader& r, ac4_pres_desc& p, ac4_toc_state* s)
{
    // Counts 1 to 3 are stored directly; 0 means an extension plus 4, so an extension of 0 is four
    // infos.
    std::int32_t n = Bits(r, 2);
    if (n == 0) {
        std::uint32_t v = 0;
        if (ac4_variable_bits(r, 2, v) == 0 || v + 4 >= 128) {
            return AC4_TOC_BITSTREAM;
        }
        n = static_cast<std::int32_t>(v) + 4;
    }
    // n_emdf_infos already includes the presentation's own EMDF info when there is one, so the cap
    // of 128 applies to the total.
    if (p.n_emdf_infos + n > 128) {
        return AC4_TOC_STRUCTURE;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        ac4_emdf_desc e;
        const int code = ReadEmdfInfo(r, e);
        if (code != 0) {
            return code;
        }
        NoteProtection(s, e);
        // Infos past the sixteenth are parsed to keep the reader in step and are counted, but not
        // stored. Code that walks p.emdf has to stop at 16 even when n_emdf_infos is larger.
        if (p.n_emdf_infos < 16) {
            p.emdf[p.n_emdf_infos] = e;
        }
        ++p.n_emdf_infos;
    }
    return AC4_TOC_OK;
}

std::int32_t TypeOf(std::int32_t kind, std::int32_t classifier, std::int32_t alternative)
{
    // The alternative flag outranks the rest. Kinds 3, 4 and 7 are the kConfig rows that include
    // an associated role; for kind 1 the classifier of the single item decides.
    if (alternative) {
        return AC4_PRESENTATION_ALTERNATIVE;
    }
    if (kind == 1 && (classifier == 2 || classifier == 3 || classifier == 5)) {
        return AC4_PRESENTATION_ASSOCIATED;
    }
    if (kind == 3 || kind == 4 || kind == 7) {
        return AC4_PRESENTATION_MAIN_AND_ASSOCIATED;
    }
    return AC4_PRESENTATION_MAIN;
}

// ac4_presentation_info() of the first syntax.
int ReadPresentationV0(Reader& r, const ac4_toc_state& s, ac4_pres_desc& p)
{
    p = ac4_pres_desc();
    // A single-item presentation has no configuration field, so config stays 0 there and each
    // later test of config is paired with a test of single.
    const std::int32_t single = Flag(r);
    std::int32_t config = 0;
    if (!single) {
        const int code = EscapedField(r, 3, 2, 31, config);
        if (code != 0) {
            return code;
        }
    }
    p.presentation_version = PresentationVersion(r);
    // Configuration 6 carries nothing but additional EMDF infos and has no flag announcing them,
    // so the default of 1 sends it straight to that part.
    std::int32_t addEmdf = 1;
    if (!single && config == 6) {
        p.presentation_kind = 8;
    } else {
        p.mdcompat = Bits(r, 3);
        if (Flag(r)) {
            std::uint32_t id = 0;
            if (ac4_variable_bits(r, 2, id) == 0 || id > 510) {
                return AC4_TOC_BITSTREAM;
            }
            p.presentation_id = static_cast<std::int32_t>(id);
        }
        // Read before the substream infos because each of them holds as many I-frame flags as this
        // factor.
        p.frame_rate_factor = FrameRateFactor(r, s.frame_rate_index);
        int code = ReadEmdfInfo(r, p.emdf[0]);
        if (code != 0) {
            return code;
        }
        p.n_emdf_infos = 1;
        if (single) {
            p.presentation_kind = 1;
            code = ReadSubstreamInfoV0(r, s.fs_index, p.frame_rate_factor, p.own[0], p.own_content[0]);
            if (code != 0) {
                return code;
            }
            p.n_own = 1;
            // With no content type, or with a classifier below 0, the single substream counts as
            // main audio.
            p.own_role[0] = p.own_content[0].content_classifier < 0 ? AC4_ROLE_MAIN
                                                                      : RoleOfClassifier(p.own_content[0].content_classifier);
        } else {
            const std::int32_t hsf = Flag(r);
            if (config <= 5) {
                // Configuration 5 has just one main substream, so its row is made here instead of
                // being in the shared table, where the second syntax gives 5 another meaning.
                const ConfigRow row = config == 5 ? ConfigRow{5, {AC4_ROLE_MAIN, AC4_ROLE_NONE, AC4_ROLE_NONE}, 1, 1}
                                                  : kConfig[config];
                p.presentation_kind = row.kind;
                for (std::int32_t k = 0; k < row.entries; ++k) {
                    code = ReadSubstreamInfoV0(r, s.fs_index, p.frame_rate_factor, p.own[k], p.own_content[k]);
                    if (code != 0) {
                        return code;
                    }
                    p.own_role[k] = row.roles[k];
                    // The HSF index, when flagged, follows the first substream info directly and
                    // comes before the second one.
                    if (k == 0 && hsf) {
                        code = ReadHsfIndex(r, true, p.own[0].hsf_substream_index);
                        if (code != 0) {
                            return code;
                        }
                    }
                }
                p.n_own = row.entries;
                p.n_substream_groups = row.groups;
            } else {
                // Configurations of 7 and above have no known layout. Their content is skipped by
                // its stated length, and kind 0 later makes the presentation not decodable.
                p.presentation_kind = 0;
                code = ReadConfigExtInfo(r);
                if (code != 0) {
                    return code;
                }
            }
        }
        p.b_pre_virtualized = Flag(r);
        addEmdf = Flag(r);
    }
    if (addEmdf) {
        // No state is passed because KeepToc refuses bitstream versions below 2, so protection
        // ranges would serve no purpose here.
        const int code = ReadAdditionalEmdf(r, p, nullptr);
        if (code != 0) {
            return code;
        }
    }
    if (Overrun(r)) {
        return AC4_TOC_STRUCTURE;
    }
    p.n_substreams = p.n_own;
    for (std::int32_t k = 0; k < p.n_own; ++k) {
        p.b_pres_has_lfe |= p.own[k].b_lfe;
    }
    const std::int32_t classifier = p.n_own > 0 ? p.own_content[0].content_classifier : -1;
    p.presentation_type = TypeOf(p.presentation_kind, classifier, 0);
    return AC4_TOC_OK;
}

// ac4_sgi_specifier(): a group_index; every one read raises total_groups.
int ReadGroupIndex(Reader& r, ac4_toc_state& s, std::int32_t& g)
{
    const int code = EscapedField(r, 3, 2, 127, g);
    if (code != 0) {
        return code;
    }
    // The stream does not state how many groups follow; the highest index used tells it. A lone
    // reference to group 3 makes total_groups 4, and groups 0 to 3 are then all read. The limit of
    // 127 above also bounds later uses of g as an array index.
    if (g + 1 > s.total_groups) {
        s.total_groups = g + 1;
    }
    return AC4_TOC_OK;
}

// ac4_presentation_v1_info() of the second syntax.
int ReadPresentationV2(Reader& r, ac4_toc_state& s, ac4_pres_desc& p)
{
    p = ac4_pres_desc();
    const std::int32_t single = Flag(r);
    std::int32_t config = 0;
    if (!single) {
        const int code = EscapedField(r, 3, 2, 31, config);
        if (code != 0) {
            return code;
        }
    }
    p.presentation_version = PresentationVersion(r);
    std::int32_t addEmdf = 1;
    if (!single && config == 6) {
        p.presentation_kind = 8;
    } else {
        p.mdcompat = Bits(r, 3);
        if (Flag(r)) {
            std::uint32_t id = 0;
            if (ac4_variable_bits(r, 2, id) == 0 || id > 510) {
                return AC4_TOC_BITSTREAM;
            }
            p.presentation_id = static_cast<std::int32_t>(id);
        }
        p.frame_rate_factor = FrameRateFactor(r, s.frame_rate_index);
        // At indices 5 to 9 the fraction flag exists only if the factor is 1. The factor therefore
        // has to be read first, and both branches must match the stream exactly.
        if (s.frame_rate_index >= 5 && s.frame_rate_index <= 9 && p.frame_rate_factor == 1) {
            p.frame_rate_fraction = Flag(r) ? 2 : 1;
        } else if (s.frame_rate_index >= 10 && s.frame_rate_index <= 12) {
            if (Flag(r)) {
                p.frame_rate_fraction = Flag(r) ? 4 : 2;
            }
        }
        int code = ReadEmdfInfo(r, p.emdf[0]);
        if (code != 0) {
            return code;
        }
        NoteProtection(&s, p.emdf[0]);
        p.n_emdf_infos = 1;
        // The first flag says whether an enable flag follows. When it does not,
        // b_enable_presentation keeps its default.
        if (Flag(r)) {
            p.b_enable_presentation = Flag(r);
        }
        if (single) {
            p.presentation_kind = 1;
            p.n_sgi = 1;
            p.n_substream_groups = 1;
            p.n_refs = 1;
            code = ReadGroupIndex(r, s, p.ref_group[0]);
            if (code != 0) {
                return code;
            }
        } else {
            p.b_multi_pid = Flag(r);
            if (config == 5) {
                p.presentation_kind = 9;
                // Two bits give 2 to 5 groups, and 5 is extended, up to 8 in all.
                std::int32_t n = Bits(r, 2) + 2;
                if (n == 5) {
                    std::uint32_t more = 0;
                    if (ac4_variable_bits(r, 2, more) == 0) {
                        return AC4_TOC_BITSTREAM;
                    }
                    n += static_cast<std::int32_t>(more);
                    if (n > 8) {
                        return AC4_TOC_BITSTREAM;
                    }
                }
                // All references are read, since each may raise total_groups, but only the first
                // three are stored. With n = 5 the presentation reports three, though the other
                // two groups are still parsed by ReadGroup.
                for (std::int32_t k = 0; k < n; ++k) {
                    std::int32_t g = 0;
                    code = ReadGroupIndex(r, s, g);
                    if (code != 0) {
                        return code;
                    }
                    if (k < 3) {
                        p.ref_group[k] = g;
                        p.ref_role[k] = AC4_ROLE_NONE;
                    }
                }
                p.n_refs = n < 3 ? n : 3;
                p.n_sgi = p.n_refs;
                p.n_substream_groups = p.n_refs;
            } else if (config <= 4) {
                const ConfigRow& row = kConfig[config];
                p.presentation_kind = row.kind;
                for (std::int32_t k = 0; k < row.entries; ++k) {
                    code = ReadGroupIndex(r, s, p.ref_group[k]);
                    if (code != 0) {
                        return code;
                    }
                    p.ref_role[k] = row.roles[k];
                }
                p.n_refs = row.entries;
                p.n_sgi = row.entries;
                p.n_substream_groups = row.groups;
            } else {
                p.presentation_kind = 0;
                code = ReadConfigExtInfo(r);
                if (code != 0) {
                    return code;
                }
            }
        }
        p.b_pre_virtualized = Flag(r);
        addEmdf = Flag(r);
        p.b_alternative = Flag(r);
        p.b_pres_ndot = Flag(r);
        // The presentation substream holds the alternative presentation's name, which
        // ReadPresentationNames looks up through this index.
        code = ReadIndex(r, 1023, p.presentation_substream_index);
        if (code != 0) {
            return code;
        }
        p.b_presentation_substream = 1;
        // ReadGroup needs these values while parsing but sees no presentation, so they are handed
        // over by group index. If several presentations share a group, the last one read decides.
        for (std::int32_t k = 0; k < p.n_refs; ++k) {
            const std::int32_t g = p.ref_group[k];
            s.group_frame_rate_factor[g] = p.frame_rate_factor;
            s.group_alternative[g] = p.b_alternative;
            s.group_pres_version[g] = p.presentation_version;
            s.group_single[g] = p.presentation_kind == 1;
        }
    }
    if (addEmdf) {
        const int code = ReadAdditionalEmdf(r, p, &s);
        if (code != 0) {
            return code;
        }
    }
    return Overrun(r) ? AC4_TOC_STRUCTURE : AC4_TOC_OK;
}

// bed_dyn_obj_assignment(n): the channel mask of the bed signals (0 when there are none).
int ReadBedDynObjAssignment(Reader& r, std::int32_t n, std::int32_t& mask, std::int32_t& isfConfig)
{
    // n is the number of full-band signals. A result of 0 with isfConfig at -1 means dynamic
    // objects only; for ISF signals the mask is 0 as well, but isfConfig is 0 to 5.
    mask = 0;
    isfConfig = -1;
    if (Flag(r)) {  // b_dyn_objects_only
        return AC4_TOC_OK;
    }
    if (Flag(r)) {  // b_isf
        const std::int32_t c = Bits(r, 3);
        if (c > 5) {
            return AC4_TOC_BITSTREAM;
        }
        isfConfig = c;
        return AC4_TOC_OK;
    }
    if (Flag(r)) {  // b_ch_assign_code
        mask = kBedAssignCode[Bits(r, 3)];
    } else if (Flag(r)) {  // b_chan_assign_mask
        mask = Flag(r) ? Bits(r, 17) : StdBedMask(Bits(r, 10));
    } else {
        std::int32_t count = 1;
        if (n >= 2) {
            // Finds the smallest width that can hold n values: n = 5 takes 3 bits. For n = 1 there
            // is nothing to choose and no count field is read.
            int width = 0;
            while ((1 << width) < n) {
                ++width;
            }
            count = Bits(r, width) + 1;
        }
        std::int32_t previous = -1;
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t v = Bits(r, 4);
            // Position 3 is the LFE, which may not be listed here. Requiring strictly rising
            // positions also rules out duplicates, so the mask ends up with exactly count bits.
            if (v == 3 || v <= previous) {
                return AC4_TOC_BITSTREAM;
            }
            previous = v;
            mask |= 1 << v;
        }
    }
    // LFE channels do not use up full-band signals. With n = 5 the mask 0x3F has six bits, but
    // five without 0x8, and is accepted.
    if (mask == 0 || PopCount(static_cast<std::uint32_t>(mask & ~kLfeBits)) > n) {
        return AC4_TOC_BITSTREAM;
    }
    return AC4_TOC_OK;
}

int ReadOamdCommonData(Reader& r, ac4_substream_desc& d)
{
    d.oamd_common_data_position = ac4_bit_position(r);
    // This flag is inverted: the 5-bit ratio code is present when the flag is 0.
    if (!Flag(r)) {
        Bits(r, 5);  // master_screen_size_ratio_code
    }
    Flag(r);  // b_bed_object_chan_distribute
    if (Flag(r)) {
        // The payload is one byte unless a second flag gives its length as an extension plus 2, up
        // to 1023. Its contents are skipped; the recorded position lets them be found later.
        std::int32_t bytes = 1;
        if (Flag(r)) {
            std::uint32_t v = 0;
            if (ac4_variable_bits(r, 2, v) == 0 || v + 2 > 1023) {
                return AC4_TOC_BITSTREAM;
            }
            bytes = static_cast<std::int32_t>(v) + 2;
        }
        if (ac4_skip_bits(r, 8 * bytes) != 0) {
            return AC4_TOC_STRUCTURE;
        }
    }
    return AC4_TOC_OK;
}

// Running state of the bed or ISF signals of an object-coded group.
struct BedState {
    // Signals announced by the start but not yet carried; an A-JOC substream is refused while this
    // is above 0.
    std::int32_t unassigned = 0;
    std::int32_t remaining = 0;  // bed channels not yet carried
};

int ReadSubstreamInfoObj(Reader& r, std::int32_t fsIndex, std::int32_t factor, bool present, BedState& bed,
                         ac4_substream_desc& d)
{
    // Three parallel tables indexed by the object code. Code 0 has no full-band objects and stands
    // for an LFE-only substream, hence the speaker mask 0x8 below.
    static constexpr std::int32_t kObjects[5] = {0, 1, 2, 3, 5};
    static constexpr std::int32_t kMask[5] = {0, 0x4, 0x3, 0x7, 0x37};
    static constexpr std::int32_t kMode[5] = {0, 2, 4, 24, 26};
    const std::int32_t code = Bits(r, 3);
    if (code > 4) {
        return AC4_TOC_BITSTREAM;
    }
    d.n_objects = kObjects[code];
    d.speaker_mask = code == 0 ? 0x8 : kMask[code];
    d.channel_mode = kMode[code];
    if (Flag(r)) {  // b_dynamic_objects
        d.coding_kind = 2;
        // Dynamic objects belong to no bed, so any outstanding count is dropped.
        bed.unassigned = 0;
        if (Flag(r)) {
            d.b_lfe = 1;
            ++d.n_objects;
            d.speaker_mask |= 0x8;
            d.channel_mask |= 0x8;
            d.assigned_mask |= 0x8;
        }
    } else if (Flag(r)) {  // b_bed_objects
        d.coding_kind = 3;
        bool lfeChannel = false;
        if (Flag(r)) {  // b_bed_start
            std::int32_t mask = 0;
            if (Flag(r)) {
                mask = kBedAssignCode[Bits(r, 3)];
            } else if (Flag(r)) {
                mask = Bits(r, 17);
            } else {
                mask = StdBedMask(Bits(r, 10));
            }
            // The full bed is counted here, LFE channels included, and each substream then takes
            // its share. For mask 0x33FF the count is 12; a first substream with five objects and
            // the LFE leaves 6.
            bed.unassigned = PopCount(static_cast<std::uint32_t>(mask));
            bed.remaining = mask;
            if (mask & kLfeBits) {
                ++d.n_objects;
                d.b_lfe = 1;
                lfeChannel = true;
            }
        } else if (bed.remaining & 0x10000) {
            ++d.n_objects;
            lfeChannel = true;
        }
        // A substream may not carry more signals than the bed has left. This also refuses a
        // continuation that no start preceded, because the count is then 0.
        if (bed.unassigned < d.n_objects) {
            return AC4_TOC_BITSTREAM;
        }
        bed.unassigned -= d.n_objects;
        std::int32_t take = d.n_objects;
        std::int32_t assigned = 0;
        // The LFE is taken out before the loop, which hands out the lowest remaining bits to
        // full-band objects. For mask 0x33FF with five objects plus LFE, 0x8 is taken first, then
        // bits 0, 1, 2, 4 and 5, giving 0x3F. A following two-object substream gets bits 6 and 7,
        // 0xC0.
        if (lfeChannel) {
            const std::int32_t lfe = (bed.remaining & 0x8) ? 0x8 : (bed.remaining & 0x10000);
            assigned |= lfe;
            bed.remaining &= ~lfe;
            --take;
        }
        for (int b = 0; b < 17 && take > 0; ++b) {
            if (bed.remaining & (1 << b)) {
                assigned |= 1 << b;
                bed.remaining &= ~(1 << b);
                --take;
            }
        }
        d.assigned_mask = assigned;
        d.channel_mask = assigned;
    } else if (Flag(r)) {  // b_isf
        d.coding_kind = 4;
        // The start flag brings the configuration, which fixes the total: configuration 2 means 10
        // signals, so two substreams of five complete it. Later substreams have no configuration
        // and just lower the count.
        if (Flag(r)) {
            const std::int32_t c = Bits(r, 3);
            if (c > 5) {
                return AC4_TOC_BITSTREAM;
            }
            d.isf_config = c;
            bed.unassigned = kIsfObjects[c];
        }
        if (bed.unassigned < d.n_objects) {
            return AC4_TOC_BITSTREAM;
        }
        bed.unassigned -= d.n_objects;
    } else {
        // None of the known object types was flagged; up to 15 bytes are skipped.
        if (ac4_skip_bits(r, 8 * Bits(r, 4)) != 0) {
            return AC4_TOC_STRUCTURE;
        }
    }
    // Reached with 0 when object code 0 came without an LFE to carry.
    if (d.n_objects == 0) {
        return AC4_TOC_BITSTREAM;
    }
    d.coding_class = AC4_CLASS_OBJECTS;
    return ReadCommonTail(r, fsIndex, factor, present, false, d);
}

int ReadSubstreamInfoAjoc(Reader& r, std::int32_t fsIndex, std::int32_t factor, bool present, bool alternative,
                          ac4_substream_desc& d)
{
    d.b_ajoc = 1;
    d.b_lfe = Flag(r);
    d.b_static_dmx = Flag(r);
    // The static form has a fixed 5.0 or 5.1 downmix, so object count, mode and masks follow from
    // the LFE flag alone and no assignment is read.
    if (d.b_static_dmx) {
        if (alternative) {
            return AC4_TOC_UNSUPPORTED;
        }
        d.coding_kind = 5;
        d.coding_class = AC4_CLASS_AJOC_STATIC;
        d.n_objects = d.b_lfe ? 6 : 5;
        d.channel_mode = d.b_lfe ? AC4_CH_5_1 : AC4_CH_5_0;
        d.channel_mask = d.b_lfe ? 0x3F : 0x37;
        d.speaker_mask = d.channel_mask;
    } else {
        d.coding_kind = 6;
        d.coding_class = AC4_CLASS_AJOC_DYNAMIC;
        const std::int32_t n = Bits(r, 4) + 1;
        d.n_objects = n + d.b_lfe;
        std::int32_t mask = 0;
        const int code = ReadBedDynObjAssignment(r, n, mask, d.isf_config);
        if (code != 0) {
            return code;
        }
        // The LFE flag overrides whatever the assignment said about bit 3, so mask and b_lfe agree
        // from here on.
        mask = d.b_lfe ? (mask | 0x8) : (mask & ~0x8);
        d.channel_mask = mask;
        std::int32_t speakers = SpeakerMaskOf(mask);
        // Objects without a bed position get speaker bits from 17 upward. With n = 4, an LFE and
        // bed mask 0x3, the mask becomes 0xB; five objects minus three placed leaves two, using
        // bits 17 and 18. At most 15 fit in the 32-bit word.
        const std::int32_t beyond = d.n_objects - PopCount(static_cast<std::uint32_t>(mask));
        for (std::int32_t k = 0; k < beyond; ++k) {
            if (17 + k > 31) {
                return AC4_TOC_UNSUPPORTED;
            }
            speakers |= static_cast<std::int32_t>(1u << (17 + k));
        }
        d.speaker_mask = speakers;
    }
    d.assigned_mask = d.channel_mask;
    d.b_oamd_common_data_present = Flag(r);
    if (d.b_oamd_common_data_present) {
        const int code = ReadOamdCommonData(r, d);
        if (code != 0) {
            return code;
        }
    }
    // Four bits give 1 to 15 signals directly; 16 takes an extension, with 31 as the highest
    // total.
    std::int32_t upmix = Bits(r, 4) + 1;
    if (upmix == 16) {
        std::uint32_t more = 0;
        if (ac4_variable_bits(r, 3, more) == 0 || upmix + static_cast<std::int32_t>(more) > 31) {
            return AC4_TOC_BITSTREAM;
        }
        upmix += static_cast<std::int32_t>(more);
    }
    d.n_fullband_upmix_signals = upmix;
    std::int32_t upmixMask = 0;
    std::int32_t isf = -1;
    // Same layout as the downmix assignment, but sized by the upmix count. The ISF configuration
    // has to be read yet is not stored for the upmix.
    const int code = ReadBedDynObjAssignment(r, upmix, upmixMask, isf);
    if (code != 0) {
        return code;
    }
    d.upmix_mask = d.b_lfe ? (upmixMask | 0x8) : (upmixMask & ~0x8);
    return ReadCommonTail(r, fsIndex, factor, present, false, d);
}

int ReadSubstreamInfoChan(Reader& r, std::int32_t fsIndex, std::int32_t factor, bool present, std::int32_t presVersion,
                          ac4_substream_desc& d)
{
    int code = ReadChannelMode(r, d.channel_mode);
    if (code != 0) {
        return code;
    }
    // Presentation version 2 gives two of the codes another meaning. The swap has to come before
    // SetChannelModeMasks, which derives the masks and the LFE flag from the final mode.
    if (presVersion == 2 && d.channel_mode == AC4_CH_7_0_340) {
        d.channel_mode = AC4_CH_IMMERSIVE_STEREO;
    } else if (presVersion == 2 && d.channel_mode == AC4_CH_7_1_340) {
        d.channel_mode = AC4_CH_IMMERSIVE_STEREO_LFE;
    }
    SetChannelModeMasks(d);
    if (d.channel_mode >= AC4_CH_9_0_4) {
        return AC4_TOC_UNSUPPORTED;
    }
    const bool immersive = d.channel_mode == AC4_CH_IMMERSIVE_STEREO || d.channel_mode == AC4_CH_IMMERSIVE_STEREO_LFE ||
                           d.channel_mode >= AC4_CH_7_0_4;
    d.coding_class = immersive ? AC4_CLASS_IMMERSIVE_CHANNELS : AC4_CLASS_CHANNELS;
    // These two modes alone carry the back, centre and top channel fields. The centre flag is
    // consumed and not stored.
    if (d.channel_mode == AC4_CH_7_0_4 || d.channel_mode == AC4_CH_7_1_4) {
        d.b_4_back_channels_present = Flag(r);
        Flag(r);  // b_centre_present
        d.top_channels_present = Bits(r, 2);
    }
    code = ReadCommonTail(r, fsIndex, factor, present, d.channel_mode >= 244 && d.channel_mode <= 250, d);
    return code;
}

// ac4_substream_group_info() of group g.
int ReadGroup(Reader& r, ac4_toc_state& s, std::int32_t g, ac4_group_desc& grp)
{
    grp = ac4_group_desc();
    grp.read = 1;
    grp.b_substreams_present = Flag(r);
    grp.b_hsf_ext = Flag(r);
    if (Flag(r)) {
        // One flag covers the common case of a single substream. Otherwise two bits give 2 to 5,
        // where 5 is extended; the bound of 1024 keeps a corrupt count from driving the loop
        // below.
        grp.n_lf_substreams = 1;
    } else {
        grp.n_lf_substreams = Bits(r, 2) + 2;
        if (grp.n_lf_substreams == 5) {
            std::uint32_t more = 0;
            if (ac4_variable_bits(r, 2, more) == 0) {
                return AC4_TOC_BITSTREAM;
            }
            grp.n_lf_substreams += static_cast<std::int32_t>(more);
        }
        if (grp.n_lf_substreams > 1024) {
            return AC4_TOC_BITSTREAM;
        }
    }
    // Groups that no presentation refers to, such as a gap below the highest index, are still in
    // the stream and are parsed with the defaults the walk sets.
    const std::int32_t factor = s.group_frame_rate_factor[g] > 0 ? s.group_frame_rate_factor[g] : 1;
    const bool present = grp.b_substreams_present != 0;
    // A group's descriptors lie next to each other in the pool, so first_desc plus an offset below
    // n_desc finds any of them.
    grp.first_desc = s.pool_used;
    grp.b_channel_coded = Flag(r);
    BedState bed;
    if (!grp.b_channel_coded) {
        if (Flag(r)) {  // b_oamd_substream
            grp.b_oamd_ndot = Flag(r);
            grp.oamd_position = ac4_bit_position(r);
            if (present) {
                const int code = ReadIndex(r, 126, grp.oamd_substream_index);
                if (code != 0) {
                    return code;
                }
            }
        }
    }
    for (std::int32_t k = 0; k < grp.n_lf_substreams; ++k) {
        ac4_substream_desc d;
        d.group_index = g;
        int code = 0;
        if (grp.b_channel_coded) {
            d.sus_ver = s.bitstream_version == 1 ? Flag(r) : 1;
            code = ReadSubstreamInfoChan(r, s.fs_index, factor, present, s.group_pres_version[g], d);
            if (code != 0) {
                return code;
            }
            const std::int32_t m = grp.mask;
            // Mono and stereo merge to stereo (0x3), not to the three-channel 0x7 a plain OR of
            // 0x4 and 0x3 would give. FinishPresentationV2 applies the same rule between groups.
            const bool stereoLike = d.channel_mode == 4 || d.channel_mode == 8 || d.channel_mode == 10;
            if ((m == 0x4 && stereoLike) || (m == 0x3 && d.channel_mode == 2)) {
                grp.mask = 0x3;
            } else {
                grp.mask |= d.speaker_mask;
            }
            grp.b_4_back_channels_present |= d.b_4_back_channels_present;
            // The 2-bit field becomes a number of pairs: 3 means two, 1 or 2 means one. The group
            // keeps the largest found.
            const std::int32_t pairs = d.top_channels_present == 3 ? 2 : d.top_channels_present > 0 ? 1 : 0;
            if (pairs > grp.pres_top_channel_pairs) {
                grp.pres_top_channel_pairs = pairs;
            }
        } else if (Flag(r)) {  // b_ajoc
            // An A-JOC substream may not interrupt a bed or ISF set whose signals are still
            // outstanding.
            if (bed.unassigned > 0) {
                return AC4_TOC_BITSTREAM;
            }
            code = ReadSubstreamInfoAjoc(r, s.fs_index, factor, present, s.group_alternative[g] != 0, d);
            if (code != 0) {
                return code;
            }
            // A static downmix behaves like a channel bed, so it adds to the mask; the dynamic
            // form marks the group as having objects instead.
            if (d.b_static_dmx) {
                grp.mask |= d.channel_mask;
            } else {
                grp.has_objects = 1;
            }
        } else {
            code = ReadSubstreamInfoObj(r, s.fs_index, factor, present, bed, d);
            if (code != 0) {
                return code;
            }
            grp.has_objects = 1;
        }
        if (grp.b_hsf_ext) {
            code = ReadHsfIndex(r, present, d.hsf_substream_index);
            if (code != 0) {
                return code;
            }
        }
        // When the pool is full the descriptor is dropped, but parsing goes on so that the reader
        // stays in step. n_desc is then below n_lf_substreams, which ac4_toc_get_substream reports
        // as an error.
        if (s.pool_used < kAc4SubstreamPool) {
            s.pool[s.pool_used++] = d;
            ++grp.n_desc;
        }
    }
    if (Flag(r)) {
        ReadContentType(r, grp.content);
    }
    grp.role = AC4_ROLE_MAIN;
    // The classifier sets the role only for a group used by a single-group presentation; elsewhere
    // the role comes from the presentation's configuration row.
    if (s.group_single[g]) {
        grp.role = grp.content.content_classifier < 0 ? AC4_ROLE_MAIN : RoleOfClassifier(grp.content.content_classifier);
    }
    return Overrun(r) ? AC4_TOC_STRUCTURE : AC4_TOC_OK;
}

// The presentation-wide values of a second-syntax presentation from its groups.
void FinishPresentationV2(ac4_toc_state& s, ac4_pres_desc& p)
{
    std::int32_t mask = 0;
    bool allChannels = p.n_refs > 0;
    for (std::int32_t k = 0; k < p.n_refs; ++k) {
        const std::int32_t g = p.ref_group[k];
        const ac4_group_desc& grp = s.groups[g];
        if (!grp.read) {
            allChannels = false;
            continue;
        }
        // Applied to whole groups: a mono main group with a stereo group is presented as stereo.
        if ((mask == 0x4 && grp.mask == 0x3) || (mask == 0x3 && grp.mask == 0x4)) {
            mask = 0x3;
        } else {
            mask |= grp.mask;
        }
        p.b_pres_4_back_channels_present |= grp.b_4_back_channels_present;
        if (grp.pres_top_channel_pairs > p.pres_top_channel_pairs) {
            p.pres_top_channel_pairs = grp.pres_top_channel_pairs;
        }
        // Counts coded substreams, including those the pool had no room for, whereas the loop
        // below can look only at stored descriptors.
        p.n_substreams += grp.n_lf_substreams;
        for (std::int32_t j = 0; j < grp.n_desc; ++j) {
            p.b_pres_has_lfe |= s.pool[grp.first_desc + j].b_lfe;
        }
        // Overwritten on each pass, so with several groups the last one decides; the classifier
        // has an effect only for kind 1, which has a single group.
        p.presentation_type = TypeOf(p.presentation_kind, grp.content.content_classifier, p.b_alternative);
        p.has_objects |= grp.has_objects;
        if (!grp.b_channel_coded) {
            allChannels = false;
        }
        std::int32_t role = p.presentation_kind == 1 ? grp.role : p.ref_role[k];
        // Dialogue enhancement shares the dialogue slot, since only roles 0 to 2 have an OAMD
        // entry.
        if (role == AC4_ROLE_DE) {
            role = AC4_ROLE_DIALOGUE;
        }
        if (role >= 0 && role < 3) {
            p.oamd_substream_index[role] = grp.oamd_substream_index;
            p.b_oamd_ndot[role] = grp.b_oamd_ndot;
        }
    }
    if (p.n_refs == 0) {
        p.presentation_type = TypeOf(p.presentation_kind, -1, p.b_alternative);
    }
    const std::int32_t mode = ac4_channel_mode_of_mask(mask);
    // A channel mode is reported only if all the groups are channel-coded. The core mode below is
    // worked out from the merged mask even when they are not.
    p.pres_ch_mode = allChannels ? mode : 0;
    p.pres_ch_mode_core = 0;
    if (!p.has_objects) {
        // The core of a wide layout is its smaller relative: 506 and 1018 map to 250, 504 and 1016
        // to 248. A static A-JOC 5.1 group has mask 0x3F without being channel-coded, so
        // pres_ch_mode is 0 and the core mode is 28.
        if (mode == 506 || mode == 1018) {
            p.pres_ch_mode_core = 250;
        } else if (mode == 504 || mode == 1016) {
            p.pres_ch_mode_core = 248;
        } else if ((mode == 26 || mode == 28) && !allChannels) {
            p.pres_ch_mode_core = mode;
        }
    }
}

void SetDecodable(const ac4_toc_state& s, ac4_pres_desc& p)
{
    // Bitstream versions up to 1 go with presentation version 0, and version 2 goes with 1 or 2.
    const bool version = (s.bitstream_version <= 1 && p.presentation_version == 0) ||
                         (s.bitstream_version == 2 && (p.presentation_version == 1 || p.presentation_version == 2));
    // Kind 0 is a skipped configuration, 8 holds EMDF data only, and 9 is the free list of groups.
    const bool kind = p.presentation_kind != 0 && p.presentation_kind != 8 && p.presentation_kind != 9;
    const bool wide = p.presentation_version == 2 &&
                      (p.pres_ch_mode == 244 || p.pres_ch_mode == 246 || p.pres_ch_mode == 248 || p.pres_ch_mode == 250);
    p.decodable = version && p.mdcompat >= 0 && p.mdcompat <= 3 && kind && p.frame_rate_factor == 1 && !wide;
}

int ReadIndexTable(ac4_toc_state& s)
{
    Reader& r = s.reader;
    // Counts 1 to 3 are stored directly; 0 means an extension plus 4.
    std::int32_t n = Bits(r, 2);
    if (n == 0) {
        std::uint32_t v = 0;
        if (ac4_variable_bits(r, 2, v) == 0 || v + 4 > kAc4MaxTableSubstreams) {
            return AC4_TOC_BITSTREAM;
        }
        n = static_cast<std::int32_t>(v) + 4;
    }
    s.table_substreams = n;
    // Only a lone substream may leave out its size, in which case its offsets stay 0 and
    // ac4_toc_locate_substream gives it the rest of the frame.
    s.b_size_present = n == 1 ? Flag(r) : 1;
    std::uint32_t sum = 0;
    s.table_offsets[0] = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        std::uint32_t size = 0;
        if (s.b_size_present) {
            const std::int32_t more = Flag(r);
            size = static_cast<std::uint32_t>(Bits(r, 10));
            if (more) {
                std::uint32_t v = 0;
                if (ac4_variable_bits(r, 2, v) == 0) {
                    return AC4_TOC_BITSTREAM;
                }
                // The extension supplies the bits above the low ten: 5 with an extension of 1 is
                // 1029 bytes.
                size += v << 10;
                if (size > 32768) {
                    return AC4_TOC_BITSTREAM;
                }
            }
        }
        sum += size;
        // Running sums, with one more entry than there are substreams, so a size is the difference
        // of two neighbours: sizes 100 and 50 give 0, 100, 150.
        s.table_offsets[k + 1] = sum;
    }
    if (Overrun(r)) {
        return AC4_TOC_STRUCTURE;
    }
    // Substream data begins at the next whole byte: a table ending at bit 83 gives byte 11, and
    // one ending at bit 88 also gives 11.
    const std::int64_t pos = ac4_bit_position(r);
    s.table_end = static_cast<std::uint64_t>((pos + 7) / 8);
    return AC4_TOC_OK;
}

}  // namespace

// The mask has to match exactly; one stray or absent channel gives 0, as for 0xB, stereo with an
// LFE. The caller passes a 0 on as having no channel mode.
std::int32_t ac4_channel_mode_of_mask(std::int32_t mask)
{
    switch (mask) {
    case 0x4: return 2;
    case 0x3: return 4;
    case 0x7: return 24;
    case 0x37: return 26;
    case 0x3F: return 28;
    case 0xF7: return 240;
    case 0xFF: return 242;
    case 0xC37: return 244;
    case 0xC3F: return 246;
    case 0x337: return 248;
    case 0x33F: return 250;
    case 0xFC37: return 504;
    case 0xFC3F: return 506;
    case 0xFCF7: return 1016;
    case 0xFCFF: return 1018;
    default: return 0;
    }
}

namespace {

// Whether bits [from, to) of two buffers are the same.
bool SameBits(const std::uint8_t* a, const std::uint8_t* b, std::int64_t from, std::int64_t to)
{
    if (from >= to) {
        return true;
    }
    const std::int64_t first = from / 8;
    const std::int64_t last = (to - 1) / 8;
    // Bits count from the top of each byte. From bit 3 the head mask is 0x1F, and up to bit 13,
    // exclusive, the tail mask is 0xF8.
    const auto headMask = static_cast<std::uint8_t>(0xFFu >> (from % 8));
    const auto tailMask = static_cast<std::uint8_t>(0xFFu << (7 - (to - 1) % 8));
    // When the range lies within one byte, both masks have to apply together, or bits outside it
    // would be compared.
    if (first == last) {
        return ((a[first] ^ b[first]) & headMask & tailMask) == 0;
    }
    if (((a[first] ^ b[first]) & headMask) != 0 || ((a[last] ^ b[last]) & tailMask) != 0) {
        return false;
    }
    // Only the whole bytes between the two edge bytes remain; for neighbouring edge bytes the
    // length is 0.
    return std::memcmp(a + first + 1, b + first + 1, static_cast<std::size_t>(last - first - 1)) == 0;
}

// Whether the frame's TOC, from the end of its head up to the substream index table, is the kept
// copy except for the EMDF protection fields, with the same head values the walk depends on.
bool SameTocAsKept(const ac4_toc_state& s, const ac4_toc_head& head, std::int64_t headEnd)
{
    if (!s.toc_copy_valid || head.bitstream_version != s.bitstream_version || head.fs_index != s.fs_index ||
        head.frame_rate_index != s.frame_rate_index || head.n_presentations != s.n_presentations ||
        headEnd != s.toc_copy_head_end) {
        return false;
    }
    const std::int64_t end = s.index_table_position;
    // bits_left was taken with the reader at headEnd, so the sum is the end of the frame in bits.
    // Testing it first keeps the comparison from reading beyond a shorter frame.
    if (headEnd + s.reader.bits_left < end) {
        return false;  // the frame ends inside the kept TOC
    }
    const std::uint8_t* frame = s.reader.start;
    std::int64_t at = headEnd;
    // Ranges were noted in reading order, so they ascend and the stretches between them can be
    // compared in one pass. The length codes lie before each range, so a change of protection
    // length shows up as a difference and cannot shift the ranges unnoticed.
    for (std::int32_t k = 0; k < s.n_protection_ranges; ++k) {
        const ac4_bit_range& range = s.protection_ranges[k];
        if (!SameBits(s.toc_copy, frame, at, range.start)) {
            return false;
        }
        at = range.start + range.length;
    }
    return SameBits(s.toc_copy, frame, at, end);
}

// Keeps the TOC bytes of a walked frame for the next frame's comparison, when it is of the second
// syntax, had protection ranges to pass over, all of them recorded, and fits the copy.
void KeepToc(ac4_toc_state& s, std::int64_t headEnd)
{
    // Cleared before the tests, so an early return leaves no older copy marked as valid.
    s.toc_copy_valid = 0;
    const std::int64_t bytes = (s.index_table_position + 7) / 8;
    if (s.bitstream_version < 2 || s.n_protection_ranges == 0 || s.n_protection_ranges > kAc4MaxProtectionRanges ||
        bytes > static_cast<std::int64_t>(kAc4TocCopyBytes)) {
        return;
    }
    // Copied from the start of the frame, head included, so that bit positions mean the same in
    // the copy and in a later frame.
    std::memcpy(s.toc_copy, s.reader.start, static_cast<std::size_t>(bytes));
    s.toc_copy_head_end = headEnd;
    s.toc_copy_valid = 1;
}

// The name of each reported alternative presentation, from the start of its presentation substream.
void ReadPresentationNames(ac4_toc_state& s)
{
    const std::int32_t reported = s.n_presentations < 10 ? s.n_presentations : 10;
    for (std::int32_t i = 0; i < reported; ++i) {
        ac4_pres_desc& p = s.pres[i];
        // Cleared first on each frame: on the reuse path the descriptors still hold the previous
        // frame's name.
        p.presentation_name_length = 0;
        std::memset(p.presentation_name, 0, sizeof p.presentation_name);
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        // The lookup depends on this frame's index table, so the table has to be read before this
        // function runs. A bad table or an empty substream just leaves the name empty and does not
        // fail the frame.
        if (!p.b_alternative || p.presentation_kind == 0 || p.presentation_substream_index < 0 ||
            ac4_toc_locate_substream(s, p.presentation_substream_index, offset, size) != 0 || size == 0) {
            continue;
        }
        Reader nr;
        // A separate reader, bounded by the substream, leaves the TOC reader where it is and makes
        // the overrun test below apply to this substream alone.
        ac4_reader_init(nr, s.reader.start + offset, static_cast<std::size_t>(size));
        if (!Flag(nr)) {
            continue;
        }
        // Without an explicit length the name is 32 bytes long; the 5-bit length allows up to 31.
        // The terminator may therefore go to index 32, so the array needs 33 bytes.
        const std::int32_t len = Flag(nr) ? Bits(nr, 5) : 32;
        for (std::int32_t k = 0; k < len; ++k) {
            p.presentation_name[k] = static_cast<char>(Bits(nr, 8));
        }
        if (!Overrun(nr)) {
            p.presentation_name_length = len;
            p.presentation_name[len] = 0;
        } else {
            // A name cut off by the end of its substream is discarded whole, not reported in part.
            std::memset(p.presentation_name, 0, sizeof p.presentation_name);
        }
    }
}

}  // namespace

// The reader has to stand right after the head when this is called. A nonzero return means the
// descriptors are incomplete; a failed index table is held in table_code and reported only when a
// substream is looked up.
int ac4_toc_walk(ac4_toc_state& s, const ac4_toc_head& head)
{
    Reader& r = s.reader;
    const std::int64_t headEnd = ac4_bit_position(r);
    if (s.walk_code == AC4_TOC_OK && SameTocAsKept(s, head, headEnd)) {
        // What the walk found still holds; only the index table and what lies in the substreams are
        // this frame's own.
        ac4_seek_bits(r, s.index_table_position);
        s.table_code = ReadIndexTable(s);
        ReadPresentationNames(s);
        return AC4_TOC_OK;
    }
    // Counts full walks only, so frames that reuse the kept TOC do not raise it.
    ++s.walks;
    // Invalidated before the descriptors are overwritten: if this walk fails, the next frame
    // cannot match a copy that no longer fits the state.
    s.toc_copy_valid = 0;
    s.n_protection_ranges = 0;
    s.bitstream_version = head.bitstream_version;
    s.fs_index = head.fs_index;
    s.frame_rate_index = head.frame_rate_index;
    s.n_presentations = head.n_presentations;
    s.total_groups = 0;
    s.pool_used = 0;
    s.index_table_position = 0;
    s.table_code = 0;
    s.table_substreams = 0;
    s.table_end = 0;
    // Defaults for groups that no presentation mentions. ReadPresentationV2 replaces them for the
    // groups it stores a reference to.
    for (std::int32_t g = 0; g < kAc4MaxGroups; ++g) {
        s.groups[g].read = 0;
        s.group_frame_rate_factor[g] = 1;
        s.group_alternative[g] = 0;
        s.group_pres_version[g] = 0;
        s.group_single[g] = 0;
    }
    ac4_pres_desc scratch;
    for (std::int32_t i = 0; i < s.n_presentations; ++i) {
        // Presentations past the tenth are parsed into a scratch descriptor. They cannot be
        // skipped, since they have no length field and the groups they name raise total_groups.
        ac4_pres_desc& p = i < 10 ? s.pres[i] : scratch;
        const int code = s.bitstream_version <= 1 ? ReadPresentationV0(r, s, p) : ReadPresentationV2(r, s, p);
        if (code != 0) {
            return s.walk_code = code;
        }
    }
    // Groups come after all presentations, both in the stream and by need: their number and the
    // per-group values passed to ReadGroup are known only now. The first syntax leaves
    // total_groups at 0 and skips this loop.
    for (std::int32_t g = 0; g < s.total_groups; ++g) {
        const int code = ReadGroup(r, s, g, s.groups[g]);
        if (code != 0) {
            return s.walk_code = code;
        }
    }
    // Has to be set before KeepToc, which uses it as the end of the copy, and before
    // ReadIndexTable moves the reader on.
    s.index_table_position = ac4_bit_position(r);
    KeepToc(s, headEnd);
    s.table_code = ReadIndexTable(s);
    const std::int32_t reported = s.n_presentations < 10 ? s.n_presentations : 10;
    for (std::int32_t i = 0; i < reported; ++i) {
        ac4_pres_desc& p = s.pres[i];
        if (s.bitstream_version >= 2) {
            FinishPresentationV2(s, p);
        }
        // Comes after FinishPresentationV2, because the test looks at pres_ch_mode.
        SetDecodable(s, p);
    }
    ReadPresentationNames(s);
    return s.walk_code = AC4_TOC_OK;
}

namespace {

// The object summary of substream `last` of a group: the object substreams from the group's first
// up to it.
int SummariseObjects(const ac4_toc_state& s, const ac4_group_desc& grp, std::int32_t last, ac4_object_summary& out)
{
    out = ac4_object_summary();
    // The caller has already checked last against n_desc, so the pool index is valid.
    if (s.pool[grp.first_desc + last].coding_class != AC4_CLASS_OBJECTS) {
        return AC4_TOC_OK;
    }
    bool overflow = false;
    // Sums from the group's first substream, so asking for a later one gives the objects of all
    // those before it as well. Two dynamic substreams of 3 and 5 objects give 3 for the first and
    // 8 for the second.
    for (std::int32_t k = 0; k <= last; ++k) {
        const ac4_substream_desc& d = s.pool[grp.first_desc + k];
        if (d.coding_class != AC4_CLASS_OBJECTS) {
            continue;
        }
        if (d.coding_kind == 2) {
            out.n_dynamic_objects += d.n_objects;
        } else if (d.coding_kind == 3) {
            // Only eight bed masks fit. A ninth makes the result an error, though the remaining
            // substreams are still added to the counts.
            if (out.n_bed_masks == 8) {
                overflow = true;
            } else {
                out.bed_masks[out.n_bed_masks++] = d.assigned_mask;
            }
        } else if (d.coding_kind == 4) {
            out.n_isf_objects += d.n_objects;
            // Only the substream that starts an ISF set has a configuration. It is stored one
            // higher, so configuration 0 appears as 1.
            if (d.isf_config >= 0) {
                out.isf_config_plus1 = d.isf_config + 1;
            }
        }
    }
    return overflow ? AC4_TOC_STRUCTURE : AC4_TOC_OK;
}

}  // namespace

// Returns pointers into the state, so they stay meaningful only until the next full walk
// overwrites it. On a failed lookup the four pointer outputs are left untouched, while objects, if
// given, has already been reset.
int ac4_toc_get_substream(const ac4_toc_state& s, int i, int j, const ac4_substream_desc** substream,
                          const ac4_group_desc** group, std::int32_t* role, const ac4_content_type** content,
                          ac4_object_summary* objects)
{
    if (objects != nullptr) {
        *objects = ac4_object_summary();
    }
    if (i < 0 || i >= 10 || i >= s.n_presentations || j < 0) {
        return AC4_TOC_NO_SUCH_ITEM;
    }
    const ac4_pres_desc& p = s.pres[i];
    if (s.bitstream_version <= 1) {
        // In the first syntax substreams belong directly to the presentation, so there is no group
        // to return and the object summary stays empty.
        if (j >= p.n_own) {
            return AC4_TOC_STRUCTURE;
        }
        *substream = &p.own[j];
        *group = nullptr;
        *role = p.own_role[j];
        *content = &p.own_content[j];
        return AC4_TOC_OK;
    }
    // j counts across the groups in reference order. With groups of 2 and 3 substreams, j = 3
    // leaves 1 after the first group and so picks the second substream of the second.
    std::int32_t left = j;
    for (std::int32_t k = 0; k < p.n_refs; ++k) {
        const ac4_group_desc& grp = s.groups[p.ref_group[k]];
        if (left < grp.n_lf_substreams) {
            // The substream exists in the stream, but its descriptor did not fit the pool. This is
            // told apart from a j beyond the last substream.
            if (left >= grp.n_desc) {
                return AC4_TOC_STRUCTURE;
            }
            *substream = &s.pool[grp.first_desc + left];
            *group = &grp;
            *role = p.presentation_kind == 1 ? grp.role : (p.ref_role[k] >= 0 ? p.ref_role[k] : grp.role);
            *content = &grp.content;
            return objects != nullptr ? SummariseObjects(s, grp, left, *objects) : AC4_TOC_OK;
        }
        left -= grp.n_lf_substreams;
    }
    return AC4_TOC_NO_SUCH_ITEM;
}

int ac4_toc_locate_substream(const ac4_toc_state& s, std::int32_t k, std::uint64_t& offset, std::uint64_t& size)
{
    offset = 0;
    size = 0;
    // A negative index means that the item has no substream. That is not an error, so callers have
    // to look at size and not only at the return code.
    if (k < 0) {
        return AC4_TOC_OK;
    }
    if (s.table_code != 0) {
        return s.table_code;
    }
    if (k >= s.table_substreams) {
        return AC4_TOC_STRUCTURE;
    }
    const std::uint64_t start = s.table_end + s.payload_base;
    // The table held no size, so the one substream runs to the end of the frame, or is empty if
    // the frame ends before it begins.
    if (!s.b_size_present) {
        offset = start;
        size = s.frame_bytes > start ? s.frame_bytes - start : 0;
        return AC4_TOC_OK;
    }
    offset = start + s.table_offsets[k];
    size = s.table_offsets[k + 1] - s.table_offsets[k];
    // offset and size are set even when the range passes the end of the frame, so they may be used
    // only after the return code has been checked.
    return offset + size > s.frame_bytes ? AC4_TOC_BITSTREAM : AC4_TOC_OK;
}

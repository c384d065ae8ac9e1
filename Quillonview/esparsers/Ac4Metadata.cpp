/*
 * Reads the metadata at the substream and presentation level of an AC-4 frame into result records.
 * The code walks the bit syntax in stream order, so even fields that are not kept must be read to
 * leave the reader at the next one. Three entry points serve substream metadata, EMDF payloads and
 * the presentation substream, and share the loudness and DRC readers. Each result is paired with a
 * stored record from earlier frames: when metadata is kept, stored values are loaded first,
 * overwritten by what the stream sends and saved again. Errors travel up as nonzero codes.
 */
#include "Quillonview/esparsers/Ac4Metadata.h"

namespace {

using Reader = ac4_bit_reader;

using Ac4Read::Bits;
using Ac4Read::Flag;
using Ac4Read::Overrun;

// variable_bits(n) limited to `groups` groups: 0, 0x2000 when the reader ran out, 0x3000 when a
// further group was announced.
int LimitedVariableBits(Reader& r, int n, int groups, std::uint32_t& value)
{
    value = 0;
    for (int g = 0; g < groups; ++g) {
        value += ac4_read_bits(r, n);
        const std::uint32_t more = ac4_read_flag(r);
        if (Overrun(r)) {
            return AC4_MD_OVERRUN;
        }
        if (!more) {
            return 0;
        }
        // Adding 1 << n lets longer codes start where shorter ones end, so no value has two
        // codings. For n = 2, one group covers 0 to 3 and two groups 4 to 19: groups 1 and 2 give
        // (1 << 2) + 4 + 2 = 10.
        value = (value << n) + (1u << n);
    }
    return AC4_MD_VARIABLE_BITS;
}

// A count of zero or less succeeds and leaves the reader where it is. Callers rely on this when
// they pass the distance to an end that has already been reached.
int Skip(Reader& r, std::int64_t bits)
{
    if (bits <= 0) {
        return 0;
    }
    return ac4_skip_bits(r, bits) != 0 ? AC4_MD_OVERRUN : 0;
}

// The 11-bit code counts tenths from an offset of 1024: 794 gives -23.0 and 1024 gives 0.0.
float Loudness11(std::int32_t v)
{
    return static_cast<float>(v - 1024) / 10.0f;
}

// Steps of 0.5 dB downwards from 7.5: code 0 is +7.5, 15 is 0 and 30 is -7.5. Code 31 falls
// outside the scale and is mapped to no correction.
float DmxLoudCorr(std::int32_t v)
{
    return v == 31 ? 0.0f : static_cast<float>(15 - v) * 0.5f;
}

// The numbers are ac4_channel_mode values. The result decides whether LFE bits are read at all, so
// a wrong answer for a mode shifts every field after them.
bool ModeHasLfe(std::int32_t mode)
{
    return mode == 28 || mode == 242 || mode == 246 || mode == 250 || mode == 506 || mode == 1018 || mode == 1020;
}

// The two immersive-stereo values 8 and 10 follow the syntax of plain stereo, which has none of
// the multichannel downmix fields.
bool StereoLike(std::int32_t mode)
{
    return mode == 4 || mode == 8 || mode == 10;
}

// further_loudness_info() into `target`; `presentationLevel` is the presentation substream's call.
int ReadFurtherLoudness(Reader& r, std::int32_t susVer, bool presentationLevel, bool keep, ac4_loudness_info& target)
{
    // A version-1 substream sends just the dialogue gate flag here. Version, practice and
    // programme boundary belong to the full form, so they keep their initial values otherwise.
    const bool full = presentationLevel || susVer == 0;
    std::int32_t version = -1;
    std::int32_t prac = 0;
    std::int32_t gate = 0;
    std::int32_t gatePrac = -1;
    std::int32_t corrType = 0;
    if (full) {
        version = Bits(r, 2);
        // Value 3 is an escape: four more bits are added to it, which extends the range to 18.
        if (version == 3) {
            version += Bits(r, 4);
        }
        prac = Bits(r, 4);
        if (prac != 0) {
            gate = Flag(r);
            if (gate) {
                gatePrac = Bits(r, 3);
            }
            corrType = Flag(r);
        }
    } else {
        gate = Flag(r);
    }
    // Stored measurements carry over just while practice, correction type and dialogue gating stay
    // the same. A change of one of them wipes the record, so that numbers taken under different
    // rules are not mixed.
    if (!keep || target.loud_prac_type != prac || target.b_loudcorr_type != corrType || target.b_loudcorr_dialgate != gate) {
        target = ac4_loudness_info();
        target.loud_prac_type = prac;
        target.b_loudcorr_type = corrType;
        target.b_loudcorr_dialgate = gate;
    }
    target.loudness_version = version;
    target.dialgate_prac_type = gatePrac;
    // Here and below, the flag is overwritten in each call but the number only when the flag is
    // set. With a kept record a flag of 0 can therefore stand beside a value from an earlier
    // frame.
    if ((target.b_loudrelgat = Flag(r)) != 0) {
        target.loudrelgat = Loudness11(Bits(r, 11));
    }
    if ((target.b_loudspchgat = Flag(r)) != 0) {
        target.loudspchgat = Loudness11(Bits(r, 11));
        target.loudspchgat_dialgate_prac_type = Bits(r, 3);
    }
    if ((target.b_loudstrm3s = Flag(r)) != 0) {
        target.loudstrm3s = Loudness11(Bits(r, 11));
    }
    if ((target.b_max_loudstrm3s = Flag(r)) != 0) {
        target.max_loudstrm3s = Loudness11(Bits(r, 11));
    }
    if ((target.b_truepk = Flag(r)) != 0) {
        target.truepk = Loudness11(Bits(r, 11));
    }
    if ((target.b_max_truepk = Flag(r)) != 0) {
        target.max_truepk = Loudness11(Bits(r, 11));
    }
    if (full) {
        target.prgmbndy = 0;
        if (Flag(r)) {
            // The boundary is a power of two coded as a run of zeros ended by a one. Bits 0, 0, 1
            // double 1 twice to 4, and the final doubling stores 8. The cap at 1 << 29 keeps that
            // last doubling within 32 bits, and the overrun test stops a run of zeros at the end
            // of the data.
            std::int32_t boundary = 1;
            while (!Flag(r)) {
                if (Overrun(r)) {
                    return AC4_MD_OVERRUN;
                }
                boundary = boundary < (1 << 29) ? boundary * 2 : boundary;
            }
            target.prgmbndy = boundary * 2;
            target.b_end_or_start = Flag(r);
            if (Flag(r)) {
                target.prgmbndy_offset = Bits(r, 11);
            }
        }
    }
    if ((target.b_lra = Flag(r)) != 0) {
        target.lra = static_cast<float>(Bits(r, 10)) / 10.0f;
        target.lra_prac_type = Bits(r, 3);
    }
    if ((target.b_loudmntry = Flag(r)) != 0) {
        target.loudmntry = Loudness11(Bits(r, 11));
    }
    if ((target.b_max_loudmntry = Flag(r)) != 0) {
        target.max_loudmntry = Loudness11(Bits(r, 11));
    }
    // Size of the extension in bits. Code 31 announces a further part that is added to it, and a
    // total above 64 is refused.
    auto extensionSize = [&r](std::int32_t& size) -> int {
        size = Bits(r, 5);
        if (size == 31) {
            std::uint32_t v = 0;
            const int code = LimitedVariableBits(r, 4, 8, v);
            if (code != 0) {
                return code;
            }
            size += static_cast<std::int32_t>(v);
            if (size > 64) {
                return AC4_MD_VARIABLE_BITS;
            }
        }
        return 0;
    };
    // The two syntaxes place rtll_comp differently. Here its flag stands before the extension,
    // which is passed over whole; in the other branch it is the first item inside, so its bits
    // count towards the size.
    if (susVer == 1 || presentationLevel) {
        if ((target.b_rtllcomp = Flag(r)) != 0) {
            target.rtll_comp = static_cast<float>(Bits(r, 8) - 128) * 0.25f;
        }
        if (Flag(r)) {
            std::int32_t size = 0;
            const int code = extensionSize(size);
            if (code != 0) {
                return code;
            }
            if (Skip(r, size) != 0) {
                return AC4_MD_OVERRUN;
            }
        }
    } else if (Flag(r)) {
        std::int32_t size = 0;
        int code = extensionSize(size);
        if (code != 0) {
            return code;
        }
        if ((target.b_rtllcomp = Flag(r)) == 0) {
            if (size < 1) {
                return AC4_MD_VARIABLE_BITS;
            }
            code = Skip(r, size - 1);
        } else {
            // The flag and the 8-bit value take 9 bits of the extension, so a smaller size
            // contradicts the flag. The remaining size - 9 bits are passed over.
            if (size < 9) {
                return AC4_MD_VARIABLE_BITS;
            }
            target.rtll_comp = static_cast<float>(Bits(r, 8) - 128) * 0.25f;
            code = Skip(r, size - 9);
        }
        if (code != 0) {
            return code;
        }
    }
    return Overrun(r) ? AC4_MD_OVERRUN : 0;
}

// Turns a coded curve into absolute levels. The stream gives distances from the null band,
// downwards for boost and upwards for cut, each distance coded one less than its value. A maximum
// gain of 0 means the level fields for that side are not in the stream.
void ReadCompressionCurve(Reader& r, ac4_drc_mode_cfg& m)
{
    const std::int32_t low = Bits(r, 4);
    const std::int32_t high = Bits(r, 4);
    const std::int32_t maxBoost = Bits(r, 4);
    m.drc_lev_nullband_low = -low;
    m.drc_lev_nullband_high = high;
    m.drc_gain_max_boost = maxBoost;
    std::int32_t boostLevel = -low;
    if (maxBoost != 0) {
        const std::int32_t levMaxBoost = Bits(r, 5);
        if (Flag(r)) {
            m.drc_gain_section_boost = Bits(r, 4) + 1;
            // The optional section moves the point from which the maximum is measured. With low 2,
            // levMaxBoost 4 and a section code of 3, the section level is -2 - 4 = -6 and the
            // maximum lies at -6 - 4 - 1 = -11; without a section it lies at -7.
            boostLevel = -low - (Bits(r, 5) + 1);
        }
        m.drc_lev_section_boost = boostLevel;
        m.drc_lev_max_boost = boostLevel - levMaxBoost - 1;
    } else {
        m.drc_lev_section_boost = boostLevel;
    }
    const std::int32_t maxCut = Bits(r, 5);
    m.drc_gain_max_cut = -maxCut;
    std::int32_t cutLevel = high;
    if (maxCut != 0) {
        const std::int32_t levMaxCut = Bits(r, 6);
        if (Flag(r)) {
            m.drc_gain_section_cut = -(Bits(r, 5) + 1);
            // The cut side mirrors this above the null band: high 3, section code 6 and levMaxCut
            // 9 give a section level of 10 and a maximum at 20.
            cutLevel = high + Bits(r, 5) + 1;
        }
        m.drc_lev_section_cut = cutLevel;
        m.drc_lev_max_cut = cutLevel + levMaxCut + 1;
    } else {
        m.drc_lev_section_cut = cutLevel;
    }
    // The time constants are not kept, but they have to be read, or the next mode would start at
    // the wrong bit.
    if (!Flag(r)) {  // drc_tc_default_flag
        Bits(r, 8);
        Bits(r, 8);
        Bits(r, 8);
        Bits(r, 8);
        if (Flag(r)) {
            Bits(r, 5);
            Bits(r, 5);
        }
    }
}

// Reads the DRC configuration that later frames depend on. The mode count is stored as coded, one
// less than the number of modes, so a 2 means three entries and the loops over modes include the
// upper limit. ReadDrcFrame takes a negative count to mean that no configuration is known.
void ReadDrcConfig(Reader& r, ac4_drc_info& drc)
{
    drc.drc_decoder_nr_modes = Bits(r, 3);
    for (std::int32_t k = 0; k <= drc.drc_decoder_nr_modes; ++k) {
        ac4_drc_mode_cfg& m = drc.modes[k];
        m = ac4_drc_mode_cfg();
        m.drc_decoder_mode_id = Bits(r, 3);
        // Modes 0 to 3 are predefined. Custom modes above them have to send the output-level range
        // they apply to.
        if (m.drc_decoder_mode_id > 3) {
            m.drc_output_level_from = -Bits(r, 5);
            m.drc_output_level_to = -Bits(r, 5);
        }
        if (Flag(r)) {  // drc_repeat_profile_flag
            m.drc_repeat_id = Bits(r, 3);
            // The flag is set although no curve was read. It marks the mode as one without gains
            // of its own, which is what SendsGains tests.
            m.drc_compression_curve_flag = 1;
        } else {
            m.drc_default_profile_flag = Flag(r);
            if (m.drc_default_profile_flag) {
                m.drc_compression_curve_flag = 1;
            } else if (Flag(r)) {
                m.drc_compression_curve_flag = 1;
                ReadCompressionCurve(r, m);
            } else {
                m.drc_gains_config = Bits(r, 2);
            }
        }
    }
    drc.drc_eac3_profile = Bits(r, 3);
}

// A mode sends its own gains unless it repeats another, uses the default profile or a curve.
bool SendsGains(const ac4_drc_mode_cfg& m)
{
    return m.drc_repeat_id < 0 && !m.drc_default_profile_flag && !m.drc_compression_curve_flag;
}

// drc_frame(): the configuration in I-frames (or the stored one), then the gain sets passed over by
// their sizes. The gain codes themselves could be walked code by code through the DRC gain Huffman
// codebook, which would find the same end in a well-formed set; that codebook is not part of this
// tree, so the size the stream gives for each set places the reader instead.
int ReadDrcFrame(Reader& r, bool iframe, bool keep, ac4_drc_info& drc, ac4_drc_info& stored)
{
    // The stored configuration is loaded before the presence flag is read, since a frame that is
    // not an I-frame says nothing about modes and would otherwise have no mode count.
    if (keep) {
        drc = stored;
    }
    drc.b_drc_present = Flag(r);
    if (!drc.b_drc_present) {
        return Overrun(r) ? AC4_MD_OVERRUN : 0;
    }
    if (iframe) {
        ReadDrcConfig(r, drc);
        const std::int32_t present = drc.b_drc_present;
        stored = drc;
        stored.b_drc_present = present;
    } else if (drc.drc_decoder_nr_modes < 0) {
        // Without a configuration the number of gain sets is unknown, so reading can't go on from
        // here. Callers treat this code as recoverable and use the enclosing size to get past the
        // DRC data.
        return AC4_MD_NO_DRC_CONFIG;
    }
    bool anyOther = false;
    for (std::int32_t k = 0; k <= drc.drc_decoder_nr_modes; ++k) {
        if (!SendsGains(drc.modes[k])) {
            anyOther = true;
            continue;
        }
        // The size in bits has 6 low bits and an optional upper part: 10 with an extension of 1
        // gives 10 + 64 = 74. It includes drc_version, which is why values under 2 are refused
        // below.
        std::int32_t size = Bits(r, 6);
        if (Flag(r)) {
            std::uint32_t v = 0;
            const int code = LimitedVariableBits(r, 2, 10, v);
            if (code != 0) {
                return code;
            }
            size += static_cast<std::int32_t>(v << 6);
        }
        if (Overrun(r)) {
            return AC4_MD_OVERRUN;
        }
        if (size < 2) {
            return AC4_MD_VARIABLE_BITS;
        }
        const int code = Skip(r, size);  // drc_version and the gain set
        if (code != 0) {
            return code;
        }
    }
    // These three bits are in the stream only if at least one mode sends no gains, so the loop has
    // to look at all modes first.
    if (anyOther) {
        Flag(r);     // drc_reset_flag
        Bits(r, 2);  // drc_reserved
    }
    return Overrun(r) ? AC4_MD_OVERRUN : 0;
}

// dialog_enhancement() up to its configuration; the parameters that follow are passed over with the
// rest of the tools metadata. Walking de_data() band by band would need the dialogue-enhancement
// Huffman codebooks, which are not part of this tree; nothing of those parameters is kept, and the
// tools metadata size ends them at the same bit.
int ReadDialogueEnhancement(Reader& r, bool iframe, bool keep, ac4_substream_metadata& md,
                            ac4_substream_metadata& stored)
{
    md.b_de_data_present = Flag(r);
    if (!md.b_de_data_present) {
        return 0;
    }
    // An I-frame always carries the configuration and has no flag for it. Reading the flag there
    // would consume the first bit of de_method.
    md.de_config_flag = iframe ? 0 : Flag(r);
    if (iframe || md.de_config_flag) {
        md.de_method = Bits(r, 2);
        md.de_max_gain = 3 * Bits(r, 2) + 3;
        md.de_channel_config = Bits(r, 3);
        // The configuration is stored even when metadata is not kept, because later frames need it
        // to tell whether one has been seen. The keep setting governs just the copy back into the
        // result.
        stored.de_method = md.de_method;
        stored.de_max_gain = md.de_max_gain;
        stored.de_channel_config = md.de_channel_config;
    } else {
        if (stored.de_method < 0) {
            return AC4_MD_NO_DE_CONFIG;
        }
        if (keep) {
            md.de_method = stored.de_method;
            md.de_max_gain = stored.de_max_gain;
            md.de_channel_config = stored.de_channel_config;
        }
    }
    return Overrun(r) ? AC4_MD_OVERRUN : 0;
}

// Reads loudness, downmix and preprocessing data. Version-0 substreams carry dialnorm and the
// downmix gains themselves; for version 1 these are left to the presentation substream. In each
// group the stored values are loaded first, then replaced by what the stream sends and saved, so a
// field missing from one frame keeps its last value until an I-frame resets it.
int ReadBasicMetadata(Reader& r, const ac4_substream_md_context& c, ac4_substream_result& slot,
                      ac4_substream_result& prev)
{
    ac4_substream_metadata& md = slot.metadata;
    ac4_substream_metadata& st = prev.metadata;
    const bool keep = c.keep_metadata != 0;
    const bool iframe = slot.b_iframe != 0;
    const std::int32_t mode = slot.channel_mode;
    if (slot.sus_ver == 0) {
        md.dialnorm = -0.25f * static_cast<float>(Bits(r, 7));
    }
    md.b_more_basic_metadata = Flag(r);
    if (!md.b_more_basic_metadata) {
        return Overrun(r) ? AC4_MD_OVERRUN : 0;
    }
    bool loudness = slot.sus_ver == 0;
    if (slot.sus_ver == 1 && Flag(r)) {
        Bits(r, 8);  // substream_loudness_bits
        loudness = true;
    }
    if (loudness) {
        md.b_further_loudness_info = Flag(r);
        // When loudness information appears or disappears, the stored record is cleared, so old
        // measurements don't come back under the new state.
        if (keep && md.b_further_loudness_info != st.b_further_loudness_info) {
            st.loudness = ac4_loudness_info();
            st.b_further_loudness_info = md.b_further_loudness_info;
        }
        if (md.b_further_loudness_info) {
            // With keep set, the data is read straight into the stored record and copied to the
            // result afterwards. That lets ReadFurtherLoudness compare the new practice with the
            // previous one.
            const int code = ReadFurtherLoudness(r, slot.sus_ver, false, keep, keep ? st.loudness : md.loudness);
            if (code != 0) {
                return code;
            }
        }
        if (keep) {
            md.loudness = st.loudness;
        }
    }
    if (StereoLike(mode)) {
        const std::int32_t b = Flag(r);
        if (keep && !iframe) {
            md.pre_dmixtyp_2ch = st.pre_dmixtyp_2ch;
            md.phase90_info_2ch = st.phase90_info_2ch;
        }
        if (b) {
            md.pre_dmixtyp_2ch = Bits(r, 3);
            md.phase90_info_2ch = Bits(r, 2);
        }
        if (keep) {
            st.pre_dmixtyp_2ch = md.pre_dmixtyp_2ch;
            st.phase90_info_2ch = md.phase90_info_2ch;
        }
    } else if (mode != 0 && mode != 2) {
        if (slot.sus_ver == 0) {
            const std::int32_t b = Flag(r);
            if (keep) {
                // An I-frame doesn't inherit: it restarts from gain code 4, which is -3.0 dB, and
                // from -144 dB for the LFE.
                if (iframe) {
                    md.loro_centre_mixgain = md.loro_surround_mixgain = 4;
                    md.ltrt_centre_mixgain = md.ltrt_surround_mixgain = 4;
                    md.lfe_mixgain = -144.0f;
                    md.loro_dmx_loud_corr = md.ltrt_dmx_loud_corr = 0.0f;
                    md.preferred_dmx_method = 0;
                } else {
                    md.loro_centre_mixgain = st.loro_centre_mixgain;
                    md.loro_surround_mixgain = st.loro_surround_mixgain;
                    md.ltrt_centre_mixgain = st.ltrt_centre_mixgain;
                    md.ltrt_surround_mixgain = st.ltrt_surround_mixgain;
                    md.b_lfe_mixinfo = st.b_lfe_mixinfo;
                    md.lfe_mixgain = st.lfe_mixgain;
                    md.b_loro_dmx_loud_corr = st.b_loro_dmx_loud_corr;
                    md.loro_dmx_loud_corr = st.loro_dmx_loud_corr;
                    md.b_ltrt_dmx_loud_corr = st.b_ltrt_dmx_loud_corr;
                    md.ltrt_dmx_loud_corr = st.ltrt_dmx_loud_corr;
                    md.preferred_dmx_method = st.preferred_dmx_method;
                }
            }
            if (b) {
                md.loro_centre_mixgain = Bits(r, 3);
                md.loro_surround_mixgain = Bits(r, 3);
                if ((md.b_loro_dmx_loud_corr = Flag(r)) != 0) {
                    md.loro_dmx_loud_corr = DmxLoudCorr(Bits(r, 5));
                }
                if (Flag(r)) {  // b_ltrt_mixinfo
                    md.ltrt_centre_mixgain = Bits(r, 3);
                    md.ltrt_surround_mixgain = Bits(r, 3);
                }
                if ((md.b_ltrt_dmx_loud_corr = Flag(r)) != 0) {
                    md.ltrt_dmx_loud_corr = DmxLoudCorr(Bits(r, 5));
                }
                // The LFE flag is in the stream only for modes with an LFE channel, so the mode
                // test has to stay in front of the read. The gain runs from +10 down to -21 dB.
                if (ModeHasLfe(mode) && (md.b_lfe_mixinfo = Flag(r)) != 0) {
                    md.lfe_mixgain = static_cast<float>(10 - Bits(r, 5));
                }
                md.preferred_dmx_method = Bits(r, 2);
            }
            if (keep) {
                st.loro_centre_mixgain = md.loro_centre_mixgain;
                st.loro_surround_mixgain = md.loro_surround_mixgain;
                st.ltrt_centre_mixgain = md.ltrt_centre_mixgain;
                st.ltrt_surround_mixgain = md.ltrt_surround_mixgain;
                st.b_lfe_mixinfo = md.b_lfe_mixinfo;
                st.lfe_mixgain = md.lfe_mixgain;
                st.b_loro_dmx_loud_corr = md.b_loro_dmx_loud_corr;
                st.loro_dmx_loud_corr = md.loro_dmx_loud_corr;
                st.b_ltrt_dmx_loud_corr = md.b_ltrt_dmx_loud_corr;
                st.ltrt_dmx_loud_corr = md.ltrt_dmx_loud_corr;
                st.preferred_dmx_method = md.preferred_dmx_method;
            }
        }
        if (keep && !iframe) {
            md.pre_dmixtyp_5ch = st.pre_dmixtyp_5ch;
            md.pre_upmixtyp_5ch = st.pre_upmixtyp_5ch;
            md.pre_upmixtyp_7ch = st.pre_upmixtyp_7ch;
            md.phase90_info_mc = st.phase90_info_mc;
            md.b_surround_attenuation_known = st.b_surround_attenuation_known;
            md.b_lfe_attenuation_known = st.b_lfe_attenuation_known;
        }
        if (mode == 26 || mode == 28) {
            if (Flag(r)) {
                md.pre_dmixtyp_5ch = Bits(r, 3);
            }
            if (Flag(r)) {
                md.pre_upmixtyp_5ch = Bits(r, 4);
            }
        }
        // The flag is read once at most. If it is 0 here, the conditions that follow fail on the
        // mode before they reach a read, so their order inside each test matters.
        if ((mode == 240 || mode == 242) && Flag(r)) {
            static constexpr std::int32_t kUpmix34[4] = {0, 1, 3, 3};
            md.pre_upmixtyp_7ch = kUpmix34[Bits(r, 2)];
        } else if ((mode == 248 || mode == 250) && Flag(r)) {
            md.pre_upmixtyp_7ch = Bits(r, 1) + 2;
        } else if (mode == 244 || mode == 246) {
            Flag(r);
        }
        // Maps the order of the stream codes to ac4_phase90_info: 1 becomes 2 (applied), 2 becomes
        // 3 (not applied) and 3 becomes 1 (reserved).
        static constexpr std::int32_t kPhase90[4] = {0, 2, 3, 1};
        md.phase90_info_mc = kPhase90[Bits(r, 2)];
        md.b_surround_attenuation_known = Flag(r);
        md.b_lfe_attenuation_known = Flag(r);
        if (keep) {
            st.pre_dmixtyp_5ch = md.pre_dmixtyp_5ch;
            st.pre_upmixtyp_5ch = md.pre_upmixtyp_5ch;
            st.pre_upmixtyp_7ch = md.pre_upmixtyp_7ch;
            st.phase90_info_mc = md.phase90_info_mc;
            st.b_surround_attenuation_known = md.b_surround_attenuation_known;
            st.b_lfe_attenuation_known = md.b_lfe_attenuation_known;
        }
    }
    if (Flag(r)) {
        // Stored as flag + 1, so that 1 means sent as off and 2 sent as on, both distinct from a
        // field that was not sent.
        md.dc_blocking = Flag(r) + 1;
    }
    return Overrun(r) ? AC4_MD_OVERRUN : 0;
}

// Bits of the two-bit activity and dialogue flags (the second only when the first is set).
void SkipClassifierPair(Reader& r)
{
    if (Flag(r)) {
        Flag(r);
    }
}

// Reads the mixing data of dialogue and associated audio and passes over the channel classifiers.
// Version 1 states dialogue with a flag, while version 0 has no such bit, so the kind is derived
// from the content classifier and role before the fields that depend on it can be read.
int ReadExtendedMetadata(Reader& r, const ac4_substream_md_context& c, ac4_substream_result& slot)
{
    ac4_substream_metadata& md = slot.metadata;
    const std::int32_t mode = slot.channel_mode;
    const std::int32_t cc = c.content_classifier;
    const bool mono = mode == 2;
    if (slot.sus_ver == 1) {
        md.b_dialog = Flag(r);
    } else {
        md.b_dialog = (cc == 4 || slot.role == 2) ? 1 : 0;
        md.b_associated = (slot.role == 3 || cc == 2 || cc == 3 || cc == 5) ? 1 : 0;
        if (md.b_associated) {
            if ((md.b_scale_main = Flag(r)) != 0) {
                // Attenuation in steps of 0.3 dB, so code 10 is -3.0 dB. The pan angles below use
                // steps of 1.5 degrees, so code 60 is 90 degrees.
                md.scale_main = -0.3f * static_cast<float>(Bits(r, 8));
            }
            if ((md.b_scale_main_centre = Flag(r)) != 0) {
                md.scale_main_centre = -0.3f * static_cast<float>(Bits(r, 8));
            }
            if ((md.b_scale_main_front = Flag(r)) != 0) {
                md.scale_main_front = -0.3f * static_cast<float>(Bits(r, 8));
            }
            if (mono) {
                md.b_pan_associated = 1;
                md.pan_associated = 1.5f * static_cast<float>(Bits(r, 8));
            }
        }
    }
    if (md.b_dialog) {
        if (Flag(r)) {
            md.dialog_max_gain = 3 * Bits(r, 2) + 3;
        }
        if ((md.b_pan_dialog_present = Flag(r)) != 0) {
            if (mono) {
                md.pan_dialog[0] = 1.5f * static_cast<float>(Bits(r, 8));
            } else {
                md.pan_dialog[0] = 1.5f * static_cast<float>(Bits(r, 8));
                md.pan_dialog[1] = 1.5f * static_cast<float>(Bits(r, 8));
                md.pan_signal_selector = Bits(r, 2);
            }
        }
    }
    // The number of classifier bits follows from the channels of the mode. For 5.1 (28) that is a
    // pair each for centre, left and right, then two bits for the surrounds and one for the LFE.
    // Nothing is kept, but the count must match for the fields after it.
    if (Flag(r)) {  // b_channels_classifier
        if (mode != 0 && !StereoLike(mode) && mode != 1022) {
            SkipClassifierPair(r);  // centre
        }
        if (mode != 0 && mode != 2 && mode != 1022) {
            SkipClassifierPair(r);  // left
            SkipClassifierPair(r);  // right
        }
        if (mode != 0 && mode != 2 && !StereoLike(mode) && mode != 24 && mode != 1022) {
            Bits(r, 2);
        }
        if (mode >= 240 && mode <= 250) {
            Bits(r, 2);
        }
        if (ModeHasLfe(mode)) {
            Flag(r);
        }
    }
    if (Flag(r)) {
        Bits(r, 4);  // event_probability
    }
    return Overrun(r) ? AC4_MD_OVERRUN : 0;
}

// The part of a payload of id 18 that is kept, in reading order.
void ReadPayload18(Reader& r, std::int32_t* out)
{
    // Fields whose condition is not met are not written below, so all 14 are cleared first.
    for (int k = 0; k < 14; ++k) {
        out[k] = 0;
    }
    out[0] = Bits(r, 2);
    if (out[0] == 3) {
        return;
    }
    out[1] = Bits(r, 3);
    out[2] = Flag(r);
    out[3] = Flag(r);
    if (out[3]) {
        out[4] = Bits(r, 5);
    }
    out[5] = Bits(r, 2);
    out[6] = Flag(r);
    out[7] = Flag(r);
    if (out[7]) {
        out[8] = Bits(r, 2);
        out[9] = Flag(r);
        out[10] = Flag(r);
    }
    out[11] = Flag(r);
    if (out[11]) {
        out[12] = Bits(r, 2);
        out[13] = Flag(r);
    }
}

}  // namespace

// Reads payload headers until id 0 and then aligns the reader to a byte. The payloads are passed
// over by size, except that the first fields of id 18 are decoded if the caller supplies an array
// of at least 14 values for them.
int ac4_read_emdf_payloads(ac4_bit_reader& r, ac4_emdf_payload_list& list, std::int32_t* payload18)
{
    list.count = 0;
    for (;;) {
        std::int32_t id = Bits(r, 5);
        if (Overrun(r)) {
            return AC4_MD_OVERRUN;
        }
        if (id == 0) {
            // Bits up to the next byte boundary: position 21 gives 3. The outer modulo turns the 8
            // of an aligned position into 0.
            const std::int64_t pos = ac4_bit_position(r);
            return Skip(r, (8 - pos % 8) % 8);
        }
        if (id == 31) {
            std::uint32_t v = 0;
            const int code = LimitedVariableBits(r, 5, 6, v);
            if (code != 0) {
                return code;
            }
            id += static_cast<std::int32_t>(v);
        }
        // The test comes after the one for id 0, so a list of exactly eight payloads can still be
        // ended properly.
        if (list.count == 8) {
            return AC4_MD_TOO_MANY_PAYLOADS;
        }
        ac4_emdf_payload& p = list.entries[list.count];
        p = ac4_emdf_payload();
        p.emdf_payload_id = id;
        std::uint32_t v = 0;
        int code = 0;
        if ((p.b_smpoffst = Flag(r)) != 0) {
            if ((code = LimitedVariableBits(r, 11, 2, v)) != 0) {
                return code;
            }
            p.smpoffst = static_cast<std::int32_t>(v);
        }
        if ((p.b_duration = Flag(r)) != 0) {
            if ((code = LimitedVariableBits(r, 11, 2, v)) != 0) {
                return code;
            }
            p.duration = static_cast<std::int32_t>(v);
        }
        if ((p.b_groupid = Flag(r)) != 0) {
            if ((code = LimitedVariableBits(r, 2, 8, v)) != 0) {
                return code;
            }
            p.groupid = static_cast<std::int32_t>(v);
        }
        if (Flag(r)) {  // b_codecdata
            Bits(r, 8);
        }
        if (!Flag(r)) {  // b_discard_unknown_payload
            std::int32_t aligned = 0;
            // The alignment flag is sent only without a sample offset. The last two fields follow
            // if the payload is tied to the frame in either way.
            if (!p.b_smpoffst) {
                aligned = Flag(r);
                if (aligned) {
                    Flag(r);
                    Flag(r);
                }
            }
            if (p.b_smpoffst || aligned) {
                Bits(r, 5);
                Bits(r, 2);
            }
        }
        if ((code = LimitedVariableBits(r, 8, 4, v)) != 0) {
            return code;
        }
        p.emdf_payload_size = static_cast<std::int32_t>(v);
        // The entry counts once its header is complete. A header that breaks off leaves the count
        // as it was, while a payload whose bytes run out below is already listed.
        ++list.count;
        const std::int64_t bits = 8 * static_cast<std::int64_t>(v);
        if (bits > r.bits_left) {
            return AC4_MD_OVERRUN;
        }
        if (id == 18 && payload18 != nullptr) {
            // The copy is limited to this payload, so a short one can't draw bits from the next.
            // The main reader doesn't move and is then advanced by the full size, however much was
            // decoded.
            ac4_bit_reader pr = r;
            pr.bits_left = static_cast<std::int32_t>(bits);
            ReadPayload18(pr, payload18);
        }
        ac4_skip_bits(r, bits);
    }
}

// Runs the readers in stream order: basic and extended metadata, DRC and dialogue enhancement
// inside the sized tools block, then EMDF payloads. Both slot and prev are updated as reading
// proceeds, so after an error they hold whatever was read up to that point.
int ac4_read_substream_metadata(ac4_bit_reader& r, const ac4_substream_md_context& c, ac4_substream_result& slot,
                                ac4_substream_result& prev)
{
    const bool keep = c.keep_metadata != 0;
    const bool iframe = slot.b_iframe != 0;
    int code = ReadBasicMetadata(r, c, slot, prev);
    if (code != 0) {
        return code;
    }
    code = ReadExtendedMetadata(r, c, slot);
    if (code != 0) {
        return code;
    }
    if (c.b_alternative && !slot.ajoc) {
        return AC4_MD_NON_AJOC_ALTERNATIVE;
    }
    std::uint32_t more = 0;
    // The size in bits has 7 low bits and an optional upper part: 100 with an extension of 1 gives
    // 228. It is measured from the position after the size field itself.
    std::int64_t toolsSize = Bits(r, 7);
    if (Flag(r)) {
        if ((code = LimitedVariableBits(r, 3, 2, more)) != 0) {
            return code;
        }
        toolsSize += static_cast<std::int64_t>(more) << 7;
    }
    if (Overrun(r)) {
        return AC4_MD_OVERRUN;
    }
    const std::int64_t toolsStart = ac4_bit_position(r);
    auto skipRestOfTools = [&]() { return Skip(r, toolsStart + toolsSize - ac4_bit_position(r)); };
    // Holds a missing DRC configuration, which is reported at the end but doesn't stop the
    // payloads from being read, since the tools size leads past the unknown part.
    int soft = 0;
    if (slot.sus_ver == 0) {
        code = ReadDrcFrame(r, iframe, keep, slot.metadata.drc, prev.metadata.drc);
        if (code == AC4_MD_NO_DRC_CONFIG) {
            soft = code;
            if ((code = skipRestOfTools()) != 0) {
                return code;
            }
        } else if (code != 0) {
            return code;
        }
    }
    // If the DRC configuration is missing, the reader has already been moved to the end of the
    // tools block, so no dialogue-enhancement data can be read from here.
    if (soft == 0) {
        code = ReadDialogueEnhancement(r, iframe, keep, slot.metadata, prev.metadata);
        if (code != 0 && code != AC4_MD_NO_DE_CONFIG) {
            return code;
        }
        // The dialogue-enhancement parameters (or an unknown configuration) end the tools metadata.
        if ((code = skipRestOfTools()) != 0) {
            return code;
        }
    }
    if (!Flag(r)) {  // b_emdf_payloads_substream
        return Overrun(r) ? AC4_MD_OVERRUN : soft;
    }
    code = ac4_read_emdf_payloads(r, slot.emdf_payloads, slot.payload18_info);
    return code != 0 ? code : soft;
}

namespace {

// The two custom-downmix values kept of cdmx_parameters().
void ReadCdmxParameters(Reader& r, std::int32_t bs, std::int32_t out, ac4_presentation_result& p)
{
    // Layouts 0 and 3 are those with more than 7 main channels, and send one extra flag and gain
    // before the part they share with the others.
    if (bs == 0 || bs == 3) {
        Flag(r);
        Bits(r, 3);
    }
    if (bs > 5) {
        return;
    }
    switch (bs) {
    case 2:
        if (out == 0) {
            Flag(r);
            Bits(r, 3);
            Flag(r);
        } else if (out != 1) {
            return;
        }
        break;
    case 3:
    case 4:
        if (out == 0) {
            p.cdmx_param_flag = Flag(r);
            p.cdmx_param_gain_code = Bits(r, 3);
        } else if (out == 3) {
            if (!Flag(r)) {
                Flag(r);
            }
        } else if (out != 1 && out != 2) {
            return;
        }
        break;
    case 5:
        if (out == 0) {
            p.cdmx_param_present = 1;
            p.cdmx_param_flag = Flag(r);
            p.cdmx_param_gain_code = Bits(r, 3);
        }
        // This layout has no closing gain, so it leaves before the common 3-bit read at the end.
        return;
    default:  // 0 and 1
        if (out == 0) {
            Flag(r);
            Bits(r, 3);
            Flag(r);
            Bits(r, 3);
        } else if (out == 1) {
            Bits(r, 3);
        } else if (out == 3) {
            if (!Flag(r)) {
                Flag(r);
            }
            Bits(r, 3);
            if (!Flag(r)) {
                Flag(r);
            }
        } else if (out != 2 && out != 4) {
            return;
        }
        break;
    }
    // The closing gain shared by the combinations that leave the switch with a break. Those that
    // return have no such field.
    Bits(r, 3);
}

// Reads custom downmix parameters and then the stereo downmix gains. The number of top channel
// pairs, the mode and the back channels select bs from 0 to 5; if nothing matches it stays -1 and
// not even the presence flag is read. A 7.1.4 presentation with two top pairs and back channels
// gets 1, without back channels 2.
void ReadCustomDmx(Reader& r, const ac4_presentation_md_context& c, bool ndot, bool keep, ac4_presentation_result& p,
                   ac4_presentation_result& st)
{
    const std::int32_t m = c.pres_ch_mode;
    const std::int32_t k = c.pres_ch_mode_core;
    std::int32_t bs = -1;
    const bool back4 = c.b_pres_4_back_channels_present != 0;
    if (c.pres_top_channel_pairs == 2) {
        if ((m == 1016 || m == 1018) && back4) {
            bs = 0;
        } else if (m == 504 || m == 506) {
            bs = back4 ? 1 : 2;
        }
    } else if (c.pres_top_channel_pairs == 1) {
        if ((m == 1016 || m == 1018) && back4) {
            bs = 3;
        } else if (m == 504 || m == 506) {
            bs = back4 ? 4 : 5;
        }
    }
    if (bs >= 0 && Flag(r)) {  // b_cdmx_data_present
        const std::int32_t n = Bits(r, 2) + 1;
        for (std::int32_t i = 0; i < n; ++i) {
            // Layouts 2 and 5 have fewer downmix targets, so one bit selects them instead of
            // three.
            const std::int32_t out = Bits(r, bs == 2 || bs == 5 ? 1 : 3);
            ReadCdmxParameters(r, bs, out, p);
        }
    }
    const bool coeffs = !(m == 0 || m == 2 || m == 4 || m == 24 || m == 1022) || k == 26 || k == 28 || k == 248 || k == 250;
    if (!coeffs) {
        return;
    }
    const std::int32_t b = Flag(r);
    if (keep) {
        if (ndot) {
            p.loro_centre_mixgain = p.loro_surround_mixgain = p.ltrt_centre_mixgain = p.ltrt_surround_mixgain = 4;
            p.lfe_mixgain = -144.0f;
            p.preferred_dmx_method = 0;
        } else {
            p.loro_centre_mixgain = st.loro_centre_mixgain;
            p.loro_surround_mixgain = st.loro_surround_mixgain;
            p.ltrt_centre_mixgain = st.ltrt_centre_mixgain;
            p.ltrt_surround_mixgain = st.ltrt_surround_mixgain;
            p.b_lfe_mixinfo = st.b_lfe_mixinfo;
            p.lfe_mixgain = st.lfe_mixgain;
            p.preferred_dmx_method = st.preferred_dmx_method;
        }
    }
    if (b) {
        p.loro_centre_mixgain = Bits(r, 3);
        p.loro_surround_mixgain = Bits(r, 3);
        if (Flag(r)) {
            p.ltrt_centre_mixgain = Bits(r, 3);
            p.ltrt_surround_mixgain = Bits(r, 3);
        }
        if (c.b_pres_has_lfe && (p.b_lfe_mixinfo = Flag(r)) != 0) {
            p.lfe_mixgain = static_cast<float>(10 - Bits(r, 5));
        }
        p.preferred_dmx_method = Bits(r, 2);
    }
    if (keep) {
        st.loro_centre_mixgain = p.loro_centre_mixgain;
        st.loro_surround_mixgain = p.loro_surround_mixgain;
        st.ltrt_centre_mixgain = p.ltrt_centre_mixgain;
        st.ltrt_surround_mixgain = p.ltrt_surround_mixgain;
        st.b_lfe_mixinfo = p.b_lfe_mixinfo;
        st.lfe_mixgain = p.lfe_mixgain;
        st.preferred_dmx_method = p.preferred_dmx_method;
    }
}

// Passes over n optional corrections, each a presence flag followed by five bits if set.
void SkipCorrections(Reader& r, int n)
{
    for (int i = 0; i < n; ++i) {
        if (Flag(r)) {
            Bits(r, 5);
        }
    }
}

// Reads downmix loudness corrections for the full and the core channel mode. Which fields exist
// depends on the mode and on the object flag, so the conditions follow the syntax and each read
// moves the ones after it. Corrections that are not kept go through SkipCorrections.
void ReadLoudCorr(Reader& r, const ac4_presentation_md_context& c, bool ndot, bool keep, ac4_presentation_result& p,
                  ac4_presentation_result& st)
{
    const std::int32_t m = c.pres_ch_mode;
    const std::int32_t k = c.pres_ch_mode_core;
    const std::int32_t obj = c.b_objects ? Flag(r) : 0;
    const bool notSmall = !(m == 0 || m == 2 || m == 4 || m == 1022);
    const bool notFive = notSmall && !(m == 24 || m == 26 || m == 28);
    // Sent for layouts beyond 5.1 or for objects. It widens the set of corrections below from one
    // to three, and for modes with four top channels or objects three more follow.
    const std::int32_t immersive = (notFive || obj) ? Flag(r) : 0;
    if (notSmall || obj) {
        if (keep) {
            // An independent presentation starts from no correction, others from the stored value,
            // before the stream may replace it.
            p.loro_dmx_loud_corr = ndot ? 0.0f : st.loro_dmx_loud_corr;
            p.ltrt_dmx_loud_corr = ndot ? 0.0f : st.ltrt_dmx_loud_corr;
        }
        if ((p.b_loro_loud_comp = Flag(r)) != 0) {
            p.loro_dmx_loud_corr = DmxLoudCorr(Bits(r, 5));
        }
        if ((p.b_ltrt_loud_comp = Flag(r)) != 0) {
            p.ltrt_dmx_loud_corr = DmxLoudCorr(Bits(r, 5));
        }
        if (keep) {
            st.loro_dmx_loud_corr = p.loro_dmx_loud_corr;
            st.ltrt_dmx_loud_corr = p.ltrt_dmx_loud_corr;
        }
    }
    if (notFive || obj) {
        SkipCorrections(r, immersive ? 3 : 1);
    }
    if ((m == 504 || m == 506 || m == 1016 || m == 1018 || m == 1020 || obj) && immersive) {
        SkipCorrections(r, 3);
    }
    if (k == 248 || k == 250) {
        SkipCorrections(r, 1);
    }
    if (k == 26 || k == 28 || k == 248 || k == 250) {
        SkipCorrections(r, 1);
        if (keep) {
            p.loro_dmx_loud_corr_core = ndot ? 0.0f : st.loro_dmx_loud_corr_core;
            p.ltrt_dmx_loud_corr_core = ndot ? 0.0f : st.ltrt_dmx_loud_corr_core;
        }
        if (Flag(r)) {
            p.b_loud_corr_core = 1;
            p.loro_dmx_loud_corr_core = DmxLoudCorr(Bits(r, 5));
            p.ltrt_dmx_loud_corr_core = DmxLoudCorr(Bits(r, 5));
        }
        if (keep) {
            st.loro_dmx_loud_corr_core = p.loro_dmx_loud_corr_core;
            st.ltrt_dmx_loud_corr_core = p.ltrt_dmx_loud_corr_core;
        }
    }
    if (obj) {
        SkipCorrections(r, 1);
    }
}

}  // namespace

// Reads a presentation substream from its name to the final byte alignment. Parts that are not
// kept, such as the per-target data, are still walked bit by bit because they have no overall
// size. A missing DRC configuration is skipped by its size and not returned as an error.
int ac4_read_presentation_substream(ac4_bit_reader& r, const ac4_presentation_md_context& c,
                                    ac4_presentation_result& p, ac4_presentation_result& st)
{
    const bool keep = c.keep_metadata != 0;
    const bool ndot = p.b_pres_ndot != 0;
    int code = 0;
    std::uint32_t v = 0;
    if (p.b_alternative) {
        if (Flag(r)) {
            // Without an explicit length the name has 32 characters. The terminator then goes to
            // index 32, so the array needs room for 33.
            const std::int32_t len = Flag(r) ? Bits(r, 5) : 32;
            for (std::int32_t i = 0; i < len; ++i) {
                p.presentation_name[i] = static_cast<char>(Bits(r, 8));
            }
            p.presentation_name[len] = 0;
            p.presentation_name_length = len;
        }
        std::int32_t targets = Bits(r, 2);
        if (targets == 3) {
            if ((code = LimitedVariableBits(r, 2, 16, v)) != 0) {
                return code;
            }
            // Codes 0 to 2 mean one to three targets, and 3 is an escape that continues from 4.
            targets = static_cast<std::int32_t>(v) + 4;
        } else {
            targets += 1;
        }
        for (std::int32_t t = 0; t < targets; ++t) {
            Bits(r, 3);  // target_md_compat
            if (Bits(r, 5) & 1) {
                Bits(r, 4);
            }
            if (Flag(r)) {
                Bits(r, 6);
            }
            if (Flag(r)) {
                Bits(r, 5);
            }
            for (std::int32_t s = 0; s < c.n_substreams; ++s) {
                // The short-circuit order is the syntax: the second flag is read if the first is
                // set, and the variable-length value if both are.
                if (Flag(r) && Flag(r) && (code = LimitedVariableBits(r, 2, 16, v)) != 0) {
                    return code;
                }
            }
            // Checked for each target, so a large coded count ends with the data instead of
            // running through all its rounds.
            if (Overrun(r)) {
                return AC4_MD_OVERRUN;
            }
        }
    }
    if (Flag(r)) {  // b_additional_data
        std::int32_t bytes = Bits(r, 4);
        if (bytes == 15) {
            if ((code = LimitedVariableBits(r, 2, 16, v)) != 0) {
                return code;
            }
            bytes = static_cast<std::int32_t>(v) + 16;
        } else {
            bytes += 1;
        }
        const std::int64_t pos = ac4_bit_position(r);
        // The additional data starts on a byte boundary. For 5 bytes at bit position 13, 3
        // alignment bits and 40 data bits are passed over.
        if ((code = Skip(r, (8 - pos % 8) % 8 + 8 * static_cast<std::int64_t>(bytes))) != 0) {
            return code;
        }
    }
    p.dialnorm = -0.25f * static_cast<float>(Bits(r, 7));
    p.b_further_loudness_info = Flag(r);
    if (p.b_further_loudness_info) {
        if ((code = ReadFurtherLoudness(r, 0, true, keep, keep ? st.loudness : p.loudness)) != 0) {
            return code;
        }
    }
    if (keep) {
        p.loudness = st.loudness;
    }
    std::int64_t drcSize = Bits(r, 5);
    if (Flag(r)) {
        if ((code = LimitedVariableBits(r, 3, 16, v)) != 0) {
            return code;
        }
        // Five low bits and an optional upper part: 20 with an extension of 2 gives 84 bits.
        drcSize += static_cast<std::int64_t>(v) << 5;
    }
    const std::int64_t drcStart = ac4_bit_position(r);
    code = ReadDrcFrame(r, ndot, keep, p.drc, st.drc);
    if (code == AC4_MD_NO_DRC_CONFIG) {
        if ((code = Skip(r, drcStart + drcSize - ac4_bit_position(r))) != 0) {
            return code;
        }
    } else if (code != 0) {
        return code;
    }
    if (c.n_substream_groups > 1 && Flag(r)) {
        if (!Flag(r)) {  // b_keep
            for (std::int32_t g = 0; g < c.n_substream_groups && r.bits_left > 5; ++g) {
                Bits(r, 6);
            }
        }
    }
    if (Flag(r)) {  // b_associated
        if ((p.b_scale_main = Flag(r)) != 0) {
            p.scale_main = -0.3f * static_cast<float>(Bits(r, 8));
        }
        if ((p.b_scale_main_centre = Flag(r)) != 0) {
            p.scale_main_centre = -0.3f * static_cast<float>(Bits(r, 8));
        }
        if ((p.b_scale_main_front = Flag(r)) != 0) {
            p.scale_main_front = -0.3f * static_cast<float>(Bits(r, 8));
        }
        if ((p.b_associate_is_mono = Flag(r)) != 0) {
            p.pan_associated = 1.5f * static_cast<float>(Bits(r, 8));
        }
    }
    ReadCustomDmx(r, c, ndot, keep, p, st);
    ReadLoudCorr(r, c, ndot, keep, p, st);
    if (Overrun(r)) {
        return AC4_MD_OVERRUN;
    }
    const std::int64_t pos = ac4_bit_position(r);
    return Skip(r, (8 - pos % 8) % 8);
}

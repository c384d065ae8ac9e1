/*
 * Turns one AC-4 frame from a byte window into the AudioEsInfo record that the rest of the parser
 * exposes. FindFrame locates a frame through the sync context and remembers its size, error state
 * and sync word; ParseFrameHeader then runs the TOC parser into m_result, adds those remembered
 * values to the header and has Ac4ConvertFrameResult rebuild m_info.ac4Toc. The helpers in the
 * unnamed namespace copy fixed-size result arrays into growable lists, integer flags into bools
 * and integer codes into enums, without reading the bitstream. The TOC parser and the result
 * object live as long as the Ac4Parser, so metadata kept from one frame can serve the next, and
 * frames have to arrive in stream order.
 */
#include "Quillonview/esparsers/Ac4Parser.h"

namespace EsParser {

namespace {

// Shared by presentations and substreams, whose results hold the same loudness structure. Numeric
// values are copied as the raw codes of the result, with no conversion to dB or LUFS, so a
// consumer has to scale them itself and read each optional value together with its b_ flag.
AudioEsInfo::Ac4LoudnessInfo Loudness(const ac4_loudness_info& l)
{
    AudioEsInfo::Ac4LoudnessInfo o;
    o.loudness_version = l.loudness_version;
    o.loud_prac_type = static_cast<ac4_loud_prac>(l.loud_prac_type);
    o.b_loudcorr_dialgate = l.b_loudcorr_dialgate != 0;
    // The two practice types are easy to swap: this one belongs to the loudness correction, while
    // the output's plain dialgate_prac_type, set further down, comes from the speech-gated
    // loudness and not from the input field of the same name.
    o.loudcorr_dialgate_prac_type = l.dialgate_prac_type;
    o.b_loudcorr_type = l.b_loudcorr_type != 0;
    o.b_loudrelgat = l.b_loudrelgat != 0;
    o.loudrelgat = l.loudrelgat;
    o.b_loudspchgat = l.b_loudspchgat != 0;
    o.loudspchgat = l.loudspchgat;
    o.dialgate_prac_type = l.loudspchgat_dialgate_prac_type;
    o.b_loudstrm3s = l.b_loudstrm3s != 0;
    o.loudstrm3s = l.loudstrm3s;
    o.b_max_loudstrm3s = l.b_max_loudstrm3s != 0;
    o.max_loudstrm3s = l.max_loudstrm3s;
    o.b_truepk = l.b_truepk != 0;
    o.truepk = l.truepk;
    o.b_max_truepk = l.b_max_truepk != 0;
    o.max_truepk = l.max_truepk;
    o.b_loudmntry = l.b_loudmntry != 0;
    o.loudmntry = l.loudmntry;
    o.b_max_loudmntry = l.b_max_loudmntry != 0;
    o.max_loudmntry = l.max_loudmntry;
    o.prgmbndy = l.prgmbndy;
    o.b_end_or_start = l.b_end_or_start != 0;
    o.prgmbndy_offset = l.prgmbndy_offset;
    o.b_lra = l.b_lra != 0;
    o.lra = l.lra;
    o.lra_prac_type = static_cast<ac4_lra_prac>(l.lra_prac_type);
    o.b_rtllcomp = l.b_rtllcomp != 0;
    o.rtll_comp = l.rtll_comp;
    return o;
}

// Copies the DRC configuration mode by mode; the gains themselves are not in the result. The enum
// casts do not check ranges, so a code without a named enumerator passes through with its number
// intact.
AudioEsInfo::Ac4DrcInfo Drc(const ac4_drc_info& d)
{
    AudioEsInfo::Ac4DrcInfo o;
    o.b_drc_present = d.b_drc_present != 0;
    o.drc_eac3_profile = static_cast<ac4_drc_profile>(d.drc_eac3_profile);
    // drc_decoder_nr_modes is one less than the number of modes, hence the <=: 0 yields one entry
    // and 7 yields eight. The second condition stops at eight entries for larger values. The loop
    // does not look at b_drc_present, so the length of the list does not tell whether DRC data was
    // present.
    for (std::int32_t k = 0; k <= d.drc_decoder_nr_modes && k < 8; ++k) {
        const ac4_drc_mode_cfg& m = d.modes[k];
        AudioEsInfo::Ac4DrcModeCfg c;
        c.drc_decoder_mode_id = static_cast<ac4_drc_decoder_mode>(m.drc_decoder_mode_id);
        c.drc_output_level_from = m.drc_output_level_from;
        c.drc_output_level_to = m.drc_output_level_to;
        c.drc_repeat_id = m.drc_repeat_id;
        c.drc_default_profile_flag = m.drc_default_profile_flag;
        c.drc_compression_curve_flag = m.drc_compression_curve_flag;
        c.drc_gains_config = m.drc_gains_config;
        c.drc_lev_nullband_low = m.drc_lev_nullband_low;
        c.drc_lev_nullband_high = m.drc_lev_nullband_high;
        c.drc_gain_max_boost = m.drc_gain_max_boost;
        c.drc_lev_max_boost = m.drc_lev_max_boost;
        c.drc_gain_section_boost = m.drc_gain_section_boost;
        c.drc_lev_section_boost = m.drc_lev_section_boost;
        c.drc_gain_max_cut = m.drc_gain_max_cut;
        c.drc_lev_max_cut = m.drc_lev_max_cut;
        c.drc_gain_section_cut = m.drc_gain_section_cut;
        c.drc_lev_section_cut = m.drc_lev_section_cut;
        o.drc_mode_cfgs.push_back(c);
    }
    return o;
}

// Used for the payloads of a substream and for those of each EMDF info of a presentation. An empty
// list gives an empty vector.
std::vector<AudioEsInfo::Ac4EmdfPayload> Payloads(const ac4_emdf_payload_list& list)
{
    std::vector<AudioEsInfo::Ac4EmdfPayload> out;
    // The count is held to the eight entries read here, so a count of 10 still gives 8 payloads.
    for (std::int32_t k = 0; k < list.count && k < 8; ++k) {
        const ac4_emdf_payload& p = list.entries[k];
        // The braces fill Ac4EmdfPayload by position, each flag directly before the value it
        // qualifies. Reordering the members of that struct would silently mix up values of
        // compatible types.
        out.push_back({p.emdf_payload_id, p.emdf_payload_size, p.b_smpoffst != 0, p.smpoffst, p.b_duration != 0,
                       p.duration, p.b_groupid != 0, p.groupid});
    }
    return out;
}

AudioEsInfo::Ac4BsContentType Content(const ac4_content_type& c)
{
    AudioEsInfo::Ac4BsContentType o;
    o.content_classifier = c.content_classifier;
    o.b_language_indicator = c.b_language_indicator != 0;
    o.b_start_tag = c.b_start_tag != 0;
    o.b_serialized_language_tag = c.b_serialized_language_tag != 0;
    // Caps the tag at 64 bytes before the pointer range is formed: a count of 70 copies 64 bytes,
    // and 0 leaves the tag empty. The bytes are copied as they are and no terminator is added.
    const std::uint64_t n = c.n_language_tag_bytes < 64 ? c.n_language_tag_bytes : 64;
    o.language_tag_bytes.assign(c.language_tag_bytes, c.language_tag_bytes + n);
    return o;
}

// Builds the record of one presentation, taking its nested parts from Content, Loudness, Drc and
// Payloads. The index is the presentation's position in the frame result, which is separate from
// the presentation_id carried in the stream.
AudioEsInfo::Ac4PresInfo Presentation(const ac4_presentation_result& r, std::int32_t index)
{
    AudioEsInfo::Ac4PresInfo o;
    o.decodable = r.decodable != 0;
    o.b_enable_presentation = r.b_enable_presentation != 0;
    o.b_alternative = r.b_alternative != 0;
    o.presentation_kind = r.presentation_kind;
    o.presentation_type = r.presentation_type;
    o.presentation_version = r.presentation_version;
    o.mdcompat = r.mdcompat;
    o.presentation_id = r.presentation_id;
    const std::int32_t n = r.n_substreams < 32 ? r.n_substreams : 32;
    // Both lists grow in the same pass, so content_types[j] always describes the substream named
    // by substream_indexes[j]. The stored number is a slot, the same numbering that
    // Ac4ConvertFrameResult uses for the substream list.
    for (std::int32_t j = 0; j < n; ++j) {
        o.substream_indexes.push_back(r.substream_slot[j]);
        o.content_types.push_back(Content(r.content[j]));
    }
    for (std::int32_t k = 0; k < r.presentation_name_length && k < 32; ++k) {
        // The step through unsigned char prevents sign extension: a byte 0xE9 held in a signed
        // char would otherwise become 0xFFE9 instead of 0x00E9. Each byte gives one char16_t, and
        // no character set is decoded.
        o.presentation_name.push_back(static_cast<char16_t>(static_cast<unsigned char>(r.presentation_name[k])));
    }
    o.presentation_substream_index = r.presentation_substream_index;
    o.b_pres_ndot = r.b_pres_ndot != 0;
    o.frame_rate_fraction = r.frame_rate_fraction;
    o.dialnorm = r.dialnorm;
    // Positional again: three pairs of flag and value, then the panning pair. Here the flag of
    // that last pair is b_associate_is_mono, whereas Substream fills the same place from
    // b_pan_associated.
    o.assoc_mix_info = {r.b_scale_main != 0, r.scale_main, r.b_scale_main_centre != 0, r.scale_main_centre,
                        r.b_scale_main_front != 0, r.scale_main_front, r.b_associate_is_mono != 0, r.pan_associated};
    o.stereo_dmx_info.loro_centre_mixgain = static_cast<ac4_stereo_dmxgain>(r.loro_centre_mixgain);
    o.stereo_dmx_info.loro_surround_mixgain = static_cast<ac4_stereo_dmxgain>(r.loro_surround_mixgain);
    o.stereo_dmx_info.ltrt_centre_mixgain = static_cast<ac4_stereo_dmxgain>(r.ltrt_centre_mixgain);
    o.stereo_dmx_info.ltrt_surround_mixgain = static_cast<ac4_stereo_dmxgain>(r.ltrt_surround_mixgain);
    o.stereo_dmx_info.b_lfe_mixinfo = r.b_lfe_mixinfo != 0;
    o.stereo_dmx_info.lfe_mixgain = r.lfe_mixgain;
    o.stereo_dmx_info.preferred_dmx_method = static_cast<ac4_preferred_downmix_method>(r.preferred_dmx_method);
    // The result has a single flag for the core corrections, so b_loud_corr_core is passed twice,
    // once for the Lo/Ro value and once for the Lt/Rt value.
    o.dmx_loud_corr = {r.b_loro_loud_comp != 0, r.loro_dmx_loud_corr, r.b_loud_corr_core != 0, r.loro_dmx_loud_corr_core,
                       r.b_ltrt_loud_comp != 0, r.ltrt_dmx_loud_corr, r.b_loud_corr_core != 0, r.ltrt_dmx_loud_corr_core};
    o.cdmx_param_present = r.cdmx_param_present != 0;
    o.cdmx_param_flag = r.cdmx_param_flag;
    o.cdmx_param_gain_code = r.cdmx_param_gain_code;
    o.b_further_loudness_info = r.b_further_loudness_info != 0;
    o.loudness_info = Loudness(r.loudness);
    o.b_pres_has_lfe = r.b_pres_has_lfe != 0;
    o.drc_info = Drc(r.drc);
    const std::int32_t e = r.n_emdf_infos < 16 ? r.n_emdf_infos : 16;
    // Infos and payload lists are appended together, so emdf_payloads[k] belongs to emdf_infos[k].
    // An info without payloads still adds an empty list, which keeps the two aligned.
    for (std::int32_t k = 0; k < e; ++k) {
        const ac4_emdf_info_result& i = r.emdf_info[k];
        o.emdf_infos.push_back({i.emdf_version, i.key_id, i.substream_index, i.protection_length_primary,
                                i.protection_length_secondary});
        o.emdf_payloads.push_back(Payloads(r.emdf_payloads[k]));
    }
    o.b_multi_pid = r.b_multi_pid != 0;
    o.presentation_index = index;
    return o;
}

// Merges two levels of the result: what describes the substream as a whole comes from r, and what
// was read from its metadata comes from m. The slot is the position in the result's substream
// array and is stored beside substream_index, which is a separate value.
AudioEsInfo::Ac4SubstrInfo Substream(const ac4_substream_result& r, std::int32_t slot)
{
    const ac4_substream_metadata& m = r.metadata;
    AudioEsInfo::Ac4SubstrInfo o;
    o.channel_mode = static_cast<ac4_channel_mode>(r.channel_mode);
    o.sampling_frequency = r.sampling_frequency;
    o.bitrate_indicator = r.bitrate_indicator;
    o.bitrate = r.bitrate;
    o.b_iframe = r.b_iframe != 0;
    o.substream_index = r.substream_index;
    // The mask keeps the low 32 bits before the value is narrowed to the signed 32-bit field; the
    // size below is treated the same way.
    o.data_offset = static_cast<std::int32_t>(r.data_offset & 0xFFFFFFFFu);
    o.data_size = static_cast<std::int32_t>(r.data_size & 0xFFFFFFFFu);
    o.role = r.role;
    o.ajoc = r.ajoc != 0;
    o.ajoc_upmix_mask = r.ajoc_upmix_mask;
    o.sus_ver = r.sus_ver;
    o.object_based = r.object_based != 0;
    o.dialnorm = m.dialnorm;
    o.b_more_basic_metadata = m.b_more_basic_metadata != 0;
    o.pre_dmixtyp_2ch = static_cast<ac4_dmx_config_2ch>(m.pre_dmixtyp_2ch);
    o.phase90_info_2ch = static_cast<ac4_phase90_info>(m.phase90_info_2ch);
    o.stereo_dmx_info.loro_centre_mixgain = static_cast<ac4_stereo_dmxgain>(m.loro_centre_mixgain);
    o.stereo_dmx_info.loro_surround_mixgain = static_cast<ac4_stereo_dmxgain>(m.loro_surround_mixgain);
    o.stereo_dmx_info.ltrt_centre_mixgain = static_cast<ac4_stereo_dmxgain>(m.ltrt_centre_mixgain);
    o.stereo_dmx_info.ltrt_surround_mixgain = static_cast<ac4_stereo_dmxgain>(m.ltrt_surround_mixgain);
    o.stereo_dmx_info.b_lfe_mixinfo = m.b_lfe_mixinfo != 0;
    o.stereo_dmx_info.lfe_mixgain = m.lfe_mixgain;
    o.stereo_dmx_info.preferred_dmx_method = static_cast<ac4_preferred_downmix_method>(m.preferred_dmx_method);
    // Assigned by name rather than with braces as in Presentation, because the substream metadata
    // supplies only these two corrections and no core values.
    o.dmx_loud_corr.b_loro_dmx_loud_corr = m.b_loro_dmx_loud_corr != 0;
    o.dmx_loud_corr.loro_dmx_loud_corr = m.loro_dmx_loud_corr;
    o.dmx_loud_corr.b_ltrt_dmx_loud_corr = m.b_ltrt_dmx_loud_corr != 0;
    o.dmx_loud_corr.ltrt_dmx_loud_corr = m.ltrt_dmx_loud_corr;
    o.pre_dmixtyp_5ch = static_cast<ac4_dmx_config_5ch>(m.pre_dmixtyp_5ch);
    o.pre_upmixtyp_5ch = m.pre_upmixtyp_5ch;
    o.pre_upmixtyp_7ch = m.pre_upmixtyp_7ch;
    o.phase90_info_mc = static_cast<ac4_phase90_info>(m.phase90_info_mc);
    o.b_surround_attenuation_known = m.b_surround_attenuation_known != 0;
    o.b_lfe_attenuation_known = m.b_lfe_attenuation_known != 0;
    o.dc_blocking = m.dc_blocking;
    o.b_further_loudness_info = m.b_further_loudness_info != 0;
    o.loudness_info = Loudness(m.loudness);
    o.b_associated = m.b_associated != 0;
    o.b_dialog = m.b_dialog != 0;
    o.assoc_mix_info = {m.b_scale_main != 0, m.scale_main, m.b_scale_main_centre != 0, m.scale_main_centre,
                        m.b_scale_main_front != 0, m.scale_main_front, m.b_pan_associated != 0, m.pan_associated};
    o.dialog_max_gain = m.dialog_max_gain;
    o.b_pan_dialog_present = m.b_pan_dialog_present != 0;
    o.pan_dialog[0] = m.pan_dialog[0];
    o.pan_dialog[1] = m.pan_dialog[1];
    o.pan_signal_selector = m.pan_signal_selector;
    o.b_4_back_channels_present = r.b_4_back_channels_present;
    o.top_channels_present = r.top_channels_present;
    o.drc_info = Drc(m.drc);
    o.b_de_data_present = m.b_de_data_present != 0;
    o.de_config_flag = m.de_config_flag != 0;
    o.de_method = m.de_method;
    o.de_max_gain = m.de_max_gain;
    o.de_channel_config = static_cast<ac4_de_channel_config>(m.de_channel_config);
    o.emdf_payloads = Payloads(r.emdf_payloads);
    o.substream_slot = slot;
    return o;
}

}  // namespace

// Expects a result that was parsed successfully and whose header already holds the sync word, CRC
// state and frame size, since ParseFrameHeader writes these after the parse. The output is
// replaced completely and keeps nothing from an earlier frame.
void Ac4ConvertFrameResult(const ac4_frame_result& result, AudioEsInfo::Ac4Toc& toc)
{
    const ac4_frame_header& h = result.header;
    // The lists below are filled with push_back, so without this reset the entries of successive
    // frames would pile up in the same record.
    toc = AudioEsInfo::Ac4Toc();
    toc.bitstream_version = h.bitstream_version;
    toc.fs_index = static_cast<ac4_fs_index>(h.fs_index);
    toc.frame_rate_index = static_cast<ac4_frame_rate_index>(h.frame_rate_index);
    toc.wait_frames = h.wait_frames;
    toc.br_code = h.br_code;
    toc.bitrate_estimation_mode = h.bitrate_estimation_mode;
    toc.bitrate_estimation_status = h.bitrate_estimation_status;
    toc.bitrate_min = h.bitrate_min;
    toc.bitrate_max = h.bitrate_max;
    toc.b_iframe_global = h.b_iframe_global != 0;
    toc.iframe_interval = h.iframe_interval;
    toc.sequence_counter = h.sequence_counter;
    toc.program_id_kind = h.program_id_kind;
    toc.short_program_id = h.short_program_id;
    toc.n_substreams = h.n_substreams;
    toc.program_uuid.assign(std::begin(h.program_uuid), std::end(h.program_uuid));
    // At most ten presentations are converted: a header that announces 12 yields 10 entries, while
    // one that announces 3 yields 3.
    const std::int32_t n = h.n_presentations < 10 ? h.n_presentations : 10;
    for (std::int32_t i = 0; i < n; ++i) {
        toc.presentations.push_back(Presentation(result.presentations[i], i));
    }
    // Unlike the presentations, the 32 slots are copied whatever n_substreams says. Position in
    // toc.substreams therefore equals slot number, and the numbers in a presentation's
    // substream_indexes can be used directly. Skipping unused slots would break that link.
    for (std::int32_t j = 0; j < 32; ++j) {
        toc.substreams.push_back(Substream(result.substreams[j], j));
    }
    toc.toc_flags = h.flags;
    toc.error_code = AC4_OK;
    toc.sync_word = h.sync_word;
    toc.crc_error = h.crc_error != 0;
    toc.frame_size = static_cast<std::int64_t>(h.frame_size);
}

// Opens the TOC parser and the sync context inside buffers owned by this object. Those buffers
// must not be resized afterwards, since a reallocation would leave the pointers dangling. No
// exception reports a failed open; a null pointer remains, which the later calls answer with
// kNotInitialized.
Ac4Parser::Ac4Parser() : m_result(std::make_unique<ac4_frame_result>())
{
    m_kind = EsStreamKind::kAc4;
    m_tocMemory.resize(ac4_toc_parser_size());
    ac4_toc_parser_options options;
    options.mode = 2;
    // With metadata kept, values that a non-I-frame leaves out are taken from the previous result.
    // This is why one parser instance should serve a single stream.
    options.keep_metadata = 1;
    if (ac4_toc_parser_open(&m_tocParser, m_tocMemory.data(), m_tocMemory.size(), options) != AC4_OK) {
        m_tocParser = nullptr;
        return;
    }
    // A context that is already set is left alone, and the limits are written only when the open
    // succeeded.
    if (m_syncContext == nullptr) {
        m_syncMemory.resize(kAc4SyncContextBytes);
        m_syncContext = ac4_sync_open(m_syncMemory.data(), m_syncMemory.size());
        if (m_syncContext != nullptr) {
            m_syncContext->max_frame_size = 16384;
            m_syncContext->deliver_whole_frame = 0;
        }
    }
}

// Only the pointers are cleared, because the objects they refer to occupy m_tocMemory and
// m_syncMemory, which are released with the members.
Ac4Parser::~Ac4Parser()
{
    m_tocParser = nullptr;
    m_syncContext = nullptr;
}

// Looks for the next frame in m_data and parses it at once, so a return of 0 means that m_info
// already describes that frame. kNotFound can mean either that no frame was found or that its TOC
// could not be read.
std::int32_t Ac4Parser::FindFrame()
{
    // Also refuses a negative length, which the cast to an unsigned 64-bit size below would
    // otherwise turn into a huge window.
    if (m_data == nullptr || m_length < 4) {
        return EsResult::kInvalidBuffer;
    }
    if (m_syncContext == nullptr) {
        return EsResult::kNotInitialized;
    }
    const ac4_window window{m_data, static_cast<std::uint64_t>(m_length)};
    std::uint64_t consumed = 0;
    ac4_sync_frame frame;
    if (ac4_next_frame(*m_syncContext, window, consumed, frame) != 0) {
        return EsResult::kNotFound;
    }
    // The size, error state and sync word have to be stored before ParseFrameHeader runs, because
    // it copies the last two into the header.
    m_frameSize = static_cast<std::int32_t>(frame.size);
    m_frameStart = 0;
    m_frameError = frame.frame_error != 0;
    // Sync kind 2 gives 0xAC40 and kind 3 gives 0xAC41, the AC-4 sync word that announces a CRC.
    // Any other kind is recorded as 0, meaning no sync word.
    m_syncWord = frame.sync_kind == 2 ? 0xAC40u : frame.sync_kind == 3 ? 0xAC41u : 0u;
    return ParseFrameHeader(frame.data, &m_frameSize);
}

// Parses a frame whose bounds are known. frameSize is only read, never updated. The sync word and
// error state come from the last FindFrame, so a direct call reports those values and not ones
// found in the given bytes.
std::int32_t Ac4Parser::ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize)
{
    if (frame == nullptr || frameSize == nullptr) {
        return EsResult::kInvalidBuffer;
    }
    if (m_tocParser == nullptr) {
        return EsResult::kNotInitialized;
    }
    const std::int32_t length = *frameSize;
    // A frame whose table of contents cannot be read describes nothing: an error, so that the
    // caller keeps the record it has rather than take the working one as this frame's.
    if (length <= 0 ||
        ac4_toc_parse_frame(m_tocParser, frame, static_cast<std::size_t>(length), m_result.get()) != AC4_OK) {
        return EsResult::kNotFound;
    }
    // These fields describe the framing around the TOC and are filled in here after the parse.
    // They must be set before the conversion, which copies them into the public record.
    ac4_frame_header& h = m_result->header;
    h.sync_word = static_cast<ac4_sync_word>(m_syncWord);
    h.crc_error = m_frameError ? 1 : 0;
    h.frame_size = static_cast<std::uint64_t>(length);
    // Clearing first and setting kAc4Toc only after the conversion leaves that bit as the sole
    // flag. The failure returns above come earlier, so they leave m_info and its flags as they
    // were.
    m_info.flags = 0;
    Ac4ConvertFrameResult(*m_result, m_info.ac4Toc);
    m_info.flags |= AudioEsInfo::kAc4Toc;
    m_info.ac4Toc.error_code = AC4_OK;
    return 0;
}

}  // namespace EsParser

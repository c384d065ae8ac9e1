#pragma once
// The result of parsing one AC-4 frame: the frame header with its problem flags, up to 10
// presentations and 32 substream slots, with the metadata read from the substreams and from the
// presentation substreams. Plain records; -1 marks an absent value where a member says so.

#include "Quillonview/esparsers/Ac4Enums.h"

#include <cstdint>

// Flags of a frame result; several may be set. Values from 0x2000 up are codes rather than bits.
enum : std::uint32_t {
    AC4_FLAG_COUNTER_RANGE = 0x1,            // sequence_counter above 1020
    AC4_FLAG_DISCONTINUITY = 0x2,
    AC4_FLAG_TOO_MANY_PRESENTATIONS = 0x4,   // only the first 10 are reported
    AC4_FLAG_FRAME_RATE_FRACTION = 0x8,      // substream metadata of such presentations not read
    AC4_FLAG_TOO_MANY_EMDF_INFOS = 0x10,
    AC4_FLAG_TOO_MANY_EMDF_PAYLOADS = 0x20,
    AC4_FLAG_NON_AJOC_ALTERNATIVE = 0x40,
    AC4_FLAG_SUBSTREAM_INDEX_RANGE = 0x80,   // a substream_index of 32 or more, not reported
    AC4_FLAG_NO_DRC_CONFIG = 0x100,
    AC4_FLAG_FIRST_NOT_IFRAME = 0x200,
    AC4_FLAG_LANGUAGE_TAG = 0x300,
    AC4_FLAG_OVERRUN = 0x2000,
    AC4_FLAG_VARIABLE_BITS = 0x3000,
    AC4_FLAG_TOO_MANY_SUBSTREAMS = 0x4000,
    AC4_FLAG_BITSTREAM_ERROR = 0x5000,
    AC4_FLAG_UNSUPPORTED = 0x6000,
    AC4_FLAG_OTHER_ERROR = 0x7000,
};

struct ac4_frame_header {
    std::uint32_t flags = 0;
    ac4_sync_word sync_word = AC4_SYNC_WORD_UNDEFINED;  // 0 in mode 2
    std::int32_t crc_error = 0;
    std::uint64_t frame_size = 0;                       // bytes of the raw frame
    std::int32_t bitstream_version = 0;
    std::int32_t fs_index = 0;
    std::int32_t frame_rate_index = 0;
    std::int32_t wait_frames = -1;
    std::int32_t br_code = -1;
    std::int32_t bitrate_estimation_mode = 0;
    ac4_bitrate_estimation_status bitrate_estimation_status = AC4_BITRATE_VALID;
    std::int32_t bitrate_min = 0;
    std::int32_t bitrate_max = 0;
    std::int32_t b_iframe_global = 0;
    std::int32_t iframe_interval = 0;                   // frames between the last two I-frames
    std::int32_t n_presentations = 0;                   // reported, at most 10
    std::int32_t sequence_counter = 0;
    std::int32_t program_id_kind = 0;
    std::int32_t short_program_id = 0;
    std::int32_t n_substreams = 0;
    std::uint8_t program_uuid[16] = {};
};

// The content type of a substream group (or of a substream in the first TOC syntax).
struct ac4_content_type {
    std::int32_t content_classifier = -1;   // 0..7, -1 when absent
    std::int32_t b_language_indicator = 0;
    std::int32_t b_start_tag = 0;
    std::int32_t b_serialized_language_tag = 0;
    std::uint64_t n_language_tag_bytes = 0;
    std::uint8_t language_tag_bytes[64] = {};
};

// Loudness information of a substream or a presentation. The 11-bit loudness and peak values are
// kept as (v - 1024) / 10.
struct ac4_loudness_info {
    std::int32_t loudness_version = -1;
    std::int32_t loud_prac_type = 0;
    std::int32_t b_loudcorr_dialgate = 0;
    std::int32_t dialgate_prac_type = -1;        // read after b_loudcorr_dialgate
    std::int32_t b_loudcorr_type = 0;
    std::int32_t b_loudrelgat = 0;
    float loudrelgat = 0;
    std::int32_t b_loudspchgat = 0;
    float loudspchgat = 0;
    std::int32_t loudspchgat_dialgate_prac_type = -1;  // read with the speech-gated value
    std::int32_t b_loudstrm3s = 0;
    float loudstrm3s = 0;
    std::int32_t b_max_loudstrm3s = 0;
    float max_loudstrm3s = 0;
    std::int32_t b_truepk = 0;
    float truepk = 0;
    std::int32_t b_max_truepk = 0;
    float max_truepk = 0;
    std::int32_t b_loudmntry = 0;
    float loudmntry = 0;
    std::int32_t b_max_loudmntry = 0;
    float max_loudmntry = 0;
    std::int32_t prgmbndy = 0;
    std::int32_t b_end_or_start = 0;
    std::int32_t prgmbndy_offset = -1;
    std::int32_t b_lra = 0;
    float lra = 0;
    std::int32_t lra_prac_type = 0;
    std::int32_t b_rtllcomp = 0;
    float rtll_comp = 0;
};

// One DRC decoder-mode configuration; levels and gains in dB.
struct ac4_drc_mode_cfg {
    std::int32_t drc_decoder_mode_id = 0;
    std::int32_t drc_output_level_from = 0;
    std::int32_t drc_output_level_to = 0;
    std::int32_t drc_repeat_id = -1;
    std::int32_t drc_default_profile_flag = 0;
    std::int32_t drc_compression_curve_flag = 0;  // repeats, uses the default profile or has a curve
    std::int32_t drc_gains_config = 0;
    std::int32_t drc_lev_nullband_low = 0;
    std::int32_t drc_lev_nullband_high = 0;
    std::int32_t drc_gain_max_boost = 0;
    std::int32_t drc_lev_max_boost = 0;
    std::int32_t drc_gain_section_boost = 0;
    std::int32_t drc_lev_section_boost = 0;
    std::int32_t drc_gain_max_cut = 0;
    std::int32_t drc_lev_max_cut = 0;
    std::int32_t drc_gain_section_cut = 0;
    std::int32_t drc_lev_section_cut = 0;
};

struct ac4_drc_info {
    std::int32_t b_drc_present = 0;
    std::int32_t drc_decoder_nr_modes = -1;   // -1 while no configuration is known
    std::int32_t drc_eac3_profile = 0;
    ac4_drc_mode_cfg modes[8];
};

struct ac4_emdf_payload {
    std::int32_t emdf_payload_id = 0;
    std::int32_t emdf_payload_size = 0;
    std::int32_t b_smpoffst = 0;
    std::int32_t smpoffst = 0;
    std::int32_t b_duration = 0;
    std::int32_t duration = 0;
    std::int32_t b_groupid = 0;
    std::int32_t groupid = 0;
};

struct ac4_emdf_payload_list {
    std::int32_t count = 0;
    ac4_emdf_payload entries[8];
};

struct ac4_emdf_info_result {
    std::int32_t emdf_version = 0;
    std::int32_t key_id = 0;
    std::int32_t substream_index = -1;
    std::int32_t protection_length_primary = 0;     // bytes: 0, 1, 4 or 16
    std::int32_t protection_length_secondary = 0;
};

// Metadata read from the start of an audio substream.
struct ac4_substream_metadata {
    float dialnorm = 0;
    std::int32_t b_more_basic_metadata = 0;
    std::int32_t pre_dmixtyp_2ch = -1;
    std::int32_t phase90_info_2ch = 0;
    std::int32_t loro_centre_mixgain = -1;
    std::int32_t loro_surround_mixgain = -1;
    std::int32_t ltrt_centre_mixgain = -1;
    std::int32_t ltrt_surround_mixgain = -1;
    std::int32_t b_lfe_mixinfo = 0;
    float lfe_mixgain = 0;
    std::int32_t preferred_dmx_method = -1;
    std::int32_t b_loro_dmx_loud_corr = 0;
    float loro_dmx_loud_corr = 0;
    std::int32_t b_ltrt_dmx_loud_corr = 0;
    float ltrt_dmx_loud_corr = 0;
    std::int32_t pre_dmixtyp_5ch = -1;
    std::int32_t pre_upmixtyp_5ch = -1;
    std::int32_t pre_upmixtyp_7ch = -1;
    std::int32_t phase90_info_mc = 0;
    std::int32_t b_surround_attenuation_known = 0;
    std::int32_t b_lfe_attenuation_known = 0;
    std::int32_t dc_blocking = 0;                // 0 absent, 1 off, 2 on
    std::int32_t b_further_loudness_info = 0;
    ac4_loudness_info loudness;
    std::int32_t b_associated = 0;
    std::int32_t b_scale_main = 0;
    float scale_main = 0;
    std::int32_t b_scale_main_centre = 0;
    float scale_main_centre = 0;
    std::int32_t b_scale_main_front = 0;
    float scale_main_front = 0;
    std::int32_t b_pan_associated = 0;
    float pan_associated = 0;
    std::int32_t b_dialog = 0;
    std::int32_t dialog_max_gain = 0;
    std::int32_t b_pan_dialog_present = 0;
    float pan_dialog[2] = {};
    std::int32_t pan_signal_selector = 0;
    ac4_drc_info drc;
    std::int32_t b_de_data_present = 0;
    std::int32_t de_config_flag = 0;
    std::int32_t de_method = -1;
    std::int32_t de_max_gain = 0;
    std::int32_t de_channel_config = 0;
};

struct ac4_substream_result {
    std::int32_t channel_mode = 0;          // 0: empty slot
    std::int32_t sampling_frequency = 0;
    std::int32_t bitrate_indicator = 0;
    std::int32_t bitrate = 0;               // bits per second, averaged over frames
    std::int32_t b_iframe = 0;
    std::int32_t substream_index = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t data_size = 0;
    std::int32_t role = 0;                  // 0 unknown, 1 main, 2 dialogue, 3 associated, 4 DE
    std::int32_t ajoc = 0;
    std::int32_t ajoc_upmix_mask = 0;
    std::int32_t sus_ver = 0;
    std::int32_t object_based = 0;
    std::int32_t b_4_back_channels_present = 0;
    std::int32_t top_channels_present = 0;
    ac4_substream_metadata metadata;
    ac4_emdf_payload_list emdf_payloads;
    std::int32_t payload18_info[14] = {};
};

struct ac4_presentation_result {
    std::int32_t decodable = 0;
    std::int32_t b_enable_presentation = 1;
    std::int32_t b_alternative = 0;
    std::int32_t presentation_kind = 0;
    ac4_presentation_type presentation_type = AC4_PRESENTATION_UNDEFINED;
    std::int32_t presentation_version = -1;
    std::int32_t mdcompat = -1;
    std::int32_t presentation_id = -1;
    std::int32_t n_substreams = 0;
    std::int32_t substream_slot[32] = {};
    ac4_content_type content[32];
    char presentation_name[33] = {};
    std::int32_t presentation_name_length = 0;
    std::int32_t presentation_substream_index = -1;
    std::int32_t b_pres_ndot = 0;
    std::int32_t frame_rate_fraction = 1;
    // Presentation substream metadata.
    float dialnorm = 0;
    std::int32_t b_further_loudness_info = 0;
    ac4_loudness_info loudness;
    ac4_drc_info drc;
    std::int32_t b_scale_main = 0;
    float scale_main = 0;
    std::int32_t b_scale_main_centre = 0;
    float scale_main_centre = 0;
    std::int32_t b_scale_main_front = 0;
    float scale_main_front = 0;
    std::int32_t b_associate_is_mono = 0;
    float pan_associated = 0;
    std::int32_t loro_centre_mixgain = -1;
    std::int32_t loro_surround_mixgain = -1;
    std::int32_t ltrt_centre_mixgain = -1;
    std::int32_t ltrt_surround_mixgain = -1;
    std::int32_t b_lfe_mixinfo = 0;
    float lfe_mixgain = 0;
    std::int32_t preferred_dmx_method = -1;
    std::int32_t b_loro_loud_comp = 0;
    float loro_dmx_loud_corr = 0;
    std::int32_t b_ltrt_loud_comp = 0;
    float ltrt_dmx_loud_corr = 0;
    std::int32_t b_loud_corr_core = 0;
    float loro_dmx_loud_corr_core = 0;
    float ltrt_dmx_loud_corr_core = 0;
    std::int32_t cdmx_param_present = 0;
    std::int32_t cdmx_param_flag = 0;
    std::int32_t cdmx_param_gain_code = 0;
    std::int32_t b_pres_has_lfe = 0;
    std::int32_t n_emdf_infos = 0;
    ac4_emdf_info_result emdf_info[16];
    ac4_emdf_payload_list emdf_payloads[16];
    std::int32_t b_multi_pid = 0;
};

struct ac4_frame_result {
    ac4_frame_header header;
    ac4_presentation_result presentations[10];
    ac4_substream_result substreams[32];
};


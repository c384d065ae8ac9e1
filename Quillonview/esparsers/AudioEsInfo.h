#pragma once
// What the analyzer knows about one audio elementary stream, as far as its parser understood it.
// A field counts only while its bit is set in `flags`; `kind` is always compared. Holders compare
// a fresh record with the kept one and report it only when they differ, so what moves with every
// frame without saying anything new of the stream is left out: the AC-4 sequence counter, and
// the bounds of its bit-rate estimate as long as their middle (the rate shown) stays.
//
// The AC-4 table of contents (bit 0x10000000) joins this record with its parser. Under bit
// 0x40000000 the record shares the MPEG-H stream description that the MHAS parser made.

#include "Quillonview/esparsers/Ac4Enums.h"
#include "Quillonview/mhas/mhasinfowrapper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AudioEsInfo {
    enum Flags : std::uint32_t {
        kBitrate = 0x1,
        kSampleRate = 0x2,
        kAudioMode = 0x4,
        kCopyright = 0x8,
        kOriginal = 0x10,
        kChannelCount = 0x40,
        kMpegVersion = 0x100,
        kMpegLayer = 0x200,
        kAacProfile = 0x10000,
        kAacObjectType = 0x20000,
        kDialogueNormalization = 0x1000000,
        kDownmixMode = 0x2000000,
        kAc4Toc = 0x10000000,
        kMpegH = 0x40000000,
    };

    // ---- The AC-4 table of contents, in owning form (one frame's TOC with its metadata) ----

    struct Ac4LoudnessInfo {
        std::int32_t loudness_version = 0;       // -1 when no loudness information was sent
        ac4_loud_prac loud_prac_type = AC4_LOUD_PRAC_NOT_INDICATED;
        bool b_loudcorr_dialgate = false;
        std::int32_t loudcorr_dialgate_prac_type = 0;
        bool b_loudcorr_type = false;
        bool b_loudrelgat = false;
        double loudrelgat = 0;                   // LUFS
        bool b_loudspchgat = false;
        double loudspchgat = 0;                  // LUFS
        std::int32_t dialgate_prac_type = 0;
        bool b_loudstrm3s = false;
        double loudstrm3s = 0;
        bool b_max_loudstrm3s = false;
        double max_loudstrm3s = 0;
        bool b_truepk = false;
        double truepk = 0;                       // dBTP
        bool b_max_truepk = false;
        double max_truepk = 0;
        bool b_loudmntry = false;
        double loudmntry = 0;
        bool b_max_loudmntry = false;
        double max_loudmntry = 0;
        std::int32_t prgmbndy = 0;
        bool b_end_or_start = false;
        std::int32_t prgmbndy_offset = 0;
        bool b_lra = false;
        double lra = 0;                          // LU
        ac4_lra_prac lra_prac_type = AC4_LRA_PRAC_EBU_3342_V1;
        bool b_rtllcomp = false;
        double rtll_comp = 0;                    // dB
        bool operator==(const Ac4LoudnessInfo&) const = default;
    };

    struct Ac4DrcModeCfg {
        ac4_drc_decoder_mode drc_decoder_mode_id = AC4_DRC_MODE_HOME_THEATRE;
        std::int32_t drc_output_level_from = 0;
        std::int32_t drc_output_level_to = 0;
        std::int32_t drc_repeat_id = 0;
        std::int32_t drc_default_profile_flag = 0;
        std::int32_t drc_compression_curve_flag = 0;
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
        bool operator==(const Ac4DrcModeCfg&) const = default;
    };

    struct Ac4DrcInfo {
        bool b_drc_present = false;
        ac4_drc_profile drc_eac3_profile = AC4_DRC_PROFILE_NONE;
        std::vector<Ac4DrcModeCfg> drc_mode_cfgs;
        bool operator==(const Ac4DrcInfo&) const = default;
    };

    struct Ac4AssocMixInfo {
        bool b_scale_main = false;
        double scale_main = 0;                   // dB
        bool b_scale_main_centre = false;
        double scale_main_centre = 0;
        bool b_scale_main_front = false;
        double scale_main_front = 0;
        bool b_pan_associated = false;
        double pan_associated = 0;               // degrees
        bool operator==(const Ac4AssocMixInfo&) const = default;
    };

    struct Ac4DmxLoudCorr {
        bool b_loro_dmx_loud_corr = false;
        double loro_dmx_loud_corr = 0;           // dB
        bool b_loro_dmx_loud_corr_core = false;
        double loro_dmx_loud_corr_core = 0;
        bool b_ltrt_dmx_loud_corr = false;
        double ltrt_dmx_loud_corr = 0;
        bool b_ltrt_dmx_loud_corr_core = false;
        double ltrt_dmx_loud_corr_core = 0;
        bool operator==(const Ac4DmxLoudCorr&) const = default;
    };

    struct Ac4StereoDmxInfo {
        ac4_stereo_dmxgain loro_centre_mixgain = AC4_STEREO_DMXGAIN_PLUS_3_0;
        ac4_stereo_dmxgain loro_surround_mixgain = AC4_STEREO_DMXGAIN_PLUS_3_0;
        ac4_stereo_dmxgain ltrt_centre_mixgain = AC4_STEREO_DMXGAIN_PLUS_3_0;
        ac4_stereo_dmxgain ltrt_surround_mixgain = AC4_STEREO_DMXGAIN_PLUS_3_0;
        bool b_lfe_mixinfo = false;
        double lfe_mixgain = 0;                  // dB
        ac4_preferred_downmix_method preferred_dmx_method = AC4_PREFERRED_DMX_NOT_INDICATED;
        bool operator==(const Ac4StereoDmxInfo&) const = default;
    };

    struct Ac4EmdfInfo {
        std::int32_t emdf_version = 0;
        std::int32_t key_id = 0;
        std::int32_t substream_index = 0;        // -1 absent
        std::int32_t protection_length_primary = 0;
        std::int32_t protection_length_secondary = 0;
        bool operator==(const Ac4EmdfInfo&) const = default;
    };

    struct Ac4EmdfPayload {
        std::int32_t emdf_payload_id = 0;
        std::int32_t emdf_payload_size = 0;
        bool b_smpoffst = false;
        std::int32_t smpoffst = 0;
        bool b_duration = false;
        std::int32_t duration = 0;
        bool b_groupid = false;
        std::int32_t groupid = 0;
        bool operator==(const Ac4EmdfPayload&) const = default;
    };

    struct Ac4BsContentType {
        std::int32_t content_classifier = 0;     // -1 absent
        bool b_language_indicator = false;
        bool b_start_tag = false;
        bool b_serialized_language_tag = false;
        std::vector<std::uint8_t> language_tag_bytes;
        bool operator==(const Ac4BsContentType&) const = default;
    };

    struct Ac4PresInfo {
        bool decodable = false;
        bool b_enable_presentation = false;
        bool b_alternative = false;
        std::int32_t presentation_kind = 0;
        ac4_presentation_type presentation_type = AC4_PRESENTATION_UNDEFINED;
        std::int32_t presentation_version = 0;
        std::int32_t mdcompat = 0;
        std::int32_t presentation_id = 0;
        std::vector<std::int32_t> substream_indexes;   // into Ac4Toc::substreams; negative: none
        std::vector<Ac4BsContentType> content_types;   // one per entry of substream_indexes
        std::u16string presentation_name;
        std::int32_t presentation_substream_index = 0;
        bool b_pres_ndot = false;
        std::int32_t frame_rate_fraction = 0;
        double dialnorm = 0;                           // dB
        Ac4AssocMixInfo assoc_mix_info;
        Ac4StereoDmxInfo stereo_dmx_info;
        Ac4DmxLoudCorr dmx_loud_corr;
        bool cdmx_param_present = false;
        std::int32_t cdmx_param_flag = 0;
        std::int32_t cdmx_param_gain_code = 0;
        bool b_further_loudness_info = false;
        Ac4LoudnessInfo loudness_info;
        bool b_pres_has_lfe = false;
        Ac4DrcInfo drc_info;
        std::vector<Ac4EmdfInfo> emdf_infos;
        std::vector<std::vector<Ac4EmdfPayload>> emdf_payloads;
        bool b_multi_pid = false;
        std::int32_t presentation_index = 0;
        bool operator==(const Ac4PresInfo&) const = default;
    };

    struct Ac4SubstrInfo {
        ac4_channel_mode channel_mode = AC4_CH_UNDEFINED;
        std::int32_t sampling_frequency = 0;
        std::int32_t bitrate_indicator = 0;
        std::int32_t bitrate = 0;                      // bit/s, averaged
        bool b_iframe = false;
        std::int32_t substream_index = 0;
        std::int32_t data_offset = 0;
        std::int32_t data_size = 0;
        std::int32_t role = 0;                         // 0 unknown, 1 main, 2 dialogue, 3 associated, 4 DE
        bool ajoc = false;
        std::int32_t ajoc_upmix_mask = 0;
        std::int32_t sus_ver = 0;
        bool object_based = false;
        double dialnorm = 0;
        bool b_more_basic_metadata = false;
        ac4_dmx_config_2ch pre_dmixtyp_2ch = AC4_DMX_2CH_UNKNOWN;
        ac4_phase90_info phase90_info_2ch = AC4_PHASE90_NOT_INDICATED;
        Ac4StereoDmxInfo stereo_dmx_info;
        Ac4DmxLoudCorr dmx_loud_corr;
        ac4_dmx_config_5ch pre_dmixtyp_5ch = AC4_DMX_5CH_MATRIX_X_SURROUND;
        std::int32_t pre_upmixtyp_5ch = 0;
        std::int32_t pre_upmixtyp_7ch = 0;
        ac4_phase90_info phase90_info_mc = AC4_PHASE90_NOT_INDICATED;
        bool b_surround_attenuation_known = false;
        bool b_lfe_attenuation_known = false;
        std::int32_t dc_blocking = 0;
        bool b_further_loudness_info = false;
        Ac4LoudnessInfo loudness_info;
        bool b_associated = false;
        bool b_dialog = false;
        Ac4AssocMixInfo assoc_mix_info;
        std::int32_t dialog_max_gain = 0;
        bool b_pan_dialog_present = false;
        double pan_dialog[2] = {};
        std::int32_t pan_signal_selector = 0;
        std::int32_t b_4_back_channels_present = 0;
        std::int32_t top_channels_present = 0;
        Ac4DrcInfo drc_info;
        bool b_de_data_present = false;
        bool de_config_flag = false;
        std::int32_t de_method = 0;
        std::int32_t de_max_gain = 0;
        ac4_de_channel_config de_channel_config = AC4_DE_NONE;
        std::vector<Ac4EmdfPayload> emdf_payloads;
        std::int32_t substream_slot = 0;
        bool operator==(const Ac4SubstrInfo&) const = default;
    };

    struct Ac4Toc {
        std::int32_t bitstream_version = 0;
        ac4_fs_index fs_index = AC4_FS_44100;
        ac4_frame_rate_index frame_rate_index = AC4_FRAME_RATE_23_976;
        std::int32_t wait_frames = 0;
        std::int32_t br_code = 0;
        std::int32_t bitrate_estimation_mode = 0;
        ac4_bitrate_estimation_status bitrate_estimation_status = AC4_BITRATE_VALID;
        std::int32_t bitrate_min = 0;
        std::int32_t bitrate_max = 0;
        bool b_iframe_global = false;
        std::int32_t iframe_interval = 0;
        std::int32_t sequence_counter = 0;
        std::int32_t program_id_kind = 0;
        std::int32_t short_program_id = 0;
        std::int32_t n_substreams = 0;
        std::vector<std::int32_t> program_uuid;     // 16 bytes, one per element
        std::vector<Ac4PresInfo> presentations;
        std::vector<Ac4SubstrInfo> substreams;      // one per slot 0..31
        std::uint32_t toc_flags = 0;
        ac4_error_code error_code = AC4_OK;
        ac4_sync_word sync_word = AC4_SYNC_WORD_UNDEFINED;
        bool crc_error = false;
        std::int64_t frame_size = 0;
        // Every member; the record's equality compares all but sequence_counter and the bit-rate
        // bounds, of which it compares the middle (a member added here joins SameAc4Stream in
        // AudioEsInfo.cpp).
        bool operator==(const Ac4Toc&) const = default;
    };

    bool operator==(const AudioEsInfo& other) const;
    bool operator!=(const AudioEsInfo& other) const { return !(*this == other); }

    std::uint32_t flags = 0;
    std::uint32_t bitrate = 0;      // bit/s
    std::uint32_t sampleRate = 0;   // Hz
    // Audio-mode code (the channel layout names of GetAudioChannelLayoutName): 1..4 MPEG audio
    // modes, 5..22 AC-3 and E-AC-3 layouts (5 + 2 x acmod + lfeon), 34..40 AAC channel
    // configurations (33 + channel_configuration), 0 no recognised layout.
    std::uint32_t audioMode = 0;
    bool copyright = false;
    bool original = false;
    std::uint32_t channelCount = 0;
    std::uint32_t kind = 0;
    std::uint32_t mpegVersion = 0;  // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5 (ADTS: 1 MPEG-2, 2 MPEG-4)
    std::uint32_t mpegLayer = 0;    // 1 to 3
    std::uint32_t aacProfile = 0;   // MPEG-2 AAC: 1 Main, 2 LC, 3 SSR, 0 other
    std::uint32_t aacObjectType = 0;           // MPEG-4 audio object type 1..4, 0 other
    std::uint32_t aacExtensionObjectType = 0;  // the same for the extension type
    // The last LOAS frame the LATM parser accepted (never compared).
    std::vector<std::uint8_t> latmFrame;
    std::int32_t dialogueNormalization = 0;  // dB, negative
    std::uint32_t downmixMode = 0;           // 0 not indicated, 1 Lt/Rt, 2 Lo/Ro, 3 reserved
    // The table of contents of the last AC-4 frame parsed.
    Ac4Toc ac4Toc;
    // The MPEG-H stream description. Two records compare equal only while they share the very
    // same description; the MHAS parser hands out a new one only when what it holds changed.
    std::shared_ptr<mmt::CMhasInfoWrapper::SMhasBufferInfo> mpeghInfo;
    std::vector<std::int32_t> mpeghCompatibleProfileLevels;
    // Presets the holder marks unavailable (never compared).
    std::vector<std::int32_t> mpeghUnavailablePresetIds;
};

// The number of channels an audio-mode code stands for (LFE counted), 0 when the code names none.
std::uint32_t AudioModeChannelCount(std::uint32_t audioMode);

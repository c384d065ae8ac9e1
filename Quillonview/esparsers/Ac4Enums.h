#pragma once
// Coded values of the AC-4 table of contents as the parser reports them and the AC-4 records of
// the audio record keep them. Each is a signed 32-bit value; -1 marks a value that was absent
// where the type allows it.

#include <cstdint>

enum ac4_sync_word : std::int32_t {
    AC4_SYNC_WORD_UNDEFINED = 0,
    AC4_SYNC_WORD_NO_CRC = 0xAC40,
    AC4_SYNC_WORD_CRC = 0xAC41,
};

enum ac4_fs_index : std::int32_t {
    AC4_FS_44100 = 0,
    AC4_FS_48000 = 1,
};

// 0 23.976, 1 24, 2 25, 3 29.97, 4 30, 5 47.95, 6 48, 7 50, 8 59.94, 9 60, 10 100, 11 119.88,
// 12 120, 13 23.44 frames per second (the only rate at 44.1 kHz).
enum ac4_frame_rate_index : std::int32_t {
    AC4_FRAME_RATE_23_976 = 0,
    AC4_FRAME_RATE_24 = 1,
    AC4_FRAME_RATE_25 = 2,
    AC4_FRAME_RATE_29_97 = 3,
    AC4_FRAME_RATE_30 = 4,
    AC4_FRAME_RATE_47_95 = 5,
    AC4_FRAME_RATE_48 = 6,
    AC4_FRAME_RATE_50 = 7,
    AC4_FRAME_RATE_59_94 = 8,
    AC4_FRAME_RATE_60 = 9,
    AC4_FRAME_RATE_100 = 10,
    AC4_FRAME_RATE_119_88 = 11,
    AC4_FRAME_RATE_120 = 12,
    AC4_FRAME_RATE_23_44 = 13,
};

enum ac4_presentation_type : std::int32_t {
    AC4_PRESENTATION_UNDEFINED = 0,
    AC4_PRESENTATION_MAIN = 1,
    AC4_PRESENTATION_ASSOCIATED = 2,
    AC4_PRESENTATION_MAIN_AND_ASSOCIATED = 3,
    AC4_PRESENTATION_ALTERNATIVE = 4,
};

// How trustworthy the head's bit-rate bounds are.
enum ac4_bitrate_estimation_status : std::int32_t {
    AC4_BITRATE_VALID = 0,
    AC4_BITRATE_HELD = 1,         // last valid estimate kept after a lost frame
    AC4_BITRATE_UNAVAILABLE = 2,
};

// Loudness practice; 5..13 are reserved.
enum ac4_loud_prac : std::int32_t {
    AC4_LOUD_PRAC_NOT_INDICATED = 0,
    AC4_LOUD_PRAC_ATSC_A85 = 1,
    AC4_LOUD_PRAC_EBU_R128 = 2,
    AC4_LOUD_PRAC_ARIB_TR_B32 = 3,
    AC4_LOUD_PRAC_FREETV_OP59 = 4,
    AC4_LOUD_PRAC_MANUAL = 14,
    AC4_LOUD_PRAC_CONSUMER_LEVELLER = 15,
};

// Loudness-range practice; 2..7 are reserved.
enum ac4_lra_prac : std::int32_t {
    AC4_LRA_PRAC_EBU_3342_V1 = 0,
    AC4_LRA_PRAC_EBU_3342_V2 = 1,
};

// 6 and 7 are reserved.
enum ac4_drc_profile : std::int32_t {
    AC4_DRC_PROFILE_NONE = 0,
    AC4_DRC_PROFILE_FILM_STANDARD = 1,
    AC4_DRC_PROFILE_FILM_LIGHT = 2,
    AC4_DRC_PROFILE_MUSIC_STANDARD = 3,
    AC4_DRC_PROFILE_MUSIC_LIGHT = 4,
    AC4_DRC_PROFILE_SPEECH = 5,
};

// 4..7 are reserved custom modes.
enum ac4_drc_decoder_mode : std::int32_t {
    AC4_DRC_MODE_HOME_THEATRE = 0,
    AC4_DRC_MODE_FLAT_PANEL_TV = 1,
    AC4_DRC_MODE_PORTABLE_SPEAKERS = 2,
    AC4_DRC_MODE_PORTABLE_HEADPHONES = 3,
};

// Channels dialogue enhancement applies to: bit 2 left, bit 1 right, bit 0 centre.
enum ac4_de_channel_config : std::int32_t {
    AC4_DE_NONE = 0,
    AC4_DE_C = 1,
    AC4_DE_R = 2,
    AC4_DE_RC = 3,
    AC4_DE_L = 4,
    AC4_DE_LC = 5,
    AC4_DE_LR = 6,
    AC4_DE_LRC = 7,
};

enum ac4_phase90_info : std::int32_t {
    AC4_PHASE90_NOT_INDICATED = 0,
    AC4_PHASE90_RESERVED = 1,
    AC4_PHASE90_APPLIED = 2,
    AC4_PHASE90_NOT_APPLIED = 3,
};

// 0 +3.0 dB down to 6 -6.0 dB in steps of 1.5 dB, 7 -inf dB.
enum ac4_stereo_dmxgain : std::int32_t {
    AC4_STEREO_DMXGAIN_NOT_PRESENT = -1,
    AC4_STEREO_DMXGAIN_PLUS_3_0 = 0,
    AC4_STEREO_DMXGAIN_PLUS_1_5 = 1,
    AC4_STEREO_DMXGAIN_0_0 = 2,
    AC4_STEREO_DMXGAIN_MINUS_1_5 = 3,
    AC4_STEREO_DMXGAIN_MINUS_3_0 = 4,
    AC4_STEREO_DMXGAIN_MINUS_4_5 = 5,
    AC4_STEREO_DMXGAIN_MINUS_6_0 = 6,
    AC4_STEREO_DMXGAIN_MINUS_INF = 7,
};

// 4..7 are reserved.
enum ac4_dmx_config_5ch : std::int32_t {
    AC4_DMX_5CH_NOT_PRESENT = -1,
    AC4_DMX_5CH_MATRIX_X_SURROUND = 0,
    AC4_DMX_5CH_MATRIX_X_MOVIE = 1,
    AC4_DMX_5CH_MATRIX_X_MUSIC = 2,
    AC4_DMX_5CH_MATRIX_Z = 3,
};

// 4..7 are reserved.
enum ac4_dmx_config_2ch : std::int32_t {
    AC4_DMX_2CH_NOT_PRESENT = -1,
    AC4_DMX_2CH_UNKNOWN = 0,
    AC4_DMX_2CH_LORO = 1,
    AC4_DMX_2CH_MATRIX = 2,
    AC4_DMX_2CH_MATRIX_II = 3,
};

enum ac4_preferred_downmix_method : std::int32_t {
    AC4_PREFERRED_DMX_NOT_PRESENT = -1,
    AC4_PREFERRED_DMX_NOT_INDICATED = 0,
    AC4_PREFERRED_DMX_LORO = 1,
    AC4_PREFERRED_DMX_LTRT = 2,
    AC4_PREFERRED_DMX_MATRIX_II = 3,
};

// Results of the table-of-contents parser's entry points. 18 counts as an error for the
// presenters, though no entry point returns it.
enum ac4_error_code : std::int32_t {
    AC4_OK = 0,
    AC4_NEED_MORE_DATA = 1,       // buffered mode only: no complete frame yet
    AC4_NO_PARSER = 16,
    AC4_MISSING_ARGUMENT = 17,
    AC4_ERROR_18 = 18,
    AC4_BAD_MODE = 19,
    AC4_PARTIAL = 32,             // parsed in part; the result's flags say why
    AC4_UNPARSABLE = 33,
};

// The channel_mode prefix code with one 0 bit appended (so code 0 is 2 and 10 is 4), plus the two
// immersive-stereo values of this system.
enum ac4_channel_mode : std::int32_t {
    AC4_CH_UNDEFINED = 0,
    AC4_CH_MONO = 2,
    AC4_CH_STEREO = 4,
    AC4_CH_IMMERSIVE_STEREO = 8,        // 7.0: 3/4/0 in a version-2 presentation
    AC4_CH_IMMERSIVE_STEREO_LFE = 10,   // 7.1: 3/4/0.1 in a version-2 presentation
    AC4_CH_3_0 = 24,
    AC4_CH_5_0 = 26,
    AC4_CH_5_1 = 28,
    AC4_CH_7_0_340 = 240,
    AC4_CH_7_1_340 = 242,
    AC4_CH_7_0_520 = 244,
    AC4_CH_7_1_520 = 246,
    AC4_CH_7_0_322 = 248,
    AC4_CH_7_1_322 = 250,
    AC4_CH_7_0_4 = 504,
    AC4_CH_7_1_4 = 506,
    AC4_CH_9_0_4 = 1016,
    AC4_CH_9_1_4 = 1018,
    AC4_CH_22_2 = 1020,
    AC4_CH_ESCAPE = 1022,               // reserved code, extended by variable_bits(2)
};

// Channel mask and speaker mask of a channel mode; -1 for the channel mask where the mode has
// none (9.0.4 and wider) and for both of an unknown mode.
struct ac4_channel_masks {
    std::int32_t channel_mask;
    std::int32_t speaker_mask;
};

constexpr ac4_channel_masks ac4_masks_of(std::int32_t mode)
{
    switch (mode) {
        case AC4_CH_MONO: return {0x4, 0x4};
        case AC4_CH_STEREO:
        case AC4_CH_IMMERSIVE_STEREO:
        case AC4_CH_IMMERSIVE_STEREO_LFE: return {0x3, 0x3};
        case AC4_CH_3_0: return {0x7, 0x7};
        case AC4_CH_5_0: return {0x37, 0x37};
        case AC4_CH_5_1: return {0x3F, 0x3F};
        case AC4_CH_7_0_340: return {0xF7, 0xF7};
        case AC4_CH_7_1_340: return {0xFF, 0xFF};
        case AC4_CH_7_0_520: return {0xC037, 0xC37};
        case AC4_CH_7_1_520: return {0xC03F, 0xC3F};
        case AC4_CH_7_0_322: return {0x337, 0x337};
        case AC4_CH_7_1_322: return {0x33F, 0x33F};
        case AC4_CH_7_0_4: return {0x33F7, 0xFC37};
        case AC4_CH_7_1_4: return {0x33FF, 0xFC3F};
        case AC4_CH_9_0_4: return {-1, 0xFCF7};
        case AC4_CH_9_1_4: return {-1, 0xFCFF};
        case AC4_CH_22_2:
        case AC4_CH_ESCAPE: return {-1, 0};
        default: return {-1, -1};
    }
}

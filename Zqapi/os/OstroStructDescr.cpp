#include "Zqapi/os/OstroStructDescr.h"

namespace Zqapi {

OstroStructId::OstroStructId(const char* text, int index) : m_Code(0), m_Text{}, m_Index(index)
{
    for (int i = 0; i < 4; ++i) {
        m_Text[i] = text[i];
        // Each character is added as a signed byte, as the identifier has always been built.
        m_Code += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(text[i]))) << (8 * (3 - i));
    }
}

namespace {

constexpr OstroFieldDescr kHeaderId{0, 5, 0, 0, 0, 0, nullptr};
constexpr OstroFieldDescr kHeaderIndex{4, 5, 0, 0, 0, 0, nullptr};
constexpr OstroFieldDescr kHeaderSize{8, 5, 0, 0, 0, 0, nullptr};

constexpr std::int32_t kSystemDelay[] = {150, 200, 350, 650};
constexpr OstroFieldDescr kSystemFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 9, 3, 0, 0, 4, kSystemDelay},  // DELAY
    {0, 6, 0, 0, 0, 0, nullptr},  // CUR_STATUS
    {4, 6, 0, 0, 0, 0, nullptr},  // AVAIL_MEM
    {8, 6, 0, 0, 0, 0, nullptr},  // ACTUAL_DELAY
    {12, 6, 0, 0, 0, 0, nullptr},  // ERROR_CODE
};
constexpr const char* kSystemNames[] = {"ID", "INDEX", "SIZE", "DELAY", "CUR_STATUS", "AVAIL_MEM", "ACTUAL_DELAY", "ERROR_CODE"};
const OstroSystem kSystemDescr(kSystemFields, kSystemNames);

constexpr OstroFieldDescr kHardwareFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {20, 6, 0, 0, 0, 0, nullptr},  // TEMPERATURE1
    {24, 6, 0, 0, 0, 0, nullptr},  // TEMPERATURE2
};
constexpr const char* kHardwareNames[] = {"ID", "INDEX", "SIZE", "TEMPERATURE1", "TEMPERATURE2"};
const OstroHardware kHardwareDescr(kHardwareFields, kHardwareNames);

constexpr std::int32_t kChannelCommand[] = {0, 2, 3, 4, 5, 6};
constexpr OstroFieldDescr kChannelFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 33, 3, 0, 0, 6, kChannelCommand},  // COMMAND
    {4, 6, 0, 0, 0, 0, nullptr},  // STATE
};
constexpr const char* kChannelNames[] = {"ID", "INDEX", "SIZE", "COMMAND", "STATE"};
const OstroChannel kChannelDescr(kChannelFields, kChannelNames);

constexpr OstroFieldDescr kTsMuxFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 33, 0, 2500000, 128000000, 0, nullptr},  // BITRATE
    {20, 33, 0, 1, 100, 0, nullptr},  // PAT_ITV
    {36, 9, 0, 0, 65535, 0, nullptr},  // TS_ID
    {4, 6, 0, 0, 0, 0, nullptr},  // NUM_PIDS
    {8, 6, 0, 0, 0, 0, nullptr},  // NUM_BYTES
};
constexpr const char* kTsMuxNames[] = {"ID", "INDEX", "SIZE", "BITRATE", "PAT_ITV", "TS_ID", "NUM_PIDS", "NUM_BYTES"};
const OstroTsMux kTsMuxDescr(kTsMuxFields, kTsMuxNames);

constexpr OstroFieldDescr kTsProgFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {20, 9, 0, 16, 8190, 0, nullptr},  // PMT_PID
    {24, 9, 0, 0, 8190, 0, nullptr},  // PCR_PID
    {28, 33, 0, 1, 100, 0, nullptr},  // PMT_ITV
    {32, 33, 0, 1, 40, 0, nullptr},  // PCR_ITV
};
constexpr const char* kTsProgNames[] = {"ID", "INDEX", "SIZE", "PMT_PID", "PCR_PID", "PMT_ITV", "PCR_ITV"};
const OstroTsProg kTsProgDescr(kTsProgFields, kTsProgNames);

constexpr OstroFieldDescr kTsPidFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {4, 6, 0, 0, 0, 0, nullptr},  // PID
    {12, 6, 0, 0, 0, 0, nullptr},  // NUM_BYTES
    {16, 6, 0, 0, 0, 0, nullptr},  // NUM_FRAMES
};
constexpr const char* kTsPidNames[] = {"ID", "INDEX", "SIZE", "PID", "NUM_BYTES", "NUM_FRAMES"};
const OstroTsPid kTsPidDescr(kTsPidFields, kTsPidNames);

constexpr std::int32_t kVidCapWidth[] = {720, 1280, 1920};
constexpr std::int32_t kVidCapHeight[] = {480, 576, 720, 1080};
constexpr std::int32_t kVidCapClosedCap[] = {-1, 0, 1, 3, 5, 6};
constexpr std::int32_t kVidCapAfdbar[] = {0, 1, 3};
constexpr std::int32_t kVidCapPixelDepth[] = {0, 2};
constexpr OstroFieldDescr kVidCapFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 9, 3, 0, 0, 3, kVidCapWidth},  // WIDTH
    {20, 9, 3, 0, 0, 4, kVidCapHeight},  // HEIGHT
    {24, 9, 0, 0, 8, 0, nullptr},  // FRAME_RATE
    {28, 9, 0, 0, 1, 0, nullptr},  // FORMAT
    {32, 9, 0, 0, 1, 0, nullptr},  // DITHERMODE
    {36, 33, 3, 0, 0, 6, kVidCapClosedCap},  // CLOSED_CAP
    {40, 33, 3, 0, 0, 3, kVidCapAfdbar},  // AFDBAR
    {44, 33, 0, 0, 1, 0, nullptr},  // VBI_CAP_FORMAT
    {52, 33, 2, 0, 1, 0, nullptr},  // VIDEO_INDEX_AFD
    {56, 33, 2, 0, 1, 0, nullptr},  // VITC
    {60, 33, 0, 0, 1, 0, nullptr},  // PTS_OFFSET_H
    {64, 33, 0, 0, -1, 0, nullptr},  // PTS_OFFSET_L
    {68, 9, 3, 0, 0, 2, kVidCapPixelDepth},  // PIXEL_DEPTH
    {84, 33, 1, -1, 2, 0, nullptr},  // VBI_SOURCE
    {0, 6, 0, 0, 0, 0, nullptr},  // CUR_STATUS
    {4, 6, 0, 0, 0, 0, nullptr},  // NUM_FRAMES
    {8, 6, 0, 0, 0, 0, nullptr},  // CUR_CAPT
    {12, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_0
    {16, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_1
    {20, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_2
    {24, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_3
    {28, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_4
    {32, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_5
    {36, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_6
    {40, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_7
    {44, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_8
    {48, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_H_9
    {52, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_0
    {56, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_1
    {60, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_2
    {64, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_3
    {68, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_4
    {72, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_5
    {76, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_6
    {80, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_7
    {84, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_8
    {88, 6, 0, 0, 0, 0, nullptr},  // CAPT_PTS_L_9
    {92, 6, 0, 0, 0, 0, nullptr},  // DELTA_PTS
};
constexpr const char* kVidCapNames[] = {"ID", "INDEX", "SIZE", "WIDTH", "HEIGHT", "FRAME_RATE", "FORMAT", "DITHERMODE", "CLOSED_CAP", "AFDBAR", "VBI_CAP_FORMAT", "VIDEO_INDEX_AFD", "VITC", "PTS_OFFSET_H", "PTS_OFFSET_L", "PIXEL_DEPTH", "VBI_SOURCE", "CUR_STATUS", "NUM_FRAMES", "CUR_CAPT", "CAPT_PTS_H_0", "CAPT_PTS_H_1", "CAPT_PTS_H_2", "CAPT_PTS_H_3", "CAPT_PTS_H_4", "CAPT_PTS_H_5", "CAPT_PTS_H_6", "CAPT_PTS_H_7", "CAPT_PTS_H_8", "CAPT_PTS_H_9", "CAPT_PTS_L_0", "CAPT_PTS_L_1", "CAPT_PTS_L_2", "CAPT_PTS_L_3", "CAPT_PTS_L_4", "CAPT_PTS_L_5", "CAPT_PTS_L_6", "CAPT_PTS_L_7", "CAPT_PTS_L_8", "CAPT_PTS_L_9", "DELTA_PTS"};
const OstroVidCap kVidCapDescr(kVidCapFields, kVidCapNames);

constexpr std::int32_t kVidEncClosedCap[] = {-1, 0, 1, 3, 5, 6};
constexpr std::int32_t kVidEncHorzRescale[] = {0, 352, 480, 528, 544, 640, 704, 960, 1280, 1440};
constexpr std::int32_t kVidEncProfile[] = {0, 3, 4, 6, 7, 0, 3, 4, 5};
constexpr std::int32_t kVidEncLevel[] = {0, 30, 31, 32, 40, 41, 0, 2, 4, 5, 6, 8};
constexpr std::int32_t kVidEncAfdbar[] = {0, 1, 3};
constexpr std::int32_t kVidEncPixelDepth[] = {0, 2};
constexpr OstroFieldDescr kVidEncFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 9, 0, 16, 8190, 0, nullptr},  // PID
    {20, 17, 1, -1, 255, 0, nullptr},  // STREAM_ID
    {24, 9, 0, 0, 1, 0, nullptr},  // ENC_TYPE
    {28, 33, 3, 0, 0, 6, kVidEncClosedCap},  // CLOSED_CAP
    {36, 9, 0, 0, 2, 0, nullptr},  // CHROMA_SAMPLING
    {40, 33, 0, 0, 3, 0, nullptr},  // ASPECT_RATIO
    {48, 17, 3, 0, 0, 10, kVidEncHorzRescale},  // HORZ_RESCALE
    {56, 17, 2, 0, 1, 0, nullptr},  // INV_TELECINE_DETECT
    {88, 17, 2, 0, 1, 0, nullptr},  // WEIGHTED_PREDICTION
    {104, 17, 0, 0, 4, 0, nullptr},  // GOP_STRUCTURE
    {108, 33, 0, 0, 300, 0, nullptr},  // GOP_SIZE
    {112, 33, 2, 0, 1, 0, nullptr},  // CLOSED_GOP
    {124, 17, 3, 0, 0, 9, kVidEncProfile},  // PROFILE
    {128, 33, 3, 0, 0, 12, kVidEncLevel},  // LEVEL
    {132, 17, 2, 0, 1, 0, nullptr},  // ADAPTIVE_QUANTIZATION
    {140, 17, 0, 0, 4, 0, nullptr},  // QUANTIZATION_TABLE
    {144, 9, 0, 0, 3, 0, nullptr},  // CODING_MODE
    {148, 17, 0, 0, 0, 0, nullptr},  // RATE_CONTROL_MODE
    {152, 33, 0, 256000, 80000000, 0, nullptr},  // VIDEO_BITRATE
    {156, 17, 0, 256000, 80000000, 0, nullptr},  // VBR_MAX_BITRATE
    {164, 33, 0, 1, 51, 0, nullptr},  // CVBR_TARGET_QP
    {168, 33, 0, 0, 255, 0, nullptr},  // IDR_FREQUENCY
    {184, 33, 0, 0, 1000, 0, nullptr},  // VBV_MAX_DELAY
    {188, 17, 3, 0, 0, 3, kVidEncAfdbar},  // AFDBAR
    {192, 17, 2, 0, 1, 0, nullptr},  // VITC
    {196, 9, 3, 0, 0, 2, kVidEncPixelDepth},  // PIXEL_DEPTH
    {212, 17, 0, 0, 1, 0, nullptr},  // SYNC_LOSS_IMAGE
    {4, 6, 0, 0, 0, 0, nullptr},  // CUR_WIDTH
    {8, 6, 0, 0, 0, 0, nullptr},  // CUR_HEIGHT
    {12, 6, 0, 0, 0, 0, nullptr},  // NUM_FRAMES
    {16, 6, 0, 0, 0, 0, nullptr},  // NUM_BYTES_H
    {20, 6, 0, 0, 0, 0, nullptr},  // NUM_BYTES_L
    {24, 6, 0, 0, 0, 0, nullptr},  // CUR_PROFILE
    {28, 6, 0, 0, 0, 0, nullptr},  // CUR_LEVEL
    {32, 6, 0, 0, 0, 0, nullptr},  // CUR_FRAMEQP
};
constexpr const char* kVidEncNames[] = {"ID", "INDEX", "SIZE", "PID", "STREAM_ID", "ENC_TYPE", "CLOSED_CAP", "CHROMA_SAMPLING", "ASPECT_RATIO", "HORZ_RESCALE", "INV_TELECINE_DETECT", "WEIGHTED_PREDICTION", "GOP_STRUCTURE", "GOP_SIZE", "CLOSED_GOP", "PROFILE", "LEVEL", "ADAPTIVE_QUANTIZATION", "QUANTIZATION_TABLE", "CODING_MODE", "RATE_CONTROL_MODE", "VIDEO_BITRATE", "VBR_MAX_BITRATE", "CVBR_TARGET_QP", "IDR_FREQUENCY", "VBV_MAX_DELAY", "AFDBAR", "VITC", "PIXEL_DEPTH", "SYNC_LOSS_IMAGE", "CUR_WIDTH", "CUR_HEIGHT", "NUM_FRAMES", "NUM_BYTES_H", "NUM_BYTES_L", "CUR_PROFILE", "CUR_LEVEL", "CUR_FRAMEQP"};
const OstroVidEnc kVidEncDescr(kVidEncFields, kVidEncNames);

constexpr OstroFieldDescr kH264EncFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {20, 33, 2, 0, 1, 0, nullptr},  // TRANSF_8X8
    {24, 33, 2, 0, 1, 0, nullptr},  // CABAC
    {56, 17, 0, 0, 1000, 0, nullptr},  // VBV_DELAY_MAX
    {60, 33, 2, 0, 1, 0, nullptr},  // INTRA_SCORE_AVG
    {64, 17, 2, 0, 1, 0, nullptr},  // CHROMA_SCALING_LIST
};
constexpr const char* kH264EncNames[] = {"ID", "INDEX", "SIZE", "TRANSF_8X8", "CABAC", "VBV_DELAY_MAX", "INTRA_SCORE_AVG", "CHROMA_SCALING_LIST"};
const OstroH264Enc kH264EncDescr(kH264EncFields, kH264EncNames);

constexpr OstroFieldDescr kMp2vEncFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 33, 0, 0, 4, 0, nullptr},  // INTRA_DC_PRECISION
    {20, 33, 0, 0, 1, 0, nullptr},  // QSCALE_TYPE
    {24, 33, 0, 0, 1, 0, nullptr},  // INTRA_VLC_FMT
    {28, 33, 2, 0, 1, 0, nullptr},  // ALTERNATE_SCAN
    {44, 17, 0, 0, 728, 0, nullptr},  // VBV_DELAY_MAX
    {48, 17, 2, 0, 1, 0, nullptr},  // LOW_DELAY_FLAG
};
constexpr const char* kMp2vEncNames[] = {"ID", "INDEX", "SIZE", "INTRA_DC_PRECISION", "QSCALE_TYPE", "INTRA_VLC_FMT", "ALTERNATE_SCAN", "VBV_DELAY_MAX", "LOW_DELAY_FLAG"};
const OstroMp2vEnc kMp2vEncDescr(kMp2vEncFields, kMp2vEncNames);

constexpr OstroFieldDescr kAudCapFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 9, 0, 1, 3, 0, nullptr},  // SAMP_RATE
    {20, 9, 0, 0, 10, 0, nullptr},  // CAP_MODE
    {4, 6, 0, 0, 0, 0, nullptr},  // NUM_SAMPS
};
constexpr const char* kAudCapNames[] = {"ID", "INDEX", "SIZE", "SAMP_RATE", "CAP_MODE", "NUM_SAMPS"};
const OstroAudCap kAudCapDescr(kAudCapFields, kAudCapNames);

constexpr std::int32_t kAudEncEncoderType[] = {0, 1, 2, 3, 7, 14, 15, 17};
constexpr std::int32_t kAudEncBitrate[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 15, 18};
constexpr OstroFieldDescr kAudEncFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 9, 0, 16, 8190, 0, nullptr},  // PID
    {20, 9, 1, -1, 255, 0, nullptr},  // STREAM_ID
    {24, 9, 3, 0, 0, 8, kAudEncEncoderType},  // ENCODER_TYPE
    {28, 9, 2, 0, 1, 0, nullptr},  // PASS_THROUGH
    {32, 9, 2, 0, 1, 0, nullptr},  // VOLUME_ADJUSTMENT
    {36, 33, 0, 1073741824, 2147483647, 0, nullptr},  // ADJUST_MANTISSA
    {40, 33, 0, 127, 130, 0, nullptr},  // ADJUST_EXPONENT
    {44, 9, 3, 0, 0, 18, kAudEncBitrate},  // BITRATE
    {48, 33, 1, -100, 400, 0, nullptr},  // AUDIO_DELAY
    {52, 9, 1, 0, 3, 0, nullptr},  // STEREO_MODE
    {56, 9, 2, 0, 1, 0, nullptr},  // ALIGNED_PES
    {4, 6, 0, 0, 0, 0, nullptr},  // NUM_SAMPS
    {8, 6, 0, 0, 0, 0, nullptr},  // NUM_FRAMES
};
constexpr const char* kAudEncNames[] = {"ID", "INDEX", "SIZE", "PID", "STREAM_ID", "ENCODER_TYPE", "PASS_THROUGH", "VOLUME_ADJUSTMENT", "ADJUST_MANTISSA", "ADJUST_EXPONENT", "BITRATE", "AUDIO_DELAY", "STEREO_MODE", "ALIGNED_PES", "NUM_SAMPS", "NUM_FRAMES"};
const OstroAudEnc kAudEncDescr(kAudEncFields, kAudEncNames);

constexpr OstroFieldDescr kAacEncFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 17, 0, 0, 1, 0, nullptr},  // CONTAINER
    {20, 17, 0, 0, 2, 0, nullptr},  // PROFILE
    {24, 17, 2, 0, 1, 0, nullptr},  // CRC_MODE
    {28, 17, 0, 0, 1, 0, nullptr},  // ENC_VERSION
    {32, 17, 0, 0, 1, 0, nullptr},  // ALG_MODE
};
constexpr const char* kAacEncNames[] = {"ID", "INDEX", "SIZE", "CONTAINER", "PROFILE", "CRC_MODE", "ENC_VERSION", "ALG_MODE"};
const OstroAacEnc kAacEncDescr(kAacEncFields, kAacEncNames);

constexpr OstroFieldDescr kAc3EncFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {20, 17, 2, 0, 1, 0, nullptr},  // LFE_CHANNEL
    {24, 17, 2, 0, 1, 0, nullptr},  // LFE_FILTER
    {28, 17, 2, 0, 1, 0, nullptr},  // DYN_RANGE_CTRL1
    {32, 17, 2, 0, 1, 0, nullptr},  // DYN_RANGE_CTRL2
    {36, 17, 2, 0, 1, 0, nullptr},  // SURROUND_DELAY
};
constexpr const char* kAc3EncNames[] = {"ID", "INDEX", "SIZE", "LFE_CHANNEL", "LFE_FILTER", "DYN_RANGE_CTRL1", "DYN_RANGE_CTRL2", "SURROUND_DELAY"};
const OstroAc3Enc kAc3EncDescr(kAc3EncFields, kAc3EncNames);

constexpr OstroFieldDescr kMpaEncFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 17, 2, 0, 1, 0, nullptr},  // CRC
};
constexpr const char* kMpaEncNames[] = {"ID", "INDEX", "SIZE", "CRC"};
const OstroMpaEnc kMpaEncDescr(kMpaEncFields, kMpaEncNames);

constexpr OstroFieldDescr kAesEncFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {16, 17, 0, 0, 2, 0, nullptr},  // BITS_PER_SAMP
};
constexpr const char* kAesEncNames[] = {"ID", "INDEX", "SIZE", "BITS_PER_SAMP"};
const OstroAesEnc kAesEncDescr(kAesEncFields, kAesEncNames);

constexpr OstroFieldDescr kDbyMetaFields[] = {
    kHeaderId, kHeaderIndex, kHeaderSize,
    {24, 9, 0, 1, 31, 0, nullptr},  // DIALNORM_INIT
    {28, 9, 2, 0, 1, 0, nullptr},  // DC_FILTER
    {32, 9, 0, 0, 5, 0, nullptr},  // COMP_CHAR
    {36, 9, 0, 0, 7, 0, nullptr},  // DCOMP
    {40, 9, 0, 0, 7, 0, nullptr},  // D2COMP
    {44, 9, 0, 0, 7, 0, nullptr},  // CCOMP
    {48, 9, 0, 0, 7, 0, nullptr},  // C2COMP
    {52, 9, 2, 0, 1, 0, nullptr},  // USE_DEEMPH
    {56, 9, 2, 0, 1, 0, nullptr},  // BW_FILT_INUSE
    {60, 9, 2, 0, 1, 0, nullptr},  // USE_PHASE90
    {64, 9, 2, 0, 1, 0, nullptr},  // X_BS_I2_EX
    {68, 9, 0, 0, 3, 0, nullptr},  // HEADPHONE_MODE
    {72, 9, 0, 0, 1, 0, nullptr},  // AD_CONV_TYPE
    {76, 9, 0, 0, 31, 0, nullptr},  // MIXING_LEVEL
    {80, 9, 2, 0, 1, 0, nullptr},  // COPYRIGHT_BIT
    {84, 9, 2, 0, 1, 0, nullptr},  // ORIGINAL_BS
    {88, 9, 0, 0, 7, 0, nullptr},  // BS_MODE
    {92, 9, 0, 0, 2, 0, nullptr},  // ROOM_TYPE
    {96, 9, 0, 0, 3, 0, nullptr},  // DOLBY_SUR_MODE
    {100, 9, 2, 0, 1, 0, nullptr},  // LFE_FILT_INUSE
    {104, 9, 2, 0, 1, 0, nullptr},  // X_BS_I1_EX
    {108, 9, 2, 0, 1, 0, nullptr},  // ADV_DRC_INUSE
    {128, 9, 0, 0, 3, 0, nullptr},  // C_MIX_LEVEL
    {132, 9, 0, 0, 3, 0, nullptr},  // SUR_MIX_LEVEL
    {136, 9, 0, 0, 3, 0, nullptr},  // D_MIX_MODE
    {140, 9, 0, 0, 8, 0, nullptr},  // LT_RT_C_MIX_LEVEL
    {144, 9, 0, 3, 8, 0, nullptr},  // LT_RT_SUR_MIX_LEVEL
    {148, 9, 0, 0, 8, 0, nullptr},  // LO_RO_C_MIX_LEVEL
    {152, 9, 0, 3, 8, 0, nullptr},  // LO_RO_SUR_MIX_LEVEL
    {156, 9, 0, 0, 2, 0, nullptr},  // D_SUR_EX_MODE
    {160, 9, 2, 0, 1, 0, nullptr},  // SUR_ATT_ON
    {164, 9, 2, 0, 1, 0, nullptr},  // AUD_PROD_INFO_FLAG
    {168, 9, 2, 0, 1, 0, nullptr},  // LFE_CHANNEL_SWITCH
};
constexpr const char* kDbyMetaNames[] = {"ID", "INDEX", "SIZE", "DIALNORM_INIT", "DC_FILTER", "COMP_CHAR", "DCOMP", "D2COMP", "CCOMP", "C2COMP", "USE_DEEMPH", "BW_FILT_INUSE", "USE_PHASE90", "X_BS_I2_EX", "HEADPHONE_MODE", "AD_CONV_TYPE", "MIXING_LEVEL", "COPYRIGHT_BIT", "ORIGINAL_BS", "BS_MODE", "ROOM_TYPE", "DOLBY_SUR_MODE", "LFE_FILT_INUSE", "X_BS_I1_EX", "ADV_DRC_INUSE", "C_MIX_LEVEL", "SUR_MIX_LEVEL", "D_MIX_MODE", "LT_RT_C_MIX_LEVEL", "LT_RT_SUR_MIX_LEVEL", "LO_RO_C_MIX_LEVEL", "LO_RO_SUR_MIX_LEVEL", "D_SUR_EX_MODE", "SUR_ATT_ON", "AUD_PROD_INFO_FLAG", "LFE_CHANNEL_SWITCH"};
const OstroDbyMeta kDbyMetaDescr(kDbyMetaFields, kDbyMetaNames);

}  // namespace

const OstroSystem& OstroSystem::Instance()
{
    return kSystemDescr;
}

const OstroHardware& OstroHardware::Instance()
{
    return kHardwareDescr;
}

const OstroChannel& OstroChannel::Instance()
{
    return kChannelDescr;
}

const OstroTsMux& OstroTsMux::Instance()
{
    return kTsMuxDescr;
}

const OstroTsProg& OstroTsProg::Instance()
{
    return kTsProgDescr;
}

const OstroTsPid& OstroTsPid::Instance()
{
    return kTsPidDescr;
}

const OstroVidCap& OstroVidCap::Instance()
{
    return kVidCapDescr;
}

const OstroVidEnc& OstroVidEnc::Instance()
{
    return kVidEncDescr;
}

const OstroH264Enc& OstroH264Enc::Instance()
{
    return kH264EncDescr;
}

const OstroMp2vEnc& OstroMp2vEnc::Instance()
{
    return kMp2vEncDescr;
}

const OstroAudCap& OstroAudCap::Instance()
{
    return kAudCapDescr;
}

const OstroAudEnc& OstroAudEnc::Instance()
{
    return kAudEncDescr;
}

const OstroAacEnc& OstroAacEnc::Instance()
{
    return kAacEncDescr;
}

const OstroAc3Enc& OstroAc3Enc::Instance()
{
    return kAc3EncDescr;
}

const OstroMpaEnc& OstroMpaEnc::Instance()
{
    return kMpaEncDescr;
}

const OstroAesEnc& OstroAesEnc::Instance()
{
    return kAesEncDescr;
}

const OstroDbyMeta& OstroDbyMeta::Instance()
{
    return kDbyMetaDescr;
}

const OstroDescrEntry* OstroDescriptors(int& count)
{
    static const OstroDescrEntry kEntries[] = {
        {"OstroSystem", &OstroSystem::Instance()},
        {"OstroHardware", &OstroHardware::Instance()},
        {"OstroChannel", &OstroChannel::Instance()},
        {"OstroTsMux", &OstroTsMux::Instance()},
        {"OstroTsProg", &OstroTsProg::Instance()},
        {"OstroTsPid", &OstroTsPid::Instance()},
        {"OstroVidCap", &OstroVidCap::Instance()},
        {"OstroVidEnc", &OstroVidEnc::Instance()},
        {"OstroH264Enc", &OstroH264Enc::Instance()},
        {"OstroMp2vEnc", &OstroMp2vEnc::Instance()},
        {"OstroAudCap", &OstroAudCap::Instance()},
        {"OstroAudEnc", &OstroAudEnc::Instance()},
        {"OstroAacEnc", &OstroAacEnc::Instance()},
        {"OstroAc3Enc", &OstroAc3Enc::Instance()},
        {"OstroMpaEnc", &OstroMpaEnc::Instance()},
        {"OstroAesEnc", &OstroAesEnc::Instance()},
        {"OstroDbyMeta", &OstroDbyMeta::Instance()},
    };
    count = static_cast<int>(sizeof kEntries / sizeof kEntries[0]);
    return kEntries;
}

}  // namespace Zqapi

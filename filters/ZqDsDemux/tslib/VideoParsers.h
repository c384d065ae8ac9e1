#pragma once
// Header parsers of the video elementary streams: each reads one complete PES payload and
// returns a description of the stream, or none. The last unit of a payload (the one without a
// following start code) is never parsed, so a header is read only once it is known to be whole.

#include "filters/ZqDsDemux/tslib/BitReader.h"
#include "filters/ZqDsDemux/tslib/StreamInfo.h"

#include <cstdint>
#include <memory>

namespace ZqapiTs {

class PidInfoImpl;

// The sample aspect ratios of aspect_ratio_idc 1 to 13 (shared by H.264 and H.265).
inline constexpr std::uint16_t kSampleAspect[14][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},
                                                       {40, 33}, {24, 11}, {20, 11}, {32, 11}, {80, 33},
                                                       {18, 11}, {15, 11}, {64, 33}, {160, 99}};

// MPEG-1/2 video (stream types 0x01, 0x02): sequence header, sequence and display extensions,
// caption user data.
std::unique_ptr<VideoStreamInfo> ParseMpegVideoPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length);
// VC-1 advanced profile (stream type 0xEA): the sequence header.
std::unique_ptr<VideoStreamInfo> ParseVc1Pes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length);

// Unit parsers (one unit from its start code to the next); they throw InvalidBitIdxExc.
void ParseMpegSequenceHeader(VideoStreamInfo& info, const std::uint8_t* unit, std::int32_t length);
void ParseMpegExtension(VideoStreamInfo& info, const std::uint8_t* unit, std::int32_t length);
void ParseMpegUserData(VideoStreamInfo& info, const std::uint8_t* unit, std::int32_t length);
void ParseVc1SequenceHeader(VideoStreamInfo& info, const std::uint8_t* unit, std::int32_t length);

// AVC (stream type 0x1B). Picture-timing SEI without an SPS in the same payload is read into the
// PID's kept record when that is an AVC record.
std::unique_ptr<AvcStreamInfo> ParseAvcPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length);
std::unique_ptr<AvcStreamInfo> ParseAvcSps(const std::uint8_t* unit, std::int32_t length);
void ParseAvcVui(BitReader& reader, AvcStreamInfo& info);
void ParseAvcSei(const std::uint8_t* unit, std::int32_t length, AvcStreamInfo& info);

// HEVC (stream type 0x24). A payload with an SPS but no VPS updates the PID's kept record: the
// record is taken from the PID and returned updated (or deleted when the SPS cannot be read).
std::unique_ptr<VideoStreamInfo> ParseHevcPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length);
std::unique_ptr<VideoStreamInfo> ParseHevcVps(const std::uint8_t* unit, std::int32_t length);
std::unique_ptr<VideoStreamInfo> ParseHevcSps(std::unique_ptr<VideoStreamInfo> info, const std::uint8_t* unit, std::int32_t length);

// JPEG 2000 (stream type 0x21) and JPEG XS (0x32), through the parser the PID keeps.
std::unique_ptr<VideoStreamInfo> ParseJ2kPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length);
std::unique_ptr<VideoStreamInfo> ParseJpegXsPes(PidInfoImpl* pid, const std::uint8_t* payload, std::int32_t length);

struct J2kAccessUnitHeader {
    std::int32_t frameRateDenominator = -1;
    std::int32_t frameRateNumerator = -1;
    std::int32_t fic = -1;
    std::int32_t fio = -1;
    bool fielPresent = false;
    // Doubles the reported height when set. The parser never sets it: the height reported is
    // Ysiz as coded, also for access units whose 'fiel' box says two fields (fielPresent).
    bool fieldCoded = false;
};

class J2kParser : public VesParser {
public:
    J2kParser() noexcept : VesParser(3) {}
    std::int32_t Parse(ZqPidInfo* pid, const std::uint8_t* payload, std::int32_t length, VideoStreamInfo& out) override;
    std::int32_t FillInfo(VideoStreamInfo& out) override;
    std::int32_t ReadAccessUnitHeader(J2kAccessUnitHeader& h, BytePtr& p);
    std::int32_t ReadSiz(BytePtr& p);

    J2kAccessUnitHeader header;
    std::int32_t sizX = -1;
    std::int32_t sizY = -1;
};

class JpegXsParser : public VesParser {
public:
    JpegXsParser() noexcept : VesParser(4) {}
    std::int32_t Parse(ZqPidInfo* pid, const std::uint8_t* payload, std::int32_t length, VideoStreamInfo& out) override;
    std::int32_t FillInfo(VideoStreamInfo&) override { return 0; }
};

}  // namespace ZqapiTs

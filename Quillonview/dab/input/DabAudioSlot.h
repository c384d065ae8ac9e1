#pragma once
// One audio slot per sub-channel (SubChId 0-63): the parameters the receiver needs to open the
// sub-channel, and what the delivered data says about its audio. DAB+ super frames arrive from the
// receiver already corrected and framed; a slot checks their size and their access-unit table and
// keeps the format of their header. Frames that fail a check are dropped and counted.
//
// The access units are decoded to 16-bit PCM with libfaad2 and queued on the slot's output while
// its output flag is set. MPEG Layer II sub-channels are decoded with the program's decoder
// wrapper.

#include "Quillonview/dab/Ensemble.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ZqDecoder {
class FfMpegDecoder;
}

namespace Dab {

// The audio parameters of a DAB+ super frame header (its third byte).
struct DabPlusFormat {
    std::int32_t sampleRateKhz = 0;  // 32 or 48
    bool sbr = false;
    std::int32_t channels = 0;  // 1 or 2
    bool parametricStereo = false;
    std::int32_t mpegSurround = 0;  // 0-7
    bool operator==(const DabPlusFormat&) const = default;
};

DabPlusFormat ReadDabPlusFormat(std::uint8_t headerByte);
// Access units in a super frame of this format and the offset of the first.
std::int32_t AccessUnitCount(const DabPlusFormat& format);
std::size_t FirstAccessUnit(const DabPlusFormat& format);
// The AudioSpecificConfig that configures a raw AAC decoder for the format (2, 5 or 7 bytes).
std::vector<std::uint8_t> AacDecoderConfig(const DabPlusFormat& format);
// Output channels of the decoder: 2 for stereo or parametric stereo.
std::int32_t OutputChannels(const DabPlusFormat& format);

// The access units of one super frame: unit i spans starts[i] up to starts[i + 1] - 2 (its last
// two bytes are its CRC). False when the table read from the frame is not strictly increasing,
// leaves a unit shorter than 2 bytes or points beyond the frame.
struct AccessUnitTable {
    std::int32_t count = 0;
    std::array<std::size_t, 7> starts{};
};
bool ReadAccessUnitTable(const std::uint8_t* frame, std::size_t length, const DabPlusFormat& format,
                         AccessUnitTable& table);

// Where decoded sound goes: interleaved 16-bit PCM at the rate and channel count it was opened
// with. OpenAudio and QueueAudio come from the receiver's delivery thread; ClearAudio from the
// thread that stops a slot's sound (the control thread, or the thread that resets the ensemble),
// so a sink serialises its own calls.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual void OpenAudio(std::int32_t sampleRate, std::int32_t bits, std::int32_t channels) = 0;
    virtual void QueueAudio(const std::uint8_t* data, std::size_t length) = 0;
    // Drops the sound queued for playback and not yet played: the service it belongs to is no
    // longer the one to be heard. A sink that records what it is given keeps all of it (nothing
    // of it waits to be played).
    virtual void ClearAudio() = 0;
};

class DabAudioSlot {
public:
    DabAudioSlot();
    ~DabAudioSlot();
    DabAudioSlot(const DabAudioSlot&) = delete;
    DabAudioSlot& operator=(const DabAudioSlot&) = delete;

    // Copies the sub-channel's organisation; a sub-channel that carries no audio leaves the slot as
    // it is. The last component decides between DAB+ and MPEG Layer II. output: not owned.
    void Setup(const SubChannel& subChannel, PcmSink* output = nullptr);
    // The receiver stopped delivering: the formats are forgotten.
    void Close();

    // Clears the output flag and waits for a block being decoded to finish: once it returns, none
    // of this slot's sound reaches the output until the flag is set again.
    void StopOutput();

    // One block of the sub-channel, on the receiver's delivery thread.
    void OnData(const std::uint8_t* data, std::size_t length);
    void DecodeSuperFrame(const std::uint8_t* data, std::size_t length);
    void DecodeMpeg(const std::uint8_t* data, std::size_t length);

    // What the snapshots show.
    SubChannelAudioStatus Status() const;

    bool IsDabPlus() const { return m_dabPlus.load(); }
    SubChannelOrganisation Organisation() const;
    std::size_t SuperFrameSize() const;
    std::uint32_t DroppedSuperFrames() const;
    std::uint64_t AccessUnits() const;

    // Set while this slot's sound goes to the output.
    std::atomic<bool> audioOutput{false};

    std::uint64_t DecodedFrames() const;

private:
    bool ConfigureAac(const DabPlusFormat& format);
    void CloseAac();

    mutable std::mutex m_mutex;
    PcmSink* m_output = nullptr;
    void* m_aac = nullptr;  // the libfaad2 decoder
    std::unique_ptr<ZqDecoder::FfMpegDecoder> m_mpeg;
    bool m_mpegKnown = false;
    std::int32_t m_mpegRate = 0, m_mpegChannels = 0;
    std::int32_t m_openRate = 0, m_openChannels = 0;
    std::uint64_t m_decodedFrames = 0;
    SubChannelOrganisation m_organisation;
    std::size_t m_superFrameSize = 0;
    std::atomic<bool> m_dabPlus{true};
    bool m_dabPlusKnown = false;
    DabPlusFormat m_dabPlusFormat;
    std::uint32_t m_dropped = 0;
    std::uint64_t m_accessUnits = 0;
};

}  // namespace Dab

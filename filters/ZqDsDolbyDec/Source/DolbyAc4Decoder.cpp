/*
 * Parses the start of AC-4 frames for sample rate and frame length, and keeps the decoder
 * interface working without producing any samples. Decode passes each frame to ReadFrameInfo and
 * reports only a duration, while time stamps are queued and parameters stored as they come. State
 * shared between calls is guarded by one mutex; ReadFrameInfo takes no lock, which lets Decode
 * call it while holding the mutex.
 */
#include "filters/ZqDsDolbyDec/Source/DolbyAc4Decoder.h"

#include "filters/ZqDsDolbyDec/Source/DolbyLogger.h"

namespace {

// Reads bits from the front of a byte range; reads past its end give zeros and mark it.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::int32_t length) : m_data(data), m_bits(std::int64_t(length) * 8) {}
    std::uint32_t Read(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_position) {
            value <<= 1;
            if (m_position < m_bits)
                value |= (m_data[m_position / 8] >> (7 - m_position % 8)) & 1;
            else
                m_overrun = true;
        }
        return value;
    }
    // The table of contents' variable-length field of `count` bits per step.
    std::uint32_t ReadVariable(int count)
    {
        std::uint32_t value = 0;
        // The limit of eight steps ends the loop even if every continuation bit is set.
        for (int steps = 0; steps < 8; ++steps) {
            value += Read(count);
            if (!Read(1))
                break;
            // Adding 1 << count gives each longer form its own range: with count 2, the bits 01 1
            // 10 0 read as 1, then 8, then 10.
            value = (value << count) + (1u << count);
        }
        return value;
    }
    bool Overrun() const { return m_overrun; }

private:
    const std::uint8_t* m_data;
    std::int64_t m_bits;
    std::int64_t m_position = 0;
    bool m_overrun = false;
};

// Samples per frame by frame-rate code at 48 kHz, as fractions {numerator, denominator}.
constexpr std::int64_t kFrameLength48k[14][2] = {
    {2002, 1}, {2000, 1}, {1920, 1}, {8008, 5}, {1600, 1}, {1001, 1}, {1000, 1},
    {960, 1},  {4004, 5}, {800, 1},  {480, 1},  {2002, 5}, {400, 1},  {2048, 1},
};

}  // namespace

bool DolbyAc4Decoder::ReadFrameInfo(const std::uint8_t* frame, std::int32_t length, FrameInfo* info)
{
    // At least 8 bytes are required, so even the 7-byte header below leaves one byte for the bit
    // reader.
    if (!frame || length < 8 || frame[0] != 0xAC || (frame[1] != 0x40 && frame[1] != 0x41))
        return false;
    // A 16-bit size of 0xFFFF announces a further 24-bit size, which makes the header three bytes
    // longer.
    const std::int32_t header = (frame[2] == 0xFF && frame[3] == 0xFF) ? 7 : 4;
    BitReader toc(frame + header, length - header);
    std::uint32_t version = toc.Read(2);
    if (version == 3)
        version += toc.ReadVariable(2);
    toc.Read(10);  // sequence counter
    if (toc.Read(1)) {
        const std::uint32_t waitFrames = toc.Read(3);
        if (waitFrames > 0)
            toc.Read(2);
    }
    const std::uint32_t fsIndex = toc.Read(1);
    const std::uint32_t rateIndex = toc.Read(4);
    // The overrun test comes first because bits past the end read as zeros and could pass for real
    // codes. The limit of 13 keeps the table index in range, and info is written only after all
    // checks pass.
    if (toc.Overrun() || rateIndex > 13 || (fsIndex == 0 && rateIndex != 13))
        return false;
    info->sampleRate = fsIndex ? 48000 : 44100;
    info->lengthNumerator = kFrameLength48k[rateIndex][0];
    info->lengthDenominator = kFrameLength48k[rateIndex][1];
    return true;
}

bool DolbyAc4Decoder::Open()
{
    std::lock_guard lock(m_mutex);
    // Opening again without Close drops the stamps left from the earlier run.
    if (m_open)
        m_timeStamps.clear();
    m_open = true;
    m_framesRead = 0;
    DOLBY_LOG(1, "AC-4 decoding is not available in this build: AC-4 frames are read and produce no sound");
    return true;
}

void DolbyAc4Decoder::Close()
{
    std::lock_guard lock(m_mutex);
    m_open = false;
    m_timeStamps.clear();
}

void DolbyAc4Decoder::Reset()
{
    std::lock_guard lock(m_mutex);
    if (m_open)
        m_timeStamps.clear();
}

int DolbyAc4Decoder::Decode(const std::uint8_t* frame, std::int32_t length, std::int32_t*, std::int32_t* count,
                            std::int64_t* timeStamp, std::int64_t* duration)
{
    std::lock_guard lock(m_mutex);
    *count = 0;
    // Queued before the frame is examined, so an unreadable frame still adds its stamp. The
    // duration is written only for a readable frame on an open decoder; otherwise the caller's
    // value stays.
    PushTimeStamp(*timeStamp);
    FrameInfo info;
    if (m_open && ReadFrameInfo(frame, length, &info)) {
        ++m_framesRead;
        m_lastInfo = info;
        *duration = info.Duration();
    }
    return 0;
}

DolbyAc4Decoder::Parameters DolbyAc4Decoder::CurrentParameters()
{
    std::lock_guard lock(m_mutex);
    return m_parameters;
}

std::int32_t DolbyAc4Decoder::Get(int index)
{
    std::lock_guard lock(m_mutex);
    // The index is not checked here, so the caller must keep it within the parameter array.
    return m_parameters[std::size_t(index)];
}

HRESULT DolbyAc4Decoder::Set(int index, std::int32_t value)
{
    // For the flags 4 and 10 only the low byte counts: 0x100 is stored as 0, and 0x102 as 1.
    std::lock_guard lock(m_mutex);
    // The two flags take the low byte.
    if (index == 4 || index == 10)
        value = (value & 0xFF) != 0 ? 1 : 0;
    // Without a decoder there is nothing to refuse a value: the set is kept for the time one
    // is opened.
    m_parameters[std::size_t(index)] = value;
    return S_OK;
}

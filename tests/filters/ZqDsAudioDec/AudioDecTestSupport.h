#pragma once
// Helpers of the audio decoder's tests: the committed fixtures, ADTS framing, and the float
// samples of grabbed output.

#include "platform/media/SampleGrabber.h"
#include "tests/FileBytes.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace AudioDecTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFixture(const std::string& name)
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/audiodec/" + name);
}

// The frames of a raw ADTS stream, by the frame length of each header.
inline std::vector<Bytes> AdtsFrames(const Bytes& stream)
{
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (at + 7 <= stream.size() && stream[at] == 0xFF && (stream[at + 1] & 0xF0) == 0xF0) {
        const std::size_t length = std::size_t(stream[at + 3] & 3) << 11 | std::size_t(stream[at + 4]) << 3 |
                                   std::size_t(stream[at + 5]) >> 5;
        if (length < 7 || at + length > stream.size())
            break;
        frames.emplace_back(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + length));
        at += length;
    }
    return frames;
}

inline Bytes Join(const std::vector<Bytes>& frames, std::size_t first, std::size_t count)
{
    Bytes out;
    for (std::size_t i = first; i < first + count && i < frames.size(); ++i)
        out.insert(out.end(), frames[i].begin(), frames[i].end());
    return out;
}

inline std::vector<float> Floats(const Bytes& bytes)
{
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The samples that carry audio (the empty preroll sample left out).
inline std::vector<GrabbedSample> AudioSamples(const std::vector<GrabbedSample>& all)
{
    std::vector<GrabbedSample> out;
    for (const GrabbedSample& s : all)
        if (!s.data.empty())
            out.push_back(s);
    return out;
}

}  // namespace AudioDecTest

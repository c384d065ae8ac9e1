// Two decoders of framed bit streams a device delivers. The audio-metadata target reads an SDI
// input's ancillary words as the driver returns them (little-endian 32-bit words of three 10-bit
// words): the ST 2020 packets' user data collected per SDID, then the RDD 6 frames of each stream
// and each frame on its own. The carrier-ID target pushes decided bits (eight a byte, most
// significant first) through the frame decoder in the demodulator's states: sync word search,
// descrambling, the two halves' CRC and BCH checks, the majority vote and the events it queues.

#include "fuzz/FuzzInput.h"

#include "Zqapi/demod/CidFrameDecoder.h"
#include "Zqapi/demod/ZqCidEvents.h"
#include "Zqapi/os/AudioMetadata.h"

#include <algorithm>
#include <array>
#include <vector>

int QvFuzz_AudioMetadata(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = static_cast<std::int32_t>(std::min<std::size_t>(size, Zqapi::kAudioMetadataBufferBytes));
    std::array<std::vector<std::uint8_t>, 9> lists;
    Zqapi::CollectAudioMetadataPackets(data, bytes / 4, bytes, lists);
    std::vector<Zqapi::ZqAudioMetadata> records;
    Zqapi::ParseAudioMetadata(lists, records);
    std::uint32_t sum = static_cast<std::uint32_t>(records.size());
    // The input itself as a run of frames.
    const std::uint8_t* at = data;
    const std::uint8_t* end = data + size;
    for (int frames = 0; at < end && frames < 64; ++frames) {
        Zqapi::ZqAudioMetadata record;
        const std::uint8_t* before = at;
        if (Zqapi::ParseMetadataFrame(at, end, record) != Zqapi::ZQAPI_OK || at <= before) break;
        ++sum;
    }
    QvFuzz::Keep(sum);
    return 0;
}

int QvFuzz_CidFrames(const std::uint8_t* data, std::size_t size)
{
    Zqapi::ZqCidEventQueue queue;
    Zqapi::CidFrameDecoder decoder(1, &queue);
    int state = Zqapi::CidFrameDecoder::kSearchingSync;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // A zero byte after a one: the signal was lost.
        if (data[i] == 0 && i > 0 && data[i - 1] == 1) {
            decoder.Reset();
            state = Zqapi::CidFrameDecoder::kSearchingSync;
            continue;
        }
        for (int b = 7; b >= 0; --b) state = decoder.PushBit((data[i] >> b) & 1, state);
        while (!queue.IsEmpty()) {
            sum += static_cast<std::uint32_t>(queue.Size());
            queue.Pop();
        }
    }
    QvFuzz::Keep(sum + static_cast<std::uint32_t>(decoder.HistorySize()));
    return 0;
}

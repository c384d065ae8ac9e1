// The audio of a DAB sub-channel as the receiver delivers it to the program's audio slot: MPEG
// Layer II frames to the decoder's input (the parser keeps what it took until a frame is whole),
// or DAB+ super frames (size, header, access-unit table) to the AAC decoder, with the sound going
// to an output. The first byte picks the kind, the bit rate (8 to 192 kbit/s in steps of 8) and
// whether the sound is queued; the rest are the delivered blocks: records (FuzzInput.h) for Layer
// II, for DAB+ cut to the super frame's size (every other record as it stands when bit 6 is set,
// so that blocks of a wrong size are met too).

#include "fuzz/FuzzInput.h"

#include "Quillonview/dab/input/DabAudioSlot.h"

#include <algorithm>

namespace {

struct FuzzPcm final : Dab::PcmSink {
    std::uint32_t sum = 0;
    void OpenAudio(std::int32_t sampleRate, std::int32_t bits, std::int32_t channels) override
    {
        sum += static_cast<std::uint32_t>(sampleRate + bits + channels);
    }
    void QueueAudio(const std::uint8_t* data, std::size_t length) override
    {
        for (std::size_t i = 0; i < length; i += 61) sum += data[i];
    }
    void ClearAudio() override { ++sum; }
};

}  // namespace

int QvFuzz_DabAudio(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const bool mpeg = (data[0] & 0x80) != 0;
    const bool records = (data[0] & 0x40) != 0;
    FuzzPcm pcm;
    Dab::Component component;
    component.transport = Dab::AudioTransport{mpeg ? 0 : 63, {}};
    Dab::SubChannel sub;
    sub.kind = 0;
    sub.audio = true;
    sub.form = 1;
    sub.protectionLevel = 2;
    sub.bitRate = 8 * (1 + (data[0] & 0x1F) % 24);
    sub.startAddress = 0;
    sub.components = {&component};
    Dab::DabAudioSlot slot;
    slot.Setup(sub, &pcm);
    slot.audioOutput = (data[0] & 0x20) != 0;
    const std::uint8_t* rest = data + 1;
    const std::size_t left = size - 1;
    if (mpeg || records) {
        QvFuzz::Records blocks(rest, left);
        const std::uint8_t* r = nullptr;
        std::size_t n = 0;
        bool odd = false;
        while (blocks.Next(r, n)) {
            if (mpeg || odd) {
                slot.OnData(r, n);
            } else {
                const std::size_t frame = slot.SuperFrameSize();
                for (std::size_t at = 0; frame > 0 && at + frame <= n; at += frame) slot.OnData(r + at, frame);
            }
            odd = !odd;
        }
    } else {
        const std::size_t frame = slot.SuperFrameSize();
        for (std::size_t at = 0; frame > 0 && at + frame <= left; at += frame) slot.OnData(rest + at, frame);
    }
    const Dab::SubChannelAudioStatus status = slot.Status();
    QvFuzz::Keep(pcm.sum + status.counters.droppedSuperFrames + static_cast<std::uint32_t>(slot.AccessUnits()) +
                 static_cast<std::uint32_t>(slot.DecodedFrames()));
    slot.Close();
    return 0;
}

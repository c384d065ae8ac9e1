#pragma once
// The program's sound output for the DAB input: the decoded slot's PCM goes to an audio-only SDL
// renderer, started with the first sound (an ensemble that is only analysed never starts SDL's
// audio). An output that cannot start keeps its reason and stays silent. Its calls come from the
// delivery thread and, for ClearAudio, the control thread: one lock serialises them.

#include "Quillonview/dab/input/DabAudioSlot.h"

#include <memory>
#include <mutex>
#include <string>

class SdlRenderer;

namespace Dab {

class DabSdlOutput : public PcmSink {
public:
    DabSdlOutput();
    ~DabSdlOutput() override;

    void OpenAudio(std::int32_t sampleRate, std::int32_t bits, std::int32_t channels) override;
    void QueueAudio(const std::uint8_t* data, std::size_t length) override;
    // The device's queue is emptied; an output that never played has nothing to clear.
    void ClearAudio() override;

    // What the output was last opened with and what it has queued (16-bit sample frames).
    std::int32_t SampleRate() const;
    std::int32_t Channels() const;
    std::uint64_t QueuedFrames() const;
    std::string LastError() const;

private:
    bool EnsureRenderer();

    mutable std::mutex m_mutex;
    std::unique_ptr<SdlRenderer> m_renderer;
    bool m_failed = false;
    std::int32_t m_rate = 0, m_bits = 16, m_channels = 0;
    std::uint64_t m_frames = 0;
    std::string m_error;
};

}  // namespace Dab

#pragma once
// The SMPTE ST 2110 input's renderer in the program: the video view's SDL renderer, which takes
// the uncompressed pictures (frames, or field pairs) and the PCM sound the input's reader thread
// hands over. The SDL renderer serialises the calls itself; pictures reach the screen when the
// view draws them on its own thread.

#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/playback/SdlRenderer.h"

#include <atomic>
#include <cstdint>

class Smpte2110SdlOutput final : public Smpte2110Renderer {
public:
    // What was handed to the renderer, over every output of a view (written by the reader thread).
    struct Counts {
        std::atomic<std::uint64_t> frames{0};
        std::atomic<std::uint64_t> fieldPairs{0};
        std::atomic<std::uint64_t> audioBytes{0};
        std::atomic<std::uint64_t> audioRefused{0};
        // How often an SDL audio device was open after the input configured the sound.
        std::atomic<std::uint64_t> audioOpened{0};
    };

    Smpte2110SdlOutput(SdlRenderer& sdl, Counts& counts) : m_sdl(sdl), m_counts(counts) {}

    void OpenAudio(int sampleRate, int bitsPerSample, int channels, bool bigEndian) override
    {
        m_sdl.OpenAudio(sampleRate, bitsPerSample, channels, bigEndian);
        if (m_sdl.HasAudioDevice())
            m_counts.audioOpened.fetch_add(1, std::memory_order_relaxed);
    }
    void QueueAudio(const uint8_t* data, size_t size) override
    {
        if (m_sdl.QueueAudio(SdlBuffer{data, size}))
            m_counts.audioBytes.fetch_add(size, std::memory_order_relaxed);
        else
            m_counts.audioRefused.fetch_add(1, std::memory_order_relaxed);
    }
    void SetVideoFormat(int width, int height, int videoFormat) override
    {
        m_sdl.SetVideoFormat(width, height, videoFormat);
    }
    void ShowFrame(const uint8_t* data, size_t size) override
    {
        m_sdl.RenderFrame(SdlBuffer{data, size});
        m_counts.frames.fetch_add(1, std::memory_order_relaxed);
    }
    void ShowFields(const uint8_t* first, const uint8_t* second, size_t size) override
    {
        m_sdl.RenderFields(SdlBuffer{first, size}, SdlBuffer{second, size});
        m_counts.fieldPairs.fetch_add(1, std::memory_order_relaxed);
    }

private:
    SdlRenderer& m_sdl;
    Counts& m_counts;
};

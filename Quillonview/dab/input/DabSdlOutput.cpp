/*
 * Plays decoded PCM through an SDL renderer that is created on first use. OpenAudio stores the
 * format that QueueAudio needs for its frame count, so it has to come first; blocks queued earlier
 * are dropped.
 */
#include "Quillonview/dab/input/DabSdlOutput.h"

#include "Quillonview/playback/SdlRenderer.h"

#include <exception>

namespace Dab {

DabSdlOutput::DabSdlOutput() = default;
// Defined here because the header only forward-declares SdlRenderer, and deleting it through the
// unique_ptr needs the complete type.
DabSdlOutput::~DabSdlOutput() = default;

bool DabSdlOutput::EnsureRenderer()
{
    if (m_renderer)
        return true;
    // A failed start is remembered, so SDL is not tried again for each block.
    if (m_failed)
        return false;
    try {
        m_renderer = SdlRenderer::Create(0, true);
    } catch (const std::exception& e) {
        // Without a sound device the analysis goes on; the reason is kept.
        m_failed = true;
        m_error = e.what();
        return false;
    }
    return true;
}

void DabSdlOutput::OpenAudio(std::int32_t sampleRate, std::int32_t bits, std::int32_t channels)
{
    std::lock_guard lock(m_mutex);
    m_rate = sampleRate;
    m_bits = bits;
    m_channels = channels;
    if (!EnsureRenderer())
        return;
    m_renderer->OpenAudio(sampleRate, bits, channels, false);
    if (!m_renderer->LastError().empty())
        m_error = m_renderer->LastError();
}

void DabSdlOutput::QueueAudio(const std::uint8_t* data, std::size_t length)
{
    std::lock_guard lock(m_mutex);
    if (m_rate <= 0 || m_channels <= 0 || !EnsureRenderer())
        return;
    if (!m_renderer->QueueAudio(SdlBuffer{data, length})) {
        m_error = m_renderer->LastError();
        return;
    }
    // Only accepted blocks count: 4608 bytes of 16-bit stereo add 4608 / (2 * 2) = 1152 frames.
    m_frames += length / (static_cast<std::size_t>(m_channels) * static_cast<std::size_t>(m_bits / 8));
}

void DabSdlOutput::ClearAudio()
{
    std::lock_guard lock(m_mutex);
    if (m_renderer)
        m_renderer->ClearAudio();
}

std::int32_t DabSdlOutput::SampleRate() const
{
    std::lock_guard lock(m_mutex);
    return m_rate;
}

std::int32_t DabSdlOutput::Channels() const
{
    std::lock_guard lock(m_mutex);
    return m_channels;
}

std::uint64_t DabSdlOutput::QueuedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::string DabSdlOutput::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

}  // namespace Dab

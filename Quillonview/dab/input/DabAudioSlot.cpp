#include "Quillonview/dab/input/DabAudioSlot.h"

#include <neaacdec.h>
// The library's old names would rename ours in a batched build.
#undef AudioSpecificConfig

#include "Quillonview/playback/FfMpegDecoder.h"

#include <array>
#include <variant>

namespace Dab {

DabPlusFormat ReadDabPlusFormat(std::uint8_t b)
{
    DabPlusFormat f;
    f.sampleRateKhz = (b & 0x40) ? 48 : 32;
    f.sbr = (b & 0x20) != 0;
    f.channels = (b & 0x10) ? 2 : 1;
    f.parametricStereo = (b & 0x08) != 0;
    f.mpegSurround = b & 0x07;
    return f;
}

std::int32_t AccessUnitCount(const DabPlusFormat& f)
{
    if (f.sbr)
        return f.sampleRateKhz == 48 ? 3 : 2;
    return f.sampleRateKhz == 48 ? 6 : 4;
}

std::size_t FirstAccessUnit(const DabPlusFormat& f)
{
    if (f.sbr)
        return f.sampleRateKhz == 48 ? 6 : 5;
    return f.sampleRateKhz == 48 ? 11 : 8;
}

std::int32_t OutputChannels(const DabPlusFormat& f)
{
    return f.channels == 2 || f.parametricStereo ? 2 : 1;
}

std::vector<std::uint8_t> AacDecoderConfig(const DabPlusFormat& f)
{
    // Object type 2 (AAC LC); the core runs at half the rate with SBR.
    const bool r48 = f.sampleRateKhz == 48;
    const std::uint8_t coreIndex = f.sbr ? (r48 ? 6 : 8) : (r48 ? 3 : 5);
    std::vector<std::uint8_t> asc;
    asc.push_back(static_cast<std::uint8_t>((2 << 3) | (coreIndex >> 1)));
    // Last bit of the index, channel configuration, 960-sample frames.
    asc.push_back(static_cast<std::uint8_t>(((coreIndex & 1) << 7) | ((f.channels == 2 ? 2 : 1) << 3) | 0x04));
    if (!f.sbr)
        return asc;
    // Sync extension 0x2B7, extension object type 5 (SBR), SBR present and the output rate.
    asc.push_back(0x56);
    asc.push_back(0xE5);
    const std::uint8_t extIndex = r48 ? 3 : 5;
    asc.push_back(static_cast<std::uint8_t>(0x80 | (extIndex << 3) | (f.parametricStereo ? 0x05 : 0x00)));
    if (f.parametricStereo) {
        // The rest of sync extension 0x548 and PS present.
        asc.push_back(0x48);
        asc.push_back(0x80);
    }
    return asc;
}

bool ReadAccessUnitTable(const std::uint8_t* frame, std::size_t length, const DabPlusFormat& format, AccessUnitTable& table)
{
    const std::int32_t n = AccessUnitCount(format);
    const std::size_t first = FirstAccessUnit(format);
    if (length < first)
        return false;
    table.count = n;
    table.starts[0] = first;
    for (std::int32_t k = 1; k < n; ++k) {
        // 12-bit entries packed from byte 3 on; they all lie before the first unit.
        const std::size_t bit = 24 + 12 * static_cast<std::size_t>(k - 1);
        const std::size_t at = bit / 8;
        const std::uint32_t pair = (std::uint32_t(frame[at]) << 8) | frame[at + 1];
        table.starts[static_cast<std::size_t>(k)] = (bit % 8 == 0) ? (pair >> 4) : (pair & 0x0FFF);
    }
    table.starts[static_cast<std::size_t>(n)] = length;
    for (std::int32_t k = 0; k < n; ++k)
        if (table.starts[static_cast<std::size_t>(k) + 1] < table.starts[static_cast<std::size_t>(k)] + 2)
            return false;
    return true;
}

DabAudioSlot::DabAudioSlot() = default;

DabAudioSlot::~DabAudioSlot()
{
    CloseAac();
}

void DabAudioSlot::CloseAac()
{
    if (m_aac)
        NeAACDecClose(static_cast<NeAACDecHandle>(m_aac));
    m_aac = nullptr;
}

// The decoder would be fdk-aac, with its output channels set from the format; that library is
// not in the distribution's free archive, so libfaad2 decodes the same raw access units from the
// same AudioSpecificConfig, and the output is opened with the rate and channels it reports.
bool DabAudioSlot::ConfigureAac(const DabPlusFormat& format)
{
    CloseAac();
    NeAACDecHandle h = NeAACDecOpen();
    if (!h)
        return false;
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(h);
    config->outputFormat = FAAD_FMT_16BIT;
    config->downMatrix = 0;
    NeAACDecSetConfiguration(h, config);
    std::vector<std::uint8_t> asc = AacDecoderConfig(format);
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (NeAACDecInit2(h, asc.data(), static_cast<unsigned long>(asc.size()), &rate, &channels) != 0) {
        NeAACDecClose(h);
        return false;
    }
    m_aac = h;
    return true;
}

std::uint64_t DabAudioSlot::DecodedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_decodedFrames;
}

void DabAudioSlot::Setup(const SubChannel& s, PcmSink* output)
{
    if (!s.audio)
        return;
    std::lock_guard lock(m_mutex);
    m_output = output;
    m_openRate = 0;
    m_openChannels = 0;
    for (const Component* c : s.components) {
        const auto* audio = std::get_if<AudioTransport>(&c->transport);
        m_dabPlus = !(audio && audio->ascTy == 0);
    }
    m_organisation = {s.form, s.protectionLevel, s.option, s.bitRate, s.startAddress, s.size};
    m_superFrameSize = m_dabPlus ? 110 * static_cast<std::size_t>(s.bitRate / 8) : 0;
    if (!m_dabPlus) {
        m_mpeg = std::make_unique<ZqDecoder::FfMpegDecoder>();
        m_mpeg->Open(ZqDecoder::DecoderConfig{1});
    }
    m_mpegKnown = false;
}

void DabAudioSlot::Close()
{
    std::lock_guard lock(m_mutex);
    m_dabPlusKnown = false;
    m_dabPlusFormat = {};
    m_mpegKnown = false;
    m_openRate = 0;
    m_openChannels = 0;
    CloseAac();
}

void DabAudioSlot::StopOutput()
{
    audioOutput = false;
    // The decoders read the flag under the slot's lock: taking it once is the barrier.
    std::lock_guard lock(m_mutex);
}

void DabAudioSlot::OnData(const std::uint8_t* data, std::size_t length)
{
    if (m_dabPlus)
        DecodeSuperFrame(data, length);
    else
        DecodeMpeg(data, length);
}

void DabAudioSlot::DecodeMpeg(const std::uint8_t* data, std::size_t length)
{
    std::lock_guard lock(m_mutex);
    if (!m_mpeg)
        return;
    // The PCM of the block, collected on the stack and queued once (more often only when it
    // does not fit).
    std::array<std::uint8_t, 8192> pcm;
    int written = 0;
    ZqDecoder::DecoderAudioFormat format;
    const auto flush = [&] {
        if (written == 0)
            return;
        m_mpegKnown = true;
        m_mpegRate = format.sampleRate;
        m_mpegChannels = format.channels;
        if (audioOutput && m_output) {
            if (format.sampleRate != m_openRate || format.channels != m_openChannels) {
                m_output->OpenAudio(format.sampleRate, 16, format.channels);
                m_openRate = format.sampleRate;
                m_openChannels = format.channels;
            }
            m_output->QueueAudio(pcm.data(), static_cast<std::size_t>(written));
        }
        written = 0;
    };
    std::size_t at = 0;
    while (at < length) {
        int consumed = 0;
        const int sent = m_mpeg->Send({data + at, static_cast<int>(length - at)}, &consumed);
        if (consumed <= 0 && sent != ZqDecoder::kDecoderOk)
            break;
        at += static_cast<std::size_t>(consumed > 0 ? consumed : 0);
        if (sent != ZqDecoder::kDecoderOk)
            continue;  // the parser keeps what it took until a frame is whole
        for (;;) {
            ZqDecoder::DecoderAudioFormat f;
            const int r = m_mpeg->Receive({pcm.data(), static_cast<std::int64_t>(pcm.size())}, &written, &f);
            if (r == ZqDecoder::kDecoderOk) {
                format = f;
                continue;
            }
            if (r == ZqDecoder::kDecoderBufferFull && written > 0) {
                flush();
                continue;
            }
            break;  // needs input, or an error: the next block goes on
        }
    }
    flush();
}

void DabAudioSlot::DecodeSuperFrame(const std::uint8_t* data, std::size_t length)
{
    std::lock_guard lock(m_mutex);
    if (length != m_superFrameSize || length < 3) {
        ++m_dropped;
        return;
    }
    const DabPlusFormat format = ReadDabPlusFormat(data[2]);
    // The access units would be cut where the table says; a table whose starts run backwards
    // or past the frame would hand the decoder bytes outside the frame. Such a frame is dropped.
    AccessUnitTable table;
    if (!ReadAccessUnitTable(data, length, format, table)) {
        ++m_dropped;
        return;
    }
    if (!m_dabPlusKnown || !(format == m_dabPlusFormat) || !m_aac) {
        m_dabPlusFormat = format;
        m_dabPlusKnown = true;
        if (!ConfigureAac(format)) {
            ++m_dropped;
            m_dabPlusKnown = false;
            return;
        }
    }
    m_accessUnits += static_cast<std::uint64_t>(table.count);
    auto* h = static_cast<NeAACDecHandle>(m_aac);
    for (std::int32_t i = 0; i < table.count; ++i) {
        const std::size_t begin = table.starts[static_cast<std::size_t>(i)];
        const std::size_t end = table.starts[static_cast<std::size_t>(i) + 1] - 2;  // without the unit's CRC
        if (end <= begin)
            continue;
        NeAACDecFrameInfo info{};
        // The decoder only reads the unit.
        void* pcm = NeAACDecDecode(h, &info, const_cast<std::uint8_t*>(data + begin), static_cast<unsigned long>(end - begin));
        if (!pcm || info.error != 0 || info.samples == 0 || info.channels == 0)
            continue;
        ++m_decodedFrames;
        if (!audioOutput || !m_output)
            continue;
        const auto rate = static_cast<std::int32_t>(info.samplerate);
        const auto channels = static_cast<std::int32_t>(info.channels);
        if (rate != m_openRate || channels != m_openChannels) {
            m_output->OpenAudio(rate, 16, channels);
            m_openRate = rate;
            m_openChannels = channels;
        }
        m_output->QueueAudio(static_cast<const std::uint8_t*>(pcm), static_cast<std::size_t>(info.samples) * 2);
    }
}

SubChannelAudioStatus DabAudioSlot::Status() const
{
    std::lock_guard lock(m_mutex);
    SubChannelAudioStatus s;
    s.counters.droppedSuperFrames = m_dropped;
    if (m_mpegKnown && !m_dabPlus) {
        s.format.state = 0;
        s.format.mpegPresent = true;
        s.format.mpegSampleRate = m_mpegRate;
        s.format.mpegStereo = m_mpegChannels == 2;
    } else if (m_dabPlusKnown) {
        s.format.state = 0;
        s.format.dabPlusPresent = true;
        s.format.dabPlusSampleRateKhz = m_dabPlusFormat.sampleRateKhz;
        s.format.parametricStereo = m_dabPlusFormat.parametricStereo ? 1 : 0;
        s.format.spectralBandReplication = m_dabPlusFormat.sbr ? 1 : 0;
        s.format.dabPlusStereo = m_dabPlusFormat.channels == 2;
    }
    return s;
}

SubChannelOrganisation DabAudioSlot::Organisation() const
{
    std::lock_guard lock(m_mutex);
    return m_organisation;
}

std::size_t DabAudioSlot::SuperFrameSize() const
{
    std::lock_guard lock(m_mutex);
    return m_superFrameSize;
}

std::uint32_t DabAudioSlot::DroppedSuperFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

std::uint64_t DabAudioSlot::AccessUnits() const
{
    std::lock_guard lock(m_mutex);
    return m_accessUnits;
}

}  // namespace Dab

#include "Quillonview/atsc3/Atsc3DecService.h"

#include "Quillonview/atsc3/SignalingStore.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/CodecNames.h"

#include <cmath>

namespace Atsc3 {

namespace {

// A frame rate as the decoder takes it: the NTSC rates as exact fractions, others in thousandths.
void SetAtsc3FrameRate(DecVideoFormat& format, double rate)
{
    if (!(rate > 0 && rate < 1000))
        return;
    const double ntsc = rate * 1.001;
    if (std::fabs(ntsc - std::round(ntsc)) < 0.01 && std::fabs(rate - std::round(rate)) > 0.01) {
        format.frameRateNum = static_cast<std::uint32_t>(std::lround(ntsc)) * 1000;
        format.frameRateDen = 1001;
    } else {
        format.frameRateNum = static_cast<std::uint32_t>(std::lround(rate * 1000));
        format.frameRateDen = 1000;
    }
}

DecVideoFormat Atsc3FormatFromEsInfo(const VideoEsInfo& v)
{
    DecVideoFormat format;
    if ((v.flags & VideoEsInfo::kSize) && v.width > 0 && v.height > 0) {
        format.width = static_cast<std::uint32_t>(v.width);
        format.height = static_cast<std::uint32_t>(v.height);
    }
    if (v.flags & VideoEsInfo::kFrameRate)
        SetAtsc3FrameRate(format, v.frameRate);
    if ((v.flags & VideoEsInfo::kDisplayRatio) && v.darWidth > 0 && v.darHeight > 0) {
        format.aspectNum = static_cast<std::uint32_t>(std::lround(v.darWidth * 100));
        format.aspectDen = static_cast<std::uint32_t>(std::lround(v.darHeight * 100));
    }
    return format;
}

}  // namespace

std::u16string Atsc3StreamLabel(const StreamInfo& stream, std::uint32_t standardType)
{
    const std::u16string number = [&] {
        std::string digits = std::to_string(stream.key.streamId);
        return std::u16string(digits.begin(), digits.end());
    }();
    std::u16string label = standardType == 1 ? u"TSI " + number : standardType == 2 ? u"PacketID " + number : number;
    if (stream.codec) {
        CodecsEntry entry;
        entry.m_fourCc = stream.codec->fourCc;
        entry.m_kind = static_cast<std::int32_t>(stream.codec->streamKind);
        entry.m_profile = stream.codec->profile;
        label += u" (" + GetCodecName(entry) + u")";
    }
    return label;
}

std::u16string DecStream::GetDisplayName(int) const
{
    return Atsc3StreamLabel(m_stream, m_standardType);
}

DecService::DecService(const Service& service, const StreamDatabase* streams)
    : m_service(CopyAtsc3Service(service)), m_streams(streams)
{
}

StreamKey DecService::NoChoice()
{
    StreamKey key;
    key.service.port = 65535;
    key.streamId = kNoStream;
    return key;
}

bool DecService::IsOffered(const StreamInfo& stream, std::uint32_t streamClass)
{
    return stream.streamClass == streamClass && !stream.isProtected;
}

bool DecService::OffersStreams() const
{
    for (const auto& [key, stream] : m_service.streams)
        if (IsOffered(stream, kStreamClassVideo) || IsOffered(stream, kStreamClassAudio))
            return true;
    return false;
}

std::u16string DecService::GetDisplayName() const
{
    if (!m_service.name.empty())
        return m_service.name;
    if (!m_service.shortName.empty())
        return m_service.shortName;
    const std::string id = std::to_string(m_service.sltServiceId);
    return u"Service: " + std::u16string(id.begin(), id.end());
}

std::u16string DecService::GetStreamLabel(const StreamKey& key) const
{
    const auto it = m_service.streams.find(key);
    if (it == m_service.streams.end()) {
        const std::string digits = std::to_string(key.streamId);
        return std::u16string(digits.begin(), digits.end());
    }
    return Atsc3StreamLabel(it->second, m_service.standardType);
}

const StreamInfo* DecService::FirstWithId(std::uint32_t streamId) const
{
    for (const auto& [key, stream] : m_service.streams)
        if (key.streamId == streamId)
            return &stream;
    return nullptr;
}

const StreamInfo* DecService::Chosen(const StreamKey& key) const
{
    const auto it = m_service.streams.find(key);
    return it == m_service.streams.end() ? nullptr : &it->second;
}

std::size_t DecService::Choose(std::uint32_t streamClass, std::int32_t id, bool fallBack, StreamKey& choice)
{
    std::size_t position = 0;
    const StreamInfo* first = nullptr;
    for (const auto& [key, stream] : m_service.streams) {
        if (!IsOffered(stream, streamClass))
            continue;
        if (first == nullptr)
            first = &stream;
        if (key.streamId == static_cast<std::uint32_t>(id)) {
            choice = key;
            return position;
        }
        ++position;
    }
    if (fallBack && first != nullptr) {
        choice = first->key;
        return 0;
    }
    return position;
}

std::vector<std::unique_ptr<IDecStream>> DecService::Offered(std::uint32_t streamClass) const
{
    std::vector<std::unique_ptr<IDecStream>> list;
    for (const auto& [key, stream] : m_service.streams)
        if (IsOffered(stream, streamClass))
            list.push_back(std::make_unique<DecStream>(stream, m_service.standardType));
    return list;
}

std::int32_t DecService::GetVideoCodec() const
{
    const StreamInfo* stream = Chosen(m_video);
    if (stream == nullptr || !stream->codec)
        return 0;
    switch (stream->codec->streamKind) {
    case 10: return 2;
    case 12: return 6;
    default: return 0;
    }
}

std::int32_t DecService::GetAudioCodec() const
{
    const StreamInfo* stream = Chosen(m_audio);
    if (stream == nullptr || !stream->codec)
        return 0;
    switch (stream->codec->streamKind) {
    case 2: return 1;
    case 3: return 8;
    case 5: return 2;
    case 6: return 3;
    case 7: return 4;
    case 14: return 6;
    case 15: return 7;
    default: return 0;
    }
}

DecVideoFormat DecService::GetVideoFormat() const
{
    DecVideoFormat format;
    const StreamInfo* stream = FirstWithId(m_video.streamId);
    if (stream == nullptr)
        return format;
    format.width = stream->width.value_or(0);
    format.height = stream->height.value_or(0);
    if (stream->frameRate)
        SetAtsc3FrameRate(format, *stream->frameRate);
    if (m_streams != nullptr)
        if (const auto info = StreamDatabase::FindInfo(m_streams->videoInfos, stream->key))
            return Atsc3FormatFromEsInfo(*info);
    return format;
}

DecAudioFormat DecService::GetAudioFormat() const
{
    DecAudioFormat format;
    if (const StreamInfo* stream = FirstWithId(m_audio.streamId)) {
        format.bitRate = stream->bandwidth.value_or(0);
        format.samplingFrequency = stream->samplingRate.value_or(0);
    }
    return format;
}

}  // namespace Atsc3

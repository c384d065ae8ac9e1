/*
 * Sorts the components of a program into video, audio and teletext lists and answers questions
 * about the one selected in each. The lists are filled once, in the constructor, and the
 * selections start at -1, so the getters report "nothing" until a Select call succeeds or falls
 * back. Names and codecs come from the copied components alone. The formats are read from the
 * shared Pid records at each call, under the mutex when there is one.
 */
#include "Quillonview/tsanalysis/DecService.h"

#include <cmath>

#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/TempString.h"
#include "Quillonview/tsanalysis/PidDatabase.h"

namespace {

constexpr int kDvb = 0;
constexpr int kAtsc = 1;
constexpr int kIsdb = 3;

std::u16string FormatId(std::int32_t value, bool hex)
{
    // 256 is written as 0x0100 or 256.
    return hex ? std::u16string(TempString(u"0x%04X", value)) : std::u16string(TempString(u"%d", value));
}

bool IsVideoType(std::uint32_t t)
{
    switch (t) {
    case 0x01: case 0x02: case 0x1B: case 0x24: case 0x32: case 0x42: case 0x80: case 0xD2: case 0xD4: case 0xD6: case 0xEA:
        return true;
    default:
        return false;
    }
}

bool IsAudio(const ServiceComponent& c, int standard)
{
    // Only the low 16 bits are compared, as wherever this file tests a stream type.
    const std::uint32_t t = c.streamType & 0xFFFF;
    switch (t) {
    case 0x03: case 0x04: case 0x0F: case 0x11: case 0x2D:
        return true;
    case 0x06:
        // Type 0x06 says only "private data", so the kind has to identify it as audio, and only
        // under DVB or ISDB. The three kinds accepted here are the ones GetAudioCodec tells apart.
        return (standard == kDvb || standard == kIsdb) &&
               (c.privateDataKind == 1 || c.privateDataKind == 16 || c.privateDataKind == 32);
    case 0x81: case 0x87: case 0x99:
        // Under other standards these numbers are not taken as audio, and the component ends up in
        // no list.
        return standard == kAtsc;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DecStream

std::u16string DecStream::GetDisplayName(int standard) const
{
    // The temporary strings live until the end of the full expression, so their c_str() pointers
    // stay valid while the text is formatted.
    return std::u16string(TempString(u"%s (%s)", FormatId(m_component.pid, m_options.pidHex).c_str(),
                                     GetStreamTypeLongName(m_component.streamType & 0xFFFF, -1,
                                                           static_cast<std::int32_t>(m_component.privateDataKind),
                                                           standard)
                                         .c_str()));
}

// ---------------------------------------------------------------------------------------------
// DecService

DecService::DecService(const Service& service, int standard, const PidDatabase* pids, std::recursive_mutex* mutex,
                       const DecDisplayOptions& options)
    : m_service(service), m_pids(pids), m_mutex(mutex), m_options(options)
{
    for (const ServiceComponent& c : m_service.components) {
        // Scrambled components are left out of every list. The state is read once, without locking
        // here, so a later change shows only in a newly built object. Without a PidDatabase
        // nothing is filtered.
        if (m_pids != nullptr && c.pid >= 0 && (*m_pids)[static_cast<std::size_t>(c.pid)].scrambled != 0) {
            continue;
        }
        const std::uint32_t t = c.streamType & 0xFFFF;
        if (IsVideoType(t)) {
            m_video.push_back(c);
        } else if (IsAudio(c, standard)) {
            m_audio.push_back(c);
        } else if (t == 0x06 && c.privateDataKind == 2 && (standard == kDvb || standard == kIsdb)) {
            // Teletext shares type 0x06 with private audio; kind 2 is not one of the audio kinds,
            // so the order of the tests does not matter. Components that match none of the three
            // tests are dropped.
            m_teletext.push_back(c);
        }
    }
}

std::u16string DecService::GetDisplayName() const
{
    const std::u16string id = FormatId(m_service.programNumber, m_options.serviceIdHex);
    if (m_service.name.empty()) {
        return std::u16string(TempString(u"Program: %s", id.c_str()));
    }
    // Control codes (DVB emphasis and the like) are not for menus.
    std::u16string name;
    for (char16_t c : m_service.name) {
        // Drops U+0000 to U+0005 and U+0081 to U+009F; for example the DVB emphasis codes U+0086
        // and U+0087 disappear while the text between them stays.
        if (c >= 0x0006 && !(c >= 0x0081 && c <= 0x009F)) {
            name.push_back(c);
        }
    }
    return std::u16string(TempString(u"%s (ID: %s)", name.c_str(), id.c_str()));
}

const ServiceComponent* DecService::Selected(const std::vector<ServiceComponent>& list, std::int32_t index) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index. The pointer
    // refers into the member list, which is not altered after construction.
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

std::u16string DecService::StreamName(const std::vector<ServiceComponent>& list, std::int32_t index,
                                      int standard) const
{
    const ServiceComponent* c = Selected(list, index);
    return c == nullptr ? std::u16string(u"-") : DecStream(*c, m_options).GetDisplayName(standard);
}

std::size_t DecService::Select(const std::vector<ServiceComponent>& list, std::int32_t pid, bool fallBack,
                               std::int32_t& selected)
{
    // With duplicate PIDs the first entry wins.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].pid == pid) {
            selected = static_cast<std::int32_t>(i);
            return i;
        }
    }
    // The result and the selection differ on a fallback: for PIDs 101 and 102, asking for 200 with
    // fallBack selects index 0 but returns 2, so the caller can still tell that the PID was not
    // found. On an empty list index 0 is stored as well, and Selected then yields null.
    selected = fallBack ? 0 : -1;
    return list.size();
}

std::vector<std::unique_ptr<IDecStream>> DecService::Streams(const std::vector<ServiceComponent>& list) const
{
    std::vector<std::unique_ptr<IDecStream>> out;
    for (const ServiceComponent& c : list) {
        // Each DecStream holds its own copy of the component, so the returned objects may outlive
        // this service.
        out.push_back(std::make_unique<DecStream>(c, m_options));
    }
    return out;
}

std::u16string DecService::GetVideoStreamName(int standard) const
{
    return StreamName(m_video, m_selectedVideo, standard);
}

std::int32_t DecService::GetVideoPid() const
{
    const ServiceComponent* c = Selected(m_video, m_selectedVideo);
    return c == nullptr ? -1 : c->pid;
}

std::int32_t DecService::GetVideoCodec() const
{
    const ServiceComponent* c = Selected(m_video, m_selectedVideo);
    if (c == nullptr) {
        // 0 means that no video is selected; a selected stream whose type has no case of its own,
        // such as 0x02, gives 1.
        return 0;
    }
    switch (c->streamType & 0xFFFF) {
    case 0x1B: return 2;
    case 0xEA: return 3;
    case 0x21: return 5;
    case 0x24: return 6;
    case 0x42: return 7;
    case 0x32: return 8;
    default: return 1;
    }
}

DecVideoFormat DecService::GetVideoFormat() const
{
    DecVideoFormat format;
    const ServiceComponent* c = Selected(m_video, m_selectedVideo);
    if (c == nullptr || m_pids == nullptr || c->pid < 0) {
        // The defaults go back unchanged: 720 x 576, with frame rate and aspect ratio 0/0. Below,
        // each part is replaced only if the record marks it valid, so a result can mix defaults
        // and measured values.
        return format;
    }
    // Declared outside the if so that the lock lasts until the return; record is a reference into
    // shared data. The mutex is recursive, so a caller already holding it can call this.
    std::unique_lock<std::recursive_mutex> lock;
    if (m_mutex != nullptr) {
        lock = std::unique_lock<std::recursive_mutex>(*m_mutex);
    }
    const Pid& record = (*m_pids)[static_cast<std::size_t>(c->pid)];
    if (record.videoValid) {
        const VideoEsInfo& v = record.video;
        if ((v.flags & VideoEsInfo::kSize) && v.width > 0 && v.height > 0) {
            format.width = static_cast<std::uint32_t>(v.width);
            format.height = static_cast<std::uint32_t>(v.height);
        }
        if ((v.flags & VideoEsInfo::kFrameRate) && v.frameRate > 0 && v.frameRate < 1000) {
            // The NTSC rates as their exact fractions, other rates in thousandths.
            const double ntsc = v.frameRate * 1.001;
            // 29.97 * 1.001 is within 0.01 of 30 and becomes 30000/1001, while 25 * 1.001 = 25.025
            // is not near a whole number and gives 25000/1000. The second test keeps low whole
            // rates out: 5 * 1.001 = 5.005 would pass the first one.
            if (std::fabs(ntsc - std::round(ntsc)) < 0.01 && std::fabs(v.frameRate - std::round(v.frameRate)) > 0.01) {
                format.frameRateNum = static_cast<std::uint32_t>(std::lround(ntsc)) * 1000;
                format.frameRateDen = 1001;
            } else {
                format.frameRateNum = static_cast<std::uint32_t>(std::lround(v.frameRate * 1000));
                format.frameRateDen = 1000;
            }
        }
        if ((v.flags & VideoEsInfo::kDisplayRatio) && v.darWidth > 0 && v.darHeight > 0) {
            // Scaling by 100 keeps two decimals of the ratio in integers; 16:9 becomes 1600/900,
            // unreduced.
            format.aspectNum = static_cast<std::uint32_t>(std::lround(v.darWidth * 100));
            format.aspectDen = static_cast<std::uint32_t>(std::lround(v.darHeight * 100));
        }
    }
    return format;
}

std::size_t DecService::SelectVideo(std::int32_t pid, bool fallBack)
{
    return Select(m_video, pid, fallBack, m_selectedVideo);
}

std::u16string DecService::GetAudioStreamName(int standard) const
{
    return StreamName(m_audio, m_selectedAudio, standard);
}

std::int32_t DecService::GetAudioPid() const
{
    const ServiceComponent* c = Selected(m_audio, m_selectedAudio);
    return c == nullptr ? -1 : c->pid;
}

std::int32_t DecService::GetAudioCodec() const
{
    const ServiceComponent* c = Selected(m_audio, m_selectedAudio);
    if (c == nullptr) {
        return 0;
    }
    switch (c->streamType & 0xFFFF) {
    case 0x06:
        // Kinds 1, 16 and 32 give the same codes as types 0x81, 0x87 and 0x99 below, so
        // private-data audio and its ATSC counterpart reach the decoder alike.
        return c->privateDataKind == 1 ? 2 : c->privateDataKind == 16 ? 3 : c->privateDataKind == 32 ? 4 : 1;
    case 0x81: return 2;
    case 0x87: return 3;
    case 0x99: return 4;
    case 0x0F: return 6;
    case 0x11: return 7;
    case 0x2D:
    case 0x2E: return 8;
    default: return 1;
    }
}

DecAudioFormat DecService::GetAudioFormat() const
{
    DecAudioFormat format;
    const ServiceComponent* c = Selected(m_audio, m_selectedAudio);
    if (c == nullptr || m_pids == nullptr || c->pid < 0) {
        return format;
    }
    // Held until the return, as in GetVideoFormat, so the description bytes are also copied under
    // the lock.
    std::unique_lock<std::recursive_mutex> lock;
    if (m_mutex != nullptr) {
        lock = std::unique_lock<std::recursive_mutex>(*m_mutex);
    }
    const Pid& record = (*m_pids)[static_cast<std::size_t>(c->pid)];
    if (record.audioValid) {
        const AudioEsInfo& a = record.audio;
        // Once the record is valid, bit rate and sampling frequency replace the defaults without a
        // check of their own.
        format.bitRate = a.bitrate;
        format.samplingFrequency = a.sampleRate;
        format.description = a.latmFrame;
        switch (a.audioMode) {
        case 4: case 7: format.channelCode = 1; break;
        case 11: case 13: format.channelCode = 3; break;
        case 15: case 17: format.channelCode = 4; break;
        case 19: format.channelCode = 5; break;
        // Modes without a case are reported as stereo.
        default: format.channelCode = 2; break;
        }
        // Any layer value other than 1 or 3 is reported as 2, which is also the default.
        format.layerCode = a.mpegLayer == 1 ? 1 : a.mpegLayer == 3 ? 3 : 2;
    }
    return format;
}

std::size_t DecService::SelectAudio(std::int32_t pid, bool fallBack)
{
    return Select(m_audio, pid, fallBack, m_selectedAudio);
}

std::u16string DecService::GetTeletextStreamName(int standard) const
{
    return StreamName(m_teletext, m_selectedTeletext, standard);
}

std::int32_t DecService::GetTeletextPid() const
{
    const ServiceComponent* c = Selected(m_teletext, m_selectedTeletext);
    return c == nullptr ? -1 : c->pid;
}

std::size_t DecService::SelectTeletext(std::int32_t pid, bool fallBack)
{
    // The three selections are independent; choosing teletext leaves video and audio as they were.
    return Select(m_teletext, pid, fallBack, m_selectedTeletext);
}

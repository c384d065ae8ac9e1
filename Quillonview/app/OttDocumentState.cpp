#include "Quillonview/app/OttDocumentState.h"

#include "Quillonview/app/RibbonCmdParams.h"

#include <algorithm>

OttDocumentState::OttDocumentState(EngineFactory factory) : m_factory(std::move(factory))
{
    if (!m_factory)
        m_factory = [](IMessageTarget* target) { return std::make_unique<Ott::OttEngine>(target); };
}

OttDocumentState::~OttDocumentState()
{
    if (m_engine)
        m_engine->StopDownloader(false);
}

void OttDocumentState::NewEngine()
{
    if (m_engine && m_engineGoing)
        m_engineGoing();
    if (m_engine)
        m_engine->StopDownloader(false);
    m_engine.reset();
    m_engine = m_factory(m_mainWindow);
    std::lock_guard lock(m_ottLock);
    m_manifests.clear();
    m_video.reset();
    m_audio.reset();
    m_rawMhas.reset();
    m_nonMainPreselections.clear();
    m_service.reset();
    m_decoding = false;
}

bool OttDocumentState::OnManifestsChanged()
{
    if (!m_engine)
        return false;
    std::vector<Ott::OttManifest> manifests = m_engine->GetManifests();
    bool addressChanged = false;
    {
        std::lock_guard lock(m_ottLock);
        addressChanged = manifests.empty() || m_manifests.empty() || manifests.front().m_url != m_manifests.front().m_url;
        m_manifests = std::move(manifests);
        m_nonMainPreselections = m_engine->NonMainPreselectionTags();
    }
    // The Representations chosen before are chosen again when the new service has them.
    const int32_t video = m_service ? m_service->GetVideoPid() : -1;
    const int32_t audio = m_service ? m_service->GetAudioPid() : -1;
    m_service.reset();
    for (const Ott::OttManifest& manifest : m_manifests) {
        if (manifest.m_kind != Ott::kManifestDash)
            continue;
        auto service = std::make_unique<Ott::Dash::DecService>(manifest.m_mpd);
        if (service->HasStreams()) {
            service->SelectVideo(video, true);
            service->SelectAudio(audio, true);
            m_service = std::move(service);
        }
        break;
    }
    return addressChanged;
}

bool OttDocumentState::TakeResults()
{
    if (!m_engine)
        return false;
    auto video = m_engine->GetVideoEsInfo();
    auto audio = m_engine->GetAudioEsInfo();
    auto rawMhas = m_engine->GetRawMhasEsInfo();
    std::lock_guard lock(m_ottLock);
    bool changed = false;
    if (video != m_video) {
        m_video = std::move(video);
        changed = true;
    }
    if (audio != m_audio) {
        m_audio = std::move(audio);
        changed = true;
    }
    if (rawMhas != m_rawMhas) {
        m_rawMhas = std::move(rawMhas);
        changed = true;
    }
    return changed;
}

void OttDocumentState::DropResults()
{
    std::lock_guard lock(m_ottLock);
    m_video.reset();
    m_audio.reset();
    m_rawMhas.reset();
}

OttTree::DecodedStreams OttDocumentState::Decoded() const
{
    OttTree::DecodedStreams decoded;
    if (!m_service || !m_decoding)
        return decoded;
    decoded.hasSelection = true;
    decoded.videoStreamName = m_service->GetVideoStreamName(-1);
    decoded.audioStreamName = m_service->GetAudioStreamName(-1);
    decoded.video = m_video.get();
    decoded.audio = m_audio.get();
    decoded.nonMainPreselectionTags = m_nonMainPreselections;
    decoded.rawMhas = m_rawMhas.get();
    decoded.mhasDecoder = m_mhasDecoder;
    return decoded;
}

void OttDocumentState::FillDecodeParam(RibbonCmdParamOttDecode& param) const
{
    param.videoNames.clear();
    param.audioNames.clear();
    param.video = -1;
    param.audio = -1;
    param.decoding = m_decoding ? 1 : 0;
    if (!m_service)
        return;
    // The chosen positions also while nothing decodes: the operator may choose before starting,
    // and a list rebuilt then would otherwise show the first entries instead of the choice.
    for (std::size_t i = 0; i < m_service->m_videoStreams.size(); ++i) {
        param.videoNames.push_back(m_service->m_videoStreams[i].GetDisplayName(-1));
        if (m_service->m_videoStreams[i].GetIndex() == m_service->GetVideoPid())
            param.video = int32_t(i);
    }
    for (std::size_t i = 0; i < m_service->m_audioStreams.size(); ++i) {
        param.audioNames.push_back(m_service->m_audioStreams[i].GetDisplayName(-1));
        if (m_service->m_audioStreams[i].GetIndex() == m_service->GetAudioPid())
            param.audio = int32_t(i);
    }
}

void OttDocumentState::Choose(int32_t videoPosition, int32_t audioPosition)
{
    if (!m_service)
        return;
    if (videoPosition >= 0 && size_t(videoPosition) < m_service->m_videoStreams.size())
        m_service->SelectVideo(m_service->m_videoStreams[size_t(videoPosition)].GetIndex(), false);
    if (audioPosition >= 0 && size_t(audioPosition) < m_service->m_audioStreams.size())
        m_service->SelectAudio(m_service->m_audioStreams[size_t(audioPosition)].GetIndex(), false);
}

std::vector<DecodeMenuItem> OttDocumentState::DecodeMenu(bool fullScreen) const
{
    std::vector<DecodeMenuItem> menu;
    menu.push_back({DecodingIds::kFullScreen, u"Fullscreen", -1, true, fullScreen, {}});
    menu.push_back({});
    menu.push_back({kMenuNoDecoding, u"No decoding", -1, m_decoding, false, {}});
    menu.push_back({});
    if (m_service) {
        uint32_t id = kMenuVideoFirst;
        for (const Ott::Dash::DecStream& stream : m_service->m_videoStreams) {
            if (id > kMenuVideoLast)
                break;
            menu.push_back({id++, stream.GetDisplayName(-1), stream.GetIndex(), true,
                            m_decoding && stream.GetIndex() == m_service->GetVideoPid(), {}});
        }
    }
    menu.push_back({});
    if (m_service) {
        uint32_t id = kMenuAudioFirst;
        for (const Ott::Dash::DecStream& stream : m_service->m_audioStreams) {
            if (id > kMenuAudioLast)
                break;
            menu.push_back({id++, stream.GetDisplayName(-1), stream.GetIndex(), true,
                            m_decoding && stream.GetIndex() == m_service->GetAudioPid(), {}});
        }
    }
    return menu;
}

bool OttDocumentState::ChooseMenuEntry(uint32_t id, int32_t itemData)
{
    if (!m_service)
        return false;
    auto listed = [itemData](const std::vector<Ott::Dash::DecStream>& list) {
        return std::any_of(list.begin(), list.end(),
                           [itemData](const Ott::Dash::DecStream& s) { return s.GetIndex() == itemData; });
    };
    if (id >= kMenuVideoFirst && id <= kMenuVideoLast && listed(m_service->m_videoStreams)) {
        m_service->SelectVideo(itemData, false);
        return true;
    }
    if (id >= kMenuAudioFirst && id <= kMenuAudioLast && listed(m_service->m_audioStreams)) {
        m_service->SelectAudio(itemData, false);
        return true;
    }
    return false;
}

bool OttDocumentState::StartDecoding()
{
    if (!m_engine || !m_service || (m_service->GetVideoPid() < 0 && m_service->GetAudioPid() < 0))
        return false;
    m_decoding = true;
    m_engine->SelectRepresentations(m_service->GetVideoStreamName(-1), m_service->GetAudioStreamName(-1));
    return true;
}

void OttDocumentState::StopDecoding()
{
    m_decoding = false;
    if (m_engine)
        m_engine->StopDownloader(true);
    DropResults();
}

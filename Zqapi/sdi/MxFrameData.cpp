// The ancillary part of a matrix frame's data.

#include "Zqapi/sdi/MxFrameData.h"

#include <algorithm>

namespace Zqapi {

void MxFrameData::AllocateAudio(std::int32_t links, std::int32_t capacity)
{
    const std::int32_t n = std::max(links, 1) * m_VidStd.m_FrameProps.m_MaxAudioChannels;
    m_AudioStorage.assign(std::size_t(n), std::vector<std::uint32_t>(std::size_t(std::max(capacity, 0))));
    m_AudioChannels.assign(std::size_t(n), ZqMxAudioChannel{});
    m_AudioEntries.assign(std::size_t(n), MxAudioChannelEntry{});
    for (std::int32_t i = 0; i < n; ++i) {
        ZqMxAudioChannel& c = m_AudioChannels[std::size_t(i)];
        c.m_Index = i;
        c.m_Buffer = m_AudioStorage[std::size_t(i)].data();
        c.m_Capacity = capacity;
        c.m_Status.m_StatusBytes.fill(0);
        MxAudioChannelEntry& e = m_AudioEntries[std::size_t(i)];
        e.m_Channel = &c;
        e.m_Enabled = true;
    }
}

void MxFrameData::AllocateWordStore(std::int64_t words)
{
    m_WordStorage.assign(std::size_t(std::max<std::int64_t>(words, 0)), 0);
    m_WordStore.m_Base = m_WordStorage.data();
    m_WordStore.m_Capacity = std::int64_t(m_WordStorage.size());
    m_WordStore.m_Cursor = m_WordStore.m_Base;
}

void MxFrameData::ResetForFrame()
{
    for (MxAncToc& toc : m_Toc)
        toc.Clear();
    m_WordStore.m_Cursor = m_WordStore.m_Base;
    for (ZqMxAudioChannel& c : m_AudioChannels) {
        c.m_SampleCount = 0;
        c.m_HasData = false;
    }
    m_TeletextRx.clear();
    for (ZqMxVideoIndex& v : m_VidIndex)
        v = ZqMxVideoIndex{};
    for (ZqMxVitc& v : m_Vitc)
        v = ZqMxVitc{};
}

}  // namespace Zqapi

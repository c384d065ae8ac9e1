/*
 * Fills a one-row frame cache and hands out its frames through handles made in advance. Init
 * drains the cache once to build the handle map; Get then only looks a handle up. A handle refers
 * to its frame without owning it, and releasing it gives back a reference on the frame's
 * collection.
 */
#include "Zqapi/matrix/memless/MxMemlessFrames.h"

#include <vector>

namespace Zqapi {

MxMemlessFrameCache::~MxMemlessFrameCache()
{
    Reset();
}

void MxMemlessFrameCache::Reset()
{
    m_Cache.ClearRows();
    m_Cache.m_VidStd = MxVidStdPropsSdi();
    m_Handles.clear();
    m_Row = -1;
}

ZQAPI_RESULT MxMemlessFrameCache::Init(MxRowConfig* config, std::int32_t row, const MxVidStdPropsSdi& standard,
                                       std::int32_t ordinary, std::int32_t black)
{
    Reset();
    m_Row = row;
    m_Cache.m_VidStd = standard;
    m_Cache.AddRow(config, std::uint32_t(row));
    const ZQAPI_RESULT result = m_Cache.Init(ordinary, black);
    // Every collection is taken out once to give its frame a handle, then put back.
    std::vector<MxFrameCollection*> taken;
    taken.reserve(std::size_t(m_Cache.GetNumCollections()));
    // Pass 0 drains the ordinary collections, pass 1 the black ones; none goes back before both
    // passes end, or the loop would keep meeting the same ones.
    for (std::int32_t extra = 0; extra < 2; ++extra)
        while (MxFrameCollection* c = m_Cache.Get(0, 0, extra))
            taken.push_back(c);
    for (MxFrameCollection* c : taken) {
        for (IMxFrame* f : c->m_Frames)
            m_Handles.emplace(f, std::make_unique<MxMemlessPipelineFrame>(*f, row));
    }
    for (MxFrameCollection* c : taken) {
        const std::vector<IMxFrame*> frames = c->m_Frames;
        // Each frame's Release drops one reference of the shared collection, hence one call per
        // frame.
        for (IMxFrame* f : frames)
            f->Release();
    }
    return result;
}

IMxPipelineFrame* MxMemlessFrameCache::Get(std::int64_t frameNumber, bool black)
{
    MxFrameCollection* c = m_Cache.Get(frameNumber, 0, black ? 1 : 0);
    if (c == nullptr)
        return nullptr;
    if (c->m_Frames.size() != 1) {
        // A collection of this cache holds the frame of its one row.
        for (IMxFrame* f : std::vector<IMxFrame*>(c->m_Frames))
            f->Release();
        return nullptr;
    }
    const auto it = m_Handles.find(c->m_Frames[0]);
    if (it == m_Handles.end()) {
        c->m_Frames[0]->Release();
        return nullptr;
    }
    // Handles are reused, so the mark from an earlier use is cleared.
    it->second->SetGivenToUser(false);
    return it->second.get();
}

}  // namespace Zqapi

#pragma once
// The frames of the memoryless engine and their pools. A collection is the set of frames of one
// frame period (one per row of its cache) with all their buffers, made once at start; the cache
// of a row hands out a free collection per period and takes it back on its last release, so that
// nothing is allocated while the engine runs. Extra collections hold black frames for the
// outputs to send when a callback is late.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Zqapi/matrix/frame/ZqMxFrame.h"
#include "Zqapi/os/IXpSync.h"

namespace Zqapi {

class MxFrameCollCache;

class MxFrame : public IMxFrame {
public:
    class CommonData : public MxCommonData {
    public:
        using MxCommonData::MxCommonData;
        void ResetForPeriod() override;
        ZQAPI_RESULT Init(IMxFrame& frame, MxRowConfig& row) override;

    private:
        ZQAPI_RESULT InitAudio(IMxFrame& frame, MxRowConfig& row);
    };
    class DecData : public MxDecData {
    public:
        using MxDecData::MxDecData;
        void ResetForPeriod() override {}
        ZQAPI_RESULT Init(IMxFrame& frame, MxRowConfig& row) override;
    };
    class EncData : public MxEncData {
    public:
        using MxEncData::MxEncData;
        void ResetForPeriod() override {}
        ZQAPI_RESULT Init(IMxFrame& frame, MxRowConfig& row) override;
    };

    MxFrame(IMxFrameCollection* collection, std::uint32_t rowIndex, const MxVidStdPropsSdi& standard)
        : IMxFrame(collection, rowIndex, standard)
    {
    }

    ZQAPI_RESULT MarkAncPackets(std::int32_t did, std::int32_t sdid, std::int32_t firstLine, std::int32_t numLines,
                                std::int32_t area, std::int32_t stream, std::int32_t mode, std::int32_t link) override;
    ZQAPI_RESULT SelectRawVbiLines(const std::vector<std::int32_t>& lines) override;
    ZQAPI_RESULT GetRawVbiLines(const std::vector<std::int32_t>& lines, std::vector<MxAncLineEntry>& out) override;
    ZQAPI_RESULT GetConfiguredRawVbiLines(std::vector<MxAncLineEntry>& out) override;
    void ResetForPeriod() override;

    std::int32_t m_ExtraFrame = 0;  // 1: a frame of an extra (black) collection
};

class MxFrameCollection : public IMxFrameCollection {
public:
    explicit MxFrameCollection(MxFrameCollCache* cache) noexcept : m_Cache(cache) {}
    ~MxFrameCollection() override;

    void* AllocMemory(std::int64_t size, std::int32_t alignment) override;
    void AddRef() override { m_RefCount.fetch_add(1); }
    // Reference count = number of frames, in use, each frame's sections set (status 0: from the
    // row) and reset for the period with its number.
    void Activate(std::int64_t frameNumber, std::int32_t status);
    // The last release puts the collection back into its cache's free list and answers true.
    bool Release() override;
    std::int32_t GetRefCount() const override { return m_RefCount.load(); }
    // The data objects of every frame of an enabled row; the first failure's result.
    ZQAPI_RESULT CreateFrameData();

    std::atomic<std::int32_t> m_RefCount{0};
    std::vector<IMxFrame*> m_Frames;  // owned
    MxFrameCollCache* m_Cache;
    bool m_InUse = false;
    std::vector<void*> m_Blocks;  // owned
};

class MxFrameCollCache {
public:
    struct Row {
        MxRowConfig* m_Config = nullptr;  // one reference
        std::uint32_t m_RowIndex = 0;
    };

    MxFrameCollCache();
    MxFrameCollCache(const MxFrameCollCache&) = delete;
    MxFrameCollCache& operator=(const MxFrameCollCache&) = delete;
    virtual ~MxFrameCollCache();

    // Takes a reference on the configuration.
    void AddRow(MxRowConfig* config, std::uint32_t rowIndex);
    // Deletes the collections of the free list.
    void Clear();
    // Releases the rows, Clear, count 0.
    void ClearRows();
    // Rebuilds the free list: `ordinary` collections, then `extra` ones whose transmit buffers
    // are black. ZQAPI_E_OUT_OF_MEM when one cannot be made (those made stay).
    ZQAPI_RESULT Init(std::int32_t ordinary, std::int32_t extra);
    // The first free collection of the kind (extra 1: black frames), activated; null when none.
    MxFrameCollection* Get(std::int64_t frameNumber, std::int32_t status, std::int32_t extra);
    // Collections in the free list.
    std::size_t GetNumFree();
    std::int32_t GetNumCollections() const noexcept { return m_NumCollections; }
    // The critical section that guards the free list.
    IXpCritSec& Lock() noexcept { return *m_Lock; }

    std::vector<Row> m_Rows;
    MxVidStdPropsSdi m_VidStd;

private:
    friend class MxFrameCollection;
    void PutBack(MxFrameCollection* c);
    MxFrameCollection* CreateCollection(std::int64_t frameNumber, std::int32_t status);
    void ClearLocked();

    // Guards the free list; the owning thread may take it again (a collection released while
    // Init holds it goes back into the list).
    IXpCritSec* m_Lock;
    std::vector<MxFrameCollection*> m_Free;  // owned
    std::int32_t m_NumCollections = 0;
};

// A block of `size` bytes aligned to `alignment`, its pages committed, added to `blocks` (whose
// owner frees them with AlignedFree); null for a bad size or when memory runs out.
void* MxAllocCommittedBlock(std::vector<void*>& blocks, std::int64_t size, std::int32_t alignment);

}  // namespace Zqapi

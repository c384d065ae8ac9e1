#pragma once
// The frames of the DMA-based engine. A collection is the set of frames of one frame period (one
// per row it serves), built once with every buffer, the DMA transfers of the input and of every
// output, and the decode and encode graphs spread over the stage threads' lists. The control
// thread takes a collection from its cache record per period, activates it and lets the last
// release put it back; nothing is allocated per frame.
//
// A frame owns its data objects (common, decode, encode) and one reference on each DMA data it
// lists; the input DMA data is shared by the enabled frames of the collection. A data object
// holds one reference on each action of its lists; the actions of the input DMA data are
// prerequisites of the encode graph without a reference.

#include "Zqapi/matrix/actions/MxAction.h"
#include "Zqapi/matrix/dma/MxDmaThreads.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"
#include "Zqapi/matrix/frame/ZqMxFrame.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Zqapi {

class MxRowConfig;

namespace Dez1_0 {

class MxEncoder;
class MxFrameCollCacheRecord;
class MxFrameCollection;
class MxOutpDma;
class MxPreProcess;

// What the frames ask of the process: the stages of a row (null or empty when it has none).
class IMxDmaFrameHost {
public:
    virtual ~IMxDmaFrameHost() = default;
    virtual MxPreProcess* GetRowPreProcess(std::uint32_t rowIndex) = 0;
    virtual MxEncoder* GetRowEncoder(std::uint32_t rowIndex) = 0;
    // In the row's output order.
    virtual std::vector<MxOutpDma*> GetRowOutpDmas(std::uint32_t rowIndex) = 0;
};

using MxActionLists = std::vector<std::vector<MxAction*>>;

class MxFrameImpl : public IMxFrame {
public:
    // The ancillary part, audio channels and services are those of the memoryless frame.
    class CommonData : public MxFrame::CommonData {
    public:
        using MxFrame::CommonData::CommonData;
    };

    // The decode (encode) graph's lists are the ones the stage threads run.
    class DecData : public MxDecData, public MxThreadActionLists {
    public:
        using MxDecData::MxDecData;
        ~DecData() override;
        // Every listed action not done.
        void ResetForPeriod() override;
        // Built through InitDecode: ZQAPI_E_NOT_IMPLEMENTED.
        ZQAPI_RESULT Init(IMxFrame& frame, MxRowConfig& row) override;
        // The row's buffers (video without memory: the plan gives it), then the input stage's
        // decode plan into one list per decode thread. The first error.
        ZQAPI_RESULT InitDecode(MxFrameImpl& frame, MxRowConfig& row, MxPreProcess& input);

    };

    class EncData : public MxEncData, public MxThreadActionLists {
    public:
        using MxEncData::MxEncData;
        ~EncData() override;
        void ResetForPeriod() override;
        ZQAPI_RESULT Init(IMxFrame& frame, MxRowConfig& row) override;
        // The encode graph: for every output transfer the actions that produce its buffer, on
        // one list per encode thread (raw and ancillary producers on list 0, video on the last,
        // 4K video splits in chunks of whole groups of 8 lines over lists 1 to n-1). kind: the
        // collection's. The first error.
        ZQAPI_RESULT InitEncode(MxFrameImpl& frame, MxRowConfig& row, MxEncoder& encoder,
                                const std::vector<MxDmaData*>& outputs, std::int32_t kind);
        // Kind 2: buffers of its own over the public descriptors; else the decode side's.
        ZQAPI_RESULT InitVideoBufs(MxFrameImpl& frame, const MxRowConfig& row, std::int32_t kind);
        // The one-line buffers of the line 21 and WSS records the row sends (mode 0).
        ZQAPI_RESULT InitLineBufs(MxFrameImpl& frame, const MxRowConfig& row);

    };

    MxFrameImpl(MxFrameCollection* collection, IMxDmaFrameHost* process, std::uint32_t rowIndex,
                const MxVidStdPropsSdi& standard);
    ~MxFrameImpl() override;

    ZQAPI_RESULT MarkAncPackets(std::int32_t did, std::int32_t sdid, std::int32_t firstLine, std::int32_t numLines,
                                std::int32_t area, std::int32_t stream, std::int32_t mode, std::int32_t link) override;
    // Raw VBI lines are not offered by this engine: ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT SelectRawVbiLines(const std::vector<std::int32_t>& lines) override;
    ZQAPI_RESULT GetRawVbiLines(const std::vector<std::int32_t>& lines, std::vector<MxAncLineEntry>& out) override;
    ZQAPI_RESULT GetConfiguredRawVbiLines(std::vector<MxAncLineEntry>& out) override;
    void ResetForPeriod() override;

    DecData* Dec() const noexcept { return static_cast<DecData*>(m_DecData); }
    EncData* Enc() const noexcept { return static_cast<EncData*>(m_EncData); }

    std::int32_t m_BufferIndex = -1;  // the on-board buffer of the input DMA; -1 none
    std::int32_t m_Skip = 0;
    IMxDmaFrameHost* m_Process;
    MxDmaData* m_InputDma = nullptr;          // one reference; shared by the collection's enabled frames
    std::vector<MxDmaData*> m_OutputDma;      // one reference each, in the row's output order
    bool m_DmaDataValid = false;
    // Set by the control thread per period: the frame's place against the clock when it was
    // received, whether its outputs' ports were aligned, and whether it was passed over before
    // the callback.
    double m_Phase = 0.0;
    bool m_PhaseValid = false;
    bool m_OutputsInSync = true;
    bool m_Skipped = false;
};

class MxFrameCollection : public IMxFrameCollection {
public:
    static constexpr std::int32_t kKindReceive = 0;   // rows of an input, none transmits
    static constexpr std::int32_t kKindLoop = 1;      // rows of an input, at least one transmits
    static constexpr std::int32_t kKindNoInput = 2;   // output-only rows and empty frames

    struct Row {
        MxRowConfig* m_Config = nullptr;  // the frame takes its own reference
        std::uint32_t m_RowIndex = 0;
    };

    // Builds the frames and their data (errors are not passed on: a frame whose buffers could
    // not be made fails in its actions).
    MxFrameCollection(IMxDmaFrameHost* process, std::int32_t kind, const std::vector<Row>& rows,
                      MxFrameCollCacheRecord* owner, std::uint32_t generation, const ZqVideoStandard& vs,
                      std::int32_t linkStd);
    ~MxFrameCollection() override;

    void* AllocMemory(std::int64_t size, std::int32_t alignment) override;
    // Runs the frames' one-time preparations (the encode graph's buffer initialisations) now,
    // on the thread that built the collection, so that the first period that uses it does not
    // allocate on its way.
    void PrepareOnce();
    void AddRef() override { m_UseCount.fetch_add(1); }
    // Use count = number of frames, in use, every frame reset for the period.
    void Activate(std::int64_t frameNumber, std::int32_t status);
    // The release that reaches 0 returns the collection to its cache record (which may destroy
    // it; without a record it is destroyed) and answers true.
    bool Release() override;
    std::int32_t GetRefCount() const override { return m_UseCount.load(); }

    std::atomic<std::int32_t> m_UseCount{0};
    std::vector<MxFrameImpl*> m_Frames;  // owned
    MxFrameCollCacheRecord* m_CacheOwner;
    std::uint32_t m_Generation;
    std::int32_t m_Kind;
    bool m_InUse = false;
    std::vector<void*> m_Blocks;  // owned

private:
    void BuildFrameData(IMxDmaFrameHost* process, std::int32_t kind);
};

// The idle collections of an input or row, kept for reuse: the cache thread builds collections
// ahead until kSlots of a kind are idle, and every collection of the current generation comes
// back to an idle place when its frames are released, so that a steady run builds and destroys
// none (the pool holds at most what the run once had in use at the same time, and kSlots more).
// The process bounds a kind by what its schedule holds in flight and kSlots idle (SetLimit): a
// late machine that holds more frames at once finds none idle rather than the pool growing.
// A kind has kPlaces places (at least its limit), and one more for every collection the cache
// builds beyond them, so that every collection it built finds its place however many the run
// holds at once. A collection of another generation, or one finding every place of its kind
// taken, is destroyed.
class MxFrameCollCacheRecord {
public:
    static constexpr std::int32_t kSlots = 5;
    static constexpr std::int32_t kPlaces = 4 * kSlots;
    static constexpr std::int32_t kKinds = 3;

    MxFrameCollCacheRecord() = default;
    MxFrameCollCacheRecord(const MxFrameCollCacheRecord&) = delete;
    MxFrameCollCacheRecord& operator=(const MxFrameCollCacheRecord&) = delete;
    ~MxFrameCollCacheRecord();

    void ReturnFrameCollection(MxFrameCollection* collection);
    // An idle collection of the kind out of its slot (not activated); null when none.
    MxFrameCollection* TakeIdle(std::int32_t kind);
    // The standard or the rows changed: the idle collections go, the generation moves on.
    void NextGeneration();
    std::uint32_t Generation();
    std::int32_t NumIdle(std::int32_t kind);
    // Counts the collections built for the record and those destroyed on their way back.
    // A collection of the kind built for the record (its place made when the places are all
    // counted for; false when that room cannot be made, and the collection will not be kept).
    bool NoteBuilt(std::int32_t kind);
    // At most `perKind` collections of each kind of the current generation (unbounded until
    // set); the places for them are made now.
    void SetLimit(std::size_t perKind);
    // Every collection of the kind the limit allows was built (true for an unknown kind).
    bool Full(std::int32_t kind);
    std::int64_t Built() const noexcept { return m_Built.load(std::memory_order_relaxed); }
    std::int64_t Destroyed() const noexcept { return m_Destroyed.load(std::memory_order_relaxed); }

private:
    std::mutex m_Lock;
    std::uint32_t m_Generation = 0;
    std::vector<MxFrameCollection*> m_Slots[kKinds]{std::vector<MxFrameCollection*>(kPlaces),
                                                    std::vector<MxFrameCollection*>(kPlaces),
                                                    std::vector<MxFrameCollection*>(kPlaces)};
    std::size_t m_BuiltOfKind[kKinds] = {};  // of the current generation
    std::size_t m_Limit = SIZE_MAX;
    std::atomic<std::int64_t> m_Built{0};
    std::atomic<std::int64_t> m_Destroyed{0};
};

}  // namespace Dez1_0

}  // namespace Zqapi

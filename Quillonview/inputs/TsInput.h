#pragma once
// The input pair of the MPEG-TS kinds: TsInputAnalyzer owns the 64 MiB ring buffer and the
// processing thread; TsInputReader owns the input thread, which writes into that ring.

#include "Quillonview/inputs/InputFactory.h"
#include "Quillonview/inputs/InputThread.h"
#include "Quillonview/inputs/ProcThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/StreamAnalysis.h"

#include <functional>
#include <memory>

class TsInputAnalyzer : public InputAnalyzer {
public:
    static constexpr uint32_t kRingSize = 0x4000000;

    // Commits the ring, starts the processing thread (normal priority, 1 ms idle) and sends it
    // the kind of the input, so that the analysis has it before the first byte arrives. Kind 0
    // for every input, set right by the window only after the opening, would restart an ATSC
    // or ISDB analysis over the first bytes it read (a PAT sent once would be lost).
    TsInputAnalyzer(IMessageHandler* handler, std::unique_ptr<IStreamAnalysis> analysis,
                    uint32_t ringSize = kRingSize, int32_t kind = kInputKindDvb);
    ~TsInputAnalyzer() override;

    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override { return m_thread.Post(id, wParam, lParam); }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return m_thread.Send(id, wParam, lParam); }
    void PushData(std::vector<uint8_t> block) override { block.clear(); }
    RawByteBuffer& GetRingBuffer() override { return m_ring; }

    ProcThread& GetThread() { return m_thread; }

private:
    IMessageHandler* m_handler;
    RawByteBuffer m_ring;
    ProcThread m_thread;
};

class TsInputReader : public InputReader {
public:
    // Starts the input thread (above-normal priority, 5 ms idle) on the analyzer's ring and sends
    // it the kind 0 (which it does not use).
    TsInputReader(IMessageHandler* handler, InputAnalyzer& analyzer);
    ~TsInputReader() override;

    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override { return m_thread.Post(id, wParam, lParam); }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override { return m_thread.Send(id, wParam, lParam); }

private:
    IMessageHandler* m_handler;
    InputThread m_thread;
};

class TsInputFactory : public InputFactory {
public:
    using AnalysisMaker = std::function<std::unique_ptr<IStreamAnalysis>()>;

    // analysis: makes the engine of each new processing object (none: the TS analysis); kind:
    // the input kind its analyses start with (DVB, ATSC or ISDB).
    explicit TsInputFactory(AnalysisMaker analysis = nullptr, int32_t kind = kInputKindDvb)
        : m_analysis(std::move(analysis)), m_kind(kind)
    {
    }

    std::unique_ptr<InputReader> CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer) override;
    std::unique_ptr<InputAnalyzer> CreateAnalyzer(IMessageHandler* handler) override;

private:
    AnalysisMaker m_analysis;
    int32_t m_kind;
};

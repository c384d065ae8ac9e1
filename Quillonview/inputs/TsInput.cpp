/*
 * Ties the lifetime of the processing and input threads to the analyzer and reader objects that
 * own them, and lets the factory build the pair. The analyzer comes first and must outlive its
 * reader, whose thread works on the analyzer's ring.
 */
#include "Quillonview/inputs/TsInput.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"

TsInputAnalyzer::TsInputAnalyzer(IMessageHandler* handler, std::unique_ptr<IStreamAnalysis> analysis,
                                 uint32_t ringSize, int32_t kind)
    : m_handler(handler), m_ring(ringSize), m_thread(handler, m_ring, std::move(analysis))
{
    m_thread.Start(kThreadPriorityNormal, 1);
    // The message carries the address of a parameter that is gone once this constructor returns.
    m_thread.Send(WM_APP_SET_INPUT_KIND, 0, AsParam(&kind));
}

TsInputAnalyzer::~TsInputAnalyzer()
{
    // Stopped here, while the ring and the other members still exist.
    m_thread.Stop();
}

TsInputReader::TsInputReader(IMessageHandler* handler, InputAnalyzer& analyzer)
    : m_handler(handler), m_thread(analyzer.GetRingBuffer(), handler)
{
    m_thread.Start(kThreadPriorityAboveNormal, 5);
    const int32_t kind = kInputKindDvb;
    m_thread.Send(WM_APP_SET_INPUT_KIND, 0, AsParam(&kind));
}

TsInputReader::~TsInputReader()
{
    m_thread.Stop();
}

std::unique_ptr<InputReader> TsInputFactory::CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer)
{
    // A reader has no ring of its own, so without an analyzer there is none to make.
    if (analyzer == nullptr)
        return nullptr;
    return std::make_unique<TsInputReader>(handler, *analyzer);
}

std::unique_ptr<InputAnalyzer> TsInputFactory::CreateAnalyzer(IMessageHandler* handler)
{
    return std::make_unique<TsInputAnalyzer>(handler, m_analysis ? m_analysis() : std::make_unique<TsStreamAnalysis>(),
                                             TsInputAnalyzer::kRingSize, m_kind);
}

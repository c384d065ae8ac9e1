#pragma once
// The OTT input kind's pair for the control thread. The OTT engine fetches, downloads and decodes
// on threads of its own, so these objects only take part in the message protocol: the reader
// accepts everything and does nothing, the analyzer refuses posts (the sender keeps the payload)
// and frees the payload of every record it is sent, and no data is ever reported.

#include "Quillonview/inputs/InputFactory.h"

class OttInputReader final : public InputReader {
public:
    bool Post(uint32_t, uint64_t, uint64_t) override { return true; }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
};

class OttInputAnalyzer final : public InputAnalyzer {
public:
    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    // Frees the record of the messages that carry one; returns 0.
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    void PushData(std::vector<uint8_t> block) override { block.clear(); block.shrink_to_fit(); }
    // One empty ring shared by every OTT analyzer.
    RawByteBuffer& GetRingBuffer() override;
};

class OttInputFactory final : public InputFactory {
public:
    std::unique_ptr<InputReader> CreateReader(IMessageHandler*, InputAnalyzer*) override
    {
        return std::make_unique<OttInputReader>();
    }
    std::unique_ptr<InputAnalyzer> CreateAnalyzer(IMessageHandler*) override
    {
        return std::make_unique<OttInputAnalyzer>();
    }
};

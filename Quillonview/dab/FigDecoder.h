#pragma once
// The interpreter of the FIG definition: applies a template to the bytes of one FIG entry, either
// to decode it (values, key, consumed bytes) or to present it (tree lines).

#include "Quillonview/dab/FigRecord.h"
#include "Quillonview/dab/FigTreeLines.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class GenTreeNode;

namespace Dab {

class Ensemble;

// Reads bits most significant first from a byte range; never reads outside it.
class BitStreamReader {
public:
    class OutOfBounds : public std::exception {
    public:
        OutOfBounds(std::int32_t available, std::int32_t requested) : available(available), requested(requested) {}
        const char* what() const noexcept override { return message.c_str(); }
        std::int32_t available;
        std::int32_t requested;
        std::string message;
    };

    struct State {
        const std::uint8_t* current;
        std::int32_t loaded;
        std::uint64_t accumulator;
    };

    void Reset(const std::uint8_t* data, std::size_t size)
    {
        m_first = m_current = data;
        m_end = data + size;
        m_loaded = 0;
        m_accumulator = 0;
    }
    // n from 0 to 57.
    std::uint64_t ReadBits(std::int32_t n);
    std::uint64_t PeekBits(std::int32_t n)
    {
        const State saved = Save();
        try {
            const std::uint64_t value = ReadBits(n);
            Restore(saved);
            return value;
        } catch (...) {
            Restore(saved);
            throw;
        }
    }
    State Save() const { return {m_current, m_loaded, m_accumulator}; }
    void Restore(const State& s)
    {
        m_current = s.current;
        m_loaded = s.loaded;
        m_accumulator = s.accumulator;
    }
    std::int64_t BytesLoaded() const { return m_current - m_first; }
    std::int64_t BitsConsumed() const { return BytesLoaded() * 8 - m_loaded; }
    bool AtEnd() const { return m_current == m_end; }
    std::int32_t LoadedBits() const { return m_loaded; }

private:
    const std::uint8_t* m_first = nullptr;
    const std::uint8_t* m_current = nullptr;
    const std::uint8_t* m_end = nullptr;
    std::int32_t m_loaded = 0;
    std::uint64_t m_accumulator = 0;
};

class FigDecoder {
public:
    enum class Pass { Presentation = 0, Decoding = 1 };

    // Loops stop after this many iterations whatever their count field says.
    static constexpr std::int64_t kMaxLoopIterations = 1024;

    FigDecoder(Pass pass, const FigDatabase& database, const Ensemble* ensemble = nullptr);

    void Decode(FigRecord& record, GenTreeNode* node);

    bool Ok() const { return m_ok; }
    std::int64_t ConsumedBytes() const { return m_consumed; }
    const std::string& ErrorText() const { return m_error; }

    // Presentation helpers (public for the tests).
    ValueCell EvaluateExpression(const std::string& expression);
    std::string ExpandPresentationString(const std::string& text);
    bool EvaluateCondition(const FigCondition& condition);
    void SetLoopIndex(std::int32_t index) { m_loopIndex = index; }
    void SetRecord(FigRecord& record);

private:
    void DecodeFig(GenTreeNode* node);
    void DecodeItems(const std::vector<FigItem>& items, GenTreeNode* parent);
    void DecodeField(const FigField& field, GenTreeNode* parent);
    void DecodeGroup(const FigGroup& group, GenTreeNode* parent);
    void DecodeLoop(const FigLoop& loop, GenTreeNode* parent);
    void DecodeLoopIteration(const FigLoop& loop, GenTreeNode* parent);
    void ComputeKey();
    GenTreeNode* AddItemNode(ValueCell cell, int mode, const FigItemAttributes& item, GenTreeNode* parent);
    ValueCell GetItemValue(const FigItemAttributes& item);
    ValueCell ConcatenatedValue(const FigGroup& group);
    void AddRawFigData(GenTreeNode* node);
    bool Presenting() const { return m_pass == Pass::Presentation; }

    bool m_ok = true;
    std::int64_t m_consumed = 0;
    std::string m_error;
    const FigDatabase& m_database;
    const Ensemble* m_ensemble;
    FigRecord* m_record = nullptr;
    const FigTemplate* m_template = nullptr;
    std::int32_t m_loopIndex = 0;
    Pass m_pass;
    BitStreamReader m_reader;
    bool m_inWindow = false;
    std::int32_t m_windowLength = 0;
    std::int32_t m_windowStart = 0;
    std::vector<std::uint8_t> m_remaining;
    std::int32_t m_loopDepth = 0;
};

// Presents a record under node; adds the "Error" line when the pass failed with a text.
void PresentFig(const FigDatabase& database, FigRecord& record, GenTreeNode* node, const Ensemble* ensemble);

// The cell's text as a decimal signed 64-bit number; throws std::invalid_argument or
// std::out_of_range.
std::int64_t ValueCellToInt64(const ValueCell& cell);

// Label bytes and character flags to the label and its short form, both UTF-8.
void DecodeLabel(const std::uint8_t* bytes, std::size_t count, std::uint16_t flags, std::string& label, std::string& shortLabel);
std::string EbuLatinToUtf8(const std::uint8_t* bytes, std::size_t count);

}  // namespace Dab

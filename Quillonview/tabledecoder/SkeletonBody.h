#pragma once
// Skeleton bodies and the measuring walk. A skeleton is a copy of a template body reduced to what
// a walk that only measures needs: no presentations, the leading header fields dropped, and runs
// of fixed-size fields that nothing refers to merged into single skips. The measuring walk reads
// and skips fields without producing lines; the light decoder checks MPEG-H configuration packets
// with it.

#include "Quillonview/tabledecoder/BitCursor.h"
#include "Quillonview/tabledecoder/SyntaxElement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TableDecoder {

class Mp2TableDecoder;

// The analysis record of one element while a skeleton is built.
struct SkeletonNode {
    bool needed = false;             // referenced by another element, or a sized macro that must be walked
    std::int64_t size = 0;           // bits; -1 unknown to the end, 0 unknown
    std::int32_t kind = 0;
    std::vector<std::u16string> variables;  // referenced variables
    std::vector<const FieldEl*> fields;     // referenced fields
    const SyntaxEl* element = nullptr;
    std::vector<std::unique_ptr<SkeletonNode>> children;
    std::vector<std::unique_ptr<SkeletonNode>> elseChildren;
};

// Appends the skeleton of `source` to `target`. Fields up to and including the first top-level
// field whose semantics is `stripSemantics` are dropped (21 drops nothing). Variables the skeleton
// refers to are created in `variables` when missing. Throws "Unexpected element" for an unknown
// element kind.
void BuildSkeletonBody(const SyntaxList& source, SyntaxList& target, VariableMap& variables,
                       std::int32_t stripSemantics);

// State of the measuring walk.
class SkipContext {
public:
    // Element visits a single walk may make before it gives up (a count loop of nothing).
    static constexpr std::int64_t kMaxSteps = std::int64_t{1} << 22;

    SkipContext(Mp2TableDecoder& decoder, const BitCursor& cursor) : m_cursor(cursor), m_decoder(&decoder) {}

    BitCursor m_cursor;
    bool m_lengthIncludesHeader = false;
    bool m_privateData = false;
    bool m_inDescriptorLoop = false;
    std::int32_t m_streamType = -1;
    std::int32_t m_trailingReserve = 0;
    std::int32_t m_standard = 0;
    VariableMap* m_variables = nullptr;
    Mp2TableDecoder* m_decoder;

    void WalkBody(const SyntaxList& body);
    void WalkField(FieldEl& field);
    void ApplyVariableAssignment(VarAssignEl& element);
    std::int32_t GetVariableValue(std::u16string_view name);

private:
    void Step();
    std::int64_t m_steps = 0;
};

}  // namespace TableDecoder

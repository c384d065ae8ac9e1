#pragma once
// The input side of one input kind: a processing object (InputAnalyzer) and an input object
// (InputReader) made by the kind's factory. The control thread owns the pair, makes the analyzer
// first (the reader writes into its ring buffer) and destroys it last.

#include "Quillonview/inputs/ZqBaseThread.h"

#include <cstdint>
#include <memory>
#include <vector>

class RawByteBuffer;

// Input kinds as the application stores them.
enum InputKind : int32_t {
    kInputKindNone = -1,
    kInputKindDvb = 0,
    kInputKindAtsc = 1,
    kInputKindDvbRcs = 2,
    kInputKindIsdb = 3,
    kInputKindOtt = 4,
    kInputKindAtsc3 = 5,
    kInputKindAtsc3Korean = 6,
    kInputKindSmpte2110 = 7,
    kInputKindDab = 8,
};

// The input object; its destructor stops its thread.
class InputReader : public IMessageHandler {};

// The processing object; its destructor stops its thread.
class InputAnalyzer : public IMessageHandler {
public:
    // Takes a block of bytes (kinds that analyse blocks queue it; the others free it).
    virtual void PushData(std::vector<uint8_t> block) = 0;
    // The ring the input object writes into (may be empty for kinds that do not use one).
    virtual RawByteBuffer& GetRingBuffer() = 0;
};

class InputFactory {
public:
    virtual ~InputFactory() = default;
    // handler: the control thread, to which both objects post their results.
    virtual std::unique_ptr<InputReader> CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer) = 0;
    virtual std::unique_ptr<InputAnalyzer> CreateAnalyzer(IMessageHandler* handler) = 0;
};

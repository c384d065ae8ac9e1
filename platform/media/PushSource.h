#pragma once
// A source filter for tests: one output pin "Out" of a given media type that pushes samples made
// by a generator function, on the pin's worker thread.

#include "platform/media/SourceFilter.h"

#include <functional>

class CPushSource : public CSource {
public:
    // Fills sample `index` (0, 1, ...): S_OK delivers it, S_FALSE ends the stream (end of stream
    // is delivered), an error aborts it.
    using Generator = std::function<HRESULT(IMediaSample* sample, long index)>;

    // Buffers: `bufferCount` of `bufferSize` bytes.
    CPushSource(const CMediaType& type, long bufferSize, long bufferCount, Generator generator);
    ~CPushSource() override;

    // The output pin.
    CBaseOutputPin* OutputPin();
    // Samples filled so far.
    long FilledCount() const;

private:
    class Pin;
    Pin* m_pin;
};

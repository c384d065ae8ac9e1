#pragma once

#include <mutex>

class PidDatabase;
class RawTableDatabase;
class TsInfoDatabase;

// The document side of a snapshot: the copies of the analysis records that the views read, and
// the mutex under which they are written and read. The processing thread fills the copies from
// its own records when the document asks for a snapshot.
class IAnalysisDocument {
public:
    virtual ~IAnalysisDocument() = default;
    // Held while the copies are written; null when nobody else reads them.
    virtual std::mutex* GetDocumentMutex() = 0;
    // The copies; a null copy is not filled.
    virtual PidDatabase* GetPidCopy() = 0;
    virtual TsInfoDatabase* GetServiceCopy() = 0;
    virtual RawTableDatabase* GetRawTableCopy() = 0;
};

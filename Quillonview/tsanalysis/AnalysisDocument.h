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

// A document side made of plain pointers, for a caller that keeps its copies elsewhere (and may
// already hold their mutex: it then passes none).
class AnalysisDocumentCopies final : public IAnalysisDocument {
public:
    AnalysisDocumentCopies(std::mutex* mutex, PidDatabase* pids, TsInfoDatabase* services, RawTableDatabase* tables)
        : m_mutex(mutex), m_pids(pids), m_services(services), m_tables(tables)
    {
    }
    std::mutex* GetDocumentMutex() override { return m_mutex; }
    PidDatabase* GetPidCopy() override { return m_pids; }
    TsInfoDatabase* GetServiceCopy() override { return m_services; }
    RawTableDatabase* GetRawTableCopy() override { return m_tables; }

private:
    std::mutex* m_mutex;
    PidDatabase* m_pids;
    TsInfoDatabase* m_services;
    RawTableDatabase* m_tables;
};

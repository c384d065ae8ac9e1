#pragma once
// The carrier-ID acquisition's working parts: the sample reader over a source of IQ samples, the
// sample buffer, the carrier search and the demodulators of the signals the caller starts, with
// the reader use that keeps the read thread running while any of them needs samples.

#include "Zqapi/demod/CidCarrierSearch.h"
#include "Zqapi/demod/CidDemodulator.h"
#include "Zqapi/demod/CidSampleBuffer.h"
#include "Zqapi/demod/CidSampleReader.h"
#include "Zqapi/demod/ZqCidEvents.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Zqapi {

class CidAcqImpl : public ICidRunningSignals {
public:
    CidAcqImpl();
    ~CidAcqImpl() override;
    CidAcqImpl(const CidAcqImpl&) = delete;
    CidAcqImpl& operator=(const CidAcqImpl&) = delete;

    // Takes the source of samples and the queue events go to; ZQAPI_E_INVALID_ARG for null ones,
    // ZQAPI_E_INIT_ERROR when done before. `startDelayMs`: the reader's wait before its first read.
    ZQAPI_RESULT Init(std::unique_ptr<ICidSampleSource> source, ZqCidEventQueue* queue, int startDelayMs = 100);

    // Tunes to `hz` and starts a new search. A search that runs is stopped first, and so are the
    // demodulators: the samples they read are dropped with the retune.
    ZQAPI_RESULT StartSearch(std::int64_t hz);
    ZQAPI_RESULT StopSearch();
    // Starts the demodulator of a signal the search reported; ZQAPI_E_INVALID_ARG for an id it
    // never reported.
    ZQAPI_RESULT StartDemod(int id);
    // ZQAPI_E_INVALID_ARG for an id without a demodulator.
    ZQAPI_RESULT StopDemod(int id);
    // Stops the search, every demodulator and the read thread.
    void StopAll();

    void GetSignals(std::vector<int>& ids);
    int SearchProgress();
    int SearchState() const noexcept { return m_Search.State(); }
    // Losses of samples (receive FIFO overflows) since the read thread last started.
    int SampleLosses() const noexcept { return m_Reader.Losses(); }
    // ZQAPI_E_INVALID_ARG (and the record of an unknown signal) for an id without a demodulator.
    ZQAPI_RESULT GetSignalInfo(int id, CidSignalInfo& info);
    ZQAPI_RESULT GetSpectrum(int id, bool& valid, CidSpectrum& spectrum);
    // How often a signal's demodulator started over at a gap in the samples, and found the code's
    // timing again; false for an id without a demodulator.
    bool GetResyncs(int id, int& startedOver, int& timingFound);

    bool FindRunning(double hz, int chipPhase, std::int64_t samplePosition, int& id) override;
    ICidSampleSource* Source() noexcept { return m_pSource.get(); }
    CidSampleBuffer& Buffer() noexcept { return m_Buffer; }
    CidCarrierSearch& Search() noexcept { return m_Search; }

private:
    ZQAPI_RESULT AcquireReader();
    void ReleaseReader();

    std::unique_ptr<ICidSampleSource> m_pSource;
    ZqCidEventQueue* m_pQueue = nullptr;
    CidSampleReader m_Reader;
    CidSampleBuffer m_Buffer;
    CidCarrierSearch m_Search;
    std::mutex m_MapLock;  // the map's shape; the search reads it from its thread
    std::map<int, std::unique_ptr<CidDemodulator>> m_Demods;
    int m_ReaderUses = 0;
};

}  // namespace Zqapi

#pragma once
// ZqCidAcq: the public carrier-ID acquisition (DVB-CID). Attached to a receiver port that delivers
// IQ samples, it searches the band around the tuner frequency for carrier-ID signals, demodulates
// the signals the caller starts and decodes their frames. Everything it finds arrives as events in
// the queue the caller polls; a few queries give the current state of each signal.
//
// Carrier-ID acquisition needs a processor with AVX2. The start and stop operations are not
// serialised against each other: the caller calls them from one thread.

#include "Zqapi/demod/ZqCidEvents.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {

class CidAcqImpl;
class ZqDevice;
struct CpuFeatures;

class ZqCidAcq {
public:
    ZqCidAcq();
    ~ZqCidAcq();
    ZqCidAcq(const ZqCidAcq&) = delete;
    ZqCidAcq& operator=(const ZqCidAcq&) = delete;

    // Attaches to a 1-based port with the RX_CID capability of a device of type 376 (exclusive
    // access only). ZQAPI_E_CPU_NO_AVX2 before any other check on a processor without AVX2.
    ZQAPI_RESULT AttachToPort(ZqDevice* device, std::int32_t port, bool exclusive);
    // Stops the search, the demodulators and the read thread, and detaches.
    ZQAPI_RESULT Detach();
    bool IsAttached() const noexcept { return m_pImpl != nullptr; }

    // Every operation below answers ZQAPI_E_NOT_ATTACHED on a detached object.
    // Appends the id of every signal that has a demodulator.
    ZQAPI_RESULT GetSignals(std::vector<int>& ids);
    // 1 + samples searched × 100 / 1638400, at most 100; the first argument is not used.
    ZQAPI_RESULT GetSearchProgress(int unused, int& percent);
    // ZQAPI_E_INVALID_ARG, and the record of an inactive signal, for an id without a demodulator.
    ZQAPI_RESULT GetSignalInfo(int id, CidSignalInfo& info);
    ZQAPI_RESULT GetSpectrum(int id, bool& valid, CidSpectrum& spectrum);
    // Tunes to `hz` and starts a new search; a running search restarts, and the demodulators stop
    // (their samples go with the retune). 64-bit: L-band frequencies reach past 2^31 Hz.
    ZQAPI_RESULT StartSearch(std::int64_t hz);
    ZQAPI_RESULT StartDemod(int id);
    ZQAPI_RESULT StopSearch();
    ZQAPI_RESULT StopDemod(int id);

    // The attached port's description.
    ZqPortDesc m_PortDesc;
    // The events; created at the attach, kept until the next attach or the destruction.
    std::shared_ptr<ZqCidEventQueue> m_EventQueue;

private:
    CidAcqImpl* m_pImpl = nullptr;
};

// Replaces the processor-feature detection of the attach (null: the processor's own); for tests.
void ZqCidAcqSetCpuDetectForTest(CpuFeatures& (*detect)(CpuFeatures&) noexcept);

}  // namespace Zqapi

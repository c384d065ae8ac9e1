#pragma once
// The client of the demodulation service (pipe "DemodRecvPipe") for one receiver port: the
// session (connect, attach, start, an event pipe the service connects back to) and the
// requests. Events are read by the client's own thread, which waits on the event pipe and a
// cancel, never on a poll.

#include "Zqapi/os/IXpThread.h"
#include "Zqapi/os/services/PipeMessenger.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqScanProgress.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Zqapi {

class IZqDemodEvent;

inline constexpr const char* SVC_DEMOD_PIPE = "DemodRecvPipe";

// Receives event types 0 and 1 of the service, on the client's event thread.
class IDemodSvcEventSink {
public:
    virtual ~IDemodSvcEventSink() = default;
    virtual void OnEvent0(std::int64_t first, std::int64_t second) = 0;
    virtual void OnEvent1(std::int64_t first, std::int32_t second, const std::uint8_t* third, std::int64_t fourth,
                          std::int32_t fifth, const std::uint8_t* sixth) = 0;
};

// Turns the service's change reports into the calls of a receiver's tuning-change handler
// (IZqDemodEvent). The handler may be replaced or removed while the service reports.
class DemodSvcTuningEvents final : public IDemodSvcEventSink {
public:
    void Set(IZqDemodEvent* handler);
    void OnEvent0(std::int64_t, std::int64_t) override {}
    void OnEvent1(std::int64_t oldFreq, std::int32_t oldType, const std::uint8_t* oldPars, std::int64_t newFreq,
                  std::int32_t newType, const std::uint8_t* newPars) override;

private:
    std::mutex m_mutex;
    IZqDemodEvent* m_handler = nullptr;
};

// Scan progress, read from the service's progress element (also when the reader found fault with
// it: the record then holds what was read).
using DemodSvcBlindScanCallback = void (*)(const ZqBlindScanProgress* progress, void* context);
using DemodSvcSpectrumScanCallback = void (*)(const ZqSpectrumScanProgress* progress, void* context);

struct ZqConstPoint {
    std::int32_t m_X;
    std::int32_t m_Y;
};

// One value element of a request or reply text: <Name>decimal</Name>.
std::u16string MakeValueElement(const char16_t* name, std::int64_t value);
// The value of the named top-level element: ZQAPI_E_INTERNAL when it is missing or empty.
ZQAPI_RESULT ReadValueElement(const std::u16string& text, const char16_t* name, std::int64_t& value);

class DemodSvcClient : public PipeMessenger {
public:
    DemodSvcClient();
    ~DemodSvcClient() override;

    // Connects, attaches the device's port, starts it and sets up the event pipe.
    // ZQAPI_E_CONNECT_TO_SERVICE when the service cannot be reached or does not answer;
    // ZQAPI_E_TIMEOUT when it does not connect to the event pipe within 1000 ms (no thread is
    // then left running).
    ZQAPI_RESULT Open(std::int64_t serial, int portIndex, int deviceValue);
    ZQAPI_RESULT RegisterCallback(IDemodSvcEventSink* sink, std::int64_t context);
    const std::string& EventPipeName() const { return m_eventPipeName; }

    ZQAPI_RESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* third, std::int32_t* fourth)
    {
        return RequestVersion(major, minor, third, fourth);
    }
    ZQAPI_RESULT SetAntPower(std::int32_t value) { return Value32(25, value); }
    ZQAPI_RESULT GetDemodControl(std::int32_t* type, std::int32_t* p0, std::int32_t* p1, std::int32_t* p2);
    ZQAPI_RESULT SetDemodControl(std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2);
    ZQAPI_RESULT LnbSendBurst(std::int32_t value) { return Value32(19, value); }
    ZQAPI_RESULT LnbEnable(bool on) { return Value8(16, on); }
    ZQAPI_RESULT LnbEnableTone(bool on) { return Value8(18, on); }
    ZQAPI_RESULT LnbSetVoltage(std::int32_t value) { return Value32(17, value); }
    ZQAPI_RESULT LnbSendDiseqcMsg(const std::uint8_t* message, int length, std::uint8_t* reply, int* replyLength);
    ZQAPI_RESULT Tune(std::int64_t freqHz, std::int32_t type, std::int32_t p0, std::int32_t p1, std::int32_t p2);
    ZQAPI_RESULT SetMode47(std::int32_t value) { return Value32(47, value); }
    ZQAPI_RESULT GetSettings36(std::uint8_t (&record)[36]);
    ZQAPI_RESULT SetSettings36(std::uint8_t (&record)[36]);
    ZQAPI_RESULT SetValue34(std::int32_t value) { return Value32(34, value); }
    ZQAPI_RESULT SetErrorStatMode(std::int32_t a, std::int32_t b);
    ZQAPI_RESULT CancelBlindScan() { return AtLeast8(51); }
    ZQAPI_RESULT CancelSpectrumScan() { return AtLeast8(53); }
    ZQAPI_RESULT CloseStream(std::int32_t streamId);
    ZQAPI_RESULT SetEqualiserSetting(std::int32_t value);
    ZQAPI_RESULT SetEnable(bool on);
    ZQAPI_RESULT SetTunerFrequency(std::int64_t freqHz, std::int32_t tunerId);
    ZQAPI_RESULT GetAttribute(std::int32_t attributeId, std::int32_t* value);
    ZQAPI_RESULT GetTunerFrequency(std::int64_t* freqHz, std::int32_t tunerId);
    // The most points one reply can hold: a reply is at most SVC_MAX_MESSAGE bytes, its text
    // starts at offset 8 and ends with a zero character, and the shortest point the reply's
    // reader takes, <ZqConstPoint X="0 Y="0>, is 24 characters (48 bytes).
    static constexpr int kMaxConstellationPoints = static_cast<int>((SVC_MAX_MESSAGE - 8 - 2) / 48);
    // Exactly numPoints points, or ZQAPI_E_INTERNAL; a count above kMaxConstellationPoints, which
    // no reply can hold, gives ZQAPI_E_INTERNAL without a request.
    ZQAPI_RESULT GetConstellationPoints(int numPoints, ZqConstPoint* points, std::int32_t streamId);
    // The requests that carry the records' XML forms.
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars);
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars);
    ZQAPI_RESULT Tune(std::int64_t freqHz, const ZqDemodPars& pars);
    // The caller's statistics with their identifiers set; exactly count come back.
    ZQAPI_RESULT GetStatistics(int count, ZqStatistic* statistics);
    // count: the array's size on entry, the number read on return.
    ZQAPI_RESULT GetSupportedStatistics(int& count, ZqStatistic* statistics);
    ZQAPI_RESULT OpenStream(const ZqStreamSelPars& selection);
    ZQAPI_RESULT GetStreamSelections(std::vector<ZqStreamSelPars>& list);
    ZQAPI_RESULT GetS2Selection(std::int32_t& isi);
    ZQAPI_RESULT SetS2Selection(std::int32_t isi);
    ZQAPI_RESULT GetT2Selection(ZqDvbT2PlpSel& selection);
    ZQAPI_RESULT SetT2Selection(const ZqDvbT2PlpSel& selection);
    ZQAPI_RESULT GetC2Selection(ZqDvbC2PlpSel& selection);
    ZQAPI_RESULT SetC2Selection(const ZqDvbC2PlpSel& selection);
    // Scans report their progress on the event pipe; a refused scan clears its callback.
    ZQAPI_RESULT BlindScan(DemodSvcBlindScanCallback callback, void* context, const ZqDemodPars& pars,
                           std::int64_t freqHzSteps, std::int64_t startFreqHz, std::int64_t endFreqHz);
    ZQAPI_RESULT SpectrumScan(DemodSvcSpectrumScanCallback callback, void* context, std::int32_t scanType,
                              std::int64_t freqHzSteps, std::int64_t startFreqHz, std::int64_t endFreqHz);
    // Forgets the scans' call-backs, waiting for one in progress: no late progress event reaches
    // a caller whose scan is over.
    void ClearScanCallbacks();
    ZQAPI_RESULT SetTunerIq(std::int64_t freqHz, std::int32_t tunBw, std::int32_t tunStd, std::int32_t iqBw,
                            std::int32_t iqSr, std::int32_t* feRate, bool flag);

protected:
    void OnReconnected() override { Attach(); }

private:
    static void EventThread(void* self);
    void ReadEvents();
    void Dispatch(const SvcBytes& event);
    ZQAPI_RESULT Attach();
    ZQAPI_RESULT Register(std::int64_t context);
    ZQAPI_RESULT StartEventPipe();
    void StopEventThread();
    bool HasEventConnection();
    ZQAPI_RESULT Value32(std::int32_t code, std::int32_t value);
    ZQAPI_RESULT Value8(std::int32_t code, bool value);
    ZQAPI_RESULT AtLeast8(std::int32_t code);
    ZQAPI_RESULT TextPlain(std::int32_t code, const std::u16string& text);
    ZQAPI_RESULT TextReply(const SvcBytes& request, std::u16string& text);

    int m_portNumber = -1;
    std::int64_t m_serial = -1;
    int m_deviceValue = -1;
    std::string m_eventPipeName;
    std::unique_ptr<IXpEvent> m_connected;
    std::unique_ptr<IXpEvent> m_stopEvent;
    std::unique_ptr<IXpPipeListener> m_listener;
    std::mutex m_eventMutex;  // guards the event connection's hand-over from the event thread
    std::unique_ptr<IXpPipeConnection> m_eventConnection;
    std::unique_ptr<IXpThread> m_eventThread;
    std::atomic<bool> m_stop{false};
    // Held while a callback runs, so that whoever changes one waits for a call in progress.
    std::recursive_mutex m_callbackMutex;
    IDemodSvcEventSink* m_sink = nullptr;
    DemodSvcBlindScanCallback m_blind = nullptr;
    void* m_blindContext = nullptr;
    DemodSvcSpectrumScanCallback m_spectrum = nullptr;
    void* m_spectrumContext = nullptr;
};

}  // namespace Zqapi

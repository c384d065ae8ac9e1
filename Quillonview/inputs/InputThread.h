#pragma once
// The input thread ("I-Thread", 6001): opens the adapter named by the source URL and, in its
// idle step (every 5 ms and after every message), moves what the adapter has ready into the
// processing object's ring buffer, then reports the input's state to the control thread when
// something changed. An adapter that signals new data (a network stream, whose datagrams come on
// a receive thread of their own) is not polled: while it has nothing to read the thread sleeps
// until its signal, a message, or kSignalledWaitMs for the state. A port of the maker's hardware
// is left when its device is removed and attached, started and tuned again 500 ms after the
// device arrived.

#include "Quillonview/inputs/Adapter.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/TickClock.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include "Zqapi/public/ZqDemodEvent.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class RawByteBuffer;
class T2MiDecoder;
class ZqTsInputChannel;
namespace Zqapi {
struct ZqEventSubscription;
struct ZqEventArgs;
}

class InputThread : public ZqBaseThread, public Zqapi::IZqDemodEvent {
public:
    static constexpr uint32_t kChunk = 0x700000;         // the most one read step takes
    static constexpr uint32_t kMinRead = 2048;           // less waits for more
    static constexpr uint32_t kWriteMargin = 128;        // left free in the ring by every write
    static constexpr uint64_t kStatusPeriodMs = 500;     // adapter state is asked this often
    static constexpr uint64_t kStatusSpacingMs = 250;    // status messages at most this often
    static constexpr uint32_t kSignalledWaitMs = 100;    // the longest sleep on a signalling adapter
    static constexpr uint32_t kFileStepMs = 20;          // a paced file is read this often
    static constexpr size_t kRateWindow = 25000;         // rate samples averaged
    static constexpr uint32_t kRateJump = 83600;         // a larger jump restarts the average
    static constexpr uint64_t kQuietTailMs = 200;        // a short tail unchanged this long is read
    static constexpr uint64_t kArrivalDelayMs = 500;     // a device that arrived is attached after this
    static constexpr uint32_t kStagingSize = 0x800000;   // the T2-MI decoder's input
    static constexpr size_t kMerWindow = 10;             // MER samples averaged
    static constexpr float kMerJump = 5.0f;              // a larger jump restarts the average (dB)

    // Open results.
    static constexpr int32_t kOpenEmptySource = 4096;
    static constexpr int32_t kOpenInUse = 4099;
    static constexpr int32_t kOpenFailed = 4100;

    // ring: the processing object's (not owned); handler: the control thread.
    InputThread(RawByteBuffer& ring, IMessageHandler* handler, TickSource ticks = SteadyTickMs);
    ~InputThread() override;

    // The device library's TS channel of the open hardware adapter; null for other inputs (tests).
    ZqTsInputChannel* HardwareChannel();

    // A demodulator's tuning changed (a thread of the device library): posted as WM_APP+0x27
    // unless nothing of frequency, type and parameters changed.
    void DemodEvent(int64_t oldFreqHz, int32_t oldModType, int32_t oldPar0, int32_t oldPar1, int32_t oldPar2,
                    int64_t newFreqHz, int32_t newModType, int32_t newPar0, int32_t newPar1, int32_t newPar2) override;
    // The record of a change to the given type and parameters (frequency and the rest -1).
    static DemodEventRecord MakeDemodEventRecord(int32_t type, int32_t par0, int32_t par1, int32_t par2);

protected:
    int32_t OnMessage(const QueuedMessage& message) override;
    bool OnStart() override;
    void OnStop() override;
    void OnIdle() override;
    uint32_t IdleWaitMs() override;

private:
    static void OnAdapterData(void* self);
    static void OnDeviceEvent(uint32_t eventId, const Zqapi::ZqEventArgs* args);
    static void OnGlobalEvent(uint32_t eventId, const Zqapi::ZqEventArgs* args);
    void SubscribeDeviceEvents();
    void UnsubscribeDeviceEvents();
    void HandleDeviceEvents();
    void PollState();
    void PollReceiver();
    void PollT2Mi();
    void HandleT2MiRequest(const T2MiRequest& request);
    int32_t Open(const std::u16string* source);
    // The record is the sender's: RF parameters get back what the receiver reports.
    int32_t ApplyTuning(InputParamsRecord* record);
    void CloseAdapter();
    void ResetMeasurements();
    void ReadStep();
    // The loop seams among the n bytes just read go to the ring where those bytes are about to be
    // written (the analysis ring, or the T2-MI decoder's staging ring); read and dropped (null
    // target), they are forgotten.
    void PassLoopSeams(RawByteBuffer* target, uint32_t n);
    void StatusStep();
    void PostStatus(uint32_t flags);
    void PostLog(std::u16string text);

    IMessageHandler* m_handler;
    RawByteBuffer& m_ring;
    TickSource m_ticks;
    std::u16string m_source;
    std::u16string m_failure;   // why the last opening or tuning failed, as the adapter told it
    InputParamsRecord m_tuning;
    int32_t m_rate = -1;
    // The last rate samples as a ring of kRateWindow slots (allocated once by OnStart).
    std::vector<uint32_t> m_rateWindow;
    size_t m_rateFirst = 0;
    size_t m_rateCount = 0;
    uint64_t m_rateSum = 0;
    int32_t m_lock = 255;
    int32_t m_lock2 = 255;
    double m_position = -1.0;
    uint64_t m_lastSendTick = 0;
    uint64_t m_lastPollTick = 0;
    bool m_polled = false;
    int32_t m_symbolRate = -1;
    float m_mer = -1.0f;
    float m_rfLevel = -1.0f;
    std::array<float, kMerWindow> m_merWindow{};
    size_t m_merCount = 0;
    size_t m_merNext = 0;
    double m_merSum = 0.0;
    ReceiverValues m_receiver;
    std::vector<uint8_t> m_chunk;
    std::unique_ptr<Adapter> m_adapter;
    // T2-MI decoding: the decoder and its input, made on the first request.
    std::unique_ptr<RawByteBuffer> m_staging;
    std::unique_ptr<T2MiDecoder> m_t2mi;
    bool m_t2miLock = false;
    bool m_t2miOn = false;
    bool m_adapterSignals = false;   // the adapter wakes the thread when data comes
    uint32_t m_changes = 0;   // InputStatusMsg flags not yet reported
    int32_t m_overflowKind = 0;   // the kind of the hardware overflow last seen
    // A short tail: what was available below kMinRead, and since when.
    uint32_t m_tailBytes = 0;
    // Bytes the input held when its lock went, still to be analysed.
    uint32_t m_lockedTail = 0;
    uint64_t m_tailSince = 0;
    // Removal and arrival of the hardware adapter's device, set on the device library's event
    // threads and handled on this one.
    Zqapi::ZqEventSubscription* m_deviceEvents = nullptr;
    Zqapi::ZqEventSubscription* m_arrivalEvents = nullptr;
    std::atomic<bool> m_deviceRemoved{false};
    std::atomic<bool> m_deviceArrived{false};
    std::atomic<uint64_t> m_watchedSerial{0};
    bool m_awaitingArrival = false;
    uint64_t m_arrivalTick = 0;
};

#pragma once
// The T2-MI decoder of the input thread: the input's bytes (a transport stream carrying T2-MI
// packets on a PID) are read from a staging ring by the device library's advanced demodulator,
// without a device (the marker device), and the transport stream of the selected PLP goes into
// the analysis ring. A worker follows the demodulator's lock.
//
// The demodulator's call-backs run on its threads: the read call-back is the staging ring's only
// reader, the output call-back the analysis ring's only writer; the output waits (10 ms at a time)
// for room in the ring, and gives up once the decoder stops.
//
// Loop seams: the writer of the staging ring marks its seams there (positions in the bytes written
// to it since its reset, which the read call-back hands on in order). The demodulator tells, with
// every packet of the PLP, how many of those bytes it had read when the packet's first byte was
// in; the first packet that began after a seam starts a new run in the analysis ring (its seam is
// marked at that packet), so the inner stream starts again where its carrier does, and no byte of
// it is dropped. A packet begun before the wrap and completed from the bytes after it stays with
// the pass it began in. The output call-back is the staging ring's seam reader.

#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class RawByteBuffer;
namespace Zqapi {
struct ZqDvbT2L1Data;
}

class T2MiDecoder {
public:
    static constexpr uint32_t kLockPollMs = 50;
    static constexpr uint32_t kRoomWaitMs = 10;

    // Attaches and starts the demodulator for T2-MI on `pid` with its companion value (the
    // bandwidth code), PLP 0 selected; throws std::runtime_error naming the call that failed.
    T2MiDecoder(RawByteBuffer& staging, RawByteBuffer& ring, int32_t pid, int32_t pidValue);
    ~T2MiDecoder();
    T2MiDecoder(const T2MiDecoder&) = delete;
    T2MiDecoder& operator=(const T2MiDecoder&) = delete;

    // Another PID or companion value: the demodulator is set up for it again; false when both
    // are the ones it has.
    bool Reconfigure(int32_t pid, int32_t pidValue);
    // The PLP whose stream goes to the ring; false when it is the one selected already.
    bool SelectPlp(int32_t plp);

    int32_t GetPid() const { return m_pid; }
    int32_t GetPidValue() const { return m_pidValue; }
    int32_t GetPlp() const { return m_plp; }
    bool IsLocked() const { return m_locked.load(); }
    // The output's rate in bit/s as the demodulator last reported it.
    uint32_t GetOutputRate() const { return m_rate.load(); }
    // The DVB-T2 L1 record of the T2-MI stream (statistic 770); false when there is none.
    bool ReadL1(Zqapi::ZqDvbT2L1Data& l1);

private:
    static void OnRead(void* context, uint8_t* buffer, int32_t wanted, int32_t* delivered);
    static void OnData(void* context, int64_t streamId, const uint8_t* data, int32_t length, int64_t inputPosition);
    static void OnRate(void* context, int64_t streamId, int32_t value);
    void Configure();
    void OpenStream(int32_t plp);
    void Run();
    void Shutdown();

    RawByteBuffer& m_staging;
    RawByteBuffer& m_ring;
    std::mutex m_mutex;
    Zqapi::ZqAdvDemod m_demod;
    Zqapi::ZqDevice m_marker;
    std::atomic<bool> m_locked{false};
    std::atomic<bool> m_running{false};
    std::atomic<uint32_t> m_rate{0};
    std::thread m_worker;
    int32_t m_pid;
    int32_t m_pidValue;
    int32_t m_plp = -1;
};

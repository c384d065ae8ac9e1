#pragma once
// What the input thread reads from. The input thread picks the class by the source URL, then
// Open, Start, GetAvailable/Read in its read step, Stop/Close at the next open or at its stop.

#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/WakeSignal.h"

#include <cstdint>
#include <string>
#include <string_view>

class Adapter {
public:
    enum Kind : int32_t { kHardware = 0, kFile = 1, kCapture = 2 };
    class Description;
    class DescriptionFile;
    class DescriptionHw;

    explicit Adapter(Kind kind) : m_kind(kind) {}
    virtual ~Adapter() = default;
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    Kind GetKind() const { return m_kind; }

    // 0 on success, else an open result code.
    virtual int32_t Open(std::u16string_view sourceUrl) = 0;
    virtual void Close() {}
    virtual bool GetAvailable(uint32_t& bytes) = 0;
    virtual bool GetLockState(int32_t& lock, int32_t& second) = 0;
    virtual bool GetRate(uint32_t& bitsPerSecond) = 0;
    virtual bool GetStatusValue(int32_t& /*value*/) { return false; }
    virtual int32_t GetErrorValue() { return 0; }
    virtual bool IsOpen() const = 0;
    // Reads exactly count bytes, or nothing useful (false).
    virtual bool Read(uint8_t* destination, uint32_t count) = 0;
    virtual bool SetIpParams(const IpParams& /*params*/, bool& changed) { changed = false; return false; }
    virtual bool SetDemodParams(RfParams& /*params*/, bool& changed) { changed = false; return false; }
    virtual bool SetFileParams(int32_t /*rate*/, bool& changed) { changed = false; return false; }
    virtual bool SetPcapParams(const InputParamsRecord& /*selection*/, bool& changed) { changed = false; return false; }
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual int32_t Command(InputParamsRecord* /*record*/) { return 0; }
    // Why the last Open or tuning failed, as the device side tells it; empty when unknown.
    virtual std::u16string LastFailure() const { return {}; }
    // For inputs whose data arrives on a thread of their own: true when the adapter calls
    // `function` (on that thread) after new data came once the reader armed it (see WakeSignal),
    // so that the reader may sleep until then; an adapter that answers false is polled.
    virtual bool SetDataSignal(WakeSignal::Function /*function*/, void* /*context*/) { return false; }
    virtual void ArmDataSignal() {}
    // The oldest loop seam among the bytes read so far and not yet taken: the point where a
    // source that plays in a loop started again, as the number of bytes read after it (0: the
    // next byte read starts the new pass). False when none waits (sources that do not loop).
    virtual bool TakeLoopSeam(uint64_t& /*bytesSince*/) { return false; }

private:
    Kind m_kind;
};

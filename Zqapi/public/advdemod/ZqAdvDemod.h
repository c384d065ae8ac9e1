#pragma once
// ZqAdvDemod: the public advanced demodulator. Attached to a demodulator port of a device (or to a
// sample source of the caller), it demodulates in software and delivers one or more streams (PLPs,
// DAB ensembles, sub-channels and FIBs, ...) through call-backs, each opened by a stream
// selection. It holds no receive logic: the attach creates one implementation, and every later
// call is forwarded to it under a use count, the device-event check, the exclusive-access test
// and the channel mutex where the call changes the receiver.
//
// The sample-source form takes the caller's read call-back instead of a port. The device may be
// the marker device: a ZqDevice that is never attached, whose descriptor's serial number is
// ZQAPI_MARKER_DEVICE_SERIAL. In that form nothing guards a detach against calls in progress: the
// caller stops its calls before it detaches.
//
// A demodulator port of a card driven through function blocks delivers what its hardware
// demodulator made (ALP packets of ATSC 3.0 PLPs, transport streams, ...) through the same data
// call-back, each block to the open selection its key names; it has no rate call-back.
//
// An SDR port of a second-generation receiver (a device of the newer family, its port with the
// USB SDR function) is demodulated in software from the port's IQ samples, the tuner driven by
// the demodulation service (Bb2AdvSdrRx): a tuning failure while idle is answered by the next
// SetRxControl (1).
//
// Call-backs run on the demodulator's threads; one may stop reception (SetRxControl (0)), detach
// or register another call-back only from another thread.

#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDeviceScan.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Zqapi {

class AdvDemod;
class Bb2AdvSdrRx;
class DemodInpChannel_Bb2;
class InpChannel;
class ZqBb2Device;
class ZqDevice;
class ZqDeviceInt;
class ZqDemodPars;
struct ZqStatistic;
struct ZqStreamSelPars;

// The serial number of the marker device (0xFFFFFFFF13579BDF).
inline constexpr std::int64_t ZQAPI_MARKER_DEVICE_SERIAL = -3970458657LL;

// Demodulated data of the stream with the identifier of its selection.
using ZqAdvDemodDataCallback = void (*)(void* context, std::int64_t streamId, const std::uint8_t* data,
                                        std::int32_t length);
// A 32-bit value the demodulator reports for a stream: its rate in bit/s.
using ZqAdvDemodStatusCallback = void (*)(void* context, std::int64_t streamId, std::int32_t value);
// Demodulated data with where it began in the sample source (the read call-back's form): the count
// of bytes the read call-back had delivered when the first byte of the data was in (a PLP's packet
// of a T2-MI input: with the T2-MI packet that carried the first byte of its unit); -1 when the
// demodulator cannot tell. A caller that marks points in its input finds them in the output by it.
using ZqAdvDemodPositionedDataCallback = void (*)(void* context, std::int64_t streamId, const std::uint8_t* data,
                                                  std::int32_t length, std::int64_t inputPosition);
// The sample source: fill up to `wanted` bytes of `buffer` and set `*delivered` to the count given
// (0 when nothing is there yet).
using ZqAdvDemodReadCallback = void (*)(void* context, std::uint8_t* buffer, std::int32_t wanted,
                                        std::int32_t* delivered);

class Device;

class ZqAdvDemod {
public:
    ZqAdvDemod() = default;
    virtual ~ZqAdvDemod();
    ZqAdvDemod(const ZqAdvDemod&) = delete;
    ZqAdvDemod& operator=(const ZqAdvDemod&) = delete;

    // The port's description (the sample-source form: direction 1 and the capabilities it got).
    ZqPortDesc m_PortDesc;

    // A demodulator port (1-based); the analyzer attaches exclusively, without probing.
    ZQAPI_RESULT AttachToPort(ZqDeviceInt* device, std::int32_t port, bool exclusive = true, bool probe = false);
    // A sample source of the caller: `device` is an attached device (its ports' advanced
    // capabilities) or the marker device.
    ZQAPI_RESULT AttachToPort(ZqDevice* device, ZqAdvDemodReadCallback read, void* context);
    // mode bit 0: reset first.
    ZQAPI_RESULT Detach(std::int32_t mode);
    bool IsAttached() const { return m_impl != nullptr || m_sdr != nullptr; }

    ZQAPI_RESULT ClearFlags(std::int32_t latched);
    ZQAPI_RESULT CloseStream(std::int64_t streamId);
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched);
    // A statistic whose value is a bool (512 "Lock").
    ZQAPI_RESULT GetStatistic(std::int32_t id, bool& value);
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics);
    // count: the array's size on entry, the number given on return.
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics);
    ZQAPI_RESULT OpenStream(const ZqStreamSelPars& selection);
    ZQAPI_RESULT RegisterCallback(ZqAdvDemodDataCallback callback, void* context);
    ZQAPI_RESULT RegisterCallback(ZqAdvDemodStatusCallback callback, void* context);
    // Instead of the plain data call-back (ZQAPI_E_IN_USE while that one is set, and that one
    // while this is); only the software demodulator tells positions (ZQAPI_E_NOT_SUPPORTED
    // elsewhere).
    ZQAPI_RESULT RegisterCallback(ZqAdvDemodPositionedDataCallback callback, void* context);
    ZQAPI_RESULT Reset(std::int32_t mode);
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars);
    ZQAPI_RESULT SetRxControl(std::int32_t value);
    ZQAPI_RESULT SetSpectralInversion(bool inverted);
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency);

    // The use count (tests): -1 detached or a sample source, 0 idle, n calls in progress.
    std::int32_t UseCount() const { return m_useCount.Value(); }

private:
    // The caller's data call-back as a function-block card's channel calls it. Never changed once
    // given to the channel: a new call-back is a new target, and the old one goes once the
    // channel has it.
    struct Bb2DataTarget {
        ZqAdvDemodDataCallback m_Callback;
        void* m_Context;
    };

    // Call runs on the software demodulator (AdvDemod&) or on a function-block card's demodulator
    // channel (DemodInpChannel_Bb2&), whichever is attached.
    template <class SwCall, class Bb2Call>
    ZQAPI_RESULT Forward(bool exclusive, bool serialised, SwCall&& sw, Bb2Call&& bb2);
    template <class Call>
    ZQAPI_RESULT Forward(bool exclusive, bool serialised, Call&& call)
    {
        return Forward(exclusive, serialised, call, call);
    }
    // The same checks, use count and lock on an SDR port's implementation.
    template <class Call>
    ZQAPI_RESULT ForwardSdr(bool exclusive, bool serialised, Call&& call);
    ZQAPI_RESULT AttachToBlockPort(Device* device, std::int32_t index, bool exclusive);
    ZQAPI_RESULT AttachToSdrPort(ZqDeviceInt& device, ZqBb2Device& bb2, std::int32_t port, bool exclusive, bool probe);
    static void OnBb2Data(void* context, const ZqStreamSelPars& selection, const std::uint8_t* data,
                          std::int32_t length);

    std::mutex m_mutex;
    ZqUseCount m_useCount;
    InpChannel* m_impl = nullptr;  // the AdvDemod or the DemodInpChannel_Bb2
    AdvDemod* m_sw = nullptr;
    DemodInpChannel_Bb2* m_bb2 = nullptr;
    std::unique_ptr<Bb2DataTarget> m_bb2Target;  // the call-back the channel calls now
    Bb2AdvSdrRx* m_sdr = nullptr;  // owned; the implementation on an SDR port (m_impl is then null)
    bool m_sampleSource = false;
};

}  // namespace Zqapi

// A transport stream carrying T2-MI (TS 102 773) as the DVB-T2 demodulator behind the T2-MI input
// stage reads it: TS packets of the T2-MI PID, T2-MI packets across them (pointer fields, CRCs,
// lengths), baseband frames per PLP to the PLP's transport stream (mode adaptation, high
// efficiency mode, null-packet deletion), L1-current signalling, timestamps. The first two bytes
// give the PID (13 bits), the third the PLP whose stream is opened, the fourth the block size the
// input is handed over in and the bandwidth code the rate estimate uses; the rest is the stream.
// The same bytes then go through the T2-MI detection of the demodulation parameters and the rate
// estimate.

#include "fuzz/FuzzInput.h"

#include "Zqapi/swdemod/ZqDvbT2Pars.h"
#include "platform/modkit/KitDemod.h"
#include "platform/modkit/KitModulator.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

void OnT2MiData(void* context, std::int64_t, const std::uint8_t* data, std::int32_t length, std::int32_t error,
                const Modkit::KitTimeStamp*)
{
    auto* sum = static_cast<std::uint32_t*>(context);
    for (std::int32_t i = 0; i < length; ++i) *sum += data[i];
    *sum += static_cast<std::uint32_t>(error);
}

}  // namespace

int QvFuzz_T2Mi(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    const std::int32_t pid = (data[0] & 0x1F) << 8 | data[1];
    const std::int32_t plp = data[2];
    const std::size_t block = 188u * (1u + (data[3] >> 4)) + (data[3] & 0x8 ? 0u : 7u);
    const int bandwidth = data[3] & 0x7;
    const std::uint8_t* ts = data + 4;
    const std::size_t length = size - 4;
    std::uint32_t sum = 0;
    Modkit::KitConfig config;
    Modkit::KitFillDefaults(Modkit::kKitDvbT2, config);
    config.t2miPid = pid;
    config.callbacks.context = &sum;
    config.callbacks.data = &OnT2MiData;
    std::unique_ptr<Modkit::KitDemodulator> kit;
    if (Modkit::KitCreateDemodulator(config, kit) == Modkit::KitResult::Ok && kit) {
        kit->OpenStreamOutput(1, plp, 0);
        Modkit::KitT2MiRequest request;
        request.plpId = plp;
        kit->OpenT2MiOutput(2, request);
        for (std::size_t at = 0; at < length; at += block) kit->Process(ts + at, std::min(block, length - at));
        Modkit::KitStatus status;
        kit->ReadStatus(status);
        sum += static_cast<std::uint32_t>(status.locked);
        Modkit::KitT2L1 l1;
        if (kit->ReadT2L1(l1)) sum += static_cast<std::uint32_t>(l1.plps.size() + l1.rfs.size() + l1.aux.size());
    }
    std::vector<int> pids;
    int detected = 0;
    double bitrate = 0.0;
    sum += static_cast<std::uint32_t>(Zqapi::DetectT2Mi(ts, length, pids, detected, bitrate));
    sum += static_cast<std::uint32_t>(pids.size());
    std::int64_t bytes = 0;
    double seconds = 0.0;
    if (Modkit::KitT2MiRateEstimate(ts, length - length % 188, pid, bandwidth, bytes, seconds) == 0)
        sum += static_cast<std::uint32_t>(bytes);
    QvFuzz::Keep(sum);
    return 0;
}

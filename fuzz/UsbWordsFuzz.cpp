// The word stream of a USB device's SDI input as its frame channel's receive thread parses it:
// 32-bit words with end and start markers around each frame, a header word (frame count, frame
// mode), then one block of bytes or, line by line, each line's ancillary packets as 10-bit symbols
// (HD streams interleaved) ending with 0x3FE, a line header, the vertical ancillary packets and the
// picture; packets go to the frame slot's ancillary-data cache. The first byte picks the video
// standard and the channel (the classic one or the matrix one, which keeps the raw runs); each
// record of the rest (FuzzInput.h) is one chunk the driver hands over. A stream error resets the
// parser, which hunts for the next frame, as after a lost sub-buffer.

#include "fuzz/FuzzInput.h"

#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/frame/HdChannelUsb.h"
#include "Zqapi/sdi/frame/HdChannelUsbMx.h"

#include <algorithm>
#include <memory>

int QvFuzz_UsbWords(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static const Zqapi::MxFramePropsSdi kProps[] = {
        Zqapi::MxFramePropsSdi(Zqapi::ZqVideoStandard{89, 0}), Zqapi::MxFramePropsSdi(Zqapi::ZqVideoStandard{88, 0}),
        Zqapi::MxFramePropsSdi(Zqapi::ZqVideoStandard{67, 0}), Zqapi::MxFramePropsSdi(Zqapi::ZqVideoStandard{72, 0})};
    // One channel of each kind and standard, made once (a channel's frame slots are large) and
    // reset for each input.
    static std::unique_ptr<Zqapi::HdChannelUsb> channels[8];
    const std::size_t which = data[0] & 7;
    std::unique_ptr<Zqapi::HdChannelUsb>& channel = channels[which];
    if (!channel) {
        const Zqapi::MxFramePropsSdi& props = kProps[which & 3];
        if ((which & 4) != 0)
            channel = std::make_unique<Zqapi::HdChannelUsbMx>(props);
        else
            channel = std::make_unique<Zqapi::HdChannelUsb>(false, props);
    }
    channel->ResetStream();
    std::uint32_t sum = 0;
    QvFuzz::Records records(data + 1, size - 1);
    const std::uint8_t* r = nullptr;
    std::size_t n = 0;
    while (records.Next(r, n)) sum += channel->FeedStream(r, static_cast<std::int32_t>(n)) ? 1u : 0u;
    std::int64_t current = 0;
    if (channel->GetCurFrame(current) == Zqapi::ZQAPI_OK) {
        for (std::int64_t frame = std::max<std::int64_t>(0, current - Zqapi::HdChannelUsb::kSlots); frame < current; ++frame) {
            sum += channel->HasAnc(frame) ? 1u : 0u;
            Zqapi::IAncCache* cache = channel->GetAncCache(frame);
            if (cache == nullptr) continue;
            Zqapi::AncCacheToc& toc = cache->Toc();
            for (std::int32_t i = 0; i < toc.NumRecords(); ++i) {
                const Zqapi::AncCacheRecord& record = toc.Record(i);
                for (std::int32_t w = 0; w < record.m_Length; ++w) sum += record.Word(w);
            }
        }
    }
    QvFuzz::Keep(sum);
    return 0;
}

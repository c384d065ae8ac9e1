#pragma once
// Feeds bytes or built packets into an engine for the tests.

#include "TsBuild.h"

#include "filters/ZqDsDemux/tslib/TsPacketInput.h"

#include <memory>
#include <vector>

namespace EngineFeed {

// An engine of the standard, fed the whole stream through the packet input at the bit rate, in
// chunks of the given size.
inline std::unique_ptr<ZqapiTs::TsInfoImpl> Feed(const TsBuild::Bytes& ts, std::uint32_t standard, std::int32_t bitrate,
                                                  std::size_t chunk = 7 * 188 + 5)
{
    auto engine = std::make_unique<ZqapiTs::TsInfoImpl>();
    engine->SetStandard(standard);
    ZqapiTs::TsPacketInputImpl input(engine.get(), bitrate);
    for (std::size_t at = 0; at < ts.size(); at += chunk) {
        const std::size_t n = std::min(chunk, ts.size() - at);
        input.Push(ts.data() + at, static_cast<std::int32_t>(n));
    }
    return engine;
}

// Records every indicator event.
struct IndicatorLog {
    struct Event {
        std::int32_t indicator;
        std::u16string message;
        double value;
        ZqapiTs::TableKey key;
    };
    static void OnIndicator(void* user, std::int32_t n, const ZqapiTs::IndicatorRecord* r)
    {
        static_cast<IndicatorLog*>(user)->events.push_back({n, r->message, r->value, r->key});
    }
    void Attach(ZqapiTs::TsInfoImpl& engine) { engine.AddIndicatorListener(0xFFFFFFFFu, {&OnIndicator, this}); }
    int Count(std::int32_t n) const
    {
        int c = 0;
        for (const Event& e : events) c += e.indicator == n ? 1 : 0;
        return c;
    }
    std::vector<Event> events;
};

// Feeds packets straight into the engine, one every `step` ticks from `start`.
inline std::int64_t FeedPackets(ZqapiTs::TsInfoImpl& engine, const std::vector<TsBuild::Bytes>& packets, std::int64_t start,
                                std::int64_t step)
{
    std::int64_t t = start;
    for (const TsBuild::Bytes& p : packets) {
        engine.ProcessPacket(p.data(), static_cast<std::int32_t>(p.size()), &t);
        t += step;
    }
    return t;
}

}  // namespace EngineFeed

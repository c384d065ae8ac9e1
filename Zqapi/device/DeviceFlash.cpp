#include "Zqapi/device/DeviceFlash.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/os/CfiProtocol.h"

#include <memory>

namespace Zqapi {

namespace {

struct FlashBus {
    ZqHal* hal = nullptr;
    std::uint32_t width = 2;

    static ZQAPI_RESULT Read(void* user, std::uint32_t wordAddress, std::uint32_t& value)
    {
        return static_cast<FlashBus*>(user)->hal->FlashRead(wordAddress, &value, 1);
    }
    static ZQAPI_RESULT Write(void* user, std::uint32_t wordAddress, const std::uint8_t* data, std::uint32_t bytes)
    {
        auto* bus = static_cast<FlashBus*>(user);
        if (data == nullptr || bytes % bus->width != 0) return ZQAPI_E_INVALID_ARG;
        std::vector<std::uint32_t> words(bytes / bus->width);
        for (std::size_t i = 0; i < words.size(); ++i)
            for (std::uint32_t b = 0; b < bus->width; ++b)
                words[i] |= std::uint32_t(data[i * bus->width + b]) << (8 * b);
        for (std::size_t at = 0; at < words.size(); at += 4096) {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(4096, words.size() - at));
            const ZQAPI_RESULT r = bus->hal->FlashWrite(wordAddress + std::uint32_t(at), words.data() + at, n);
            if (ZqFailed(r)) return r;
        }
        return ZQAPI_OK;
    }
};

ZQAPI_RESULT OpenBus(Device& device, FlashBus& bus)
{
    bus.hal = device.GetHal();
    if (bus.hal == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    std::int32_t width = 0;
    const ZQAPI_RESULT r = bus.hal->FlashWidth(width);
    if (ZqFailed(r)) return r;
    if (width != 1 && width != 2 && width != 4) return ZQAPI_E_DEV_DRIVER;
    bus.width = std::uint32_t(width);
    return ZQAPI_OK;
}

// Both command sets' read-array commands, the flash left as it reads its contents.
ZQAPI_RESULT FlashToReadArray(FlashBus& bus)
{
    for (const std::uint32_t command : {0xF0u, 0xFFu}) {
        const ZQAPI_RESULT r = bus.hal->FlashWrite(0, &command, 1);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

}  // namespace

ZQAPI_RESULT ReadCardFlash(Device& device, std::uint32_t offset, std::uint32_t size, std::vector<std::uint8_t>& out)
{
    out.clear();
    FlashBus bus;
    ZQAPI_RESULT r = OpenBus(device, bus);
    if (ZqFailed(r)) return r;
    r = FlashToReadArray(bus);
    if (ZqFailed(r)) return r;
    const std::uint32_t first = offset / bus.width;
    const std::uint32_t last = (offset + size + bus.width - 1) / bus.width;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t(last - first) * bus.width);
    std::vector<std::uint32_t> words(4096);
    for (std::uint32_t at = first; at < last;) {
        const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(4096, last - at));
        r = bus.hal->FlashRead(at, words.data(), n);
        if (ZqFailed(r)) return r;
        for (std::int32_t i = 0; i < n; ++i)
            for (std::uint32_t b = 0; b < bus.width; ++b) bytes.push_back(std::uint8_t(words[std::size_t(i)] >> (8 * b)));
        at += std::uint32_t(n);
    }
    const std::size_t skip = offset % bus.width;
    out.assign(bytes.begin() + std::ptrdiff_t(skip), bytes.begin() + std::ptrdiff_t(skip + size));
    return ZQAPI_OK;
}

ZQAPI_RESULT WriteCardFlash(Device& device, std::uint32_t offset, const std::uint8_t* data, std::uint32_t size,
                            std::vector<std::uint8_t>& readBack)
{
    readBack.clear();
    if (data == nullptr && size != 0) return ZQAPI_E_INVALID_ARG;
    FlashBus bus;
    ZQAPI_RESULT r = OpenBus(device, bus);
    if (ZqFailed(r)) return r;
    if (offset % bus.width != 0) return ZQAPI_E_INVALID_ARG;  // the protocols take whole words
    // The query's primary command set (JESD68: "QRY" at 0x10, the set's code at 0x13).
    const std::uint32_t query = 0x98;
    r = bus.hal->FlashWrite(0x55, &query, 1);
    if (ZqFailed(r)) return r;
    std::uint32_t q[4] = {};
    r = bus.hal->FlashRead(0x10, q, 4);
    if (ZqFailed(r)) return r;
    r = FlashToReadArray(bus);
    if (ZqFailed(r)) return r;
    if ((q[0] & 0xFF) != 'Q' || (q[1] & 0xFF) != 'R' || (q[2] & 0xFF) != 'Y') return ZQAPI_E_NOT_SUPPORTED;
    std::unique_ptr<CfiWriteProtocol> protocol;
    switch (q[3] & 0xFF) {
    case 1: protocol = std::make_unique<IntelCfiWriteProtocol>(int(bus.width), &FlashBus::Read, &FlashBus::Write, &bus); break;
    case 2: protocol = std::make_unique<AmdCfiWriteProtocol>(int(bus.width), &FlashBus::Read, &FlashBus::Write, &bus); break;
    default: return ZQAPI_E_NOT_SUPPORTED;
    }
    r = protocol->Init();
    if (ZqFailed(r)) return r;
    protocol->IsCfiDevice();
    r = protocol->Write(offset, data, size);
    const ZQAPI_RESULT reset = protocol->ResetToReadArray();
    if (ZqFailed(r)) return r;
    if (ZqFailed(reset)) return reset;
    return ReadCardFlash(device, offset, size, readBack);
}

}  // namespace Zqapi

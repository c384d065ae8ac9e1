// A second-generation device's serialised description as the device object reads it on attach.
// The input is a list of records (FuzzInput.h), each a chunk: its first byte the chunk's number
// (0xFF: the section blob of the device-list entry), the rest its bytes; a number given twice
// keeps its first chunk. The device information (chunks 0 to 3, and again from the blob), the
// descriptor (chunks 16 to 40), the variant table (chunk 48) at a level the last byte picks, then
// the capability derivation of every port the traits name (and of one they do not).

#include "fuzz/FuzzInput.h"

#include "Zqapi/bb2/Bb2DeviceDescriptor.h"

#include <map>
#include <set>
#include <vector>

int QvFuzz_Bb2Descriptor(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::map<std::int32_t, std::vector<std::uint8_t>> chunks;
    QvFuzz::Records records(data, size);
    const std::uint8_t* r = nullptr;
    std::size_t n = 0;
    while (records.Next(r, n)) {
        if (n == 0) continue;
        chunks.emplace(r[0], std::vector<std::uint8_t>(r + 1, r + n));
    }
    const Zqapi::Bb2ChunkSource source = [&chunks](std::int32_t id, std::vector<std::uint8_t>& out) {
        const auto found = chunks.find(id);
        if (found == chunks.end()) return Zqapi::ZQAPI_E_NOT_FOUND;
        out = found->second;
        return Zqapi::ZQAPI_OK;
    };
    std::uint32_t sum = 0;
    Zqapi::Bb2DeviceInfo info;
    sum += static_cast<std::uint32_t>(Zqapi::Bb2DeviceInfo::Read(source, info));
    sum += static_cast<std::uint32_t>(info.history.size() + info.textList1.size() + info.textList2.size());
    const auto blob = chunks.find(0xFF);
    if (blob != chunks.end()) {
        Zqapi::Bb2DeviceInfo listed;
        sum += static_cast<std::uint32_t>(Zqapi::Bb2DeviceInfo::ReadFromBlob(blob->second, listed));
        sum += static_cast<std::uint32_t>(listed.text1.size());
    }
    Zqapi::Bb2DeviceDescriptor descriptor;
    if (Zqapi::Bb2DeviceDescriptor::Read(source, descriptor) == Zqapi::ZQAPI_OK) {
        std::set<std::int32_t> ports = {0, 1};
        for (const Zqapi::Bb2Trait& t : descriptor.traits) ports.insert(t.port);
        for (const Zqapi::Bb2BlockEntry& b : descriptor.blocks) ports.insert(b.port);
        for (std::int32_t port : ports) {
            Zqapi::ZqCapSet caps;
            Zqapi::GetBb2PortCaps(caps, port, descriptor);
            for (std::int32_t c = 0; c < 256; ++c) sum += caps.Has(c) ? static_cast<std::uint32_t>(c) : 0u;
        }
        std::int64_t value = 0;
        std::string text;
        for (const Zqapi::Bb2Property& p : descriptor.properties) {
            sum += static_cast<std::uint32_t>(descriptor.GetIntProperty(p.scope, p.index, p.name, value));
            sum += static_cast<std::uint32_t>(descriptor.GetTextProperty(p.scope, p.index, p.name, text));
        }
    }
    Zqapi::Bb2VariantTable variants;
    const std::int32_t level = static_cast<std::int8_t>(data[size - 1]);
    if (Zqapi::Bb2VariantTable::Read(source, level, variants) == Zqapi::ZQAPI_OK)
        sum += static_cast<std::uint32_t>(variants.entries.size() + variants.index.size());
    QvFuzz::Keep(sum);
    return 0;
}

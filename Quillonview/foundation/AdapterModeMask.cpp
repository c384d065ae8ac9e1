/*
 * Turns an adapter's kind and capability bits into its mode mask. Files get a fixed mask, and
 * kinds other than file and hardware get 0. Hardware with the IP capability is answered at once;
 * for other hardware the masks of the matching capability groups are combined, and with no match
 * the result is 0.
 */
#include "Quillonview/foundation/AdapterModeMask.h"

namespace {

// Any of these makes a device a transport-stream source: the four TS modes.
constexpr int kTsSources[] = {
    AdapterCapability::Asi,     AdapterCapability::AvEnc,   AdapterCapability::Ip,
    AdapterCapability::Spi,     AdapterCapability::RxAtsc,  AdapterCapability::RxCmmb,
    AdapterCapability::RxDab,   AdapterCapability::RxDtmb,  AdapterCapability::RxDvbC2,
    AdapterCapability::RxDvbS,  AdapterCapability::RxDvbS2, AdapterCapability::RxDvbT,
    AdapterCapability::RxDvbT2, AdapterCapability::RxIsdbS, AdapterCapability::RxIsdbT,
    AdapterCapability::RxMh,    AdapterCapability::RxQamA,  AdapterCapability::RxQamB,
    AdapterCapability::RxQamC,  AdapterCapability::RxT2Mi,
};

constexpr std::uint32_t kFileModes = 0x6F;      // modes 0 to 3, 5 and 6
constexpr std::uint32_t kTsModes = 0x0F;        // modes 0 to 3
constexpr std::uint32_t kIpModes = 0x7F;        // modes 0 to 6
constexpr std::uint32_t kIpSt2110Modes = 0xFF;  // and mode 7
constexpr std::uint32_t kDabMode = 0x100;
constexpr std::uint32_t kAtsc3Modes = 0x60;     // modes 5 and 6

}  // namespace

std::uint32_t GetAdapterModeMask(std::int32_t kind, const AdapterCapabilitySet& capabilities)
{
    if (kind == AdapterKind::File)
        return kFileModes;
    if (kind != AdapterKind::Hardware)
        return 0;
    // Returns before the groups below are looked at, so an IP device does not gain the DAB bit
    // even if it also has RxDab.
    if (capabilities.test(AdapterCapability::Ip))
        return capabilities.test(AdapterCapability::St2110) ? kIpSt2110Modes : kIpModes;
    std::uint32_t mask = 0;
    for (int capability : kTsSources) {
        if (capabilities.test(static_cast<std::size_t>(capability))) {
            // One match grants the whole group, so further matches would add nothing.
            mask |= kTsModes;
            break;
        }
    }
    // RxDab is also in the table above, so alone it yields 0x0F | 0x100 = 0x10F. RxAtsc3 is not in
    // it and alone yields just 0x60.
    if (capabilities.test(AdapterCapability::RxDab))
        mask |= kDabMode;
    if (capabilities.test(AdapterCapability::RxAtsc3))
        mask |= kAtsc3Modes;
    return mask;
}

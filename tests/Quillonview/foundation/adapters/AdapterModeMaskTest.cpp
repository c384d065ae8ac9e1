/*
 * Checks two small queries: the mode mask worked out from an adapter's kind and capability set,
 * and the DirectX version lookup, which reports 0. The mask test walks one table that fixes how
 * the kind and each capability contribute to the mask.
 */
#include "Quillonview/foundation/AdapterModeMask.h"
#include "Quillonview/foundation/DirectXVersion.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace AdapterModeMaskTestLocal {

namespace {

// std::bitset-style set calls make order and duplicates in the list irrelevant.
AdapterCapabilitySet Caps(std::initializer_list<int> numbers)
{
    AdapterCapabilitySet set;
    for (int n : numbers)
        set.set(static_cast<std::size_t>(n));
    return set;
}

TEST(AdapterModeMask, ModesFollowKindAndCapabilities)
{
    using namespace AdapterCapability;
    // Contributions combine as bits: ATSC 3.0 gives 96 and ATSC 1.0 gives 15, together 111. With
    // Ip present the receiver capabilities add nothing, and St2110 counts only alongside it,
    // raising 127 to 255.
    const struct {
        const char* name;
        std::int32_t kind;
        AdapterCapabilitySet caps;
        std::uint32_t mask;
    } cases[] = {
        {"file", AdapterKind::File, Caps({}), 111},
        {"file ignores capabilities", AdapterKind::File, Caps({Ip, St2110}), 111},
        {"unknown kind", 2, Caps({Ip}), 0},
        {"negative kind", -1, Caps({RxDvbT}), 0},
        {"IP with ST 2110", AdapterKind::Hardware, Caps({Ip, St2110}), 255},
        {"IP alone", AdapterKind::Hardware, Caps({Ip}), 127},
        {"IP decides alone, DAB not added", AdapterKind::Hardware, Caps({Ip, RxDab, RxAtsc3}), 127},
        {"ST 2110 without IP", AdapterKind::Hardware, Caps({St2110}), 0},
        {"DVB-T2", AdapterKind::Hardware, Caps({RxDvbT2}), 15},
        {"ASI", AdapterKind::Hardware, Caps({Asi}), 15},
        {"T2-MI, last of the list", AdapterKind::Hardware, Caps({RxT2Mi}), 15},
        {"DAB", AdapterKind::Hardware, Caps({RxDab}), 271},
        {"ATSC 3.0", AdapterKind::Hardware, Caps({RxAtsc3}), 96},
        {"ATSC 3.0 and ATSC 1.0", AdapterKind::Hardware, Caps({RxAtsc3, RxAtsc}), 111},
        {"DVB-C, not in the list", AdapterKind::Hardware, Caps({196}), 0},
        {"no capabilities", AdapterKind::Hardware, Caps({}), 0},
        {"unrelated high bit", AdapterKind::Hardware, Caps({255}), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetAdapterModeMask(c.kind, c.caps), c.mask) << c.name;
}

TEST(DirectXVersion, ReportsNoneAndLeavesTheTextAlone)
{
    // Filled beforehand, so that a write to the output text would show.
    std::u16string text = u"unchanged";
    EXPECT_EQ(GetDirectXVersion(text), 0u);
    EXPECT_EQ(text, u"unchanged");
}

}  // namespace

}  // namespace AdapterModeMaskTestLocal

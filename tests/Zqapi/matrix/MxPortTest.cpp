// The matrix ports: a 2160-line port expanded into its links (the link standard chosen from the
// port's capabilities), the capability, link and count checks of Validate, the main port, and
// AddPort on detached, classic and second-generation devices of the simulated catalogue.

#include <gtest/gtest.h>

#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace MxPortTestLocal {

using namespace Zqapi;

// Builds a set from capability names, so the tables below can be read without numbers. An empty
// list gives an empty set.
ZqCapSet Caps(const std::vector<const char*>& names)
{
    ZqCapSet set;
    for (const char* name : names)
        set |= ZqCapSet(CapabilityFromName(name));
    return set;
}

// A device whose ports, groups and access layer a case sets; it counts its references through
// a shared tally so that a test sees every one of them given back.
class FakeDevice final : public MxPortDevice {
public:
    // The tally is held by reference, so the int must outlive the device. It rises here and falls
    // in the destructor, and reads 0 once the last reference has been released.
    FakeDevice(int& live, std::int64_t identity, bool bb2) : m_Live(live), m_Identity(identity), m_Bb2(bb2) { ++m_Live; }
    ~FakeDevice() override { --m_Live; }

    std::int64_t GetIdentity() const override { return m_Identity; }
    // Indexes count from 0 while MxPortImpl numbers ports from 1, so the capabilities of port 2
    // are stored under m_Caps[1]. A port without an entry has no capabilities.
    ZqCapSet GetPortCaps(std::int32_t index) const override
    {
        const auto it = m_Caps.find(index);
        return it == m_Caps.end() ? ZqCapSet{} : it->second;
    }
    // The group is returned as port numbers, not indexes: {5, 6, 7} stored for index 1 shows up as
    // ports 5, 6 and 7 in the expanded list.
    std::vector<std::int32_t> GetPortGroup(std::int32_t index) const override
    {
        const auto it = m_Groups.find(index);
        return it == m_Groups.end() ? std::vector<std::int32_t>{} : it->second;
    }
    bool HasBb2Dal() const override { return m_Bb2; }
    std::int32_t GetNumPorts() const override { return 8; }
    ZQAPI_RESULT CheckFirmware() const override { return ZQAPI_OK; }
    // Answers only for the I/O standard, and only after a value has been stored for the port. The
    // main-port test relies on the refusal before that.
    ZQAPI_RESULT GetIoConfig(std::int32_t index, std::int32_t group, std::int32_t& value, std::int32_t& sub) override
    {
        if (group != ZQAPI_IOCONFIG_IOSTD || m_IoStd.count(index) == 0)
            return ZQAPI_E_NOT_SUPPORTED;
        value = m_IoStd[index].first;
        sub = m_IoStd[index].second;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetIoConfig(std::int32_t index, std::int32_t group, std::int32_t value, std::int32_t sub) override
    {
        if (group != ZQAPI_IOCONFIG_IOSTD)
            return ZQAPI_E_NOT_SUPPORTED;
        // Creates the entry on first use, so the size of m_IoStd tells how many different ports
        // have been configured.
        m_IoStd[index] = {value, sub};
        return ZQAPI_OK;
    }

    std::map<std::int32_t, ZqCapSet> m_Caps;
    std::map<std::int32_t, std::vector<std::int32_t>> m_Groups;
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> m_IoStd;

private:
    int& m_Live;
    std::int64_t m_Identity;
    bool m_Bb2;
};

// The part of an entry that the expansion tests compare: the port number and whether it joined as
// a group member.
struct Port {
    std::int32_t port;
    bool member;
};

std::vector<Port> Ports(const MxPortImpl& impl)
{
    std::vector<Port> ports;
    for (const MxPortImpl::Entry& e : impl.m_Ports)
        ports.push_back({e.m_Port, e.m_GroupMember});
    return ports;
}

// Lets whole port lists be compared, so a wrong order fails just as a wrong port does.
bool operator==(const Port& a, const Port& b)
{
    return a.port == b.port && a.member == b.member;
}

// Found by the test framework when a comparison fails; a group member prints as 5g and an ordinary
// port as 5.
void PrintTo(const Port& p, std::ostream* os)
{
    *os << p.port << (p.member ? "g" : "");
}

TEST(MxPort, ResolveLinksChoosesTheLinkFromThePortsCapabilities)
{
    struct Case {
        const char* name;
        std::int32_t standard;
        std::int32_t link;
        std::vector<const char*> caps;
        bool group;
        std::int32_t expectLink;
        std::vector<Port> expectPorts;
    };
    // Each row starts from port 2 alone. With 12GSDI and a group, standard 50 gives link 3 and
    // adds ports 5, 6 and 7 as members; with QUADLINK, standard 64 gives link 0 and adds ports 3,
    // 4 and 5 as ordinary ports. A link of -1 leaves the choice to ResolveLinks, and stays -1 when
    // nothing fits.
    const std::vector<Case> cases = {
        // 2160P50 above 30 Hz: 12G when the port has it, with the port group as members.
        {"50 Hz on 12G with a group", 50, -1, {"12GSDI", "MATRIX2"}, true, 3, {{2, false}, {5, true}, {6, true}, {7, true}}},
        {"50 Hz on 12G", 50, -1, {"12GSDI"}, false, 3, {{2, false}}},
        // 2160P25: 12G alone is not enough; quad link gives link 0 and the next three ports.
        {"25 Hz quad", 64, -1, {"12GSDI", "QUADLINK"}, true, 0, {{2, false}, {3, false}, {4, false}, {5, false}}},
        {"25 Hz on 6G", 64, -1, {"6GSDI", "QUADLINK"}, false, 2, {{2, false}}},
        {"50 Hz nothing fits", 50, -1, {"6GSDI"}, false, -1, {{2, false}}},
        // A given square-division link on a quad-link port is expanded as it stands.
        {"given square division", 52, 1, {"QUADLINK"}, false, 1, {{2, false}, {3, false}, {4, false}, {5, false}}},
        {"given quad link without QUADLINK", 52, 0, {"12GSDI"}, false, 0, {{2, false}}},
        // Not a 2160-line standard: copied unchanged.
        {"1080i50", 67, -1, {"12GSDI", "QUADLINK"}, true, -1, {{2, false}}},
        {"no standard", -1, -1, {"QUADLINK"}, false, -1, {{2, false}}},
    };
    for (const Case& c : cases) {
        int live = 0;
        {
            auto* device = new FakeDevice(live, 7, true);
            device->m_Caps[1] = Caps(c.caps);
            if (c.group)
                device->m_Groups[1] = {5, 6, 7};
            MxPortImpl impl(ZqVideoStandard{c.standard, 0}, c.link);
            // The list takes over the reference that came with the new device, so there is no
            // AddRef here and no Release later.
            impl.Append(device, 2, false, 10, 20);
            const MxPortImpl resolved = impl.ResolveLinks();
            EXPECT_EQ(resolved.m_LinkStandard, c.expectLink) << c.name;
            EXPECT_EQ(Ports(resolved), c.expectPorts) << c.name;
            // Starts behind the given port and looks at the added ones. Each of them gets the
            // first option lowered by one, 10 to 9, and the second option, 20, unchanged.
            for (std::size_t i = 1; i < resolved.m_Ports.size(); ++i) {
                EXPECT_EQ(resolved.m_Ports[i].m_Option1, 9) << c.name;
                EXPECT_EQ(resolved.m_Ports[i].m_Option2, 20) << c.name;
                EXPECT_EQ(resolved.m_Ports[i].m_Device, device) << c.name;
            }
            EXPECT_EQ(impl.m_Ports.size(), 1u) << c.name;  // the original is untouched
            EXPECT_TRUE(resolved.SamePorts(resolved)) << c.name;
        }
        // Both lists have gone out of scope by now. A tally above 0 would mean that the copy made
        // by ResolveLinks took a reference it did not give back.
        EXPECT_EQ(live, 0) << c.name << ": every reference given back";
    }
}

TEST(MxPort, ValidateChecksStandardLinkCountsAndCapabilities)
{
    struct Case {
        const char* name;
        std::int32_t standard;
        std::int32_t link;
        bool bb2;
        std::int32_t ports;    // non-members, from port 1
        std::int32_t members;  // group members after them
        std::vector<const char*> caps;
        bool receive;
        std::int32_t option2;
        ZQAPI_RESULT expected;
    };
    // Rows come mostly in pairs that differ in one input, so that the input named in the text
    // decides the result. For the delay, half of 5280 symbols is 2640: -2640 is still accepted and
    // 2641 is refused.
    const std::vector<Case> cases = {
        {"1080i50 receive", 67, -1, false, 1, 0, {"MATRIX2", "INPUT", "1080I50"}, true, 0, ZQAPI_OK},
        {"1080i50 on an output port", 67, -1, false, 1, 0, {"MATRIX2", "INPUT", "1080I50"}, false, 0, ZQAPI_E_NOT_SUPPORTED},
        {"1080i50 internal output", 67, -1, false, 1, 0, {"MATRIX2", "INTOUTPUT", "1080I50"}, false, 0, ZQAPI_OK},
        {"625i50 without its capability", 89, -1, false, 1, 0, {"MATRIX2", "INPUT", "1080I50"}, true, 0, ZQAPI_E_NOT_SUPPORTED},
        {"without MATRIX2", 67, -1, false, 1, 0, {"INPUT", "1080I50"}, true, 0, ZQAPI_E_NOT_SUPPORTED},
        {"1080i with link 2 on a first-generation device", 67, 2, false, 1, 0, {"MATRIX2", "INPUT", "1080I50"}, true, 0, ZQAPI_E_INVALID_LINKSTD},
        {"1080i with link 2 on a second-generation device", 67, 2, true, 1, 0, {"MATRIX2", "INPUT", "1080I50"}, true, 0, ZQAPI_OK},
        {"two ports for 1080p50", 56, -1, false, 2, 0, {"MATRIX2", "INPUT", "1080P50"}, true, 0, ZQAPI_E_INVALID_VIDSTD},
        {"four-link 4K", 50, 0, false, 4, 0, {"MATRIX2", "INPUT", "1080P50"}, true, 0, ZQAPI_OK},
        {"four-link 4K with three ports", 50, 0, false, 3, 0, {"MATRIX2", "INPUT", "1080P50"}, true, 0, ZQAPI_E_INVALID_VIDSTD},
        {"four ports without a link standard", 50, -1, false, 4, 0, {"MATRIX2", "INPUT", "1080P50"}, true, 0, ZQAPI_E_INVALID_LINKSTD},
        {"12G 4K on a second-generation device", 50, 3, true, 1, 0, {"MATRIX2", "INPUT", "2160P50"}, true, 0, ZQAPI_OK},
        {"12G 4K on a classic device needs three members", 50, 3, false, 1, 2, {"MATRIX2", "INPUT", "2160P50"}, true, 0, ZQAPI_E_INVALID_VIDSTD},
        {"12G 4K on a classic device with its group", 50, 3, false, 1, 3, {"MATRIX2", "INPUT", "2160P50"}, true, 0, ZQAPI_OK},
        {"6G 2160p25", 64, 2, true, 1, 0, {"MATRIX2", "OUTPUT", "2160P25"}, false, 0, ZQAPI_OK},
        {"no standard on 12G", -1, 3, true, 1, 0, {"MATRIX2", "INPUT", "12GSDI"}, true, 0, ZQAPI_OK},
        {"no standard on 12G without it", -1, 3, true, 1, 0, {"MATRIX2", "INPUT", "6GSDI"}, true, 0, ZQAPI_E_NOT_SUPPORTED},
        {"unknown standard", 49, -1, false, 1, 0, {"MATRIX2", "INPUT"}, true, 0, ZQAPI_E_INVALID_VIDSTD},
        // The output delay within half a line of 1080i50 (5280 symbols a line, both streams).
        {"delay of half a line", 67, -1, false, 1, 0, {"MATRIX2", "OUTPUT", "1080I50"}, false, -2640, ZQAPI_OK},
        {"delay beyond half a line", 67, -1, false, 1, 0, {"MATRIX2", "OUTPUT", "1080I50"}, false, 2641, ZQAPI_E_CONFIG},
        {"empty list", 67, -1, false, 0, 0, {}, true, 0, ZQAPI_E_INVALID_VIDSTD},
    };
    for (const Case& c : cases) {
        int live = 0;
        auto* device = new FakeDevice(live, 1, c.bb2);
        MxPortImpl impl(ZqVideoStandard{c.standard, 0}, c.link);
        for (std::int32_t i = 0; i < c.ports + c.members; ++i) {
            device->m_Caps[i] = Caps(c.caps);
            // Each entry owns one reference to the same device, so one is added before each
            // Append.
            device->AddRef();
            // Ports come first and members after them: with one port and three members, port 1 is
            // ordinary and ports 2 to 4 are members.
            impl.Append(device, i + 1, i >= c.ports, 0, c.option2);
        }
        // Gives back the reference from the creation and leaves the entries as owners. With an
        // empty list this already deletes the device, so it must not be used after this line.
        device->Release();
        EXPECT_EQ(impl.Validate(c.receive), c.expected) << c.name;
    }
}

TEST(MxPort, MainPortOptionsAndTheIoStandard)
{
    int live = 0;
    auto* device = new FakeDevice(live, 1, false);
    // Index 2 is port 3, which makes the third entry the main port and not the first.
    device->m_Caps[2] = Caps({"QUADLINK"});
    MxPortImpl impl(ZqVideoStandard{50, 0}, 0);
    for (std::int32_t port = 1; port <= 4; ++port) {
        // The test keeps its own reference as well, because the device is inspected and appended
        // again further down.
        device->AddRef();
        impl.Append(device, port, false, 0, port * 10);
    }
    std::int32_t main = 0;
    // Only the third port has QUADLINK.
    EXPECT_EQ(&impl.GetMainPort(main), &impl.m_Ports[2]);
    // The main port is reported by its number, 3, and not by its position in the list, 2.
    EXPECT_EQ(main, 3);
    EXPECT_TRUE(impl.IsMainPort(3));
    EXPECT_FALSE(impl.IsMainPort(1));
    EXPECT_FALSE(impl.IsMainPort(0));
    // The argument is a port number: port 2 was appended with 2 * 10. A number missing from the
    // list, such as 9, gives 0.
    EXPECT_EQ(impl.GetOption2(2), 20);
    EXPECT_EQ(impl.GetOption2(9), 0);
    ZqVideoStandard vs;
    // No standard has been stored in the device yet, so its refusal is the answer.
    EXPECT_EQ(impl.GetIoVideoStandard(vs), ZQAPI_E_NOT_SUPPORTED);
    // Every link gets the per-link 1080p50 standard.
    ASSERT_EQ(impl.SetIoStd(1), ZQAPI_OK);
    // Four entries show that the standard was set on each link and not just on the main port.
    ASSERT_EQ(device->m_IoStd.size(), 4u);
    for (const auto& [index, io] : device->m_IoStd)
        EXPECT_EQ(io, device->m_IoStd[0]) << index;

    MxPortImpl single(ZqVideoStandard{67, 0}, -1);
    device->AddRef();
    single.Append(device, 1, false, 0, 0);
    ASSERT_EQ(single.SetIoStd(0), ZQAPI_OK);
    // With the description's own standard cleared, the 67 read next can only come from the device.
    single.m_VideoStandard = ZqVideoStandard{};
    ASSERT_EQ(single.GetIoVideoStandard(vs), ZQAPI_OK);
    EXPECT_EQ(vs.m_VidStd, 67);
    EXPECT_FALSE(single.SamePorts(impl));
    // The four entries of impl and the one of single still hold the device, so it lives on until
    // both lists are cleared.
    device->Release();

    MxPortImpl empty;
    // An empty list still yields an entry to look at, with a null device and -1 as the port, so
    // callers must check the device before using it.
    EXPECT_EQ(empty.GetMainPort(main).m_Device, nullptr);
    EXPECT_EQ(main, -1);
    EXPECT_EQ(empty.GetIoVideoStandard(vs), ZQAPI_E_NOT_ATTACHED);
    impl.Clear();
    single.Clear();
    // Checked while impl and single still exist, so it is Clear, and not their destructors, that
    // must have given the five references back.
    EXPECT_EQ(live, 0);
    EXPECT_EQ(impl.m_VideoStandard.m_VidStd, -1);
    EXPECT_EQ(impl.m_LinkStandard, -1);
}

// One device of each generation with one port each. The second-generation port is described by a
// trait name, the classic one by capability numbers.
const char* const kCatalogue = R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000011" firmware="3">
    <bb2 level="3" key2="1" version="6.5.0" name="ZQ-2178"/>
    <port><trait name="TX_HDSDI"/></port>
  </device>
  <device family="pcie" type="2180" serial="2180000011"><port caps="52 69 92 119"/></device>
</catalogue>)";

class MxPortDevices : public ::testing::Test {
protected:
    // The parser's message is added to the failure, and a catalogue that does not parse stops the
    // test before it can try to attach.
    void SetUp() override
    {
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(kCatalogue, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
    }
    void TearDown() override { Platform::Devices::SimDevices::Instance().Clear(); }
};

TEST_F(MxPortDevices, AddPortTakesAttachedDevicesOfBothGenerations)
{
    // A standard the constructor does not accept leaves the object without a description, which
    // callers can tell by the null Impl().
    ZqMxPort invalid(ZqVideoStandard{67, 1}, -1);
    EXPECT_EQ(invalid.Impl(), nullptr);

    ZqMxPort port(ZqVideoStandard{67, 0}, -1);
    ASSERT_NE(port.Impl(), nullptr);
    ZqDevice detached;
    EXPECT_EQ(port.AddPort(&detached, 1), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(port.AddPort(nullptr, 1), ZQAPI_E_NOT_ATTACHED);
    // Refused devices must not leave an entry behind.
    EXPECT_TRUE(port.Impl()->m_Ports.empty());

    ZqDeviceInt bb2;
    ASSERT_EQ(bb2.AttachToSerial(2178000011), ZQAPI_OK);
    ASSERT_TRUE(bb2.IsBb2Device());
    ASSERT_EQ(port.AddPort(&bb2, 1, 3, 4), ZQAPI_OK);
    ZqDeviceInt classic;
    ASSERT_EQ(classic.AttachToSerial(2180000011), ZQAPI_OK);
    ASSERT_EQ(port.AddPort(&classic, 1), ZQAPI_OK);

    ZqMxPort late;
    ASSERT_EQ(late.AddPort(&classic, 1), ZQAPI_OK);  // a description made on the first port
    ASSERT_NE(late.Impl(), nullptr);
    EXPECT_EQ(late.Impl()->m_VideoStandard.m_VidStd, -1);

    const MxPortImpl& impl = *port.Impl();
    ASSERT_EQ(impl.m_Ports.size(), 2u);
    EXPECT_EQ(impl.m_Ports[0].m_Option1, 3);
    EXPECT_EQ(impl.m_Ports[0].m_Option2, 4);
    EXPECT_TRUE(impl.m_Ports[0].m_Device->HasBb2Dal());
    EXPECT_FALSE(impl.m_Ports[1].m_Device->HasBb2Dal());
    // The identity of both device kinds is the serial number they were attached by.
    EXPECT_EQ(impl.m_Ports[0].m_Device->GetIdentity(), 2178000011);
    EXPECT_EQ(impl.m_Ports[1].m_Device->GetIdentity(), 2180000011);
    EXPECT_TRUE(impl.m_Ports[0].m_Device->GetPortCaps(0).Has(CapabilityFromName("MATRIX2")));

    // The description outlives the public devices it names.
    bb2.Detach();
    classic.Detach();
    EXPECT_TRUE(impl.m_Ports[0].m_Device->GetPortCaps(0).Has(CapabilityFromName("OUTPUT")));
    EXPECT_TRUE(impl.m_Ports[1].m_Device->GetPortCaps(0).Has(CapabilityFromName("1080I50")));
    // A second list over the same second-generation port, so that Validate can be run on that port
    // alone and with another standard.
    MxPortImpl bb2Row(ZqVideoStandard{67, 0}, -1);
    bb2Row.m_Ports.push_back(impl.m_Ports[0]);
    // Pushing the entry copied only the device pointer. This adds the reference that bb2Row will
    // give back when it is destroyed; without it the one owned by port would be released twice.
    bb2Row.m_Ports[0].m_Device->AddRef();
    // Its HD-SDI transmit port carries 1080i50 out, not in, and not 625i50.
    EXPECT_EQ(bb2Row.Validate(false), ZQAPI_OK);
    EXPECT_EQ(bb2Row.Validate(true), ZQAPI_E_NOT_SUPPORTED);
    bb2Row.m_VideoStandard = ZqVideoStandard{89, 0};
    EXPECT_EQ(bb2Row.Validate(false), ZQAPI_E_NOT_SUPPORTED);
    // A copy names the same ports as its source, and it is destroyed at the end of this statement
    // without taking the references of the original with it.
    EXPECT_EQ(MxPortImpl(impl).SamePorts(impl), true);
}

}  // namespace MxPortTestLocal

#include "Quillonview/foundation/LocalIpAdapterList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace LocalIpAdapterListTestLocal {

namespace {

// ---- port identifiers -------------------------------------------------------------------------

TEST(MakeNicPortId, HashOfNameAboveThePhysicalAddress)
{
    const struct {
        std::string name;
        std::uint8_t mac[6];
        std::uint64_t id;
    } cases[] = {
        {"a", {1, 2, 3, 4, 5, 6}, 0x400003b405040506ull},
        {"eth0", {0x02, 0xfc, 0, 0, 0, 1}, 0x407c9490d6000001ull},
        {"", {0, 0, 0, 0, 0, 0}, 0x4000001505000000ull},
        // A long name wraps the 32-bit hash; the flag bit stays the only bit above 55.
        {"{4D36E972-E325-11CE-BFC1-08002BE10318}", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
         0x40ecf57d43ffffffull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeNicPortId(c.name, c.mac), c.id) << c.name;
}

// ---- the machine's adapters against the system's own tool --------------------------------------

bool RunCommand(const std::string& command, std::string& output)
{
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return false;
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    return pclose(pipe) == 0;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// "02:fc:00:00:00:01" -> bytes; false for anything else.
bool ParseMac(const std::string& text, std::vector<std::uint8_t>& mac)
{
    mac.clear();
    if (text.size() != 17)
        return false;
    for (std::size_t i = 0; i < 17; i += 3) {
        if (i + 2 < 17 && text[i + 2] != ':')
            return false;
        mac.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return true;
}

std::string Dotted(const Ipv4Address& a)
{
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

int PrefixLength(const Ipv4Address& mask)
{
    int bits = 0;
    for (std::uint8_t b : mask)
        bits += std::popcount(b);
    return bits;
}

struct ToolView {
    std::map<std::uint32_t, std::string> names;                   // by index
    std::map<std::string, std::vector<std::uint8_t>> macs;        // colon-hex link addresses
    std::multiset<std::pair<std::string, std::string>> addresses; // (name, "a.b.c.d/p")
};

bool ReadWithTool(ToolView& view)
{
    std::string links, addrs;
    if (!RunCommand("ip -o link", links) || !RunCommand("ip -o -4 addr", addrs))
        return false;
    // "4: eth0: <BROADCAST,...> ... link/ether 02:fc:00:00:00:01 brd ..." ("name@peer:" for pairs)
    for (const std::string& line : Lines(links)) {
        const auto w = Words(line);
        if (w.size() < 2)
            continue;
        const auto index = static_cast<std::uint32_t>(std::stoul(w[0]));
        std::string name = w[1].substr(0, w[1].size() - 1);
        name = name.substr(0, name.find('@'));
        view.names[index] = name;
        for (std::size_t i = 2; i + 1 < w.size(); ++i) {
            std::vector<std::uint8_t> mac;
            if (w[i].rfind("link/", 0) == 0 && ParseMac(w[i + 1], mac))
                view.macs[name] = mac;
        }
    }
    // "4: eth0    inet 192.0.2.2/24 brd 192.0.2.255 scope global eth0\ ..."
    for (const std::string& line : Lines(addrs)) {
        const auto w = Words(line);
        if (w.size() >= 4 && w[2] == "inet")
            view.addresses.insert({w[1], w[3]});
    }
    return true;
}

TEST(LocalIpAdapterList, EqualsWhatTheSystemToolReports)
{
    ToolView tool;
    if (!ReadWithTool(tool))
        GTEST_SKIP() << "the 'ip' tool is not available to compare with";

    LocalIpAdapterList list;
    ASSERT_TRUE(list.Refresh());
    ASSERT_EQ(list.GetAdapterCount(), static_cast<std::int32_t>(list.GetAdapters().size()));

    std::map<std::uint32_t, std::string> names;
    std::multiset<std::pair<std::string, std::string>> addresses;
    for (const LocalIpAdapter& adapter : list.GetAdapters()) {
        names[adapter.index] = adapter.name;
        for (const LocalIpAddress& a : adapter.addresses) {
            EXPECT_EQ(a.interfaceIndex, adapter.index);
            addresses.insert({adapter.name, Dotted(a.address) + "/" + std::to_string(PrefixLength(a.mask))});
        }
        auto mac = tool.macs.find(adapter.name);
        if (mac != tool.macs.end()) {
            EXPECT_EQ(adapter.physicalAddress, mac->second) << adapter.name;
        }
    }
    EXPECT_EQ(names, tool.names);
    EXPECT_EQ(addresses, tool.addresses);
    // Index order, as the system lists them.
    EXPECT_TRUE(std::is_sorted(list.GetAdapters().begin(), list.GetAdapters().end(),
                               [](const auto& x, const auto& y) { return x.index < y.index; }));

    // The address table holds the same addresses, row by row.
    std::multiset<std::pair<std::uint32_t, std::string>> table, fromAdapters;
    for (const LocalIpAddress& row : list.GetAddressTable())
        table.insert({row.interfaceIndex, Dotted(row.address)});
    for (const LocalIpAdapter& adapter : list.GetAdapters())
        for (const LocalIpAddress& a : adapter.addresses)
            fromAdapters.insert({adapter.index, Dotted(a.address)});
    EXPECT_EQ(table, fromAdapters);
}

TEST(LocalIpAdapterList, FindsEachEthernetAdapterByItsPortId)
{
    LocalIpAdapterList list;
    ASSERT_TRUE(list.Refresh());
    int tried = 0;
    for (const LocalIpAdapter& adapter : list.GetAdapters()) {
        if (adapter.physicalAddress.size() != 6)
            continue;
        std::uint8_t mac[6];
        std::copy(adapter.physicalAddress.begin(), adapter.physicalAddress.end(), mac);
        const std::uint64_t id = MakeNicPortId(adapter.name, mac);
        ASSERT_TRUE(list.FindAdapterById(id)) << adapter.name;
        // The first adapter with that identifier wins (loopback-like adapters share zero MACs but
        // not names, so the identifier is unique here).
        EXPECT_EQ(list.GetMatchedAdapter()->name, adapter.name);
        EXPECT_EQ(list.GetMatchedAdapterName(), std::u16string(adapter.name.begin(), adapter.name.end()));
        ++tried;
    }
    if (tried == 0)
        GTEST_SKIP() << "this machine has no adapter with a 6-byte physical address";

    EXPECT_FALSE(list.FindAdapterById(0));
    EXPECT_EQ(list.GetMatchedAdapter(), nullptr) << "a failed lookup forgets the previous match";
    EXPECT_EQ(list.GetMatchedAdapterName(), u"");
}

TEST(LocalIpAdapterList, EmptyListMatchesNothing)
{
    LocalIpAdapterList list;
    EXPECT_EQ(list.GetAdapterCount(), 0);
    EXPECT_FALSE(list.FindAdapterById(0x4000000000000000ull));
    EXPECT_EQ(list.GetMatchedAdapterName(), u"");

    ASSERT_TRUE(list.Refresh());
    list.Clear();
    EXPECT_EQ(list.GetAdapterCount(), 0);
    EXPECT_TRUE(list.GetAdapters().empty());
    EXPECT_TRUE(list.GetAddressTable().empty());
}

}  // namespace

}  // namespace LocalIpAdapterListTestLocal

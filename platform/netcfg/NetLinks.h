#pragma once
// The host's links as the network configuration stand-in sees them, over a netlink route socket:
// the Ethernet interfaces (its physical adapters) and the 802.1Q links over them, which the
// stand-in creates and deletes to mirror the tagged VLANs of an adapter.
//
// Creating or deleting a link needs CAP_NET_ADMIN in the network namespace; reading needs nothing.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::NetCfg {

struct HostLink {
    std::string name;
    int index = 0;
    std::string kind;     // the link kind ("vlan", "veth", ...), empty for a plain device
    int parentIndex = 0;  // the link below a VLAN link, 0 otherwise
    int vlanId = 0;       // a VLAN link's ID
    std::string alias;    // the link's alias (IFLA_IFALIAS), empty when it has none
};

// Every link of the namespace whose hardware type is Ethernet (loopback excluded), in index
// order. False with errno's value in `error` when the dump fails.
bool ListHostLinks(std::vector<HostLink>& out, int& error);

// Creates the 802.1Q link `name` with `vlanId` over the link `parentIndex` and gives it `alias`
// (the mark by which its maker knows it again); 0 or an errno value. A link whose alias cannot be
// set is deleted again.
int AddVlanLink(int parentIndex, const std::string& name, int vlanId, const std::string& alias);
// Deletes the link with this index; 0 or an errno value.
int DeleteLink(int index);

// Whether this process may change links (CAP_NET_ADMIN in its effective set).
bool HasNetAdmin();

}  // namespace Platform::NetCfg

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
};

// Every link of the namespace whose hardware type is Ethernet (loopback excluded), in index
// order. False with errno's value in `error` when the dump fails.
bool ListHostLinks(std::vector<HostLink>& out, int& error);

// Creates the 802.1Q link `name` with `vlanId` over the link `parentIndex`; 0 or an errno value.
int AddVlanLink(int parentIndex, const std::string& name, int vlanId);
// Deletes the link with this index; 0 or an errno value.
int DeleteLink(int index);

// Whether this process may change links (CAP_NET_ADMIN in its effective set).
bool HasNetAdmin();

}  // namespace Platform::NetCfg

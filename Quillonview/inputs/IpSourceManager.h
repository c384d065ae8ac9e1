#pragma once
// Remembers the sources one user added to a channel, so that it can take them all back without
// touching keys that others added.

#include "Quillonview/inputs/InputChannel.h"

#include <set>

class IpSourceManager : public IIpSource {
public:
    // channel: not owned; it must outlive the manager.
    explicit IpSourceManager(InputChannel& channel) : m_channel(channel) {}
    ~IpSourceManager() override { Clear(); }
    IpSourceManager(const IpSourceManager&) = delete;
    IpSourceManager& operator=(const IpSourceManager&) = delete;

    // False, doing nothing, when this manager already added the key (even if the channel has lost
    // it since); else the channel's answer.
    bool AddSource(const IpSourceKey& key) override;
    void RemoveSource(const IpSourceKey& key) override;
    // Removes every key of this manager from the channel, in key order.
    void Clear();

    const std::set<IpSourceKey>& GetKeys() const { return m_keys; }

private:
    InputChannel& m_channel;
    std::set<IpSourceKey> m_keys;
};

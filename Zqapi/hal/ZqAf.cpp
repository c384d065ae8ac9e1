#include "Zqapi/hal/ZqAf.h"

namespace Zqapi {

ZqProxy* ZqProxyCollection::Find(const ZqBlockKey& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_proxies.find(key);
    return it == m_proxies.end() ? nullptr : it->second.get();
}

void ZqProxyCollection::Add(std::unique_ptr<ZqProxy> proxy)
{
    if (!proxy) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    ZqBlockKey key{proxy->m_BlockTypeId, proxy->m_Role};
    m_proxies[key] = std::move(proxy);
}

std::vector<ZqProxy*> ZqProxyCollection::All() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ZqProxy*> out;
    out.reserve(m_proxies.size());
    for (const auto& [key, proxy] : m_proxies) out.push_back(proxy.get());
    return out;
}

void ZqProxyCollection::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_proxies.clear();
}

ZqPal* ZqPalCollection::Find(const ZqBlockKey& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pals.find(key);
    return it == m_pals.end() ? nullptr : it->second.get();
}

void ZqPalCollection::Add(const ZqBlockKey& key, std::unique_ptr<ZqPal> pal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pals[key] = std::move(pal);
}

void ZqPalCollection::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pals.clear();
}

std::size_t ZqPalCollection::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pals.size();
}

}  // namespace Zqapi

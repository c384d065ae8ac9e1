/*
 * Records each key before passing it to the channel, so that a repeated add stops here and Clear
 * knows what to remove.
 */
#include "Quillonview/inputs/IpSourceManager.h"

bool IpSourceManager::AddSource(const IpSourceKey& key)
{
    if (!m_keys.insert(key).second)
        return false;
    return m_channel.AddSource(key);
}

void IpSourceManager::RemoveSource(const IpSourceKey& key)
{
    m_keys.erase(key);
    m_channel.RemoveSource(key);
}

void IpSourceManager::Clear()
{
    for (const IpSourceKey& key : m_keys)
        m_channel.RemoveSource(key);
    m_keys.clear();
}

#include "platform/devices/SimFileWindow.h"

#include <algorithm>

namespace Platform::Devices {

bool SimFileWindow::Open(const std::string& path)
{
    m_file = std::ifstream(path, std::ios::binary | std::ios::ate);
    m_bytes.clear();
    m_first = 0;
    m_size = 0;
    if (!m_file) return false;
    const std::streamoff size = m_file.tellg();
    if (size < 0) return false;
    m_size = static_cast<std::uint64_t>(size);
    return true;
}

const std::uint8_t* SimFileWindow::At(std::uint64_t offset, std::size_t length)
{
    if (length > m_window || offset > m_size || length > m_size - offset) return nullptr;
    if (offset >= m_first && offset - m_first + length <= m_bytes.size()) return m_bytes.data() + (offset - m_first);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_window, m_size - offset));
    m_bytes.resize(want);
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(offset));
    m_file.read(reinterpret_cast<char*>(m_bytes.data()), static_cast<std::streamsize>(want));
    m_bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(m_file.gcount(), 0)));
    m_first = offset;
    ++m_refills;
    return length <= m_bytes.size() ? m_bytes.data() : nullptr;
}

}  // namespace Platform::Devices

#include "Zqapi/os/posix/XpSharedMemPosix.h"
#include "Zqapi/os/XpHelpers.h"

#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace Zqapi {

namespace {
constexpr int kShmNameBufferSize = 260;
}

ZQAPI_RESULT XpSharedMemPosix::Map(std::uint32_t size, bool readOnly, void** viewOut)
{
    struct stat st{};
    if (fstat(m_object.Fd(), &st) != 0) return ZQAPI_E_INTERNAL;
    std::size_t length = size != 0 ? size : static_cast<std::size_t>(st.st_size);
    // A view past the end of the object would fault on first touch.
    if (length == 0 || static_cast<std::uint64_t>(st.st_size) < length) return ZQAPI_E_INTERNAL;
    void* view = mmap(nullptr, length, readOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, m_object.Fd(), 0);
    if (view == MAP_FAILED) return ZQAPI_E_INTERNAL;
    m_view = view;
    m_viewSize = length;
    if (viewOut != nullptr) *viewOut = view;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSharedMemPosix::Create(const char* name, std::uint32_t size, void** viewOut)
{
    Close();
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    char full[kShmNameBufferSize];
    if (ZQAPI_RESULT r = XpSprintf(full, kShmNameBufferSize, "%s%s", "Global\\", name); ZqFailed(r)) return r;
    bool created = false;
    ZQAPI_RESULT r = m_object.Acquire("shm", full, XpNamedObjectFile::Mode::Create, false, size, created);
    if (ZqFailed(r)) return r;
    m_name = name;
    if (r = Map(size, false, viewOut); ZqFailed(r)) {
        Close();
        return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSharedMemPosix::Open(const char* name, std::uint32_t size, void** viewOut, std::uint8_t readOnly)
{
    Close();
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    char full[kShmNameBufferSize];
    if (ZQAPI_RESULT r = XpSprintf(full, kShmNameBufferSize, "%s%s", "Global\\", name); ZqFailed(r)) return r;
    bool created = false;
    ZQAPI_RESULT r = m_object.Acquire("shm", full, XpNamedObjectFile::Mode::Open, readOnly != 0, 0, created);
    if (ZqFailed(r)) return r;
    m_name = name;
    if (r = Map(size, readOnly != 0, viewOut); ZqFailed(r)) {
        Close();
        return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT XpSharedMemPosix::GetName(char* buffer, int size)
{
    if (m_view == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    if (buffer == nullptr) return ZQAPI_E_INVALID_ARG;
    if (size < static_cast<int>(m_name.size()) + 1) return ZQAPI_E_BUF_TOO_SMALL;
    std::memcpy(buffer, m_name.c_str(), m_name.size() + 1);
    return ZQAPI_OK;
}

void XpSharedMemPosix::Close()
{
    if (m_view != nullptr) munmap(m_view, m_viewSize);
    m_view = nullptr;
    m_viewSize = 0;
    m_object.Release();
    m_name.clear();
}

}  // namespace Zqapi

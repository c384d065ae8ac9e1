#pragma once
// Shared memory by name: a file of the user's private runtime directory, mapped shared. The
// memory lives while any process has it open and is zero when made.

#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/posix/XpNamedObjectFile.h"

#include <string>

namespace Zqapi {

class XpSharedMemPosix final : public IXpSharedMem {
public:
    ~XpSharedMemPosix() override { Close(); }
    ZQAPI_RESULT Create(const char* name, std::uint32_t size, void** viewOut) override;
    // The object must hold at least size bytes (ZQAPI_E_INTERNAL otherwise); size 0 maps it all.
    ZQAPI_RESULT Open(const char* name, std::uint32_t size, void** viewOut, std::uint8_t readOnly) override;
    ZQAPI_RESULT GetName(char* buffer, int size) override;
    void Close() override;
    void* GetPointer() override { return m_view; }

private:
    ZQAPI_RESULT Map(std::uint32_t size, bool readOnly, void** viewOut);

    XpNamedObjectFile m_object;
    void* m_view = nullptr;
    std::size_t m_viewSize = 0;
    std::string m_name;
};

}  // namespace Zqapi

/*
 * Answers Win32-shaped registry calls from a store on disk. A handle is no more than a path and a
 * write flag, so nothing stays open between calls: each operation takes the MachineLock, builds a
 * RegistryStore from the file, looks the path up again and lets both go. A key can therefore
 * vanish under a live handle, which the calls report as not found. The lock does not nest, so code
 * that holds it must not call another function here that takes it.
 */
#include "platform/netcfg/MachineRegistry.h"

#include "platform/os/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

struct RegistryKeyHandle {
    // Components are joined by backslashes, with none in front; Join keeps it so.
    std::u16string path;  // empty for the root
    bool writable = false;
};

namespace {

using Platform::RegistryStore;
using Platform::RegistryValueType;

// Holds the registry's lock file for the length of one call; no lock where the folder cannot hold
// one (a read-only folder is only read).
class MachineLock {
public:
    // A flock belongs to the open file, and each MachineLock opens the file anew. A second one in
    // the same thread would wait for the first for ever.
    MachineLock()
    {
        const std::filesystem::path folder = Platform::NetCfg::Folder();
        m_fd = ::open((folder / "Machine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // The file may exist but be closed to writing; flock works on a read-only descriptor as
        // well.
        if (m_fd < 0) m_fd = ::open((folder / "Machine.lock").c_str(), O_RDONLY | O_CLOEXEC);
        // A signal can interrupt the wait, which then starts again. Any other failure ends the
        // loop and the call goes on without the lock.
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~MachineLock()
    {
        // Closing the descriptor gives up the lock; O_CLOEXEC keeps a program started meanwhile
        // from inheriting it and holding the lock on.
        if (m_fd >= 0) ::close(m_fd);
    }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

private:
    int m_fd = -1;
};

std::filesystem::path StoreFile() { return Platform::NetCfg::Folder() / "Machine.txt"; }

// A null or empty `b` names the key itself. Below the root no separator is added: "" and "System"
// give "System", while "System" and "Setup" give "System\Setup".
std::u16string Join(std::u16string_view a, const char16_t* b)
{
    std::u16string path(a);
    if (b != nullptr && b[0] != 0) {
        if (!path.empty()) path += u'\\';
        path += b;
    }
    return path;
}

// Returns null when memory runs out, which the callers turn into ERROR_NOT_ENOUGH_MEMORY.
// RegCloseKey deletes the handle.
HKEY NewHandle(std::u16string path, bool writable)
{
    auto* handle = new (std::nothrow) RegistryKeyHandle{std::move(path), writable};
    return handle;
}

// A null name stands for the empty one, the key's default value.
std::u16string Name(const char16_t* name) { return name == nullptr ? std::u16string() : std::u16string(name); }

}  // namespace

HKEY MachineRootKey()
{
    // One static object with a fixed address, by which RegCloseKey recognises the root and does
    // not delete it.
    static RegistryKeyHandle root{std::u16string(), true};
    return &root;
}

LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, DWORD access, void*, HKEY* result,
                     DWORD* disposition)
{
    if (key == nullptr || result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const std::u16string path = Join(key->path, subKey);
    // Declared before the store, so it is destroyed after it: all work of the store falls under
    // the lock.
    const MachineLock lock;
    RegistryStore store(StoreFile());
    const bool existed = store.KeyExists(path);
    if (!existed) {
        // Folder rights matter here only for a missing key. An existing key opens with
        // KEY_ALL_ACCESS even in a read-only folder, and the refusal comes with the first change.
        if (!Platform::NetCfg::FolderWritable()) return ERROR_ACCESS_DENIED;
        if (!store.CreateKey(path)) return ERROR_ACCESS_DENIED;
    }
    // Any access other than exactly KEY_READ makes the handle writable, KEY_ALL_ACCESS among them.
    if (disposition != nullptr) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewHandle(path, access != KEY_READ);
    return *result == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD, DWORD access, HKEY* result)
{
    if (key == nullptr || result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    const std::u16string path = Join(key->path, subKey);
    {
        const MachineLock lock;
        RegistryStore store(StoreFile());
        if (!store.KeyExists(path)) return ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandle(path, access != KEY_READ);
    return *result == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (key != MachineRootKey()) delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD*, DWORD* type, std::uint8_t* data, DWORD* size)
{
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    // Without `size` the room in the buffer is unknown, so a buffer alone is refused.
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    const std::u16string valueName = Name(name);
    std::vector<std::uint8_t> bytes;
    DWORD kind = REG_NONE;
    {
        const MachineLock lock;
        RegistryStore store(StoreFile());
        if (!store.KeyExists(key->path)) return ERROR_FILE_NOT_FOUND;
        // Type and value come from the same store under the same lock, which is why the getters
        // below are dereferenced without a test.
        const std::optional<RegistryValueType> t = store.GetValueType(key->path, valueName);
        if (!t) return ERROR_FILE_NOT_FOUND;
        switch (*t) {
            case RegistryValueType::String: {
                kind = REG_SZ;
                std::u16string text = *store.GetString(key->path, valueName);
                // The store keeps text without a terminator, so one is added: "AB" becomes the six
                // bytes 41 00 42 00 00 00.
                text.push_back(0);
                for (char16_t c : text) {
                    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
                    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
                }
                break;
            }
            case RegistryValueType::Dword: {
                kind = REG_DWORD;
                const std::uint32_t v = *store.GetDword(key->path, valueName);
                // Lowest byte first, whatever the host's order: 0x01020304 gives 04 03 02 01.
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
                break;
            }
            case RegistryValueType::Binary:
                kind = REG_BINARY;
                bytes = *store.GetBinary(key->path, valueName);
                break;
            case RegistryValueType::MultiString:
                kind = REG_MULTI_SZ;
                bytes = *store.GetMultiString(key->path, valueName);
                break;
        }
    }
    // Set before the size check, so the caller learns the type even with ERROR_MORE_DATA.
    if (type != nullptr) *type = kind;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (data == nullptr) {
        if (size != nullptr) *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD, DWORD type, const std::uint8_t* data, DWORD size)
{
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (!key->writable) return ERROR_ACCESS_DENIED;
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    const std::vector<std::uint8_t> bytes(data, data + size);
    const std::u16string valueName = Name(name);
    const MachineLock lock;
    if (!Platform::NetCfg::FolderWritable()) return ERROR_ACCESS_DENIED;
    RegistryStore store(StoreFile());
    if (!store.KeyExists(key->path)) return ERROR_FILE_NOT_FOUND;  // deleted under the handle
    bool saved = false;
    switch (type) {
        case REG_SZ: {
            std::u16string text;
            // Writing the test as i + 1 < size handles empty data without underflow and drops an
            // odd last byte.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
            // The text ends at its first terminator.
            const std::size_t end = text.find(u'\0');
            // 41 00 00 00 42 00 is stored as "A"; what follows the terminator is lost.
            if (end != std::u16string::npos) text.resize(end);
            saved = store.SetString(key->path, valueName, text);
            break;
        }
        case REG_DWORD:
            // Must come before the four bytes are indexed below.
            if (size != 4) return ERROR_INVALID_PARAMETER;
            // The top byte is widened to unsigned before its shift, because an int shifted by 24
            // could run into the sign bit.
            saved = store.SetDword(key->path, valueName,
                                   static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
                                       static_cast<std::uint32_t>(bytes[3]) << 24);
            break;
        case REG_MULTI_SZ:
            saved = store.SetMultiString(key->path, valueName, bytes);
            break;
        case REG_BINARY:
            saved = store.SetBinary(key->path, valueName, bytes);
            break;
        default:
            return ERROR_INVALID_PARAMETER;
    }
    return saved ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegDeleteValueW(HKEY key, const char16_t* name)
{
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (!key->writable) return ERROR_ACCESS_DENIED;
    const MachineLock lock;
    RegistryStore store(StoreFile());
    // Tested before the folder's rights, so a missing value answers ERROR_FILE_NOT_FOUND even
    // where nothing can be written.
    if (!store.GetValueType(key->path, Name(name))) return ERROR_FILE_NOT_FOUND;
    if (!Platform::NetCfg::FolderWritable()) return ERROR_ACCESS_DENIED;
    return store.DeleteValue(key->path, Name(name)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameSize, DWORD*, char16_t*, DWORD*, void*)
{
    if (key == nullptr) return ERROR_INVALID_HANDLE;
    if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
    std::vector<std::u16string> names;
    {
        const MachineLock lock;
        RegistryStore store(StoreFile());
        if (!store.KeyExists(key->path)) return ERROR_FILE_NOT_FOUND;
        names = store.EnumerateSubKeys(key->path);
    }
    // The list is read anew on each call. Deleting subkeys while counting up shifts the later ones
    // down, and some would be skipped.
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    const std::u16string& n = names[index];
    // The terminator counts on the way in but not on the way out: "Setup" needs a size of 6 and
    // returns 5.
    if (n.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = 0;
    *nameSize = static_cast<DWORD>(n.size());
    return ERROR_SUCCESS;
}

namespace Platform::NetCfg {

std::u16string KeyPath(HKEY key) { return key == nullptr ? std::u16string() : key->path; }

std::vector<RegistryDumpValue> ReadKeyValues(std::u16string_view path)
{
    std::vector<RegistryDumpValue> values;
    HKEY key = nullptr;
    const std::u16string p(path);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, p.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    std::vector<std::u16string> names;
    {
        // The scope must end before the queries below, which take the lock themselves.
        const MachineLock lock;
        RegistryStore store(StoreFile());
        names = store.EnumerateValueNames(p);
    }
    for (const std::u16string& name : names) {
        RegistryDumpValue v;
        v.name = name;
        DWORD size = 0;
        // Asks for the size first, then for the data. The lock is free in between, so a value that
        // was deleted or has grown is left out.
        if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, nullptr, &size) != ERROR_SUCCESS) continue;
        v.data.resize(size);
        if (RegQueryValueExW(key, name.c_str(), nullptr, &v.type, v.data.data(), &size) != ERROR_SUCCESS) continue;
        // The value may have become shorter between the two queries.
        v.data.resize(size);
        values.push_back(std::move(v));
    }
    RegCloseKey(key);
    return values;
}

std::vector<std::u16string> ReadSubKeys(std::u16string_view path)
{
    const MachineLock lock;
    RegistryStore store(StoreFile());
    return store.EnumerateSubKeys(path);
}

bool DeleteKeyTree(std::u16string_view path)
{
    const MachineLock lock;
    if (!FolderWritable()) return false;
    RegistryStore store(StoreFile());
    return store.DeleteTree(path);
}

}  // namespace Platform::NetCfg

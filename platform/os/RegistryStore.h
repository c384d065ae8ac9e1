#pragma once
// The stand-in for the program's registry key: a small tree of keys holding named string, 32-bit
// and binary values, kept in one readable text file in the config folder.
//
// Key paths are written as on Windows, components separated by '\' ("GUI Settings\Workspace"),
// relative to the program's own key (HKEY_CURRENT_USER\Software\Morvik\Quillonview); the empty
// path is that key itself. Empty components (doubled, leading or trailing separators) are
// ignored. Key and value names compare without regard to ASCII case and keep the case they were
// created with; an empty value name is the key's default value.
//
// Every change is written to the file at once (or at the end of an update, see BeginUpdate): the
// new content goes to "<file>.tmp" beside it, is synced, and replaces the file by rename, so a
// crash at any moment leaves either the old or the new file whole. All calls are safe from any
// thread.
//
// What it cannot do:
// - It is not shared live between processes: each loads the file when it is opened and writes
//   its whole tree back on every change, so the last writer wins (writes themselves are
//   serialised by a lock file and never mix).
// - Case folding covers ASCII letters only (Windows folds all of Unicode).
// - Only the four value kinds the system uses exist; there are no security attributes, no
//   volatile keys, no change notification.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// MultiString holds the raw bytes of a list of texts (UTF-16, each ended by a zero unit, the list
// by one more), exactly as stored, whatever their length.
enum class RegistryValueType { String, Dword, Binary, MultiString };

class RegistryStore {
public:
    // Opens the store kept in `file`, loading it when it exists. A file that is not a store (or a
    // damaged one) is moved aside to "<file>.corrupt" and the store starts empty.
    explicit RegistryStore(std::filesystem::path file);
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The program's store, "Registry.txt" in the config folder, opened at the first call.
    static RegistryStore& Application();

    const std::filesystem::path& FilePath() const { return m_file; }

    // Keys ------------------------------------------------------------------------------------

    // Creates the key and its parents; true when it exists afterwards and the change is saved.
    bool CreateKey(std::u16string_view key);
    bool KeyExists(std::u16string_view key) const;
    // Names of the direct subkeys, sorted without regard to case; empty for a missing key.
    std::vector<std::u16string> EnumerateSubKeys(std::u16string_view key) const;
    // Deletes the key with all its subkeys and values (RegDeleteTree on the parent). The empty
    // path clears the program's key of everything. False when the key does not exist or the
    // change could not be saved.
    bool DeleteTree(std::u16string_view key);

    // Values ----------------------------------------------------------------------------------

    // Names of the key's values, sorted without regard to case; empty for a missing key.
    std::vector<std::u16string> EnumerateValueNames(std::u16string_view key) const;
    std::optional<RegistryValueType> GetValueType(std::u16string_view key, std::u16string_view name) const;
    // The value when it exists and is of that kind; nothing otherwise.
    std::optional<std::u16string> GetString(std::u16string_view key, std::u16string_view name) const;
    std::optional<std::uint32_t> GetDword(std::u16string_view key, std::u16string_view name) const;
    std::optional<std::vector<std::uint8_t>> GetBinary(std::u16string_view key, std::u16string_view name) const;
    std::optional<std::vector<std::uint8_t>> GetMultiString(std::u16string_view key, std::u16string_view name) const;
    // Stores a value (replacing one of any kind), creating the key path as needed. False when the
    // change could not be saved; the store then keeps the change in memory all the same.
    bool SetString(std::u16string_view key, std::u16string_view name, std::u16string_view value);
    bool SetDword(std::u16string_view key, std::u16string_view name, std::uint32_t value);
    bool SetBinary(std::u16string_view key, std::u16string_view name, const std::vector<std::uint8_t>& value);
    bool SetMultiString(std::u16string_view key, std::u16string_view name, const std::vector<std::uint8_t>& value);
    // False when there is no such value or the change could not be saved.
    bool DeleteValue(std::u16string_view key, std::u16string_view name);

    // Saving ----------------------------------------------------------------------------------

    // Between BeginUpdate and the matching EndUpdate (they nest) changes stay in memory; the last
    // EndUpdate writes them at once and answers whether that worked. For a burst of changes,
    // such as a window layout saved at exit.
    void BeginUpdate();
    bool EndUpdate();
    // Writes the tree now when it has unsaved changes; true when the file is up to date.
    bool Flush();

    // Called after the new content is written and synced to the temporary file, before it
    // replaces the store's file; returning false abandons the save there, as a crash would.
    using SaveHook = std::function<bool(const std::filesystem::path& tempFile)>;
    void SetSaveHookForTesting(SaveHook hook);

    struct Node;

private:
    bool Changed();  // with m_mutex held: saves unless an update is open
    bool SaveLocked();
    void Load();

    const std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::unique_ptr<Node> m_root;
    int m_updateDepth = 0;
    bool m_dirty = false;
    SaveHook m_saveHook;
};

// Holds an update open on a store for its lifetime (see BeginUpdate).
class RegistryUpdate {
public:
    explicit RegistryUpdate(RegistryStore& store) : m_store(store) { m_store.BeginUpdate(); }
    ~RegistryUpdate() { m_store.EndUpdate(); }
    RegistryUpdate(const RegistryUpdate&) = delete;
    RegistryUpdate& operator=(const RegistryUpdate&) = delete;

private:
    RegistryStore& m_store;
};

}  // namespace Platform

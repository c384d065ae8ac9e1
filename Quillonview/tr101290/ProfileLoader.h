#pragma once
// Reads TR 101 290 profiles: the built-in configuration document first, then every "*.xml" file of
// the profile folders (the one beside the program, then the one in the data folder). A profile may
// name a base profile and change only what differs from it. A loader is made for one use.

#include "Quillonview/tr101290/Profile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Markup;

namespace Tr101290 {

// A profile error: one text, shown to the operator as it stands.
class Exc {
public:
    explicit Exc(std::u16string text) : m_text(std::move(text)) {}
    const std::u16string& Text() const { return m_text; }

private:
    std::u16string m_text;
};

class CProfileLoader {
public:
    // The built-in configuration document.
    static constexpr std::uint32_t kBuiltInResource = 313;
    // Inflated built-in document and profile files are refused beyond this size.
    static constexpr std::size_t kMaxDocumentSize = 0x100000;
    // Receives the text of every error box; called on the loader's thread and must not wait for
    // the user (the default hands it to the platform's notifier).
    using ErrorSink = std::function<void(std::u16string_view)>;

    // Reads the program folder's "Profiles" and the data folder's "Profiles".
    CProfileLoader();
    ~CProfileLoader();
    CProfileLoader(const CProfileLoader&) = delete;
    CProfileLoader& operator=(const CProfileLoader&) = delete;

    // Other profile folders, in reading order (tests, and callers that know better).
    void SetProfileFolders(std::vector<std::filesystem::path> folders) { m_folders = std::move(folders); }
    // Another built-in resource number (tests of a missing or broken resource).
    void SetResourceId(std::uint32_t id) { m_resourceId = id; }
    void SetErrorSink(ErrorSink sink) { m_errorSink = std::move(sink); }

    // Rebuilds the map of profile names to sources (an empty path is the built-in document). A
    // source that cannot be read is left out without a message; a name belongs to the first
    // source that defines it.
    void BuildDirectory();
    const std::map<std::u16string, std::u16string>& GetDirectory() const { return m_directory; }
    // The names of the directory in its order.
    std::vector<std::u16string> GetProfileNames() const;

    // Reads the named profile, with its base profiles, into `profile`. True: `profile` is the
    // complete result with valid set. False: one error box was shown, `profile` keeps its content
    // and only its valid flag is cleared. An unknown name, a base chain that loops and an error
    // inside a profile's body all answer false.
    bool LoadProfile(std::u16string_view name, CProfile& profile);

    // Reads a source as a load would (empty path: the built-in document): true when it can be
    // used, else false with the error text; tells why a file is missing from the directory.
    bool CheckSource(const std::u16string& path, std::u16string& error);

    // The profile as far as the last load read it (also after an error inside its body).
    const CProfile& GetWorkProfile() const { return m_work; }

private:
    void LoadSource(const std::u16string& path);
    std::int32_t Root() const;
    void ReadSource(const std::u16string& name);
    void ParseProfile(const std::u16string& name);
    bool ParseProfileBody(std::int32_t profile);
    void ShowError(std::u16string_view text);

    CProfile m_work;
    std::unique_ptr<Markup> m_document;
    std::map<std::u16string, std::u16string> m_directory;
    std::int32_t m_override = kExtendExisting;
    std::vector<std::filesystem::path> m_folders;
    std::uint32_t m_resourceId = kBuiltInResource;
    ErrorSink m_errorSink;
    // Names whose reading has begun and not ended: a base chain that comes back to one loops.
    std::vector<std::u16string> m_reading;
    bool m_bodyFailed = false;
};

} // namespace Tr101290

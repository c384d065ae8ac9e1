#pragma once
// Named objects that several processes of one user share (named mutexes, shared memory) are
// files in the user's private runtime directory. A file names an object only while some process
// holds it open: every holder keeps a shared flock on it, so "does it exist" is "can nobody else
// hold it". A guard lock on the directory makes each look-and-take step atomic between
// processes, and the last holder removes the file again.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Zqapi {

// The runtime directory of ZQAPI: $ZQAPI_PIPE_DIR, else $XDG_RUNTIME_DIR/zqapi, else
// /tmp/zqapi-<uid>.
std::string XpRuntimeDirectory();

// Makes the runtime directory when missing (mode 0700) and checks it: a real directory of the
// calling user, open to nobody else (a looser mode of our own is tightened). ZQAPI_OK or
// ZQAPI_E_NO_PERMISSION.
ZQAPI_RESULT XpPreparePrivateDirectory(std::string& directory);

// The file-name part for an object name: a "Global\" or "Local\" prefix dropped (one namespace
// per user), every byte outside [A-Za-z0-9._-] written as %XX, a long result cut and completed by
// a hash of the whole name.
std::string XpObjectFileKey(std::string_view name);

class XpNamedObjectFile {
public:
    enum class Mode { Create, CreateOrOpen, Open };

    XpNamedObjectFile() = default;
    ~XpNamedObjectFile() { Release(); }
    XpNamedObjectFile(const XpNamedObjectFile&) = delete;
    XpNamedObjectFile& operator=(const XpNamedObjectFile&) = delete;

    // Takes the object "<kind>.<key>" of the runtime directory. Create refuses one that exists
    // (ZQAPI_E_IN_USE), Open one that does not (ZQAPI_E_NOT_FOUND); a file that is not a regular
    // file of the user gives ZQAPI_E_NO_PERMISSION. A new object's file is emptied and sized to
    // freshSize bytes before anyone else can see it. readOnly opens the descriptor for reading
    // only. `created` tells whether this call made the object.
    ZQAPI_RESULT Acquire(std::string_view kind, std::string_view name, Mode mode, bool readOnly,
                         std::uint64_t freshSize, bool& created);
    // Lets the object go; the last holder removes its file (and `companionSuffix`'s file).
    void Release();

    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    // A file that lives beside the object's own ("<path><suffix>"), mode 0600; -1 on failure.
    int OpenCompanion(std::string_view suffix);

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_directory;
    std::string m_companion;
};

}  // namespace Zqapi

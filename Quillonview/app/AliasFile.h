#pragma once
// The alias files: which file belongs to an input kind, reading one into a list of aliases and
// writing a list back. Reading opens the file for reading only (a read-only file is read);
// writing goes to a file beside the target that is renamed over it, so a failed write never
// leaves a half-written or emptied alias file behind.

#include "Quillonview/foundation/Alias.h"

#include <string>
#include <vector>

namespace AliasFile {

// The file name for an input kind: "FriendlyNames.xml" (OTT), "Atsc3Aliases.xml" (ATSC 3.0),
// none for DAB (empty), "Aliases.xml" for every other kind.
std::u16string FileNameForKind(int32_t kind);

// Reads an alias file. Throws std::runtime_error "Error: Can't open file", "Error: XML File not
// valid" or "Error: Can't find root node.".
std::vector<Alias> Load(const std::u16string& path);

// Reading for the alias box. A missing file is no error (nobody has named an address yet). A file
// larger than kMaxReadSize, or one that does not parse as an alias file, is refused with a message
// that names it; the caller then keeps the aliases it had. Entities the file declares for itself
// are never fetched nor expanded.
constexpr std::int64_t kMaxReadSize = 1024 * 1024;
struct ReadResult {
    enum class Status { Loaded, Missing, Refused };
    Status status = Status::Missing;
    std::vector<Alias> aliases;   // when Loaded
    std::u16string message;       // when Refused
};
ReadResult Read(const std::u16string& path);

// Writes the aliases; false (and `error` set) when the file could not be written, the old file
// then being unchanged.
bool Save(const std::u16string& path, const std::vector<Alias>& aliases, std::u16string* error = nullptr);

}  // namespace AliasFile

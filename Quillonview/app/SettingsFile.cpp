/*
 * Picks the settings at start-up and writes them back at exit. Load parses the built-in default
 * first, because its file_version decides whether the other two candidates count and its default
 * hardware record goes into whichever file wins. The SettingsChoice it returns carries the
 * document and the write path that Save later uses, so the same object must live from one call to
 * the other.
 */
#include "Quillonview/app/SettingsFile.h"

#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/ZqExc.h"
#include "platform/os/Paths.h"
#include "platform/res/Resources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;
using namespace WideText;

namespace {

constexpr int64_t kMaxSettingsFileSize = 16 * 1024 * 1024;

bool ParseUtf8Into(std::string_view bytes, Markup& doc)
{
    // The mark is stripped as bytes before the conversion, so it never reaches the parser as a
    // character ahead of the markup.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return doc.SetDocumentString(FromUtf8(bytes));
}

// Reads a candidate file into fresh options; the options and the document when both read.
bool ReadCandidate(const fs::path& path, CQvxOptions& options, Markup& doc)
{
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
        return false;
    return LoadXmlFile(path, doc) && options.Serialize(doc, true);
}

}  // namespace

bool LoadXmlFile(const fs::path& path, Markup& doc)
{
    if (path.empty())
        return false;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The error code is tested first, since the size means nothing after a failure. A file of
    // exactly 16 MiB is still accepted.
    if (ec || int64_t(size) > kMaxSettingsFileSize)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return false;
    return ParseUtf8Into(bytes, doc);
}

bool WriteXmlFileAtomically(const fs::path& path, const Markup& doc)
{
    const std::string bytes = ToUtf8(doc.m_document);
    fs::path temp = path;
    // The temporary file sits in the target's folder because a rename cannot cross file systems.
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t written = 0;
    // One write may take fewer bytes than asked for, so the loop goes on from the offset reached.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        written += size_t(n);
    }
    // The data is flushed before the rename, so that the target's name does not come to stand for
    // contents that are not yet on the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

fs::path SettingsFile::UserSettingsPath()
{
    return Platform::GetConfigFolder(true) / kFileName;
}

std::unique_ptr<SettingsChoice> SettingsFile::Load(const fs::path& cfPath, const fs::path& userPath)
{
    auto result = std::make_unique<SettingsChoice>();
    SettingsChoice& choice = *result;

    // The built-in default.
    CQvxOptions od;
    Markup d;
    const Platform::Resource* resource = Platform::FindResource("XML", 316);
    if (!resource || !ParseUtf8Into(std::string_view(reinterpret_cast<const char*>(resource->data), resource->size), d) ||
        !od.Serialize(d, true))
        throw ZqExc(0, u"Failed to load default configuration");

    CQvxOptions oc, of;
    Markup dc, df;
    const bool cfValid = !cfPath.empty() && ReadCandidate(cfPath, oc, dc) && oc.file_version == od.file_version;
    // The user's file is read even when the -cf file is valid: its device records are merged in
    // below, and another version must still be backed up.
    bool ofRead = ReadCandidate(userPath, of, df);
    const bool ofValid = ofRead && of.file_version == od.file_version;

    // A user's file of another version is kept, not silently replaced.
    if (ofRead && !ofValid) {
        fs::path backup = userPath;
        // Version 3 gives "Quillonview.qxc.v3.bak", replacing an earlier backup of that version.
        // If the copy fails, backupOfOtherVersion stays empty while otherVersion is still set.
        backup += ".v" + std::to_string(of.file_version) + ".bak";
        std::error_code ec;
        fs::copy_file(userPath, backup, fs::copy_options::overwrite_existing, ec);
        if (!ec)
            choice.backupOfOtherVersion = backup;
        choice.otherVersion = of.file_version;
    }

    const std::u16string defaultKey(DefaultHardwareSourceUrl);
    const DeviceSettings& defaultRecord = od.m_deviceSettings[defaultKey];
    if (cfValid) {
        // The built-in record replaces the file's own for this key. The merge that follows adds
        // only keys the -cf file lacks, so the -cf file's other records win over the user's.
        oc.m_deviceSettings[defaultKey] = defaultRecord;
        if (ofValid)
            for (const auto& [key, record] : of.m_deviceSettings)
                if (!oc.m_deviceSettings.count(key))
                    oc.m_deviceSettings.emplace(key, record);
        choice.options = oc;
        choice.document.Assign(dc);
        choice.source = SettingsChoice::Source::CommandLine;
        choice.writePath = userPath.parent_path() / kCommandLineFileName;
    } else if (ofValid) {
        of.m_deviceSettings[defaultKey] = defaultRecord;
        choice.options = of;
        choice.document.Assign(df);
        choice.source = SettingsChoice::Source::UserFile;
        choice.writePath = userPath;
    } else {
        choice.options = od;
        choice.document.Assign(d);
        choice.source = SettingsChoice::Source::BuiltIn;
        choice.writePath = userPath;
    }
    return result;
}

bool SettingsFile::Save(SettingsChoice& choice, CQvxOptions& options)
{
    // Pruning comes before serialising, so dropped records are not written from the options. It
    // changes the caller's options in place.
    options.PruneDeviceSettings(CQvxOptions::kPruneLimitExit, options.m_currentKey);
    if (!options.Serialize(choice.document, false))
        return false;
    if (!choice.document.IsWellFormed() || choice.writePath.empty())
        return false;
    std::error_code ec;
    // An error here is not examined: if the folder is still missing, opening the temporary file
    // fails and the result is false.
    fs::create_directories(choice.writePath.parent_path(), ec);
    return WriteXmlFileAtomically(choice.writePath, choice.document);
}

#pragma once
// Where the settings file lives and how it is chosen at start-up and written at exit.
//
// The settings are per user: "Quillonview.qxc" in the config folder ($XDG_CONFIG_HOME/Morvik/
// Quillonview). At start-up the built-in default, a file given with -cf and the user's file are
// read; the first valid one of -cf and the user's file wins, else the default (a file counts only
// with the default's file_version). At exit the options go back into the chosen document, which is
// written beside its target and renamed over it, so a crash mid-write never loses the old file.
//
// Settings read from a -cf file are never written over the user's own file: they go to
// "Quillonview-cf.qxc" beside it, so the operator's changes in that run are kept apart. A
// user's file with another file_version is kept as "Quillonview.qxc.v<version>.bak" before it
// is replaced, and the start-up reports it.

#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/foundation/Markup.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Reads a UTF-8 file whole into the document; false when the file cannot be read or does not
// parse. A UTF-8 byte-order mark is accepted.
bool LoadXmlFile(const std::filesystem::path& path, Markup& doc);

// Writes the document as UTF-8 (no byte-order mark) to a temporary file beside the target,
// flushes it to the disk and renames it over the target; false when any step fails (the target
// is then unchanged).
bool WriteXmlFileAtomically(const std::filesystem::path& path, const Markup& doc);

struct SettingsChoice {
    enum class Source { BuiltIn, UserFile, CommandLine };
    CQvxOptions options;
    Markup document;
    Source source = Source::BuiltIn;
    // Where the settings are written at exit.
    std::filesystem::path writePath;
    // Set when the user's file has another file_version: where it was kept.
    std::optional<std::filesystem::path> backupOfOtherVersion;
    int32_t otherVersion = 0;
};

class SettingsFile {
public:
    static constexpr const char* kFileName = "Quillonview.qxc";
    static constexpr const char* kCommandLineFileName = "Quillonview-cf.qxc";

    // The user's settings file in the config folder (the folder is created).
    static std::filesystem::path UserSettingsPath();

    // Chooses the settings as described above. `userPath` is the user's file; the -cf file is
    // read only when `cfPath` is not empty. Throws ZqExc "Failed to load default configuration"
    // when the built-in default cannot be read.
    static std::unique_ptr<SettingsChoice> Load(const std::filesystem::path& cfPath, const std::filesystem::path& userPath);

    // Exit: prune the device settings to 50 (keeping the current source), write the options into
    // the chosen document and write it to the choice's path when it is well formed. Answers
    // whether the file was written.
    static bool Save(SettingsChoice& choice, CQvxOptions& options);
};

#pragma once
// The folders the program reads and writes, where the Windows design took them from the shell and
// the module path.
//
// - The program's folder: the folder of the running executable (filter libraries are loaded from
//   there by file name).
// - The data folder, in place of the common documents folder with "Morvik\Quillonview\" below it:
//   "$QUILLONVIEW_DATA_HOME", else "$XDG_DATA_HOME", else "~/.local/share", with
//   "Morvik/Quillonview" below it; settings, friendly names, aliases, templates ("Custom"),
//   TR 101 290 profiles ("Profiles"), recordings ("Rec") and logs ("Log") live there.
// - The config folder, in place of the registry's home: "$XDG_CONFIG_HOME", else "~/.config",
//   with "Morvik/Quillonview" below it.
//
// Environment values that are empty or not absolute are ignored, as the XDG rules ask. The home
// folder is "$HOME", else the user's entry in the password database. The variables are read at
// every call, so tests can point them at a scratch folder.

#include <filesystem>

namespace Platform {

enum class DataSubfolder { Custom, Profiles, Rec, Log };

// The folder of the running executable; empty when /proc/self/exe cannot be read.
std::filesystem::path GetProgramFolder();

// The folder that stands for the common documents folder ("$QUILLONVIEW_DATA_HOME", else
// "$XDG_DATA_HOME", else "~/.local/share"), without the product's folders below it.
std::filesystem::path GetCommonDocumentsFolder();

// The data folder: the common documents folder with "Morvik/Quillonview" below it; not created here.
std::filesystem::path GetDataFolder();

// One of the data folder's subfolders ("Custom", "Profiles", "Rec", "Log"), created with its
// parents when `create` is true and it does not exist yet (a failure to create is not reported:
// the path is returned all the same and the caller's open of a file there fails).
std::filesystem::path GetDataSubfolder(DataSubfolder which, bool create = true);

// The config folder ".../Morvik/Quillonview", created with its parents when `create` is true.
std::filesystem::path GetConfigFolder(bool create = true);

// Creates the folder and its parents; true when it exists afterwards.
bool EnsureFolder(const std::filesystem::path& folder);

}  // namespace Platform

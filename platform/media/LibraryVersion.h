#pragma once
// A library's version text, kept in the library file as a record of its own (the ELF section
// ".qv_version", a zero-terminated text) so that it can be read from the file without loading
// the library, as a version resource is read.

#include <filesystem>
#include <string>

// Gives the library that this appears in (once, in one of its sources) the version text `text`.
#define QV_LIBRARY_VERSION_TEXT(text)                                                              \
    extern "C" __attribute__((section(".qv_version"), used, visibility("hidden")))                   \
    const char qvLibraryVersionText[] = text

namespace Platform {

// The version text of the library file at `path`: empty when the file cannot be read, is not a
// 64-bit ELF file of this machine's byte order, or holds no version record.
std::string ReadLibraryVersionText(const std::filesystem::path& path);

}  // namespace Platform

#pragma once
// Reading a whole file into memory with one read of the size the file has, instead of a stream
// iterator's byte at a time (recordings, captures and pictures run to hundreds of megabytes).
//
// The result is what reading the file through an std::ifstream to its end gives: true when the file
// could be opened, and the bytes that could be read (none for a file that cannot be opened, nor for
// a folder). A file whose size cannot be told beforehand (a pipe, a /proc file) or that grows
// meanwhile is read on to its end in blocks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

bool ReadFileBytes(const std::filesystem::path& path, std::string& out);
bool ReadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& out);

}  // namespace Platform

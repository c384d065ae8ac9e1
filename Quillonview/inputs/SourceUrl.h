#pragma once
// Source URLs name every input: scheme "://" rest. "file:///" + path names a file of the local
// file system (the path as typed); "hw://" serial ":" port names a port of the maker's receiver
// hardware (serial and 1-based port in decimal, both above 0).

#include <cstdint>
#include <string>
#include <string_view>

namespace SourceUrl {

// Splits into scheme, host, port and path; false when "://" is missing. When the rest begins with
// "/", all after that "/" is the path and host and port are empty; otherwise the host runs to the
// first ":" or "/", the port from after ":" to the next "/", and the path is all after that "/".
bool Split(std::u16string_view url, std::u16string& scheme, std::u16string& host, std::u16string& port,
           std::u16string& path);

bool IsFile(std::u16string_view url);
bool IsHardware(std::u16string_view url);
// A file URL whose path ends in ".pcap" or ".pcapng", in any letter case.
bool IsCapture(std::u16string_view url);
// The path of a file URL; false for any other scheme.
bool GetFilePath(std::u16string_view url, std::u16string& path);
// Serial and port of a hardware URL; false unless both are present and above 0 (the leading
// decimal digits count, text without them is 0).
bool ParseHardware(std::u16string_view url, uint64_t& serial, int32_t& port);

std::u16string MakeHardware(uint64_t serial, int32_t port);
std::u16string MakeFile(std::u16string_view path);

}  // namespace SourceUrl

#pragma once
// Built-in resources: files compiled into the program by the resource build step, looked up by
// type and number the way the program addresses them ("ZIP" 315, "XML" 130, ...), and the string
// table. "ZIP" resources hold zlib streams; every other type holds the file's bytes unchanged.
//
// Lookups search every resource table linked into the executable.

#include <cstddef>
#include <cstdint>
#include <vector>
#include <string_view>

namespace Platform {

struct Resource {
    std::string_view type;  // resource type, e.g. "ZIP", "XML", "RTF"
    std::uint32_t id;       // resource number
    std::string_view name;  // file name the resource was built from
    const std::uint8_t* data;
    std::size_t size;
};

// The resource of this type and number, or nullptr.
const Resource* FindResource(std::string_view type, std::uint32_t id);

// Every resource of every linked table, in link and manifest order.
std::vector<Resource> AllResources();

// The string-table text of this number; empty when the table has no such entry
// (an entry may also be empty: use HasStringResource to tell them apart).
std::u16string_view LoadStringResource(std::uint32_t id);
bool HasStringResource(std::uint32_t id);

namespace detail {
struct StringEntry {
    std::uint32_t id;
    const char16_t* text;
    std::size_t length;
};
// A generated resource table registers itself before main() runs; strings sorted by id.
// A program links the program's table; a test may link a fixture table beside it (fixture
// numbers are chosen not to collide with the program's).
struct TableRegistrar {
    TableRegistrar(const Resource* resources, std::size_t resourceCount, const StringEntry* strings,
                   std::size_t stringCount);
};
}  // namespace detail

}  // namespace Platform

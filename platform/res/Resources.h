#pragma once
// Built-in resources: files compiled into the program by the resource build step, looked up by
// type and number the way the program addresses them ("ZIP" 315, "XML" 130, ...), and the string
// table. "ZIP" resources hold zlib streams; every other type holds the file's bytes unchanged.
//
// Each executable links exactly one resource table (the program's, or a test's own).

#include <cstddef>
#include <cstdint>
#include <span>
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

// Every resource of the table, in manifest order.
std::span<const Resource> AllResources();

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
// Defined by the generated table; strings are sorted by id.
extern const Resource g_resources[];
extern const std::size_t g_resourceCount;
extern const StringEntry g_strings[];
extern const std::size_t g_stringCount;
}  // namespace detail

}  // namespace Platform

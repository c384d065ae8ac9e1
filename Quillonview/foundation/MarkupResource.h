#pragma once
// Turns a built-in compressed XML resource or an XML file into a parsed Markup document and keeps
// where it came from, so that the template engine can name the source in its error texts.
//
// Both loaders report every failure by throwing a wide text (std::u16string), which the caller
// shows as it stands.

#include "Quillonview/foundation/Markup.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class MarkupResource {
public:
    // A built-in document inflates to at most this many bytes.
    static constexpr std::size_t kMaxInflatedSize = 0x100000;
    // Files larger than this are refused with the read error.
    static constexpr std::int64_t kMaxFileSize = Markup::kMaxFileSize;

    struct Data {
        Data() { document.SetDocument(); }
        std::u16string name;     // the caller's name for a resource, the path as passed for a file
        bool isBuiltIn = false;  // came from a resource
        Markup document;
    };

    // Loads the "ZIP" resource of that number; `name` is kept in the record and used in messages.
    static std::shared_ptr<Data> LoadFromResource(std::int32_t resource, const std::u16string& name);
    // Loads the UTF-8 file at `path` (a byte-order mark stays in the text as U+FEFF).
    static std::shared_ptr<Data> LoadFromFile(const std::u16string& path);
};

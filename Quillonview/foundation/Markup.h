#pragma once
// Markup: the program's XML document over UTF-16 text (see MarkupDocument.h for the model, the
// parse, the cursor and the edits). This class adds what only the wide document has: files in any
// common encoding, and the table of encoding names.

#include "Quillonview/foundation/MarkupDocument.h"

#include <cstdint>
#include <string>
#include <string_view>

class Markup : public MarkupDocument<char16_t> {
public:
    // Files larger than this are refused: no document the program reads comes near it, and the
    // whole file is held in memory twice while it is converted.
    static constexpr std::int64_t kMaxFileSize = 64 * 1024 * 1024;

    // Reads a file (byte-order mark, declared encoding or a UTF-8 scan decide the encoding) and
    // parses it. The result text tells what was read and converted; false when the file could not
    // be read or the document is not well-formed.
    bool Load(const std::u16string& path);

    // Writes `text` to a file in the encoding its flags or its declaration ask for. The file is
    // written beside the target and renamed over it, so that a failed write never loses the old
    // file (appending, flag 0x40, writes in place). The report goes to `result` and the flags,
    // without 0x40, back through `flags` when they are given.
    static bool WriteTextFile(const std::u16string& path, std::u16string_view text, std::u16string* result,
                              std::int32_t* flags);

    // Code page of an encoding name: 0 for an empty name, 65005 for names beginning "UTF-32",
    // -1 for an unknown name.
    static std::int32_t GetEncodingCodePage(std::u16string_view name);
    // Number of names in the encoding table.
    static std::size_t EncodingNameCount();
    // The encoding the text declares (XML declaration, or an HTML meta charset), empty when none.
    static std::u16string GetDeclaredEncoding(std::u16string_view text);
};

// The tokenizer's cursor over a wide text.
using MarkupTokenReader = Markup::TokenReader;

// Result of converting text between two encodings.
struct TextConversion {
    std::string bytes;     // converted text as bytes (UTF-16 too: little-endian, for files)
    std::u16string wide;   // converted text when the target is UTF-16
    std::int32_t length = 0;  // units produced (bytes, or UTF-16 code units)
    bool lossy = false;       // some characters had no equivalent in the target
};

// Converts `source` (bytes, or UTF-16 code units as little-endian byte pairs when the source
// encoding is UTF-16) from one named encoding to another.
TextConversion TextConverter(std::string_view source, std::u16string_view sourceEncoding,
                             std::u16string_view targetEncoding);
// The same for a UTF-16 source.
TextConversion TextConverterFromWide(std::u16string_view source, std::u16string_view targetEncoding);

// True when every multi-byte sequence is complete by the rules of the built-in UTF-8 decoder (a
// sequence cut off by the end counts as invalid): how an unmarked, undeclared file is recognised.
bool MarkupIsCompleteUtf8(std::string_view bytes);

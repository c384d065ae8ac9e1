#pragma once
// Splits a MIME multipart text (the service-layer signalling envelope of a ROUTE service) into its
// parts, each with its header fields, its body and its whole text. It knows what the signalling
// needs: the boundary parameter (quoted, or unquoted as RFC 2046 allows), lines that carry the
// boundary, and header lines (name, colon, value; a line that begins with white space continues
// the field above it). The text before the first boundary line and the epilogue after the last one
// are never parts.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Atsc3 {

struct MultipartPart {
    // Field names as written (the first occurrence of a name wins); values without the white space
    // around them, continuation lines joined with a blank.
    std::map<std::u16string, std::u16string> headers;
    std::u16string body;  // everything after the first empty line
    std::u16string raw;   // the header lines, the empty line and the body

    // The value of a field whose name equals `name` ignoring ASCII case; null when there is none.
    const std::u16string* FindHeader(std::u16string_view name) const;
};

class MultipartReader {
public:
    // Normalises the line ends (CR LF and lone CR become LF) and reads the whole text.
    explicit MultipartReader(std::u16string text);

    // Reads more text; a part ends at a line that carries the boundary. Text may come in pieces:
    // the part being collected is kept between calls. Until a boundary parameter has been seen,
    // text is ignored.
    void Feed(std::u16string_view text);

    const std::u16string& Boundary() const noexcept { return m_boundary; }
    const std::vector<MultipartPart>& Parts() const noexcept { return m_parts; }
    std::vector<MultipartPart> TakeParts() { return std::move(m_parts); }

    // The value of the first "boundary=" parameter of the text: between double quotes, or the
    // token that follows (up to a blank, a semicolon or another special character). Empty when
    // there is none.
    static std::u16string FindBoundary(std::u16string_view text);

private:
    void ProcessPart();

    std::u16string m_boundary;
    std::u16string m_accumulator;
    std::vector<MultipartPart> m_parts;
};

// ASCII case-insensitive search; npos when absent.
std::size_t FindNoCase(std::u16string_view text, std::u16string_view what) noexcept;

}  // namespace Atsc3

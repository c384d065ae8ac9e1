// Reading and writing document files: byte-order marks, declared encodings, and a report of what
// was read, converted and written.

#include "Quillonview/foundation/Markup.h"

#include "platform/os/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length is stored because the marks are raw bytes; charSize is the number of bytes in one
// code unit and turns byte counts into reported lengths.
struct ByteOrderMark {
    const char* bytes;
    std::size_t length;
    const char16_t* encoding;
    std::int32_t flag;
    std::int32_t charSize;
};

// Checked in this order, when reading and when writing.
constexpr ByteOrderMark kMarks[] = {
    {"\xEF\xBB\xBF", 3, u"UTF-8", Markup::kFlagUtf8Bom, 1},
    {"\xFF\xFE", 2, u"UTF-16LE", Markup::kFlagUtf16LeBom, 2},
    {"\xFE\xFF", 2, u"UTF-16BE", Markup::kFlagUtf16BeBom, 2},
};
constexpr std::int32_t kAllMarks = Markup::kFlagUtf8Bom | Markup::kFlagUtf16LeBom | Markup::kFlagUtf16BeBom;

// Closes the file on early returns. The success paths release the pointer first, so that they can
// see the result of fclose themselves.
struct FileCloser {
    void operator()(std::FILE* f) const noexcept
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Takes the error number as a parameter, so callers can save errno before cleanup calls change it.
// Only the first line of the system's message is kept.
void ReportFileError(std::u16string& result, int error)
{
    std::string message = std::strerror(error);
    message = message.substr(0, message.find('\n'));
    Markup::Report(result, "file_error", Platform::Utf8ToUtf16(message), Markup::kReportMsg | Markup::kReportN,
                   error);
}

// Reported lengths are 32-bit, so anything above 2147483647 is reported as that number.
std::int32_t ClampLength(std::size_t n)
{
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(n);
}

// Writes all bytes; false with errno set on failure.
bool WriteAll(std::FILE* f, const void* data, std::size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, f) == size;
}

}  // namespace

// ================================================================================================
// Loading
// ================================================================================================

bool Markup::Load(const std::u16string& path)
{
    std::u16string report;
    // Whatever happens below, the document stays a parsed (possibly empty) one.
    auto fail = [&](int error) {
        // SetDocument comes first and m_result is assigned afterwards, so the file error is what
        // the caller finds there.
        SetDocument();
        ReportFileError(report, error);
        m_result = std::move(report);
        return false;
    };

    File file(std::fopen(Platform::Utf16ToUtf8(path).c_str(), "rb"));
    if (!file)
        return fail(errno);
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0)
        return fail(errno);
    const std::int64_t fileLength = static_cast<std::int64_t>(info.st_size);
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (fileLength > kMaxFileSize)
        return fail(EFBIG);

    std::string bytes(static_cast<std::size_t>(fileLength), '\0');
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // A short read without a stream error is accepted, as when the file shrank after fstat; the
    // resize below then cuts off the unread tail.
    if (got != bytes.size() && std::ferror(file.get()))
        return fail(errno ? errno : EIO);
    bytes.resize(got);

    // The byte-order mark, then the declared encoding of the first bytes, decide the encoding.
    m_flags &= ~kAllMarks;
    std::u16string encoding;
    std::int32_t charSize = 1;
    std::size_t offset = 0;
    // For a file shorter than this, substr returns what there is, so an empty file simply matches
    // no mark.
    const std::string_view head = std::string_view(bytes).substr(0, 1024);
    for (const ByteOrderMark& mark : kMarks) {
        if (head.substr(0, mark.length) == std::string_view(mark.bytes, mark.length)) {
            m_flags |= mark.flag;
            encoding = mark.encoding;
            charSize = mark.charSize;
            offset = mark.length;
            Report(report, "bom");
            break;
        }
    }
    // An offset of 0 means no mark was found, since each mark is at least two bytes long. Without
    // a declaration, text that starts with "<" counts as UTF-8; for other text the encoding stays
    // empty and is settled by the UTF-8 check further down.
    if (offset == 0) {
        encoding = GetDeclaredEncoding(Platform::Utf8ToUtf16(head));
        if (encoding.empty() && !head.empty() && head[0] == '<')
            encoding = u"UTF-8";
    }

    std::string_view rest = std::string_view(bytes).substr(offset);
    // Counts code units without the mark: 10 bytes of UTF-16 are reported as 5.
    Report(report, "read", encoding, kReportEncoding | kReportLength, ClampLength(rest.size() / charSize));

    std::u16string text;
    std::size_t nulls = 0;
    if (charSize == 2) {
        const bool swap = (m_flags & kFlagUtf16BeBom) != 0;
        text.reserve(rest.size() / 2);
        // Takes whole pairs only: of 5 bytes, the pairs at 0 and 2 are used and the last byte is
        // left out.
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
            const unsigned char a = static_cast<unsigned char>(rest[i]);
            const unsigned char b = static_cast<unsigned char>(rest[i + 1]);
            // Built by shifting, so the host's byte order does not matter: 00 41 in big-endian and
            // 41 00 in little-endian order both give 0x0041.
            const char16_t unit = swap ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>(a | (b << 8));
            if (unit == 0)
                ++nulls;
            else
                text += unit;
        }
        if (nulls)
            Report(report, "nulls_removed", std::nullopt, kReportCount, ClampLength(nulls));
        if (swap)
            Report(report, "endian_swap");
    } else {
        std::string clean;
        // Looks for a null first, so that text without one is copied in a single step.
        if (std::memchr(rest.data(), 0, rest.size())) {
            clean.reserve(rest.size());
            for (char c : rest) {
                if (c == 0)
                    ++nulls;
                else
                    clean += c;
            }
        } else {
            clean.assign(rest);
        }
        if (nulls)
            Report(report, "nulls_removed", std::nullopt, kReportCount, ClampLength(nulls));
        // Reached with no mark, no declaration and no leading "<". The check runs on the text
        // after null removal, and "utf8_detection" is reported whatever its outcome.
        if (encoding.empty()) {
            if (MarkupIsCompleteUtf8(clean)) {
                encoding = u"UTF-8";
                Report(report, "read", encoding, kReportEncoding | kReportExisting);
            }
            Report(report, "utf8_detection");
        }
        const TextConversion converted = TextConverter(clean, encoding, u"UTF-16");
        text.reserve(converted.wide.size() + converted.wide.size() / 100);
        text.append(converted.wide);
        Report(report, "converted_to", std::u16string_view(u"UTF-16"), kReportEncoding | kReportLength,
               converted.length);
    }

    // Releasing keeps the closer from closing the file twice. The bytes are already in memory, so
    // a failed close is reported but does not stop the load.
    if (std::fclose(file.release()) != 0)
        ReportFileError(report, errno);
    m_document = std::move(text);
    m_result = std::move(report);
    return Parse();
}

// ================================================================================================
// Writing
// ================================================================================================

bool Markup::WriteTextFile(const std::u16string& path, std::u16string_view text, std::u16string* result,
                           std::int32_t* flags)
{
    std::u16string report;
    const std::int32_t inFlags = flags ? *flags : 0;
    const bool append = (inFlags & kFlagAppend) != 0;
    // If the file does not exist yet, realpath returns null and the path is used as given.
    std::string target = Platform::Utf16ToUtf8(path);
    // Through a symbolic link, the file it points to is the one replaced (the link stays).
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    // Ends every path out of this function. It clears the append flag for the caller on failure
    // too, and moves the report away, so nothing may be reported after it.
    auto finish = [&](bool ok) {
        if (flags)
            *flags = inFlags & ~kFlagAppend;
        if (result)
            *result = std::move(report);
        return ok;
    };

    // A replaced file is written beside the old one and renamed over it at the end, so that a
    // failed write leaves the old file as it was.
    std::string temporary;
    File file;
    if (append) {
        file.reset(std::fopen(target.c_str(), "ab"));
    } else {
        // The temporary name lies in the target's directory because rename cannot cross file
        // systems. In append mode the name stays empty, which later tells the cleanup and rename
        // steps to do nothing.
        temporary = target + ".XXXXXX";
        const int fd = ::mkstemp(temporary.data());
        if (fd >= 0) {
            struct stat info {};
            // mkstemp creates the file for its owner only, so the old file's permission bits are
            // copied over; a new file gets 0644.
            const mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
            ::fchmod(fd, mode);
            file.reset(::fdopen(fd, "wb"));
            if (!file)
                ::close(fd);
        }
    }
    if (!file) {
        const int error = errno;
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        ReportFileError(report, error);
        return finish(false);
    }
    // For failures while the stream is still open: closes it, then removes the temporary file.
    auto abandon = [&](int error) {
        file.reset();
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        ReportFileError(report, error);
        return finish(false);
    };

    // With several flags set, the first in table order wins, so UTF-8 goes before UTF-16.
    const ByteOrderMark* mark = nullptr;
    for (const ByteOrderMark& m : kMarks)
        if (inFlags & m.flag) {
            mark = &m;
            break;
        }
    std::u16string encoding;
    if (mark) {
        encoding = mark->encoding;
        // A mark belongs only at the start of a file, so it is skipped when appending to one with
        // content. The seek is needed because the initial position of an append stream may vary.
        const bool appendingToContent =
            append && std::fseek(file.get(), 0, SEEK_END) == 0 && std::ftell(file.get()) > 0;
        if (!appendingToContent) {
            if (!WriteAll(file.get(), mark->bytes, mark->length))
                return abandon(errno);
            Report(report, "bom");
        }
    } else if (!text.empty()) {
        encoding = GetDeclaredEncoding(text);
        if (encoding.empty())
            encoding = u"UTF-8";
    }

    std::int32_t written = 0;
    if (!text.empty()) {
        if (mark && mark->charSize == 2) {
            const bool swap = mark->flag == kFlagUtf16BeBom;
            std::string bytes;
            bytes.reserve(text.size() * 2);
            for (char16_t unit : text) {
                const char lo = static_cast<char>(unit & 0xFF);
                const char hi = static_cast<char>(unit >> 8);
                // "A" (0x0041) becomes 41 00 in little-endian and 00 41 in big-endian order.
                bytes += swap ? hi : lo;
                bytes += swap ? lo : hi;
            }
            if (swap)
                Report(report, "endian_swap");
            if (!WriteAll(file.get(), bytes.data(), bytes.size()))
                return abandon(errno);
            written = ClampLength(text.size());
        } else {
            const TextConversion converted = TextConverterFromWide(text, encoding);
            Report(report, "converted_from", std::u16string_view(u"UTF-16"), kReportEncoding | kReportLength,
                   ClampLength(text.size()));
            // Lost characters are only reported; the write goes on.
            if (converted.lossy)
                Report(report, "conversion_loss");
            if (!WriteAll(file.get(), converted.bytes.data(), converted.bytes.size()))
                return abandon(errno);
            written = converted.length;
        }
    }
    Report(report, "write", encoding, kReportEncoding | kReportLength, written);

    // fflush hands the buffered bytes to the system and fsync puts them on disk. Both must precede
    // the rename, or a crash could leave the target's name on incomplete content.
    if (std::fflush(file.get()) != 0 || ::fsync(::fileno(file.get())) != 0)
        return abandon(errno);
    if (std::fclose(file.release()) != 0) {
        const int error = errno;
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        ReportFileError(report, error);
        return finish(false);
    }
    // On POSIX systems rename replaces the target in one step, so a reader opens either the old
    // file or the new one.
    if (!temporary.empty() && std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        ReportFileError(report, error);
        return finish(false);
    }
    return finish(true);
}

#pragma once
// The MHAS library's own log: one line per call on standard output, "date time thread tag:level
// message", at most 511 characters. Every check of the library reports through assertFailed before
// it throws, so a failed check always leaves one error line behind.

#include <functional>
#include <string>

namespace mmt {

// Formats and writes one line. `level` is "E" for errors and "W" for warnings.
void logMessage(const char* tag, const char* level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes the error line of a failed check (condition text, source file name, line, message) and
// returns true.
bool assertFailed(const char* tag, const char* condition, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The message of a check as the text of its exception: at most 511 characters, the 511th being
// "*" when the message was cut.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where finished lines go; standard output unless replaced. The replacement receives each line
// without its line end. An empty function restores standard output.
void setLogWriter(std::function<void(const std::string& line)> writer);

}  // namespace mmt

// A check of the library: when `cond` is false, the error line is logged with the condition's text
// and the exception `Exception` is thrown with the formatted message.
#define MHAS_CHECK_TAGGED(tag, cond, Exception, ...)                                               \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::mmt::assertFailed(tag, #cond, __FILE__, __LINE__, __VA_ARGS__);                        \
            throw Exception(::mmt::formatMessage(__VA_ARGS__));                                      \
        }                                                                                            \
    } while (false)

#define MHAS_CHECK(cond, Exception, ...) MHAS_CHECK_TAGGED("mhasp", cond, Exception, __VA_ARGS__)

// The same check, with the condition shown in the error line as `shown` rather than as written.
#define MHAS_CHECK_SHOWN_AS(shown, cond, Exception, ...)                                           \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::mmt::assertFailed("mhasp", shown, __FILE__, __LINE__, __VA_ARGS__);                    \
            throw Exception(::mmt::formatMessage(__VA_ARGS__));                                      \
        }                                                                                            \
    } while (false)

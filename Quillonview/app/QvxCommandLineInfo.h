#pragma once
// The program's command line: -cf FILE (settings file), -wp x,y,w,h (window placement), -sl
// (start TR 101 290 logging), -debug; options are case-insensitive with a leading "-" (or "/"
// before one of these four names: any other parameter starting with "/" is a path).
// Any other parameter keeps its usual meaning: the first plain parameter is a file to analyse.
// Problems are reported through a callback (a message box with the error icon in the program)
// and never stop the start-up.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

// Four decimal fields separated by commas, each at most 15 characters; (x, y, w, h) gives
// (x, y, x+w, y+h). Fields convert like _wtoi (leading blanks and a sign, up to the first
// non-digit; no digits give 0).
bool ParseWindowPlacement(std::u16string_view text, WindowRect& rect);

// What the program opens for the plain parameter of its command line: a network address
// ("udp://239.1.1.1:1234") as a typed address, an http(s) address as a manifest of the OTT input,
// a path of an existing file (a relative one taken from `startFolder`) as the file button would.
// Anything else names nothing to open: nothing is asked of the operator (no file choice waits at
// the start), and `line` says so for the message bar.
struct CommandLineSource {
    enum Kind { kNone, kAddress, kManifest, kFile, kNothing };
    Kind kind = kNone;
    std::u16string source;  // the address, or the file's absolute path
    std::u16string line;    // kNothing: the message bar's line
};
CommandLineSource ResolveCommandLineSource(const std::u16string& parameter, const std::u16string& startFolder);

class CQvxCommandLineInfo {
public:
    using ErrorReporter = std::function<void(const std::u16string& text)>;

    explicit CQvxCommandLineInfo(ErrorReporter reporter) : m_reporter(std::move(reporter)) {}

    // Parses the parameters after the program name.
    void ParseCommandLine(const std::vector<std::u16string>& arguments);
    // One parameter: a flag has its "-" or "/" removed.
    void ParseParam(std::u16string_view parameter, bool isFlag, bool isLast);

    std::u16string m_cfPath;
    bool m_wpGiven = false;
    WindowRect m_wpRect;
    bool m_slFlag = false;
    bool m_debugFlag = false;
    // What the standard parser took: the file to open (the first plain parameter) and flags it
    // does not know.
    std::u16string m_fileName;
    std::vector<std::u16string> m_otherFlags;

private:
    void StandardParam(std::u16string_view parameter, bool isFlag);

    ErrorReporter m_reporter;
    bool m_waiting = false;
    std::u16string m_waitingOption;
};

/*
 * Turns the start-up arguments into option fields, and decides what a plain argument names as a
 * source. ParseCommandLine strips the option prefix and hands the parameters one by one to
 * ParseParam. An option that needs a value is held in m_waiting and m_waitingOption until the next
 * call, so parameters must arrive in command-line order. Unusable values go to the reporter and
 * leave the fields as they were. ResolveCommandLineSource works on its own, from a string and a
 * start folder.
 */
#include "Quillonview/app/QvxCommandLineInfo.h"

#include "Quillonview/app/InputModeChoice.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/AdapterNetwork.h"

#include <filesystem>

namespace {

// Folds ASCII letters only, which is enough to match the option names.
std::u16string Lower(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out)
        c = WideText::ToLowerAscii(c);
    return out;
}

// _wtoi: leading blanks and a sign, digits up to the first other character.
int32_t Wtoi(std::u16string_view field)
{
    return WideText::ParseInt32(field, 10).value;
}

// A "%s" takes the current a, after which b moves into its place, so the first marker gets a and
// the second b. Inserted text is not scanned again: a "%s" inside a file name stays as typed.
std::u16string Format(const char16_t* format, std::u16string_view a, std::u16string_view b)
{
    std::u16string text;
    for (const char16_t* p = format; *p; ++p) {
        if (p[0] == u'%' && p[1] == u's') {
            text += a;
            a = b;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

}  // namespace

// rect is written only on success. "10,20,640,480" gives left 10, top 20, right 650, bottom 500;
// "10,20,640," fails because nothing follows the third comma.
bool ParseWindowPlacement(std::u16string_view text, WindowRect& rect)
{
    int32_t values[4] = {};
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = text.size();
        if (i < 3) {
            end = text.find(u',', start);
            // Each of the first three fields is followed by a comma and at least one more character.
            if (end == std::u16string_view::npos || end + 1 >= text.size())
                return false;
        }
        // The fourth field takes all that is left, so in "1,2,3,4,5" it is "4,5" and converts to
        // 4.
        const std::u16string_view field = text.substr(start, end - start);
        if (field.size() > 15)
            return false;
        values[i] = Wtoi(field);
        start = end + 1;
    }
    // The sums wrap as 32-bit arithmetic does, instead of overflowing.
    rect = {values[0], values[1], int32_t(uint32_t(values[0]) + uint32_t(values[2])),
            int32_t(uint32_t(values[1]) + uint32_t(values[3]))};
    return true;
}

// The first matching test decides: network address, then manifest, then file. A parameter that
// passes neither URL test is treated as a path.
CommandLineSource ResolveCommandLineSource(const std::u16string& parameter, const std::u16string& startFolder)
{
    CommandLineSource result;
    if (parameter.empty())
        return result;
    if (AdapterNetwork::IsNetworkUrl(parameter)) {
        result.kind = CommandLineSource::kAddress;
        result.source = parameter;
        return result;
    }
    if (InputModeChoice::IsManifestUrl(parameter)) {
        result.kind = CommandLineSource::kManifest;
        result.source = parameter;
        return result;
    }
    std::error_code error;
    std::filesystem::path path(WideText::ToUtf8(parameter));
    if (path.is_relative())
        path = std::filesystem::path(WideText::ToUtf8(startFolder)) / path;
    // With the error_code overload a failed lookup counts as "no such file" instead of throwing.
    if (std::filesystem::is_regular_file(path, error)) {
        result.kind = CommandLineSource::kFile;
        result.source = WideText::FromUtf8(path.lexically_normal().string());
        return result;
    }
    result.kind = CommandLineSource::kNothing;
    result.line = u"ERROR: failed to open: " + parameter + u" (no such file)";
    return result;
}

void CQvxCommandLineInfo::ParseCommandLine(const std::vector<std::u16string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::u16string_view a = arguments[i];
        // "-" starts an option; "/" only before one of the program's own option names, since
        // here an absolute path starts with "/" too.
        bool isFlag = a.size() > 1 && a[0] == u'-';
        if (!isFlag && a.size() > 1 && a[0] == u'/') {
            const std::u16string name = Lower(a.substr(1));
            isFlag = name == u"cf" || name == u"wp" || name == u"sl" || name == u"debug";
        }
        if (isFlag)
            a.remove_prefix(1);
        ParseParam(a, isFlag, i + 1 == arguments.size());
    }
}

void CQvxCommandLineInfo::ParseParam(std::u16string_view parameter, bool isFlag, bool isLast)
{
    (void)isLast;   // an option still waiting at the end is simply dropped
    if (isFlag) {
        const std::u16string option = Lower(parameter);
        if (m_waiting) {
            // A flag where an argument was due: the waiting option is dropped, and the flag is
            // then handled as usual.
            m_reporter(Format(u"Missing argument for -%s option", m_waitingOption, {}));
            m_waiting = false;
        }
        if (option == u"cf" || option == u"wp") {
            m_waiting = true;
            m_waitingOption = option;
        } else if (option == u"sl") {
            m_slFlag = true;
        } else if (option == u"debug") {
            m_debugFlag = true;
        } else {
            StandardParam(parameter, true);
        }
        return;
    }
    if (!m_waiting) {
        StandardParam(parameter, false);
        return;
    }
    // Cleared before the value is checked, so a rejected value is used up too and the next plain
    // parameter is taken as a file name.
    m_waiting = false;
    if (m_waitingOption == u"cf") {
        std::error_code ec;
        const std::filesystem::path path(WideText::ToUtf8(parameter));
        if (std::filesystem::is_regular_file(path, ec))
            m_cfPath = parameter;
        else
            m_reporter(Format(u"Non-existing file passed for -%s option: '%s'", u"cf", parameter));
    } else {
        WindowRect rect;
        if (ParseWindowPlacement(parameter, rect)) {
            m_wpRect = rect;
            m_wpGiven = true;
        } else {
            m_reporter(Format(u"Invalid argument for -%s option: '%s'", u"wp", parameter));
        }
    }
}

void CQvxCommandLineInfo::StandardParam(std::u16string_view parameter, bool isFlag)
{
    // Later plain parameters are ignored once a non-empty name is held.
    if (isFlag)
        m_otherFlags.emplace_back(parameter);
    else if (m_fileName.empty())
        m_fileName = parameter;
}

#pragma once
// A locale with a decimal comma for tests, compiled once per test run into a temporary folder
// (build machines often have only the C locales installed). While a LocaleFolder object lives,
// LOCPATH points at that folder so that setlocale and newlocale find the locale.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/SanitizerBuild.h"
#if defined(QV_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace TestLocales {

struct Generated {
    std::filesystem::path folder;
    std::string name;  // empty when no locale could be made here

    Generated()
    {
        char pattern[] = "/tmp/qv-locales-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        folder = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0 && std::filesystem::exists(folder / "de_DE.UTF-8" / "LC_NUMERIC")) {
            name = "de_DE.UTF-8";
        }
    }
    ~Generated()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static const Generated& Instance()
    {
        static Generated generated;
        return generated;
    }
};

// Makes the generated locale findable for the lifetime of the object. glibc keeps the search list
// it builds from LOCPATH (a few bytes per lookup), so the leak checker is paused meanwhile.
class LocaleFolder {
public:
    LocaleFolder()
    {
        const char* old = std::getenv("LOCPATH");
        m_hadOld = old != nullptr;
        m_old = old != nullptr ? old : "";
        if (!Generated::Instance().name.empty()) {
            setenv("LOCPATH", Generated::Instance().folder.c_str(), 1);
        }
#if defined(QV_TEST_ASAN)
        __lsan_disable();
#endif
    }
    ~LocaleFolder()
    {
#if defined(QV_TEST_ASAN)
        __lsan_enable();
#endif
        if (m_hadOld) {
            setenv("LOCPATH", m_old.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }
    LocaleFolder(const LocaleFolder&) = delete;
    LocaleFolder& operator=(const LocaleFolder&) = delete;

    // The name of a German UTF-8 locale, or an empty string when none can be made here.
    const std::string& DecimalCommaLocale() const { return Generated::Instance().name; }

private:
    bool m_hadOld = false;
    std::string m_old;
};

}  // namespace TestLocales

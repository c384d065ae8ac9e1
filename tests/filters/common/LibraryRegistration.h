#pragma once
// Runs a filter library's registration exports against a scratch config folder and reads back
// what they wrote into the filter registry.
#include "platform/media/FilterLibrary.h"
#include "platform/media/FilterRegistration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace FilterTest {

struct LibraryRegistration {
    std::optional<RegisteredFilter> registered;   // after DllRegisterServer
    bool removed = false;                         // DllUnregisterServer took it out again
};

inline LibraryRegistration RegisterThroughLibrary(const char* fileName, const CLSID& clsid)
{
    LibraryRegistration result;
    char pattern[] = "/tmp/qv-libreg-XXXXXX";
    const std::filesystem::path scratch = ::mkdtemp(pattern);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    {
        FilterLibrary library;
        EXPECT_EQ(library.Load(fileName), S_OK) << library.LastError();
        EXPECT_EQ(library.RegisterServer(true), S_OK);
        result.registered = ReadRegisteredFilter(Platform::RegistryStore(FilterRegistryFile()), clsid);
        EXPECT_EQ(library.RegisterServer(false), S_OK);
        result.removed = !ReadRegisteredFilter(Platform::RegistryStore(FilterRegistryFile()), clsid);
    }
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(scratch);
    return result;
}

}  // namespace FilterTest

/*
 * Tests the loader for filter plug-in libraries, chiefly what it turns down and with which code.
 * The tests place a copy of a system library in a scratch folder, adjust its name, mode or
 * location, and ask the loader to open it. Malformed names, loose permissions, a missing export
 * and a missing file have separate results, and a failed load must leave nothing loaded. Where no
 * library can be found to copy, the tests that need one are skipped.
 */
#include "platform/media/FilterLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace FilterLibraryTestLocal {

namespace {

namespace fs = std::filesystem;

// A scratch folder of mode 0755 that the test removes.
struct ScratchFolder {
    ScratchFolder()
    {
        // A writable array, because mkdtemp replaces the X characters in place. It creates the
        // folder with mode 0700, hence the chmod that follows.
        char pattern[] = "/tmp/qv-filterlib-XXXXXX";
        path = ::mkdtemp(pattern);
        ::chmod(path.c_str(), 0755);
    }
    ~ScratchFolder() { fs::remove_all(path); }
    fs::path path;
};

// Some shared library of the system that surely lacks the class-object export.
fs::path SystemLibrary()
{
    for (const char* candidate : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1",
                                  "/lib/aarch64-linux-gnu/libz.so.1", "/usr/lib/libz.so.1"})
        if (fs::exists(candidate))
            return candidate;
    // An empty path tells the caller to skip its test.
    return {};
}

TEST(FilterLibrary, RefusesNamesWithAFolderPartAndRelativeFolders)
{
    ScratchFolder scratch;
    FilterLibrary library;
    // A name must be a plain file name. None of these files exist, so getting E_INVALIDARG rather
    // than a not-found code shows that the name itself is judged.
    for (const char* name : {"../libZqFifoFilter.so", "sub/libZqFifoFilter.so", "/abs.so", "", ".", ".."}) {
        EXPECT_EQ(library.LoadFromFolder(scratch.path, name), E_INVALIDARG) << name;
        EXPECT_FALSE(library.IsLoaded());
    }
    EXPECT_EQ(library.LoadFromFolder("relative/folder", "lib.so"), E_INVALIDARG);
    EXPECT_EQ(library.LoadFromFolder(".", "lib.so"), E_INVALIDARG);
}

TEST(FilterLibrary, RefusesAWorldWritableFolderOrFile)
{
    const fs::path system = SystemLibrary();
    if (system.empty())
        GTEST_SKIP() << "no system library to copy";
    ScratchFolder scratch;
    // Works on a copy, since the test changes the file's mode.
    fs::copy_file(system, scratch.path / "libPlugin.so");
    ::chmod((scratch.path / "libPlugin.so").c_str(), 0755);

    FilterLibrary library;
    ::chmod(scratch.path.c_str(), 0777);
    EXPECT_EQ(library.LoadFromFolder(scratch.path, "libPlugin.so"), E_ACCESSDENIED);
    EXPECT_NE(library.LastError().find("written by anyone"), std::string::npos);
    ::chmod(scratch.path.c_str(), 01777);  // a sticky bit does not make it safe for code
    EXPECT_EQ(library.LoadFromFolder(scratch.path, "libPlugin.so"), E_ACCESSDENIED);
    ::chmod(scratch.path.c_str(), 0755);
    ::chmod((scratch.path / "libPlugin.so").c_str(), 0757);
    // Now the folder is back at 0755 and the file alone is writable by others: the last 7 in 0757
    // includes the write bit.
    EXPECT_EQ(library.LoadFromFolder(scratch.path, "libPlugin.so"), E_ACCESSDENIED);
    EXPECT_FALSE(library.IsLoaded());
}

TEST(FilterLibrary, ALibraryWithoutTheClassObjectExportIsNotKept)
{
    const fs::path system = SystemLibrary();
    if (system.empty())
        GTEST_SKIP() << "no system library to copy";
    ScratchFolder scratch;
    fs::copy_file(system, scratch.path / "libPlugin.so");
    ::chmod((scratch.path / "libPlugin.so").c_str(), 0755);
    FilterLibrary library;
    // The file can be opened but lacks the class-object entry point, which is told apart from a
    // file that isn't there.
    EXPECT_EQ(library.LoadFromFolder(scratch.path, "libPlugin.so"), HRESULT_PROC_NOT_FOUND);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.LoadFromFolder(scratch.path, "libMissing.so"), HRESULT_MOD_NOT_FOUND);
    ComPtr<IBaseFilter> filter;
    // With no library loaded there is nothing to ask for a class object, so the call fails before
    // any class id matters.
    EXPECT_EQ(library.CreateFilter(CLSID_NULL, &filter), E_UNEXPECTED);
}

TEST(FilterLibrary, NeverLoadsFromTheCurrentDirectory)
{
    const fs::path system = SystemLibrary();
    if (system.empty())
        GTEST_SKIP() << "no system library to copy";
    ScratchFolder scratch;
    fs::copy_file(system, scratch.path / "libOnlyInCwd.so");
    ::chmod((scratch.path / "libOnlyInCwd.so").c_str(), 0755);
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path);
    FilterLibrary library;
    // The result is kept and the old directory restored before the checks, so a failing check
    // can't leave later tests in a folder about to be removed.
    const HRESULT hr = library.Load("libOnlyInCwd.so");
    fs::current_path(before);
    EXPECT_EQ(hr, HRESULT_MOD_NOT_FOUND);
    // The error text must name the folder of the running program, found through /proc/self/exe,
    // which shows where the loader looked instead.
    EXPECT_NE(library.LastError().find(fs::canonical("/proc/self/exe").parent_path().string()), std::string::npos)
        << library.LastError();
}

}  // namespace

}  // namespace FilterLibraryTestLocal

#pragma once
// Loads a filter library and creates its filters through the library's class-object export
// ("DllGetClassObject"), without any registry.
//
// A library is loaded only by its absolute path in the program's own folder (the folder of the
// running executable, read from /proc/self/exe), never through the loader's search path or the
// current directory. A folder or a library file that anyone may write to is refused, since
// whoever can write there could put code into the program.
//
// A library is unloaded when the object goes only when the library says it can be (no object of
// it is alive any more); otherwise it stays loaded until the process ends.

#include "platform/media/Com.h"
#include "platform/media/Interfaces.h"

#include <filesystem>
#include <string>
#include <string_view>

// The class-object export every filter library offers.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

class FilterLibrary {
public:
    FilterLibrary() = default;
    ~FilterLibrary();
    FilterLibrary(const FilterLibrary&) = delete;
    FilterLibrary& operator=(const FilterLibrary&) = delete;
    FilterLibrary(FilterLibrary&& other) noexcept;
    FilterLibrary& operator=(FilterLibrary&& other) noexcept;

    // Loads `fileName` (a plain file name, no folder part) from the program's folder.
    HRESULT Load(std::string_view fileName);
    // Loads `fileName` from `folder`, which must be an absolute path, with the same checks.
    HRESULT LoadFromFolder(const std::filesystem::path& folder, std::string_view fileName);
    // Unloads the library when it allows it (see above) and forgets it.
    void Unload();

    bool IsLoaded() const { return m_handle != nullptr; }
    // Why the last Load failed, for the caller's message.
    const std::string& LastError() const { return m_error; }
    const std::filesystem::path& Path() const { return m_path; }

    // The library's class object for `clsid`.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
    // The library's own answer whether it may be unloaded (S_OK: no object of it is alive).
    HRESULT CanUnloadNow() const;
    // Runs the library's "DllRegisterServer" (true) or "DllUnregisterServer" (false) export;
    // E_NOTIMPL when the library has none.
    HRESULT RegisterServer(bool doRegister);
    // Creates the filter `clsid` through the library's class factory (no outer unknown).
    HRESULT CreateFilter(REFCLSID clsid, ComPtr<IBaseFilter>* filter);

private:
    HRESULT Fail(HRESULT hr, std::string text);

    void* m_handle = nullptr;
    DllGetClassObjectFunction m_getClassObject = nullptr;
    DllCanUnloadNowFunction m_canUnloadNow = nullptr;
    std::filesystem::path m_path;
    std::string m_error;
};

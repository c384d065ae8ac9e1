/*
 * Maps a filter library into the process, looks up its exports and hands out the COM objects it
 * makes. Load finds the program's folder and passes on to LoadFromFolder, which does the checks
 * and stores the handle and export pointers only once the required export has been found.
 * CreateFilter gets a class factory through GetClassObject and asks that for the filter. A failed
 * load leaves its reason in m_error, while the calls made after loading report by HRESULT alone.
 */
#include "platform/media/FilterLibrary.h"

#include "platform/os/Paths.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <utility>

FilterLibrary::~FilterLibrary()
{
    Unload();
}

// Clearing the source's handle makes its later Unload return at once, so the library is not closed
// a second time.
FilterLibrary::FilterLibrary(FilterLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_getClassObject(std::exchange(other.m_getClassObject, nullptr)),
      m_canUnloadNow(std::exchange(other.m_canUnloadNow, nullptr)),
      m_path(std::move(other.m_path)),
      m_error(std::move(other.m_error))
{
}

FilterLibrary& FilterLibrary::operator=(FilterLibrary&& other) noexcept
{
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_getClassObject = std::exchange(other.m_getClassObject, nullptr);
        m_canUnloadNow = std::exchange(other.m_canUnloadNow, nullptr);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

HRESULT FilterLibrary::Fail(HRESULT hr, std::string text)
{
    m_error = std::move(text);
    return hr;
}

HRESULT FilterLibrary::Load(std::string_view fileName)
{
    const std::filesystem::path folder = Platform::GetProgramFolder();
    if (folder.empty())
        return Fail(HRESULT_MOD_NOT_FOUND, "the program's folder is not known");
    return LoadFromFolder(folder, fileName);
}

HRESULT FilterLibrary::LoadFromFolder(const std::filesystem::path& folder, std::string_view fileName)
{
    // The old library goes first, so a load that fails at a later step leaves the object with no
    // library, not with the previous one.
    Unload();
    m_error.clear();
    if (!folder.is_absolute())
        return Fail(E_INVALIDARG, "the library folder is not an absolute path");
    // With a slash allowed, "../x.so" would lead out of the folder, and an absolute name would
    // replace the folder altogether in the path join below. An embedded NUL would cut the name
    // short in c_str(), so the file opened would differ from the name given.
    if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string_view::npos ||
        fileName.find('\0') != std::string_view::npos)
        return Fail(E_INVALIDARG, "a library is named by its file name alone");

    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Fail(HRESULT_MOD_NOT_FOUND, "no folder " + folder.string());
    // Only the write bit for others is tested: mode 0755 passes, 0757 is refused.
    if (info.st_mode & S_IWOTH)
        return Fail(E_ACCESSDENIED, "the folder " + folder.string() + " may be written by anyone");

    const std::filesystem::path path = folder / std::string(fileName);
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return Fail(HRESULT_MOD_NOT_FOUND, "no library " + path.string());
    if (info.st_mode & S_IWOTH)
        return Fail(E_ACCESSDENIED, "the library " + path.string() + " may be written by anyone");

    // An absolute path: the loader searches nothing. The library stays mapped once loaded: the
    // decoders it pulls in keep thread-local state, and threads they started may still be tearing
    // down when the last object goes, so unmapping it would leave dangling thread-local blocks.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // RTLD_NOW binds the library's functions during dlopen, so a missing symbol shows up here and
    // not in the middle of a later call.
    if (!handle) {
        const char* why = ::dlerror();
        return Fail(HRESULT_MOD_NOT_FOUND, why ? why : "the library cannot be loaded");
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"));
    if (!getClassObject) {
        ::dlclose(handle);
        return Fail(HRESULT_PROC_NOT_FOUND, "the library " + path.string() + " has no DllGetClassObject");
    }
    m_handle = handle;
    m_getClassObject = getClassObject;
    // This export is optional. Without it the pointer stays null and Unload never closes the
    // library.
    m_canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
    m_path = path;
    return S_OK;
}

// The object forgets the library in either case. If the library refuses, or cannot be asked, the
// handle is dropped without dlclose and its code stays mapped for the objects still in use.
void FilterLibrary::Unload()
{
    if (!m_handle)
        return;
    // Code of a library whose objects are still alive must stay mapped.
    if (m_canUnloadNow && m_canUnloadNow() == S_OK)
        ::dlclose(m_handle);
    m_handle = nullptr;
    m_getClassObject = nullptr;
    m_canUnloadNow = nullptr;
}

HRESULT FilterLibrary::GetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!m_getClassObject)
        return E_UNEXPECTED;
    return m_getClassObject(clsid, iid, object);
}

HRESULT FilterLibrary::CanUnloadNow() const
{
    if (!m_handle)
        return E_UNEXPECTED;
    // S_FALSE for a library without the export matches Unload, which does not close such a
    // library.
    return m_canUnloadNow ? m_canUnloadNow() : S_FALSE;
}

HRESULT FilterLibrary::CreateFilter(REFCLSID clsid, ComPtr<IBaseFilter>* filter)
{
    if (!filter)
        return E_POINTER;
    ComPtr<IClassFactory> factory;
    HRESULT hr = GetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_NOINTERFACE;
    return factory->CreateInstance(nullptr, IID_IBaseFilter, filter->ReleaseAndGetVoidAddress());
}

HRESULT FilterLibrary::RegisterServer(bool doRegister)
{
    if (!m_handle)
        return E_UNEXPECTED;
    using RegisterFunction = HRESULT (*)();
    auto function = reinterpret_cast<RegisterFunction>(
        ::dlsym(m_handle, doRegister ? "DllRegisterServer" : "DllUnregisterServer"));
    return function ? function() : E_NOTIMPL;
}

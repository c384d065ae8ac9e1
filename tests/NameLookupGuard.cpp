#include "NameLookupGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include <dlfcn.h>
#include <netdb.h>
#include <strings.h>

namespace {

std::mutex g_mutex;
std::vector<std::string> g_names;

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo SystemLookup()
{
    static const auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real;
}

// "localhost" and the names below it, which the machine answers from its own tables.
bool IsLocalName(std::string_view name)
{
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    constexpr std::string_view kLocal = "localhost";
    if (name.size() < kLocal.size() || strncasecmp(name.data() + name.size() - kLocal.size(), kLocal.data(), kLocal.size()) != 0)
        return false;
    return name.size() == kLocal.size() || name[name.size() - kLocal.size() - 1] == '.';
}

// A text with a blank or any character but letters, digits, '-', '_' and '.' is no host name: the C
// library refuses it without asking a name server.
bool CanBeHostName(std::string_view name)
{
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    return !name.empty();
}

}  // namespace

std::vector<std::string> NameLookups()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_names;
}

void ForgetNameLookups()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_names.clear();
}

// Takes the place of the C library's function for the whole program (the executable's definition
// comes first for the libraries too).
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    const GetAddrInfo real = SystemLookup();
    if (real == nullptr)
        return EAI_SYSTEM;
    if (node == nullptr)
        return real(node, service, hints, result);
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_names.emplace_back(node);
    }
    // A numeric address is answered without a lookup: the same call restricted to one.
    addrinfo numeric{};
    if (hints != nullptr)
        numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    const int code = real(node, service, &numeric, result);
    if (code != EAI_NONAME || (hints != nullptr && (hints->ai_flags & AI_NUMERICHOST) != 0))
        return code;
    if (IsLocalName(node))
        return real(node, service, hints, result);
    if (!CanBeHostName(node))
        return EAI_NONAME;  // what the C library answers, the test's typing being no name
    ADD_FAILURE() << "the host name \"" << node
                  << "\" was to be looked up through the system's resolver; tests use numeric loopback addresses";
    return EAI_NONAME;
}

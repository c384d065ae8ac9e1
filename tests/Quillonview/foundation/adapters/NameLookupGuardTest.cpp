// The guard every test program holds against host-name lookups that would reach a name server.

#include "NameLookupGuard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>

namespace NameLookupGuardTestLocal {
namespace {

int Lookup(const char* name, int family = AF_INET)
{
    addrinfo hints{};
    hints.ai_family = family;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(name, nullptr, &hints, &found);
    if (found != nullptr)
        freeaddrinfo(found);
    return code;
}

TEST(NameLookupGuard, AnswersWhatTheMachineKnowsAndRefusesTheRest)
{
    ForgetNameLookups();
    EXPECT_EQ(Lookup("127.0.0.1"), 0);
    EXPECT_EQ(Lookup("::1", AF_INET6), 0);
    EXPECT_EQ(Lookup("localhost"), 0);
    // No host name at all: refused as the C library refuses it, and no fault of the test.
    EXPECT_EQ(Lookup("not an address"), EAI_NONAME);
    // A name only a name server could answer fails the test and is never asked for.
    int code = 0;
    EXPECT_NONFATAL_FAILURE(code = Lookup("qv-guard.example"), "\"qv-guard.example\" was to be looked up");
    EXPECT_EQ(code, EAI_NONAME);
    const std::vector<std::string> asked = {"127.0.0.1", "::1", "localhost", "not an address", "qv-guard.example"};
    EXPECT_EQ(NameLookups(), asked);
}

}  // namespace
}  // namespace NameLookupGuardTestLocal

#pragma once
// Every test program holds the name-lookup guard (NameLookupGuard.cpp): the system's host-name
// lookup of the whole process, libraries included, goes through it. A numeric address and
// "localhost" are looked up as usual (the machine answers them itself), a text that cannot be a
// host name ("not an address") is refused as the C library refuses it; any other name fails the
// running test and is refused as unknown, so that no test's lookup reaches a name server. Tests
// use numeric loopback addresses.

#include <string>
#include <vector>

// The names looked up since the program started or since ForgetNameLookups, in order.
std::vector<std::string> NameLookups();
void ForgetNameLookups();

#pragma once
// What the simulated catalogue leaves out that a port's attach needs, printed after a failed
// attach so that the refusal names the element to add (nothing when the catalogue gives it all).

#include "Zqapi/os/XpPortNote.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ZqapiTool {

// `port` as the command line gives it, counted from 1.
inline void PrintPortProblems(std::int64_t serial, long long port)
{
    const std::string text = Zqapi::XpPortNote(serial, static_cast<int>(port - 1));
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace ZqapiTool

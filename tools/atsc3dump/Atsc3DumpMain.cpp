/*
 * Turns the command line into Options and either a file path or a device, runs the matching dump
 * to standard output and reports through the exit code. That code is 0 on success, 1 when the dump
 * fails, with its message on standard error, and 2 for a usage error.
 */
#include "tools/atsc3dump/Atsc3Dump.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    std::string path, device;
    double seconds = 10.0;
    Atsc3Dump::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value fails the `i + 1 < argc` test and ends in the
        // final branch, like an unknown option.
        if (a == "--mode" && i + 1 < argc) {
            const std::string m = argv[++i];
            if (m == "alp")
                options.mode = 0;
            else if (m == "route-mmt")
                options.mode = 1;
            else if (m == "stltp")
                options.mode = 2;
            else
                path.clear(), argc = 0;
        } else if (a == "--tunnel" && i + 1 < argc) {
            options.tunnel = argv[++i];
        } else if (a == "--device" && i + 1 < argc) {
            device = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // strtod leaves `end` at the first unused character, so "5s" is refused, as are zero
            // and negative values. Clearing both names leads to the usage text.
            if (end == nullptr || *end != '\0' || !(seconds > 0.0)) {
                path.clear();
                device.clear();
                break;
            }
        } else if (a == "--trees") {
            options.trees = true;
        } else if (a == "--es-out" && i + 1 < argc) {
            options.esOut = argv[++i];
        } else if (!a.empty() && a[0] != '-' && path.empty()) {
            path = a;
        } else {
            path.clear();
            break;
        }
    }
    // Equal emptiness means neither or both were given; exactly one is wanted.
    if (path.empty() == device.empty()) {
        std::cerr << "usage: qv-atsc3dump FILE [--mode alp|route-mmt|stltp] [--tunnel A.B.C.D:P] [--es-out DIR] [--trees]\n"
                     "       qv-atsc3dump --device SERIAL:PORT [--seconds S] [--es-out DIR] [--trees]\n";
        return 2;
    }
    Atsc3Dump::RegisterDumpProtocols();
    std::string error;
    const bool done = device.empty() ? Atsc3Dump::RunAtsc3Dump(path, options, std::cout, error)
                                     : Atsc3Dump::RunAtsc3DumpDevice(device, seconds, options, std::cout, error);
    if (!done) {
        std::cerr << "qv-atsc3dump: " << error << "\n";
        return 1;
    }
    return 0;
}

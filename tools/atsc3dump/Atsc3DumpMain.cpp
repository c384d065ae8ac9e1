#include "tools/atsc3dump/Atsc3Dump.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    std::string path;
    Atsc3Dump::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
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
    if (path.empty()) {
        std::cerr << "usage: qv-atsc3dump FILE [--mode alp|route-mmt|stltp] [--tunnel A.B.C.D:P] [--es-out DIR] [--trees]\n";
        return 2;
    }
    Atsc3Dump::RegisterDumpProtocols();
    std::string error;
    if (!Atsc3Dump::RunAtsc3Dump(path, options, std::cout, error)) {
        std::cerr << "qv-atsc3dump: " << error << "\n";
        return 1;
    }
    return 0;
}

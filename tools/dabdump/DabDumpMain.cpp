#include "tools/dabdump/DabDump.h"

#include <cstring>
#include <iostream>
#include <stdexcept>

int main(int argc, char** argv)
{
    std::string path;
    bool fic = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fic") == 0)
            fic = true;
        else
            path = argv[i];
    }
    if (path.empty()) {
        std::cerr << "usage: qv-dabdump FILE.eti [--fic]\n";
        return 2;
    }
    try {
        if (!DabDump::RunDabDump(path, fic, std::cout)) {
            std::cerr << "qv-dabdump: cannot read " << path << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "qv-dabdump: " << e.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "qv-dabdump: the built-in FIG definition cannot be loaded\n";
        return 1;
    }
    return 0;
}

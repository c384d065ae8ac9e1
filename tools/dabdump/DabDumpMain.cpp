/*
 * Reads the command line and runs either the recording dump or the device dump, depending on
 * whether --device was given. Results go to standard output and messages to standard error. The
 * exit code is 0 on success, 1 when the run fails and 2 when the arguments do not fit together.
 */
#include "tools/dabdump/DabDump.h"
#include "tools/dabdump/DabDumpDevice.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

int main(int argc, char** argv)
{
    std::string path;
    std::string device;
    bool fic = false;
    bool trees = false;
    DabDump::DeviceOptions options;
    // An option that needs a value but comes last falls through to the final branch and is taken
    // as the path. A later path replaces an earlier one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fic") == 0)
            fic = true;
        else if (std::strcmp(argv[i], "--trees") == 0)
            trees = true;
        else if (std::strcmp(argv[i], "--device") == 0 && i + 1 < argc)
            device = argv[++i];
        else if (std::strcmp(argv[i], "--freq") == 0 && i + 1 < argc)
            options.frequency = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--play") == 0 && i + 1 < argc)
            options.playSid = std::strtoll(argv[++i], nullptr, 0);
        else if (std::strcmp(argv[i], "--pcm") == 0 && i + 1 < argc)
            options.pcmPath = argv[++i];
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            options.seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--sound") == 0 && i + 1 < argc)
            options.soundSeconds = std::atof(argv[++i]);
        else
            path = argv[i];
    }
    const char* usage = "usage: qv-dabdump FILE.eti [--fic | --trees]\n"
                        "       qv-dabdump --device SERIAL:PORT [--freq HZ] [--seconds N] [--play SID --pcm OUT [--sound N]]\n";
    if (!device.empty()) {
        // ParseDevice fills serial and port as part of this test. The != demands that --play and
        // --pcm come together, and --sound needs both. Text that is not a number reads as 0 and is
        // refused for the frequency and the seconds.
        if (!path.empty() || fic || trees || !DabDump::ParseDevice(device, options) || options.frequency <= 0 || options.seconds <= 0 ||
            (options.playSid >= 0) != !options.pcmPath.empty() || options.soundSeconds < 0 ||
            (options.soundSeconds > 0 && options.playSid < 0)) {
            std::cerr << usage;
            return 2;
        }
        try {
            std::string error;
            if (!DabDump::RunDabDeviceDump(options, std::cout, error)) {
                std::cerr << "qv-dabdump: " << device << ": " << error << "\n";
                return 1;
            }
        } catch (const std::exception& e) {
            std::cerr << "qv-dabdump: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (path.empty()) {
        std::cerr << usage;
        return 2;
    }
    try {
        // With both flags given, --trees wins over --fic.
        if (!DabDump::RunDabDump(path, trees ? DabDump::DumpMode::Trees : fic ? DabDump::DumpMode::Fic : DabDump::DumpMode::Json, std::cout)) {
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

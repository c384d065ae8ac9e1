// qv-atsc3gen COMMAND ARGS...: writes ATSC 3.0 test captures; without a command it lists them.

#include "tools/atsc3gen/Subcommand.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    // The registrations come from several source files, whose initialisation order is not fixed;
    // sorting makes the listing stable.
    auto& commands = Atsc3Gen::Subcommand::All();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    if (argc >= 2) {
        for (const auto& command : commands) {
            if (std::strcmp(argv[1], command.name) != 0)
                continue;
            try {
                // The command sees only the arguments after its own name. A result of 2 means they
                // were unusable and brings up its usage; any result becomes the exit status.
                const int result = command.run(std::vector<std::string>(argv + 2, argv + argc));
                if (result == 2)
                    std::cerr << "usage: qv-atsc3gen " << command.name << " " << command.usage << "\n";
                return result;
            } catch (const std::exception& e) {
                std::cerr << "qv-atsc3gen " << command.name << ": " << e.what() << "\n";
                return 1;
            }
        }
    }
    // Reached without a command or with an unknown name.
    std::cerr << "usage: qv-atsc3gen COMMAND ARGS...\n";
    for (const auto& command : commands)
        std::cerr << "  " << command.name << " " << command.usage << "\n";
    return 2;
}

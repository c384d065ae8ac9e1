#pragma once
// The subcommands of qv-atsc3gen. Each lives in a source file of its own (NameCommand.cpp) and
// registers itself with a namespace-scope Subcommand::Registration; the main program lists and
// dispatches them.

#include <string>
#include <vector>

namespace Atsc3Gen {

struct Subcommand {
    using Run = int (*)(const std::vector<std::string>& args);
    const char* name;
    const char* usage;  // the arguments after the name, then one line per option
    Run run;

    struct Registration {
        Registration(const char* name, const char* usage, Run run) { All().push_back(Subcommand{name, usage, run}); }
    };
    static std::vector<Subcommand>& All()
    {
        static std::vector<Subcommand> all;
        return all;
    }
};

}  // namespace Atsc3Gen

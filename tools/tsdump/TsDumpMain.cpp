// qv-tsdump FILE [--standard dvb|atsc|dvb_rcs|isdb]: analyses a transport-stream file as the
// processing thread would and prints the result as JSON.
#include "Quillonview/tsanalysis/AnalysisDump.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const char* path = nullptr;
    AnalysisDumpOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--standard") == 0 && i + 1 < argc) {
            const std::string word = argv[++i];
            options.standard = word == "atsc" ? 1 : word == "dvb_rcs" ? 2 : word == "isdb" ? 3 : 0;
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: qv-tsdump FILE [--standard dvb|atsc|dvb_rcs|isdb]\n");
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qv-tsdump: cannot open %s\n", path);
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string json = AnalysisDumpToJson(RunAnalysisDump(bytes, options));
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}

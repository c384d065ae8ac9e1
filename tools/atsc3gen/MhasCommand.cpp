// qv-atsc3gen mhas IN.mhas DIR: an MHAS stream as an MPEG-H presentation in fragmented MP4, both as
// a DASH folder (for "route") and as one file DIR/stream0.mp4 (for "mmt").

#include "tools/atsc3gen/Subcommand.h"
#include "tools/atsc3gen/builders/MhasMp4.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace Atsc3Gen {
namespace {

// The first plain argument is the input and the second the output folder; a third is refused.
// Options may stand anywhere between them.
int RunMhas(const std::vector<std::string>& args)
{
    std::string in;
    std::string out;
    std::size_t units = 6;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--units" && i + 1 < args.size()) {
            units = static_cast<std::size_t>(std::stoul(args[++i]));
        } else if (!a.empty() && a[0] != '-' && in.empty()) {
            in = a;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return 2;
        }
    }
    // The upper bound also catches negative input: std::stoul turns "-1" into a huge value instead
    // of failing.
    if (in.empty() || out.empty() || units == 0 || units > 10000)
        return 2;
    std::ifstream file(in, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + in);
    // The extra parentheses keep this from being parsed as a function declaration. The stream
    // buffer iterators copy every byte, whitespace included.
    const Bytes stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const MhasPresentation presentation = BuildMhasPresentation(stream, units);
    WriteMhasPresentation(presentation, out);
    // Printed once the presentation has been written, so a run that throws earlier leaves no
    // summary on standard output.
    std::cout << presentation.segments.size() << " segments, " << presentation.codecs << ", "
              << presentation.sampleRate << " Hz\n";
    return 0;
}

const Subcommand::Registration kMhas{
    "mhas", "IN.mhas DIR [--units N]\n"
            "    an MHAS stream as MPEG-H in fragmented MP4 (N access units a fragment, 6 by default): DIR holds a\n"
            "    DASH presentation as ffmpeg -f dash writes one (for route) and the whole file stream0.mp4 (for mmt).",
    &RunMhas};

}  // namespace
}  // namespace Atsc3Gen

// qv-dabgen DIR [MP2]: writes the DAB fixtures of the tests into DIR.
//   fib_areas.bin      the FIG areas (30 bytes each) of the first frames' FIBs of the small ensemble
//   small_zero.eti     12 ETI-NI frames of the small ensemble, its MSC all zeros
//   small_mp2.eti      the same ensemble with MP2 frames (128 kbit/s, 48 kHz) in sub-channel 3

#include "tools/dabgen/DabFixtureBuilder.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

DabGen::EnsembleSpec SmallEnsemble()
{
    DabGen::EnsembleSpec e;
    e.eid = 0xC1A2;
    e.ecc = 0xE1;
    e.label = "Qv Small Mux";
    // Long form EEP 3-A (48 kbit/s in 36 CUs), short form UEP index 33 (128 kbit/s in 64 CUs),
    // long form EEP 2-B (size 42: 42/21 x 32 = 64 kbit/s).
    e.subChannels = {
        {1, 0, 36, true, 0, 2, 0, 48},
        {3, 36, 64, false, 0, 0, 33, 128},
        {5, 100, 42, true, 1, 1, 0, 64},
    };
    e.services = {
        {0xC201, "Qv Plus One", 1, 63},
        {0xC202, "Qv Mp2 Two", 3, 0},
        {0xC203, "Qv \x81 Three", 5, 63},  // a label byte outside ASCII (small a with grave)
    };
    return e;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: qv-dabgen DIR [MP2]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const DabGen::EnsembleSpec ensemble = SmallEnsemble();
    constexpr int kFrames = 12;

    std::vector<std::uint8_t> areas;
    for (int frame = 0; frame < 4; ++frame)
        for (const auto& fib : DabGen::EnsembleFibs(ensemble, frame))
            areas.insert(areas.end(), fib.begin(), fib.begin() + 30);
    bool ok = WriteFile(dir + "/fib_areas.bin", areas);

    std::vector<std::uint8_t> eti;
    for (int frame = 0; frame < kFrames; ++frame) {
        const auto f = DabGen::EtiFrame(ensemble, frame, {});
        eti.insert(eti.end(), f.begin(), f.end());
    }
    ok = WriteFile(dir + "/small_zero.eti", eti) && ok;

    if (argc > 2) {
        // MP2 frames of 384 bytes (128 kbit/s at 48 kHz, no padding): one per 24-ms ETI frame.
        const std::vector<std::uint8_t> mp2 = ReadFile(argv[2]);
        std::vector<std::uint8_t> withAudio;
        constexpr std::size_t kMp2Frame = 384;
        const int frames = static_cast<int>(std::min<std::size_t>(mp2.size() / kMp2Frame, 16));
        for (int frame = 0; frame < frames; ++frame) {
            std::vector<std::uint8_t> payload(mp2.begin() + frame * static_cast<std::ptrdiff_t>(kMp2Frame),
                                              mp2.begin() + (frame + 1) * static_cast<std::ptrdiff_t>(kMp2Frame));
            const auto f = DabGen::EtiFrame(ensemble, frame, {{}, payload, {}});
            withAudio.insert(withAudio.end(), f.begin(), f.end());
        }
        ok = WriteFile(dir + "/small_mp2.eti", withAudio) && ok;
    }
    if (!ok) {
        std::cerr << "qv-dabgen: cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}

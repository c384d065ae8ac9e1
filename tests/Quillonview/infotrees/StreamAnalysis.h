#pragma once
// A whole file analysed as the dump tool does, with the built-in templates, for the tests that
// build the document's trees from real results.

#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "tests/FileBytes.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace InfoTreeTest {

inline std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

// The decoder with every built-in template document of this build, loaded once.
inline const TableDecoder::Mp2TableDecoder& BuiltInDecoder()
{
    static const std::unique_ptr<TableDecoder::Mp2TableDecoder> decoder = [] {
        auto d = std::make_unique<TableDecoder::Mp2TableDecoder>();
        d->LoadTemplates(TableDecoder::TemplateSources::ProgramPresent());
        return d;
    }();
    return *decoder;
}

// Analyses the bytes and calls `inspect` with the analyser once the whole file has been seen.
inline void Analyse(const std::vector<std::uint8_t>& bytes, const std::function<void(TsAnalyser&)>& inspect)
{
    const DecoderTableIdExtProbe probe(BuiltInDecoder());
    AnalysisDumpOptions options;
    options.probe = &probe;
    options.finished = inspect;
    RunAnalysisDump(bytes, options);
}

}  // namespace InfoTreeTest

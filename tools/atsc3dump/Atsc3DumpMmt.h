#pragma once
// The parts of the dump that follow the media: a tap on every stream the analysis builds (samples
// counted, and with a folder each stream's access units appended to a file of its own, as the
// extractor frames them: Annex B, ADTS, AC-4 sync frames, MHAS), the end of the input for the MMT
// streams (their last MPUs are processed), and the MMT section: per MMT service flow its MP
// tables, its other signalling (described contents, PA, bundle description) and its streams with
// their ES information.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/playback/MediaSink.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace Atsc3Dump {

class StreamTaps {
public:
    // Without a folder the samples are only counted.
    explicit StreamTaps(std::optional<std::string> folder) : m_folder(std::move(folder)) {}

    // Attaches a tap to each stream of the analysis's services that has none yet.
    void Attach(const Atsc3::Analyzer& analyzer);

    struct Tap : DecoderGraph::IMediaSink {
        void Deliver(std::vector<DecoderGraph::MediaSample> samples, DecoderGraph::MediaStreamDescription) override;
        std::uint64_t samples = 0;
        std::uint64_t bytes = 0;
        std::string path;  // empty without a folder
        std::unique_ptr<std::ofstream> file;
    };
    const Tap* Find(const Atsc3::StreamKey& key) const;

private:
    std::optional<std::string> m_folder;
    std::map<Atsc3::StreamKey, std::unique_ptr<Tap>> m_taps;
};

// The file name of a stream's units: DESTINATION_PORT_ID with an extension by its kind.
std::string EsFileName(const Atsc3::StreamKey& key, std::uint32_t kind);

// Processes what the MMT stream analyzers still hold (the input has ended).
void FinishMmt(const Atsc3::Analyzer& analyzer, std::int64_t time);

// The "mmt" value: an array with one object per MMT service analyzer.
void WriteMmt(std::ostream& out, const Atsc3::Analyzer& analyzer, const StreamTaps& taps);

}  // namespace Atsc3Dump

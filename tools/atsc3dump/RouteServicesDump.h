#pragma once
// The services part of qv-atsc3dump: per service the root names of its stored signalling
// fragments and its stream records with their ES information (and the MHAS packets kept of an
// MPEG-H stream), read from a snapshot as the views read them, and the samples extracted; and the
// elementary-stream output of --es-out, each stream's access units as its extractor gives them
// (Annex B video, ADTS audio) in a file of its own.

#include <cstddef>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace Atsc3 {
class Analyzer;
struct StreamKey;
}

namespace Atsc3Dump {

// Writes "services": [...] (without a trailing comma or line end).
void WriteServices(std::ostream& out, const Atsc3::Analyzer& analyzer);

// Attaches a writing sink to every audio and video stream of the analysis that has none yet; call
// it after each datagram. Files are named DEST_PORT_tsiN.EXT in the folder.
class EsOutput {
public:
    explicit EsOutput(std::string folder);
    ~EsOutput();
    EsOutput(const EsOutput&) = delete;
    EsOutput& operator=(const EsOutput&) = delete;

    void Attach(Atsc3::Analyzer& analyzer);
    // Detaches every sink (before the analysis goes) and closes the files.
    void Detach(Atsc3::Analyzer& analyzer);

    class StreamFile;

private:
    std::string m_folder;
    std::map<std::string, std::unique_ptr<StreamFile>> m_files;  // by file name
};

}  // namespace Atsc3Dump

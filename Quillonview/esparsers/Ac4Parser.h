#pragma once
// The AC-4 audio parser: it reads nothing itself, but hands the first sync frame of each block to
// the AC-4 sync layer and its raw frame to the table-of-contents parser, and turns that parser's
// frame result into the owning AC-4 part of the audio record (presentations, 32 substream slots
// and their metadata). A frame the TOC parser cannot read completely leaves the record as it was.

#include "Quillonview/esparsers/Ac3Parser.h"
#include "Quillonview/esparsers/Ac4TocParser.h"

#include <memory>
#include <vector>

namespace EsParser {

class Ac4Parser : public Ac3Parser {
public:
    Ac4Parser();
    ~Ac4Parser() override;

    std::int32_t FindFrame() override;
    std::int32_t ParseFrameHeader(const std::uint8_t* frame, std::int32_t* frameSize) override;

private:
    std::vector<std::uint8_t> m_tocMemory;
    ac4_toc_parser* m_tocParser = nullptr;
    ac4_sync_context* m_syncContext = nullptr;
    std::vector<std::uint8_t> m_syncMemory;
    std::uint32_t m_syncWord = 0;
    bool m_frameError = false;
    std::unique_ptr<ac4_frame_result> m_result;  // the frame being converted
};

// The owning form of a frame result.
void Ac4ConvertFrameResult(const ac4_frame_result& result, AudioEsInfo::Ac4Toc& toc);

}  // namespace EsParser

/*
 * Copies the profile-level indications of the first track's MPEG-H entry into the record, stopping
 * with the record unchanged where the entry or its set is absent.
 */
#include "Quillonview/esparsers/MpegHMp4InfoParser.h"

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/mp4/Mp4Segment.h"

void MpegHMp4InfoParser::ReadCodecInfo(const Mp4Segment& initSegment, AudioEsInfo& record)
{
    const Mp4::Movie& movie = initSegment.moov.value();
    if (movie.m_tracks.empty()) {
        return;
    }
    const Mp4::SampleDescription& description =
        movie.m_tracks.front().m_media.m_mediaInformation.m_sampleTable.m_sampleDescription;
    if (!description.m_mhaSampleEntry || !description.m_mhaSampleEntry->m_compatibilitySet) {
        return;
    }
    const auto& indications = description.m_mhaSampleEntry->m_compatibilitySet->m_compatibleSetIndication;
    // Replaces the whole list, so an empty set leaves it empty.
    record.mpeghCompatibleProfileLevels.assign(indications.begin(), indications.end());
}

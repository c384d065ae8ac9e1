#include "Quillonview/mp4/SampleEntries.h"

#include "Quillonview/mp4/TryParseBox.h"

namespace Mp4 {

void SampleEntry::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    for (std::uint8_t& byte : m_reserved) {
        byte = reader.ReadUInt8();
    }
    m_dataReferenceIndex = static_cast<std::uint16_t>(reader.ReadUInt(2));
}

void AudioSampleEntry::Parse(ByteReader& reader)
{
    SampleEntry::Parse(reader);
    reader.Skip(8);
    m_channelcount = static_cast<std::uint16_t>(reader.ReadUInt(2));
    m_samplesize = static_cast<std::uint16_t>(reader.ReadUInt(2));
    reader.Skip(2);
    reader.Skip(2);
    m_samplerate = reader.ReadUInt32();
}

void MhaCompatibilitySetBox::Parse(ByteReader& reader)
{
    Box::Parse(reader);
    const std::uint8_t count = reader.ReadUInt8();
    m_compatibleSetIndication.resize(count);
    for (std::uint32_t& indication : m_compatibleSetIndication) {
        indication = reader.ReadUInt8();
    }
}

void MhaSampleEntry::Parse(ByteReader& reader)
{
    AudioSampleEntry::Parse(reader);
    while (reader.Remaining() >= 8) {
        const Box child(reader);
        ByteReader own = reader.CreateReader(static_cast<std::int32_t>(child.m_size));
        if (child.m_type == FourCc("mhaP")) {
            m_compatibilitySet.emplace();
            if (NextBoxIs(own, FourCc("mhaP"))) {
                *m_compatibilitySet = MhaCompatibilitySetBox();
                m_compatibilitySet->Parse(own);
            }
        }
        SkipBox(reader, child.m_size);
    }
}

void SampleDescription::Parse(ByteReader& reader)
{
    const std::uint8_t* const start = reader.Current();
    FullBox::Parse(reader);
    m_entryCount = reader.ReadUInt32();
    // Every entry takes at least a header of 8 bytes: a count beyond that would run out of data
    // anyway, so it fails here, before the list is sized by it.
    if (m_entryCount > reader.Remaining() / 8) {
        throw OutOfBoundsException();
    }
    m_entries.resize(m_entryCount);
    for (std::uint32_t j = 0; j < m_entryCount; ++j) {
        const Box header(reader);
        ByteReader own = reader.CreateReader(static_cast<std::int32_t>(header.m_size));
        if (header.m_type == FourCc("soun")) {
            AudioSampleEntry entry;
            if (header.m_size >= 8) {
                entry.Parse(own);
            }
            m_entries[j] = entry;
        } else if (header.m_type == FourCc("meta")) {
            MetaDataSampleEntry entry;
            if (header.m_size >= 8) {
                entry.Parse(own);
            }
            m_entries[j] = entry;
        }
        if (own.Remaining() >= 8) {
            const Box next(own);
            if (std::find(MhaSampleEntry::kCodes.begin(), MhaSampleEntry::kCodes.end(), next.m_type) !=
                MhaSampleEntry::kCodes.end()) {
                m_mhaSampleEntry.emplace();
                m_mhaSampleEntry->Parse(own);
            }
        }
        SkipBox(reader, header.m_size);
    }
    const std::int64_t rest = BytesLeftInBox(*this, reader, start);
    if (rest > 0) {
        if (static_cast<std::uint64_t>(rest) > reader.Remaining()) {
            throw OutOfBoundsException();
        }
        reader.Skip(static_cast<std::int32_t>(rest));
    }
}

void SampleTable::Parse(ByteReader& reader)
{
    const std::int64_t noted = static_cast<std::int64_t>(reader.Remaining());
    Box::Parse(reader);
    if (m_size <= HeaderSize()) {
        return;
    }
    while (reader.Remaining() >= 8) {
        const Box child(reader);
        ByteReader own = reader.CreateReader(static_cast<std::int32_t>(child.m_size));
        if (child.m_size >= 8 && child.m_type == FourCc("stsd")) {
            m_sampleDescription = SampleDescription();
            m_sampleDescription.Parse(own);
        }
        SkipBox(reader, Box(reader).m_size);
        if (static_cast<std::int64_t>(reader.Remaining()) <= noted - static_cast<std::int64_t>(m_size)) {
            break;
        }
    }
}

}  // namespace Mp4

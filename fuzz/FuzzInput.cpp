/*
 * Supplies the steps between raw fuzz bytes and the analyses. Records cuts an input into pieces,
 * LlsPayload puts a short header before text that Gzip has compressed, and MakeUdpDatagram wraps a
 * payload in IPv4 and UDP headers. Oversized lengths are clamped rather than rejected, so odd
 * inputs still reach the code under test.
 */
#include "fuzz/FuzzInput.h"

#include "platform/os/Utf8.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace QvFuzz {

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = {
        {"ts_stream", QvFuzz_TsStream},       {"ts_sections", QvFuzz_TsSections}, {"mp4_boxes", QvFuzz_Mp4Boxes},
        {"mp4_extract", QvFuzz_Mp4Extract},   {"ott_manifest", QvFuzz_OttManifest}, {"atsc3_lls", QvFuzz_Atsc3Lls},
        {"atsc3_sls", QvFuzz_Atsc3Sls},       {"atsc3_ip", QvFuzz_Atsc3Ip},       {"atsc3_alp", QvFuzz_Atsc3Alp},
        {"atsc3_stltp", QvFuzz_Atsc3Stltp},   {"atsc3_route", QvFuzz_Atsc3Route}, {"atsc3_mmt", QvFuzz_Atsc3Mmt},
        {"dab_eti", QvFuzz_DabEti},           {"dab_fic", QvFuzz_DabFic},         {"zqapi_forms", QvFuzz_ZqapiForms},
        {"st2110_video", QvFuzz_St2110Video}, {"st2110_audio", QvFuzz_St2110Audio}, {"zqe_soap", QvFuzz_ZqeSoap},
        {"zqe_probe_match", QvFuzz_ZqeProbeMatch}, {"rtxp", QvFuzz_Rtxp},    {"demod_streams", QvFuzz_DemodStreams},
        {"dab_program", QvFuzz_DabProgram},   {"sim_catalogue", QvFuzz_SimCatalogue}, {"sdi_anc", QvFuzz_SdiAnc},
        {"audio_metadata", QvFuzz_AudioMetadata}, {"cid_frames", QvFuzz_CidFrames},
        {"bb2_descriptor", QvFuzz_Bb2Descriptor}, {"t2mi", QvFuzz_T2Mi},          {"l3_frames", QvFuzz_L3Frames},
        {"iq_unpack", QvFuzz_IqUnpack},       {"dab_audio", QvFuzz_DabAudio},     {"mx_anc", QvFuzz_MxAnc},
        {"vbi_lines", QvFuzz_VbiLines},       {"usb_words", QvFuzz_UsbWords},
        {"capture_files", QvFuzz_CaptureFiles},
    };
    return targets;
}

void Keep(std::uint32_t value) noexcept
{
    // A store to a static atomic gives the computation a visible use. Relaxed order is enough
    // because no other data is published through it.
    static std::atomic<std::uint32_t> kept;
    kept.store(value, std::memory_order_relaxed);
}

bool Records::Next(const std::uint8_t*& record, std::size_t& length) noexcept
{
    // A single leftover byte cannot hold a length and ends the input. A length of zero is still a
    // record, returned as true with no bytes.
    if (m_size < 2)
        return false;
    std::size_t n = static_cast<std::size_t>(m_data[0]) << 8 | m_data[1];
    m_data += 2;
    m_size -= 2;
    // With 00 05 AA BB, n is 5 but two bytes remain, so the record is AA BB and the next call
    // returns false. The clamp also keeps the subtraction below from wrapping.
    if (n > m_size)
        n = m_size;
    // The record points into the caller's input, which must stay alive while it is used.
    record = m_data;
    length = n;
    m_data += n;
    m_size -= n;
    return true;
}

void MakeUdpDatagram(const Ipv4Address& destination, std::uint16_t port, const std::uint8_t* payload,
                     std::size_t size, std::vector<std::uint8_t>& out)
{
    // A record is at most 65535 bytes, so both lengths fit their fields once clamped.
    const std::size_t total = std::min<std::size_t>(28 + size, 0xFFFF);
    // 28 is the IPv4 header (20) plus the UDP header (8), so a payload is cut after 65507 bytes. A
    // payload of 100 gives a total of 128 and a UDP length of 108.
    size = total - 28;
    // Clears whatever a reused buffer held; bytes not set below stay zero. The payload must not
    // lie inside out, because this overwrites it before the copy.
    out.assign(total, 0);
    out[0] = 0x45;
    out[2] = static_cast<std::uint8_t>(total >> 8);
    out[3] = static_cast<std::uint8_t>(total);
    out[8] = 64;
    out[9] = 17;
    out[12] = 10;
    out[15] = 1;
    std::copy(destination.begin(), destination.end(), out.begin() + 16);
    out[20] = 0xC0;  // source port 49152
    out[22] = static_cast<std::uint8_t>(port >> 8);
    out[23] = static_cast<std::uint8_t>(port);
    out[24] = static_cast<std::uint8_t>((size + 8) >> 8);
    out[25] = static_cast<std::uint8_t>(size + 8);
    if (size)
        std::copy(payload, payload + size, out.begin() + 28);
}

std::vector<std::uint8_t> Gzip(std::string_view text)
{
    z_stream z{};
    // 16 + 15 window bits: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The bound leaves room for the whole result, which the single deflate call with Z_FINISH
    // relies on.
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(text.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Released before the status check, so the throw below does not leak the zlib state.
    deflateEnd(&z);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

std::vector<std::uint8_t> LlsPayload(std::uint8_t tableId, std::string_view text)
{
    // Only the first byte varies between calls; the other three are fixed.
    std::vector<std::uint8_t> out = {tableId, 1, 0, 1};
    const std::vector<std::uint8_t> body = Gzip(text);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::u16string Utf8Text(const std::uint8_t* data, std::size_t size)
{
    // The explicit size keeps zero bytes inside the text instead of ending it there.
    return Platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace QvFuzz

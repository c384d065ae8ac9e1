// qv-zqapi avstatus SERIAL:PORT
//     attaches a ZqAvInputStatus to an input port and prints, as one JSON object, the video
//     standard it reports ("vidstd", with the query's result), the audio status of each channel
//     ("audio") and the audio metadata records of the port's ST 2020 packets ("metadata"), each
//     list with its query's result; a query the port does not answer leaves its list empty.

#include "tools/zqapi/ZqapiFrameBuf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Zqapi/public/device/AvInputStatus.h"
#include "Zqapi/public/device/ZqAvInputStatus.h"
#include "Zqapi/public/device/ZqDevice.h"

using namespace Zqapi;

namespace ZqapiTool {

namespace {

// Splits at the first colon and wants a number on both sides: "1234:2" gives serial 1234 and port
// 2. On false the two outputs may already be changed, so the caller must not use them.
bool AvParseTarget(const char* text, long long& serial, long long& port)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return false;
    char* end = nullptr;
    serial = std::strtoll(text, &end, 10);
    // The number has to end exactly at the colon, which refuses "12x:3". For ":3" nothing is
    // converted and the end does equal the colon, but the serial is 0 and the second test refuses
    // it.
    if (end != colon || serial <= 0) return false;
    port = std::strtoll(colon + 1, &end, 10);
    // "1234:2x" fails on the character left over and "1234:" on the range, as an empty number
    // reads as 0. The upper bound also makes the later cast to 32 bits lossless.
    return *end == 0 && port >= 1 && port <= 64;
}

// Appends the members of one JSON object to a string the caller owns. The caller writes the braces
// and uses one instance per object, because the instance's count decides where commas go. The
// string must outlive the instance, which holds only a reference.
class JsonFields {
public:
    explicit JsonFields(std::string& out) : m_Out(out) {}
    // The comma operator guarantees that the key is written before the value, here and in the
    // methods below.
    void Int(const char* name, long long v) { Key(name), m_Out += std::to_string(v); }
    void Bool(const char* name, bool v) { Key(name), m_Out += v ? "true" : "false"; }
    // Puts the value between quotes without escaping, so it must hold no quote, backslash or
    // control character. The callers pass hex digits and result names.
    void Text(const char* name, const std::string& v) { Key(name), m_Out += "\"" + v + "\""; }
    // For a value that is already JSON, such as a finished object or list; it must be complete,
    // closing bracket included.
    void Raw(const char* name, const std::string& v) { Key(name), m_Out += v; }

private:
    void Key(const char* name)
    {
        if (m_Count++ > 0) m_Out += ", ";
        m_Out += "\"";
        m_Out += name;
        m_Out += "\": ";
    }
    std::string& m_Out;
    int m_Count = 0;
};

// Two lower-case digits per byte, so 0a ff gives "0aff" and the length is always 2n. With n of 0
// the result is empty and the pointer is not read.
std::string Hex(const std::uint8_t* bytes, std::size_t n)
{
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// The cast sends every element type through the same conversion, so small integers print as
// numbers and not as characters. Values 1, 0, 3 give "[1, 0, 3]".
template <typename T, std::size_t N>
std::string IntList(const std::array<T, N>& values)
{
    std::string s = "[";
    for (std::size_t i = 0; i < N; ++i) s += (i ? ", " : "") + std::to_string(static_cast<long long>(values[i]));
    return s + "]";
}

// Builds one record. A group that was not present in the packet has no key at all, rather than a
// null, so a reader must test for the key. Each group is collected in its own string and closed
// with its brace as it is handed to Raw.
std::string MetadataJson(const ZqAudioMetadata& m)
{
    std::string out = "{";
    JsonFields f(out);
    f.Int("first_channel", m.m_FirstChannel);
    if (m.m_DeProgram.m_Present) {
        std::string g = "{";
        JsonFields d(g);
        d.Int("program_config", m.m_DeProgram.m_ProgramConfig);
        d.Int("code4", m.m_DeProgram.m_Code4);
        d.Int("value12", m.m_DeProgram.m_Value12);
        d.Text("bytes", Hex(m.m_DeProgram.m_Bytes.data(), m.m_DeProgram.m_Bytes.size()));
        d.Text("program_values", Hex(m.m_DeProgram.m_ProgramValues.data(), m.m_DeProgram.m_ProgramValues.size()));
        f.Raw("de_program", g + "}");
    }
    if (m.m_DeShort.m_Present) {
        std::string g = "{";
        JsonFields d(g);
        d.Int("program_config", m.m_DeShort.m_ProgramConfig);
        d.Int("code4", m.m_DeShort.m_Code4);
        d.Int("value12", m.m_DeShort.m_Value12);
        f.Raw("de_short", g + "}");
    }
    if (m.m_Dd.m_Present) {
        const ZqAudioMetadataDd& x = m.m_Dd;
        std::string g = "{";
        JsonFields d(g);
        d.Int("value5a", x.m_Value5a), d.Int("value5b", x.m_Value5b), d.Int("bsmod", x.m_Bsmod);
        d.Int("acmod", x.m_Acmod), d.Int("cmixlev", x.m_Cmixlev), d.Int("surmixlev", x.m_Surmixlev);
        d.Int("dsurmod", x.m_Dsurmod), d.Bool("lfeon", x.m_Lfeon), d.Int("dialnorm", x.m_Dialnorm);
        // "langcode" is the flag and "langcod" the number it announces; compre/compr and
        // dynrnge/dynrng pair up the same way. The number is printed whatever its flag says, so a
        // reader has to check the flag first.
        d.Bool("langcode", x.m_Langcode), d.Int("langcod", x.m_Langcod), d.Bool("audprodie", x.m_Audprodie);
        d.Int("mixlevel", x.m_Mixlevel), d.Int("roomtyp", x.m_Roomtyp), d.Bool("copyrightb", x.m_CopyBit);
        d.Bool("origbs", x.m_Origbs), d.Bool("xbsi1e", x.m_Xbsi1e), d.Int("dmixmod", x.m_Dmixmod);
        d.Int("ltrtcmixlev", x.m_Ltrtcmixlev), d.Int("ltrtsurmixlev", x.m_Ltrtsurmixlev);
        d.Int("lorocmixlev", x.m_Lorocmixlev), d.Int("lorosurmixlev", x.m_Lorosurmixlev);
        d.Bool("xbsi2e", x.m_Xbsi2e), d.Int("dsurexmod", x.m_Dsurexmod), d.Int("dheadphonmod", x.m_Dheadphonmod);
        d.Bool("adconvtyp", x.m_Adconvtyp), d.Raw("flags", IntList(x.m_Flags)), d.Bool("compre", x.m_Compre);
        d.Int("compr", x.m_Compr), d.Bool("dynrnge", x.m_Dynrnge), d.Raw("dynrng", IntList(x.m_Dynrng));
        f.Raw("dd", g + "}");
    }
    // Tested on its own and not as an alternative to the group above, so a record with both
    // present prints both.
    if (m.m_DdShort.m_Present) {
        const ZqAudioMetadataDdShort& x = m.m_DdShort;
        std::string g = "{";
        JsonFields d(g);
        d.Int("value5a", x.m_Value5a), d.Int("value5b", x.m_Value5b), d.Int("bsmod", x.m_Bsmod);
        d.Int("acmod", x.m_Acmod), d.Bool("lfeon", x.m_Lfeon), d.Int("dialnorm", x.m_Dialnorm);
        d.Bool("compre", x.m_Compre), d.Int("compr", x.m_Compr), d.Bool("dynrnge", x.m_Dynrnge);
        d.Raw("dynrng", IntList(x.m_Dynrng));
        f.Raw("dd_short", g + "}");
    }
    return out + "}";
}

}  // namespace

int AvStatus(int argc, char** argv)
{
    long long serial = 0, port = 0;
    if (argc != 3 || !AvParseTarget(argv[2], serial, port)) {
        std::fprintf(stderr, "usage: qv-zqapi avstatus SERIAL:PORT\n");
        return 2;
    }
    // Declared before the status object that attaches through its address, so it is destroyed
    // after it.
    ZqDeviceInt device;
    ZQAPI_RESULT r = device.AttachToSerialInt(serial, false, false);
    // Only a failed attach, here or to the port, ends the command with 1 and no JSON. Failures of
    // the later queries are written into the object instead.
    if (ZqFailed(r)) {
        std::fprintf(stderr, "attach: %s\n", ZqResultToString(r));
        return 1;
    }
    ZqAvInputStatus status;
    r = status.AttachToPort(&device, std::int32_t(port));
    if (ZqFailed(r)) {
        std::fprintf(stderr, "port: %s\n", ZqResultToString(r));
        return 1;
    }
    std::string out = "{";
    JsonFields top(out);
    top.Int("port", port);

    ZqVidStdInfo info;
    // The result is not tested: the fields below are printed in any case, and they mean something
    // only when "result" reports success.
    r = status.GetVidStd(info);
    std::string v = "{";
    JsonFields vf(v);
    vf.Text("result", ZqResultToString(r));
    vf.Int("standard", info.m_VidStd.m_VidStd), vf.Int("variant", info.m_VidStd.m_Variant);
    vf.Int("link_standard", info.m_LinkStd), vf.Int("link_number", info.m_LinkNumber);
    vf.Int("vpid", info.m_Vpid), vf.Int("vpid2", info.m_Vpid2), vf.Int("aspect_ratio", info.m_AspectRatio);
    vf.Int("native_standard", info.m_NativeVidStd.m_VidStd), vf.Int("native_link_standard", info.m_NativeLinkStd);
    top.Raw("vidstd", v + "}");

    std::vector<ZqAudioStatus> audio;
    r = AvInputStatusUse::GetAudioStatus(status, audio);
    top.Text("audio_result", ZqResultToString(r));
    std::string a = "[";
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const ZqAudioStatus& s = audio[i];
        std::string e = "{";
        JsonFields ef(e);
        ef.Int("index", s.m_Index), ef.Bool("present", s.m_IsPresent), ef.Int("value", s.m_Value);
        ef.Int("content", s.m_Content);
        // Only the first m_NumStatusBytes bytes are printed, so the length of the text tells how
        // many the channel delivered.
        ef.Text("channel_status", Hex(s.m_ChannelStatus, std::size_t(s.m_NumStatusBytes)));
        a += (i ? ", " : "") + e + "}";
    }
    top.Raw("audio", a + "]");

    std::vector<ZqAudioMetadata> metadata;
    r = AvInputStatusUse::GetAudioMetadata(status, metadata);
    top.Text("metadata_result", ZqResultToString(r));
    std::string m = "[";
    for (std::size_t i = 0; i < metadata.size(); ++i) m += (i ? ", " : "") + MetadataJson(metadata[i]);
    top.Raw("metadata", m + "]");
    // The outer brace is added here, after the last query, so the object reaches stdout in one
    // piece or not at all.
    std::printf("%s}\n", out.c_str());
    return 0;
}

}  // namespace ZqapiTool

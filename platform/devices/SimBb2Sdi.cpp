// The SDI port of a simulated second-generation device: its blocks, register sets and streams
// in the catalogue's configuration (SimBb2Device.h says what they do).

#include "platform/devices/SimBb2Device.h"
#include "platform/devices/SimSdiLinks.h"

#include <algorithm>
#include <cstdlib>

namespace Platform::Devices {

namespace {

// Turns one sdi element into the parts of a simulated port. SimAddBb2Sdi checks the video
// standard, has the shared register set described in the configuration, then builds a function,
// its blocks and one stream as either a transmitter or a receiver. The port is changed only after
// the checks have passed, so a refused element leaves it as it was, though the configuration may
// already hold the register set.
constexpr std::int32_t kSimSdiSet = 7300;
constexpr std::int32_t kSimSdiModes = 7301;
constexpr std::int32_t kSimSdiEnable = 7302;

void SimSdiDescribe(SimBb2Config& config)
{
    // One register set serves the SDI blocks of every port, so a second sdi element finds the
    // fields here and adds neither fields nor values again.
    if (std::any_of(config.m_Fields.begin(), config.m_Fields.end(),
                    [](const SimBb2Field& f) { return f.m_RegisterSet == kSimSdiSet; }))
        return;
    // The stream code finds registers by block role and these exact names; a name it cannot find
    // gives position -1, and that counter or flag is then left alone.
    for (const char* name : {"BlockId.IdChar", "BlockId.IdIndex", "BlockId.NumInterrupts", "BlockId.Version",
                             "Control.BlockEnable", "Control.OperationalMode", "Config.WordWidth",
                             "Status.FrameCount", "Status.Underflow", "Status.Locked", "Status.VideoStandard",
                             "Status.LinkStandard", "Control.OutputDelay"}) {
        SimBb2Field f;
        f.m_RegisterSet = kSimSdiSet;
        f.m_Name = name;
        if (f.m_Name == "Control.OperationalMode")
            f.m_ValueSet = kSimSdiModes;
        if (f.m_Name == "Control.BlockEnable")
            f.m_ValueSet = kSimSdiEnable;
        config.m_Fields.push_back(std::move(f));
    }
    config.m_Values.push_back({kSimSdiModes, "IDLE", 0});
    config.m_Values.push_back({kSimSdiModes, "STANDBY", 1});
    // RUN has to stay 2: the transmit stream compares the PHY's mode with the literal 2 before it
    // sends frames.
    config.m_Values.push_back({kSimSdiModes, "RUN", 2});
    config.m_Values.push_back({kSimSdiEnable, "DISABLED", 0});
    config.m_Values.push_back({kSimSdiEnable, "ENABLED", 1});
}

}  // namespace

bool SimAddBb2Sdi(const SimBb2Element& sdi, SimBb2Port& port, SimBb2Config& config, std::string& error)
{
    const std::string* standard = sdi.Attr("standard");
    char* end = nullptr;
    const long code = standard != nullptr ? std::strtol(standard->c_str(), &end, 10) : -1;
    // The null test comes first because end is set only when there is text to parse. Empty text
    // leaves end at the start, and "62x" stops at the x; both are refused.
    if (standard == nullptr || end == standard->c_str() || *end != '\0' || code < 50 || code > 89) {
        error = "an <sdi> port names its video standard, a code 50 to 89";
        return false;
    }
    SimSdiDescribe(config);
    SimBb2Stream stream;
    stream.m_SdiStandard = static_cast<std::int32_t>(code);
    const std::string* capture = sdi.Attr("capture");
    const std::string* loop = sdi.Attr("loop");
    SimBb2Function function;
    std::vector<std::string> roles;
    // Either attribute alone makes the port a transmitter, and both may be given together; with
    // neither it receives.
    if (capture != nullptr || loop != nullptr) {
        function.m_Name = "SdiTx";
        roles = {"BURSTFIFO", "SDITXF", "SDITXP", "SDITXPHY"};
        stream.m_Name = "SdiTxData";
        stream.m_Kind = 1;
        stream.m_SdiDirection = 2;
        if (capture != nullptr)
            stream.m_SdiCapture = *capture;
        if (loop != nullptr) {
            stream.m_SdiLoop = std::atoi(loop->c_str());
            // Loop ports count from 1, as 0 in the stream means no loop; atoi gives 0 for text
            // without a number, which is refused here too.
            if (stream.m_SdiLoop < 1 || stream.m_SdiLoop > 64) {
                error = "an <sdi> loops into a port 1 to 64";
                return false;
            }
        }
    } else {
        function.m_Name = "SdiRx";
        roles = {"CHSDIRX"};
        stream.m_Name = "SdiRxData";
        stream.m_Kind = 0;
        stream.m_SdiDirection = 1;
        if (const std::string* p = sdi.Attr("picture"))
            stream.m_SdiPicture = *p;
        if (const std::string* t = sdi.Attr("tone"))
            stream.m_SdiTone = *t;
        // The count matters only with a tone: the receive ring is set up with 0 channels when the
        // tone has no samples.
        if (const std::string* c = sdi.Attr("channels"))
            stream.m_SdiChannels = std::atoi(c->c_str());
        if (!SimSdiParseLinkStd(stream.m_SdiStandard, sdi.Attr("linkstd"), stream.m_SdiLinkStd, error))
            return false;
        if (const std::string* v = sdi.Attr("vanc"))
            stream.m_SdiVanc = *v;
    }
    for (const std::string& role : roles) {
        SimBb2Block b;
        b.m_Role = role;
        // Taken before the block is appended, so it is the block's 0-based position: on a port
        // with two blocks, a transmitter's four get 2 to 5.
        b.m_Number = static_cast<std::int32_t>(port.m_Blocks.size());
        b.m_RegisterSet = kSimSdiSet;
        b.m_Presets = {{"Config.WordWidth", 128}};
        if (role == "CHSDIRX") {
            // The standard the input carries and, for a 2160-line one, its link standard.
            b.m_Presets["Status.VideoStandard"] = static_cast<std::int32_t>(code);
            b.m_Presets["Status.LinkStandard"] = stream.m_SdiLinkStd;
        }
        function.m_Blocks.push_back(role);
        port.m_Blocks.push_back(std::move(b));
    }
    // The stream's name closes the function's list, and is copied before the stream is moved into
    // the port.
    function.m_Blocks.push_back(stream.m_Name);
    port.m_Functions.push_back(std::move(function));
    port.m_Streams.push_back(std::move(stream));
    // The rates up to the standard's: SD-SDI ports carry SD, HD-SDI ports HD, 3G-SDI ports
    // 1080p50-60 and HD, 12G-SDI ports 2160-line standards (6G up to 30 Hz) and the rest.
    std::vector<const char*> rates;
    // The highest threshold is tested first. Code 60 fails 88, 67 and 62 but passes 56, giving
    // 3GSDI and HDSDI; 50 to 55 reach the last branch, which has no 6GSDI.
    if (code >= 88)
        rates = {"SDSDI"};
    else if (code >= 67)
        rates = {"HDSDI"};
    else if (code >= 62)
        rates = {"12GSDI", "6GSDI", "3GSDI", "HDSDI"};
    else if (code >= 56)
        rates = {"3GSDI", "HDSDI"};
    else
        rates = {"12GSDI", "3GSDI", "HDSDI"};
    for (const char* rate : rates) {
        // A trait the port already has is not added twice: a receiver of code 67 after one of code
        // 60 adds nothing, since RX_HDSDI is there.
        if (std::any_of(port.m_Traits.begin(), port.m_Traits.end(), [&](const SimBb2Trait& t) {
                return t.m_Name == std::string(stream.m_SdiDirection == 2 ? "TX_" : "RX_") + rate;
            }))
            continue;
        SimBb2Trait trait;
        trait.m_Name = std::string(stream.m_SdiDirection == 2 ? "TX_" : "RX_") + rate;
        port.m_Traits.push_back(std::move(trait));
    }
    return true;
}

}  // namespace Platform::Devices

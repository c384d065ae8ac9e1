#include "tools/zqapi/ZqapiPeriph.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/device/DeviceFlash.h"
#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/os/ModLimits.h"
#include "Zqapi/swdemod/ModControl.h"
#include "Zqapi/swdemod/ModPars.h"
#include "Zqapi/inpchannel/Md5DigestText.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/os/FileBytes.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Zqapi;

namespace ZqapiTool {

namespace {

bool ParseNumber(const char* text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 0);
    return end != text && *end == '\0';
}

}  // namespace

int Flash(int argc, char** argv)
{
    long long serial = 0, offset = 0;
    if ((argc != 5 && argc != 7) || std::string(argv[3]) != "write" || !ParseNumber(argv[2], serial) ||
        (argc == 7 && (std::string(argv[5]) != "--offset" || !ParseNumber(argv[6], offset) || offset < 0 ||
                       offset > 0x7FFFFFFF))) {
        std::fprintf(stderr, "usage: qv-zqapi flash SERIAL write FILE [--offset BYTES]\n");
        return 2;
    }
    std::vector<std::uint8_t> image;
    if (!Platform::ReadFileBytes(argv[4], image)) {
        std::fprintf(stderr, "cannot read %s\n", argv[4]);
        return 1;
    }
    ZqDeviceInt card;
    ZQAPI_RESULT r = card.AttachToSerial(serial);
    if (ZqSuccess(r)) {
        std::vector<std::uint8_t> back;
        r = WriteCardFlash(*card.GetDevice(), std::uint32_t(offset), image.data(), std::uint32_t(image.size()), back);
        if (ZqSuccess(r)) {
            std::printf("identity 0x%s\n", Md5DigestText(back.data(), back.size()).c_str());
            // What the card's flash was sent, as the simulated flash accepted it.
            for (const std::string& line : Platform::Devices::SimDevices::Instance().FlashLog(serial))
                std::printf("%s\n", line.c_str());
            if (back != image) {
                std::fprintf(stderr, "the flash reads back other bytes than the file's\n");
                r = ZQAPI_E_EEPROM_WRITE;
            }
        }
        card.Detach();
    }
    std::fprintf(stderr, "%s\n", ZqResultToString(r));
    return ZqSuccess(r) ? 0 : 1;
}

namespace {

// A port's property store through its HAL.
struct HalPortProperties {
    ZqHal* hal = nullptr;
    static ZQAPI_RESULT Read(void* user, int, const char* name, std::int64_t& value)
    {
        return static_cast<HalPortProperties*>(user)->hal->GetProperty(name, value);
    }
};

constexpr int kToolCapMod = 95, kToolCapPhaseNoise = 96, kToolCapTx16MHz = 185;

}  // namespace

int ModLimit(int argc, char** argv)
{
    long long serial = 0, port = 0, code = 0, type = 0, e[3] = {0, 0, 0};
    double frequency = 0;
    const bool withPars = argc == 10;
    bool ok = (argc == 5 || withPars) && ParseNumber(argv[2], serial) && ParseNumber(argv[3], port) &&
              ParseNumber(argv[4], code);
    if (ok && withPars) {
        ok = ParseNumber(argv[5], type) && ParseNumber(argv[6], e[0]) && ParseNumber(argv[7], e[1]) &&
             ParseNumber(argv[8], e[2]);
        char* end = nullptr;
        frequency = std::strtod(argv[9], &end);
        ok = ok && end != argv[9] && *end == '\0';
    }
    if (!ok) {
        std::fprintf(stderr, "usage: qv-zqapi modlimit SERIAL PORT CODE [TYPE E0 E1 E2 FREQ]\n");
        return 2;
    }
    ZqDeviceInt card;
    ZQAPI_RESULT r = card.AttachToSerial(serial);
    std::int32_t value = 0;
    ZqDeviceDesc desc;
    if (ZqSuccess(r)) r = card.GetDescriptor(desc);
    if (ZqSuccess(r) && (port < 1 || port > card.PortTableSize())) r = ZQAPI_E_NO_SUCH_PORT;
    if (ZqSuccess(r)) {
        const int index = int(port - 1);
        const ZqCapSet caps = card.PortTable()[index].m_Caps;
        ModControl pars;
        if (withPars) {
            pars.Set(std::int32_t(type), std::int32_t(e[0]), std::int32_t(e[1]), std::int32_t(e[2]), nullptr);
            pars.m_RfFreq = frequency;
        }
        // Second-generation modulators: the built-in table; classic cards: the port's properties.
        // The device layer of second-generation devices reads no sub-type: the table's one
        // sub-type of the type stands for it (2 for the 5820, 0 for the 5869).
        const int subType = card.IsBb2Device() && desc.m_SubType == 0 && desc.m_TypeNumber == 5820 ? 2 : desc.m_SubType;
        BuiltInModDevice builtIn{desc.m_TypeNumber, subType};
        HalPortProperties properties;
        std::unique_ptr<ZqHal> portHal;
        ModPropertyReader read = &BuiltInModDevice::Read;
        void* user = &builtIn;
        bool tx16 = false;
        // A classic card's phase-noise port (without the modulator capability) has sample-rate
        // limits only, by their plain names, and no level for parameters.
        bool phaseNoise = false;
        if (!card.IsBb2Device()) {
            ZqHal* hal = card.GetDevice() != nullptr ? card.GetDevice()->GetHal() : nullptr;
            phaseNoise = !caps.Has(kToolCapMod) && caps.Has(kToolCapPhaseNoise);
            if (hal == nullptr || (!caps.Has(kToolCapMod) && !phaseNoise) || (phaseNoise && withPars))
                r = ZQAPI_E_NOT_SUPPORTED;
            if (ZqSuccess(r)) r = hal->OpenPort(index, portHal);
            properties.hal = portHal.get();
            read = &HalPortProperties::Read;
            user = &properties;
            tx16 = caps.Has(kToolCapTx16MHz);
        }
        if (ZqSuccess(r) && phaseNoise)
            r = GetModSampleRateLimit(read, user, index, int(code), value);
        else if (ZqSuccess(r))
            r = withPars ? GetModLimitForPars(read, user, index, int(code), tx16, pars, desc.m_TypeNumber, subType, value)
                         : GetModLimit(read, user, index, int(code), tx16, value);
        card.Detach();
    }
    if (ZqSuccess(r)) std::printf("limit %d\n", value);
    std::fprintf(stderr, "%s\n", ZqResultToString(r));
    return ZqSuccess(r) ? 0 : 1;
}

}  // namespace ZqapiTool

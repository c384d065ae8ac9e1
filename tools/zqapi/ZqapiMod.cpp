#include "tools/zqapi/ZqapiMod.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/swdemod/ModPars.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ZqapiTool {

using namespace Zqapi;

namespace {

bool ParseInt(const char* text, int& value)
{
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (!end || *end != '\0' || end == text || v < -2147483648LL || v > 4294967295LL)
        return false;
    value = static_cast<int>(static_cast<std::uint32_t>(v));
    return true;
}

}  // namespace

// Prints "check NAME", then "class NAME" and "tsrate NUM/DEN BITS" (or "tsrate - NAME" when the
// kit has no rate); exit status 0 when the control is valid, 1 when not, 2 on bad arguments.
int ModCheck(int argc, char** argv)
{
    int v[4];
    if (argc != 6) {
        std::fprintf(stderr, "usage: qv-zqapi modcheck TYPE E0 E1 E2\n");
        return 2;
    }
    for (int i = 0; i < 4; ++i)
        if (!ParseInt(argv[2 + i], v[i])) {
            std::fprintf(stderr, "qv-zqapi modcheck: not a number: %s\n", argv[2 + i]);
            return 2;
        }
    ModControl control;
    const ZQAPI_RESULT set = control.Set(v[0], v[1], v[2], v[3], nullptr);
    const ZQAPI_RESULT check = ZqFailed(set) ? set : control.CheckValidity();
    std::printf("check %s\n", ZqResultToString(check));
    std::printf("class %s\n", Modkit::KitModClassName(ModPars::ClassOf(control)));
    std::int64_t num = 0, den = 1;
    const ZQAPI_RESULT rate = ModTsRate(control, 0, num, den);
    if (rate == ZQAPI_OK)
        std::printf("tsrate %lld/%lld %.3f\n", static_cast<long long>(num), static_cast<long long>(den),
                    static_cast<double>(num) / static_cast<double>(den));
    else
        std::printf("tsrate - %s\n", ZqResultToString(rate));
    return check == ZQAPI_OK ? 0 : 1;
}

}  // namespace ZqapiTool

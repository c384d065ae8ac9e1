// qv-zqapi names results|capabilities|statistics
//     one line per named number: the number, a blank, the name.
// qv-zqapi form < FORM
//     reads one XML form (or a list of "zqstat" or "strselpar") from standard input, chosen by its
//     root element, and writes the record read back; for "ZqDemodPars" the name of
//     CheckValidity's result goes to standard error. A form that cannot be read prints the result
//     code's name on standard error and exits with 1.
// qv-zqapi convert FROM TO W H < FRAMES > FRAMES
//     raw frames of W x H pixels from the matrix pixel format FROM ("Uyvy10", "V210",
//     "Yuv422P16", ...) to TO, through Uyvy10 when neither side is it.
// qv-zqapi transform OP W H < FRAMES > FRAMES
//     one transform operation by name ("SplitSquareUyvy10", "FrameToFieldsUyvy8", ...); the links
//     or fields of a list are read and written one after the other.

#include "tools/zqapi/ZqapiPixels.h"
#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/values/StatisticTable.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqScanProgress.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "Quillonview/foundation/TextConversions.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace Zqapi;

namespace {

constexpr std::size_t kMaxInput = 64 * 1024 * 1024;

int Usage()
{
    std::fprintf(stderr, "usage: qv-zqapi names results|capabilities|statistics\n"
                         "       qv-zqapi form < FORM\n"
                         "       qv-zqapi convert FROM TO W H < FRAMES > FRAMES\n"
                         "       qv-zqapi transform OP W H < FRAMES > FRAMES\n");
    return 2;
}

int Names(const std::string& what)
{
    if (what == "results") {
        ZqForEachResultName([](const ZqResultName& n, void*) { std::printf("%u %s\n", n.code, n.name); }, nullptr);
    } else if (what == "capabilities") {
        for (int n = 0; n < kCapabilityCount; ++n) {
            if (CapabilityTable[n].m_Name)
                std::printf("%d %s\n", n, CapabilityTable[n].m_Name);
        }
    } else if (what == "statistics") {
        for (int i = 0; i < kStatisticCount; ++i)
            std::printf("%d %s\n", StatisticTable[i].m_Id, StatisticTable[i].m_Name);
    } else {
        return Usage();
    }
    return 0;
}

void Write(const std::u16string& text)
{
    const std::string utf8 = WideToUtf8(text.data(), static_cast<std::int32_t>(text.size()));
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

int Failed(ZQAPI_RESULT result)
{
    std::fprintf(stderr, "%s\n", ZqResultToString(result));
    return 1;
}

template <class Record>
int Echo(const std::u16string& text)
{
    Record record;
    const ZQAPI_RESULT result = record.FromXml(text);
    if (ZqFailed(result))
        return Failed(result);
    std::u16string out;
    const ZQAPI_RESULT written = record.ToXml(out);
    if (ZqFailed(written))
        return Failed(written);
    Write(out);
    return 0;
}

int Form()
{
    std::string input;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        if (input.size() + n > kMaxInput) {
            std::fprintf(stderr, "input larger than %zu bytes\n", kMaxInput);
            return 2;
        }
        input.append(buffer, n);
    }
    const std::u16string text = Utf8ToWide(input.data(), static_cast<std::int32_t>(input.size()));
    std::u16string root;
    {
        const ZqXmlReader reader(text);
        const int first = reader.FirstChild(0);
        if (!first) {
            std::fprintf(stderr, "no well-formed element in the input\n");
            return Failed(ZQAPI_E_INTERNAL);
        }
        root = reader.Name(first);
    }

    if (root == u"ZqDemodPars") {
        ZqDemodPars pars;
        const ZQAPI_RESULT result = pars.FromXml(text);
        if (ZqFailed(result))
            return Failed(result);
        std::u16string out;
        const ZQAPI_RESULT written = pars.ToXml(out);
        if (ZqFailed(written))
            return Failed(written);
        Write(out);
        std::fprintf(stderr, "%s\n", ZqResultToString(pars.CheckValidity()));
        return 0;
    }
    if (root == u"zqstat") {
        ZqStatistic* array = nullptr;
        int count = 0;
        const ZQAPI_RESULT result = StatisticsFromXml(text, &array, count);
        if (ZqFailed(result))
            return Failed(result);
        std::u16string out;
        const ZQAPI_RESULT written = StatisticsToXml(array, count, out);
        delete[] array;
        if (ZqFailed(written))
            return Failed(written);
        Write(out);
        return 0;
    }
    if (root == u"strselpar") {
        std::vector<ZqStreamSelPars> list;
        const ZQAPI_RESULT result = StreamSelParsFromXml(text, list);
        if (ZqFailed(result))
            return Failed(result);
        for (const ZqStreamSelPars& sel : list) {
            std::u16string out;
            const ZQAPI_RESULT written = sel.ToXml(out);
            if (ZqFailed(written))
                return Failed(written);
            Write(out);
        }
        return 0;
    }
    if (root == u"s2sel") {
        std::int32_t isi = 0;
        const ZQAPI_RESULT result = S2IsiSelFromXml(isi, text);
        if (ZqFailed(result))
            return Failed(result);
        std::u16string out;
        S2IsiSelToXml(isi, out);
        Write(out);
        return 0;
    }
    if (root == u"BSprog") {
        ZqBlindScanProgress p;
        const ZQAPI_RESULT result = p.FromXml(text);
        if (ZqFailed(result))
            return Failed(result);
        std::printf("BSprog evnt=%d chf=%d res=%d frq=%lld\n", p.m_Event, p.m_ChannelFound ? 1 : 0, p.m_Result,
                    static_cast<long long>(p.m_FreqHz));
        std::u16string out;
        if (ZqSuccess(p.m_DemodPars.ToXml(out)))
            Write(out);
        return 0;
    }
    if (root == u"SPSprog") {
        ZqSpectrumScanProgress p;
        const ZQAPI_RESULT result = p.FromXml(text);
        if (ZqFailed(result))
            return Failed(result);
        std::printf("SPSprog evnt=%d res=%d frq=%lld lvl=%d\n", p.m_Event, p.m_Result,
                    static_cast<long long>(p.m_FreqHz), p.m_Level);
        return 0;
    }
    if (root == u"atsc3l1")
        return Echo<ZqAtsc3L1Data>(text);
    if (root == u"t2datal1")
        return Echo<ZqDvbT2L1Data>(text);
    if (root == u"c2l1p2")
        return Echo<ZqDvbC2L1Part2Data>(text);
    if (root == u"c2psd")
        return Echo<ZqDvbC2PlpSigData>(text);
    if (root == u"isdbtpars")
        return Echo<ZqIsdbtParsData>(text);
    if (root == u"ttpsinfo")
        return Echo<ZqTpsInfo>(text);
    if (root == u"t2c2madata")
        return Echo<ZqMaData>(text);
    if (root == u"t2plpblocks")
        return Echo<ZqPlpNumBlocks>(text);
    if (root == u"s2Isi")
        return Echo<ZqS2IsiList>(text);
    if (root == u"s2isidata")
        return Echo<ZqS2IsiSigData>(text);
    std::fprintf(stderr, "no form has the root element %s\n",
                 WideToUtf8(root.data(), static_cast<std::int32_t>(root.size())).c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "names")
        return Names(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "form")
        return Form();
    if (argc == 6 && std::string(argv[1]) == "convert")
        return ZqapiTool::Convert(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && std::string(argv[1]) == "transform")
        return ZqapiTool::Transform(argv[2], argv[3], argv[4]);
    return Usage();
}

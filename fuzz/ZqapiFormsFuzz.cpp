// The XML forms of the device library (records, statistics, stream selections, scan events) read
// as a service's answer is read: the form is chosen by its root element, as the device library's
// callers choose it. A form that reads is written and must read back: the library writes forms
// that it later reads from its own services.

#include "fuzz/FuzzInput.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqDvbC2L1Data.h"
#include "Zqapi/values/ZqDvbT2L1Data.h"
#include "Zqapi/values/ZqIsdbtParsData.h"
#include "Zqapi/values/ZqMaData.h"
#include "Zqapi/values/ZqS2Isi.h"
#include "Zqapi/values/ZqScanProgress.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "Zqapi/values/ZqTpsInfo.h"
#include "Zqapi/values/ZqXml.h"

#include <cstdlib>

using namespace Zqapi;

namespace {

// Aborts when a form that was written can't be read again, since a fuzzer reports an abort as a
// finding. Both results are computed before the call, so the second read has already run even when
// the write failed.
void ReadsBack(ZQAPI_RESULT written, ZQAPI_RESULT reread)
{
    // A failed write leaves nothing to hold the reader to, so its read result is ignored.
    if (ZqSuccess(written) && ZqFailed(reread))
        std::abort();
}

// Reads the text into one record, writes that, and reads the output into a second, fresh record.
// Success alone is checked; the fields of the two records are not compared.
template <class Record>
void RoundTrip(const std::u16string& text)
{
    Record record;
    // Refusing fuzzed text is a normal outcome, so it ends the round without an abort.
    if (ZqFailed(record.FromXml(text)))
        return;
    std::u16string out;
    const ZQAPI_RESULT written = record.ToXml(out);
    Record again;
    ReadsBack(written, again.FromXml(out));
}

}  // namespace

int QvFuzz_ZqapiForms(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text = QvFuzz::Utf8Text(data, size);
    // Declared outside the block because it must outlive the reader, which is needed just to find
    // the name.
    std::u16string root;
    {
        const ZqXmlReader reader(text);
        const int first = reader.FirstChild(0);
        // Node 0 is where the search starts, so a 0 answer means there is no root element and no
        // form to choose.
        if (!first)
            return 0;
        root = reader.Name(first);
    }
    if (root == u"ZqDemodPars") {
        ZqDemodPars pars;
        if (ZqSuccess(pars.FromXml(text))) {
            (void)pars.CheckValidity();
            std::u16string out;
            const ZQAPI_RESULT written = pars.ToXml(out);
            ZqDemodPars again;
            ReadsBack(written, again.FromXml(out));
        }
    } else if (root == u"zqstat") {
        ZqStatistic* array = nullptr;
        int count = 0;
        // On success the array belongs to this function and must be released with delete[].
        if (ZqSuccess(StatisticsFromXml(text, &array, count))) {
            std::u16string out;
            const ZQAPI_RESULT written = StatisticsToXml(array, count, out);
            // The first array goes before its pointer and count are reused for the second read, or
            // it would leak.
            delete[] array;
            array = nullptr;
            ReadsBack(written, StatisticsFromXml(out, &array, count));
            delete[] array;
        }
    } else if (root == u"strselpar") {
        std::vector<ZqStreamSelPars> list;
        if (ZqSuccess(StreamSelParsFromXml(text, list))) {
            // Each selection is written and read back as a form of its own, not as the list it
            // came in.
            for (const ZqStreamSelPars& sel : list) {
                std::u16string out;
                const ZQAPI_RESULT written = sel.ToXml(out);
                ZqStreamSelPars again;
                ReadsBack(written, again.FromXml(out));
            }
        }
    } else if (root == u"s2sel") {
        std::int32_t isi = 0;
        if (ZqSuccess(S2IsiSelFromXml(isi, text))) {
            std::u16string out;
            const ZQAPI_RESULT written = S2IsiSelToXml(isi, out);
            std::int32_t again = 0;
            ReadsBack(written, S2IsiSelFromXml(again, out));
        }
    } else if (root == u"BSprog") {
        ZqBlindScanProgress progress;
        if (ZqSuccess(progress.FromXml(text))) {
            // This form has no round trip: just the demodulation parameters inside it are written,
            // and the result is dropped.
            std::u16string out;
            (void)progress.m_DemodPars.ToXml(out);
        }
    } else if (root == u"SPSprog") {
        // Reading is the whole test here; nothing is written.
        ZqSpectrumScanProgress progress;
        (void)progress.FromXml(text);
    } else if (root == u"atsc3l1") {
        RoundTrip<ZqAtsc3L1Data>(text);
    } else if (root == u"t2datal1") {
        RoundTrip<ZqDvbT2L1Data>(text);
    } else if (root == u"c2l1p2") {
        RoundTrip<ZqDvbC2L1Part2Data>(text);
    } else if (root == u"c2psd") {
        RoundTrip<ZqDvbC2PlpSigData>(text);
    } else if (root == u"isdbtpars") {
        RoundTrip<ZqIsdbtParsData>(text);
    } else if (root == u"ttpsinfo") {
        RoundTrip<ZqTpsInfo>(text);
    } else if (root == u"t2c2madata") {
        RoundTrip<ZqMaData>(text);
    } else if (root == u"t2plpblocks") {
        RoundTrip<ZqPlpNumBlocks>(text);
    } else if (root == u"s2Isi") {
        RoundTrip<ZqS2IsiList>(text);
    } else if (root == u"s2isidata") {
        RoundTrip<ZqS2IsiSigData>(text);
    }
    // An unknown root also ends here. The return value is 0 on every path, so a finding shows
    // through the abort alone.
    return 0;
}

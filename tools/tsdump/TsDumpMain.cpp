// qv-tsdump [--tables|--teletext|--trees|--pcr PID] FILE [--standard dvb|atsc|dvb_rcs|isdb]: analyses a
// transport-stream file as the processing thread would and prints the result as JSON; with
// --tables it prints every stored table decoded into its tree instead, with --teletext every
// stored teletext page composed as text, with --trees the document's PID, services and tables
// trees as indented text, as the information views build them; with --pcr the PCR samples of
// one PID as the PCR view receives them. Tables are keyed and decoded by
// the built-in templates, as far as this build carries them. With --device SERIAL:PORT in place
// of the file, the stream is what the input thread reads from that port of the maker's hardware:
// for N seconds with --seconds N, else until the port has been quiet for a second (a port that
// plays its stream once). With --t2mi PID:PLP the file is first fed through the input thread's
// T2-MI decoder and the stream of that PLP analysed. With --device and --trees the receiver's
// modulation parameters follow the PID tree, as the transport-stream view shows them above the
// services; --tune FREQ_HZ:STANDARD[:PLP]
// tunes a receiver port first (the program's standard codes, 13 DVB-T2).
#include "DeviceCapture.h"
#include "DumpHeap.h"
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/rfstatus/ModParsTree.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/AnalysisDumpSource.h"
#include "Quillonview/tsanalysis/AnalysisMessages.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"
#include "Quillonview/teletext/TtDecoderMap.h"
#include "Quillonview/teletext/TtPageDump.h"
#include "Quillonview/tabledecoder/DvbText.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <thread>

namespace {

// The analyser of the dump, for the stream's clock.
const TsAnalyser* g_analyser = nullptr;

// The stream's time as the wall clock of what the analysis dates (100-ns ticks).
std::int64_t StreamWallTicks()
{
    return g_analyser != nullptr ? g_analyser->GetCurrentTime().GetNs() / 100 : 0;
}

// The stream's time as the checker's clock: what the dump finds is dated on the stream's own
// axis, and no report asks the system for the time.
class StreamClock final : public Platform::IClock {
public:
    std::chrono::system_clock::time_point WallNow() const override
    {
        const std::int64_t ns = g_analyser != nullptr ? g_analyser->GetCurrentTime().GetNs() : 0;
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
    }
    std::uint64_t SteadyMilliseconds() const override
    {
        return g_analyser != nullptr ? static_cast<std::uint64_t>(g_analyser->GetCurrentTime().GetNs() / 1'000'000) : 0;
    }
};

// Takes the PCR samples the analysis posts for the PCR view, as lines of "packet accuracy
// interval" (accuracy in ns, 0 when none; interval in whole ms, as the view plots it).
class PcrSampleLines final : public IAnalysisOwner {
public:
    bool Post(std::uint32_t message, std::uint64_t, std::unique_ptr<MessagePayload> payload) override
    {
        if (message != AnalysisMessage::kPcrAccuracySample)
            return true;
        const auto* sample = dynamic_cast<const PcrAccuracySample*>(payload.get());
        if (sample == nullptr)
            return true;
        char line[96];
        const int n = std::snprintf(line, sizeof line, "%llu %d %d\n",
                                    static_cast<unsigned long long>(sample->packetIndex), sample->accuracy,
                                    PcrIntervalMs(sample->arrivalDifference));
        text.append(line, static_cast<std::size_t>(n));
        return true;
    }
    std::string text;
};

// A PID in decimal or with 0x in hexadecimal; -1 when it is none.
int ParsePid(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    return (end == text || *end != 0 || value < 0 || value > 8191) ? -1 : static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    PrepareDumpHeap();
    const char* path = nullptr;
    AnalysisDumpOptions options;
    bool tables = false;
    bool teletext = false;
    bool trees = false;
    int pcrPid = -1;
    bool badArgument = false;
    bool device = false;
    uint64_t deviceSerial = 0;
    int32_t devicePort = 0;
    int seconds = 0;
    bool t2mi = false;
    int32_t t2miPid = -1, t2miPlp = -1;
    bool tune = false;
    InputParamsRecord tuning;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--device") == 0 && i + 1 < argc) {
            device = true;
            badArgument = badArgument || !ParseDeviceArgument(argv[++i], deviceSerial, devicePort);
        } else if (std::strcmp(argv[i], "--tune") == 0 && i + 1 < argc) {
            tune = true;
            badArgument = badArgument || !ParseTuneArgument(argv[++i], tuning);
        } else if (std::strcmp(argv[i], "--t2mi") == 0 && i + 1 < argc) {
            t2mi = true;
            badArgument = badArgument || !ParseT2MiArgument(argv[++i], t2miPid, t2miPlp);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            badArgument = badArgument || end == argv[i] || *end != 0 || value < 1 || value > 86400;
            seconds = static_cast<int>(value);
        } else if (std::strcmp(argv[i], "--tables") == 0) {
            tables = true;
        } else if (std::strcmp(argv[i], "--teletext") == 0) {
            teletext = true;
        } else if (std::strcmp(argv[i], "--trees") == 0) {
            trees = true;
        } else if (std::strcmp(argv[i], "--pcr") == 0 && i + 1 < argc) {
            pcrPid = ParsePid(argv[++i]);
            badArgument = badArgument || pcrPid < 0;
        } else if (std::strcmp(argv[i], "--standard") == 0 && i + 1 < argc) {
            const std::string word = argv[++i];
            options.standard = word == "atsc" ? 1 : word == "dvb_rcs" ? 2 : word == "isdb" ? 3 : 0;
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            path = nullptr;
            break;
        }
    }
    if ((path == nullptr) == !device || badArgument || (seconds > 0 && !device) || (t2mi && device) ||
        (tune && !device)) {
        std::fprintf(stderr, "usage: qv-tsdump [--tables|--teletext|--trees|--pcr PID] FILE [--standard dvb|atsc|dvb_rcs|isdb]\n"
                             "       qv-tsdump [options] --device SERIAL:PORT [--tune FREQ_HZ:STANDARD[:PLP]] [--seconds N]\n"
                             "       qv-tsdump [options] --t2mi PID:PLP FILE\n");
        return 2;
    }
    // A port's stream is spooled into a file of its own, gone once the dump has opened it.
    std::string spool;
    ReceiverValues receiver;
    if (device || t2mi) {
        const char* tmp = std::getenv("TMPDIR");
        spool = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/qv-tsdump-XXXXXX";
        const int fd = ::mkstemp(spool.data());
        if (fd < 0) {
            std::fprintf(stderr, "qv-tsdump: cannot make a file in %s\n", spool.c_str());
            return 1;
        }
        const DeviceCaptureResult captured = device ? CaptureDevice(deviceSerial, devicePort, seconds, fd, 1000, 10000,
                                                                    tune ? &tuning : nullptr)
                                                    : CaptureT2Mi(path, t2miPid, t2miPlp, fd);
        ::close(fd);
        receiver = captured.receiver;
        if (!captured.ok) {
            ::unlink(spool.c_str());
            if (device)
                std::fprintf(stderr, "qv-tsdump: hw://%llu:%d: %s\n", static_cast<unsigned long long>(deviceSerial),
                             devicePort, captured.error.c_str());
            else
                std::fprintf(stderr, "qv-tsdump: %s: %s\n", path, captured.error.c_str());
            return 1;
        }
        path = spool.c_str();
    }
    // The file is read in chunks, twice (its rate, then the analysis): nothing holds all of it.
    AnalysisDumpFile file;
    const bool opened = file.Open(path);
    if (!spool.empty())
        ::unlink(spool.c_str());
    if (!opened) {
        std::fprintf(stderr, "qv-tsdump: cannot open %s: %s\n", path, file.Error().c_str());
        return 1;
    }

    // The first pass over the file (its rate and packet counts) runs while the templates and the
    // profile load and the analyser is built; both passes read the file ahead on a thread of its
    // own, and the analysis works on the bytes where that thread put them.
    AnalysisDumpReadAhead source(file);
    AnalysisDumpScan scan;
    std::thread scanning([&] { scan = ScanAnalysisDumpSource(source); });
    auto analyser = std::make_unique<TsAnalyser>();

    // Every built-in template document this build carries, in the program's order.
    const TableDecoder::TemplateSources sources = TableDecoder::TemplateSources::ProgramPresent();
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    std::unique_ptr<DecoderTableIdExtProbe> probe;
    std::map<int, SectionPidList> sectionPidLists;
    if (!sources.builtIn.empty()) {
        // Only the tables and the trees decode; the rest keys the tables and no more.
        if (tables || trees)
            decoder->LoadTemplates(sources);
        else
            decoder->LoadTableKeys(sources);
        probe = std::make_unique<DecoderTableIdExtProbe>(*decoder);
        options.probe = probe.get();
        sectionPidLists = ToSectionPidLists(decoder->Templates().m_sectionPidLists);
        options.sectionPidLists = &sectionPidLists;
    }
    // The templates are looked up for the standard, and ISDB texts are ARIB coded.
    static const std::int32_t kTemplateStandards[] = {TableDecoder::kStandardDvb, TableDecoder::kStandardAtsc,
                                                      TableDecoder::kStandardDvbRcs, TableDecoder::kStandardIsdb};
    decoder->m_standard = kTemplateStandards[options.standard];
    // The texts are read as the program reads them with its built-in settings: ISDB as ARIB
    // text, the other standards in the table each text names in its first byte.
    const std::uint32_t characterTable =
        options.standard == 3 ? TableDecoder::kCharTableArib : TableDecoder::kCharTableAutoDetect;
    decoder->m_defaultCharTable = characterTable;
    options.characterTable = static_cast<int>(characterTable);
    // The TR 101 290 checker with the built-in profile of the standard counts what the stream
    // does wrong.
    static const char16_t* const kProfiles[] = {u"Default_DVB_Profile", u"Default_ATSC_Profile",
                                                u"Default_DVB_Profile", u"Default_ISDB_Profile"};
    StreamClock streamClock;
    Tr101290::CCompliancyChecker checker(&streamClock);
    Tr101290::CTr101290Database tr101290;
    if (checker.ApplyProfile(kProfiles[options.standard], TsRefTime(0), &tr101290))
        options.checker = &checker;
    // The dump prints the counts only: no error's text is formatted.
    checker.SetCountsOnly(true);
    options.keepSections = tables;
    Teletext::TtDecoderMap teletextPages;
    if (teletext)
        options.teletext = &teletextPages;
    // The raw MHAS packets of MPEG-H PIDs are reassembled and checked against the light copy of
    // the templates, as the processing thread does.
    TableDecoder::Mp2TableDecoder light;
    std::unique_ptr<MhasAssembler> mhas;
    if (trees && !sources.builtIn.empty()) {
        TableDecoder::RestyleMpegH(decoder->Templates());
        TableDecoder::DeriveLightDecoder(*decoder, light);
        mhas = std::make_unique<MhasAssembler>(light, &StreamWallTicks);
        options.mhas = mhas.get();
    }
    std::string treeText;
    if (trees) {
        options.finished = [&](TsAnalyser& analyser) {
            // A receiver's values become the modulation subtree shown before the services.
            ModParsTree modulation;
            modulation.Reset();
            modulation.m_values = receiver;
            const TsInfoDatabase& tsInfo = analyser.GetTsInfoDatabase();
            modulation.UpdateAll(IsdbtBlockOf(tsInfo, analyser.GetStandard()), false);
            const GenTree* shown = device ? modulation.DisplayedSubtree(tsInfo.tmccValid) : nullptr;
            treeText = DumpDocumentTrees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(),
                                         analyser.GetRawTables(), sources.builtIn.empty() ? nullptr : decoder.get(),
                                         analyser.GetStandard(), shown);
        };
    }
    PcrSampleLines pcrLines;
    if (pcrPid >= 0) {
        options.owner = &pcrLines;
        options.pcrPid = pcrPid;
    }
    std::uint32_t analysedRate = 0;
    auto finished = options.finished;
    options.finished = [&](TsAnalyser& analyser) {
        analysedRate = analyser.GetTsRate();
        if (finished)
            finished(analyser);
    };
    scanning.join();
    options.analyser = analyser.get();
    g_analyser = analyser.get();
    AnalysisDump dump = RunAnalysisDump(source, scan, options);
    source.Stop();
    if (file.Failed()) {
        std::fprintf(stderr, "qv-tsdump: cannot read %s: %s\n", path, file.Error().c_str());
        return 1;
    }
    if (pcrPid >= 0) {
        std::printf("rate %u\n", analysedRate);
        std::fwrite(pcrLines.text.data(), 1, pcrLines.text.size(), stdout);
        return 0;
    }
    if (teletext) {
        const std::string text = Teletext::DumpTeletextPages(teletextPages);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (trees) {
        std::fwrite(treeText.data(), 1, treeText.size(), stdout);
        return 0;
    }
    if (tables) {
        const std::string text = DumpDecodedTables(dump, *decoder);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (options.checker != nullptr) {
        for (const auto& [name, count] : tr101290.ListCounts())
            dump.tr101290.emplace_back(Platform::Utf16ToUtf8(name), count);
    }
    const std::string json = AnalysisDumpToJson(dump);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
}

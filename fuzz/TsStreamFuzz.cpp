// A transport stream analysed as the processing thread does, with the TR 101 290 checker of the
// standard's built-in profile; the stored tables are then decoded by the built-in templates.
// The first byte picks the standard (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB); the rest is the stream.
// One analyser serves every input: the analysis resets it for each, as the program resets its
// analyser for a new source (building one costs most of a run: its per-PID records are large). The
// four built-in profiles are read once; each input gets a fresh checker set to its standard's.

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemplates.h"

#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/ProfileLoader.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"

#include <array>

int QvFuzz_TsStream(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    QvFuzz::LoadedTemplates& templates = QvFuzz::Templates();
    AnalysisDumpOptions options;
    options.standard = data[0] & 3;
    options.keepSections = true;
    options.probe = templates.probe.get();
    if (templates.probe)
        options.sectionPidLists = &templates.sectionPidLists;
    struct Profile {
        Tr101290::CProfile profile;
        bool loaded = false;
    };
    static const std::array<Profile, 4> profiles = [] {
        static const char16_t* const kNames[] = {u"Default_DVB_Profile", u"Default_ATSC_Profile",
                                                 u"Default_DVB_Profile", u"Default_ISDB_Profile"};
        std::array<Profile, 4> loaded;
        for (std::size_t i = 0; i < loaded.size(); ++i)
            loaded[i].loaded = Tr101290::CProfileLoader().LoadProfile(kNames[i], loaded[i].profile);
        return loaded;
    }();
    Tr101290::CCompliancyChecker checker;
    Tr101290::CTr101290Database database;
    const Profile& profile = profiles[static_cast<std::size_t>(options.standard)];
    if (profile.loaded) {
        checker.SetProfile(profile.profile);
        checker.Reset(TsRefTime(0), &database);
        options.checker = &checker;
    }
    static TsAnalyser analyser;
    options.analyser = &analyser;
    const std::vector<std::uint8_t> stream(data + 1, data + size);
    const AnalysisDump dump = RunAnalysisDump(stream, options);
    (void)AnalysisDumpToJson(dump);
    templates.UseStandard(options.standard);
    (void)DumpDecodedTables(dump, *templates.decoder);
    return 0;
}

#include "Quillonview/app/PcrServiceMenu.h"

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

std::u16string PcrServiceMenu::FilterName(std::u16string_view name)
{
    std::u16string kept;
    kept.reserve(name.size());
    for (char16_t c : name)
        if (c > 5 && (c < 129 || c > 159))
            kept += c;
    return kept;
}

PcrServiceMenu PcrServiceMenu::Build(TsInfoDatabase& db, bool analysing, std::int32_t analysedProgram,
                                     std::int32_t inputKind)
{
    PcrServiceMenu menu;
    const bool anyService = db.Begin().IsValid();
    menu.items.push_back({kStopAnalysis, u"Stop analysis", -1, analysing && anyService, false});
    std::uint32_t id = kFirstService;
    for (auto it = db.Begin(); it.IsValid() && id <= kLastService; ++it) {
        const Service& service = *it;
        if (service.pcrPid == -1)
            continue;
        const char16_t* kind = (inputKind == 2 && service.ncr) ? u"NCR PID" : u"PCR PID";
        PcrMenuItem item;
        item.id = id++;
        if (!service.name.empty()) {
            const std::u16string name = FilterName(service.name);
            item.text = FormatWide(u"%s (%s: %d)", name.c_str(), kind, service.pcrPid);
        } else {
            item.text = FormatWide(u"Program: %d (%s: %d)", service.programNumber, kind, service.pcrPid);
        }
        item.data = service.programNumber;
        item.checked = analysing && service.programNumber == analysedProgram;
        menu.items.push_back(std::move(item));
    }
    return menu;
}

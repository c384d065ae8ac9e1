/*
 * Evaluates a presentation function given by name and one integer argument and returns the cell to
 * display. CallPresentationFunction looks for the name among the formatters, then among the label
 * calls. The formatters read the ensemble's lists of services, components and sub-channels, or go
 * to the FIG records in its database, and change neither. What the argument means depends on the
 * function: an id, a packed record key, a frequency code or a set of flags. Missing data appears
 * as a not-available cell, an empty text, "?" or a sentence, depending on the formatter.
 */
#include "Quillonview/dab/PresentationCalls.h"

#include "Quillonview/dab/Ensemble.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>

namespace Dab {

namespace {

using PresentationFunction = std::function<ValueCell(const Ensemble&, std::int64_t)>;

// The argument can be any 64-bit number, so the range check has to come before the array access.
// Callers get null both for an id outside 0 to 63 and for a slot that is not defined, and need not
// tell them apart.
const SubChannel* DefinedSubChannel(const Ensemble& e, std::int64_t id)
{
    if (id < 0 || id > 63)
        return nullptr;
    const SubChannel& sub = e.subChannels[static_cast<std::size_t>(id)];
    return sub.IsDefined() ? &sub : nullptr;
}

ValueCell AnnouncementFlags(const Ensemble& e, std::int64_t flags)
{
    std::string text;
    // Bits above 10 are ignored. Flags of 0x5 give the names for bits 0 and 2, joined by a comma;
    // flags of 0 give an empty text, not a not-available cell.
    for (int bit = 0; bit <= 10; ++bit) {
        if (flags & (std::int64_t{1} << bit)) {
            if (!text.empty())
                text += ", ";
            text += e.Definition().GetMapText("AnnouncementType16", bit);
        }
    }
    return ValueCell::Normal(text);
}

std::int64_t FrequencyKhz(std::int64_t rm, std::int64_t d)
{
    // Each range code has its own scale, and the result is in kHz. With rm 0, 11147 gives 178352;
    // with rm 8, 127 gives 100200. For rm 6, bit 15 selects steps of 10 kHz instead of 1: 600
    // gives 600, 0x8258 gives 6000. An unknown rm yields 999999, which FormatMhz shows as 999.999.
    switch (rm) {
    case 0:
        return d * 16;
    case 6:
        return (d & 0x8000) ? (d & 0x7FFF) * 10 : (d & 0x7FFF);
    case 8:
        return d * 100 + 87500;
    case 14:
        return d;
    default:
        return 999999;
    }
}

ValueCell FreqList(const Ensemble& e, std::int64_t key)
{
    const FigRecord* record = e.Database().FindRecord(FigId(0, 21), key);
    if (!record)
        return ValueCell::NotAvailable();
    const std::int64_t rm = record->GetFieldValue("Rm");
    std::vector<std::int64_t> frequencies;
    // The loop ends at the first index without a value, so the instances have to be numbered
    // without gaps from 0. One Rm, read from instance 0, applies to the whole list.
    for (std::int32_t i = 0; record->HasField("Freq", i); ++i)
        frequencies.push_back(FrequencyKhz(rm, record->GetFieldValue("Freq", i)));
    // Sorting is done on the numbers, before formatting, because as text "100.2" would come before
    // "98.5".
    std::sort(frequencies.begin(), frequencies.end());
    std::string text;
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        if (i)
            text += ", ";
        text += FormatMhz(frequencies[i]);
    }
    return ValueCell::Normal(text + " MHz");
}

ValueCell Fig020Summary(const Ensemble& e, std::int64_t key)
{
    const FigRecord* r = e.Database().FindRecord(FigId(0, 20), key);
    if (!r || !r->HasField("ChangeFlags"))
        return ValueCell::NotAvailable();
    std::string text;
    // Values 1 to 3 have fixed texts. Any other value, 0 included, goes to the default branch,
    // where the transfer fields decide the wording.
    switch (r->GetFieldValue("ChangeFlags")) {
    case 1:
        text = "Service will be added to the ensemble";
        break;
    case 2:
        text = "Service will be removed from the ensemble";
        break;
    case 3:
        text = "Service will be removed from all ensembles";
        break;
    default: {
        // An absent flag compares unequal to 1. The HasField test is needed as well, because the
        // branches below read the transfer fields with GetFieldValue, which throws when a value is
        // missing.
        const bool sidChange = r->FindValue("SIdflag") == std::optional<std::int64_t>(1) && r->HasField("TransferSid");
        const bool eidChange = r->FindValue("EIdflag") == std::optional<std::int64_t>(1) && r->HasField("TransferEId");
        // Kept as a lambda so that TransferEId is read only in the branches that have established
        // its presence; evaluated up front, it would throw for records without it.
        auto ensembleLabel = [&] {
            return ValueCell::Text(e.Database().GetLabel(0, r->GetFieldValue("TransferEId"), false));
        };
        if (sidChange && eidChange)
            text = fmt::format("Service will change SId: 0x{:04X} and will move toanother ensemble, {}; {}", r->GetFieldValue("TransferSid"),
                               r->GetFieldValue("TransferEId"), ensembleLabel());
        else if (sidChange)
            text = fmt::format("Service will change SId: 0x{:04X}", r->GetFieldValue("TransferSid"));
        else if (eidChange)
            text = fmt::format("Service will move to another ensemble: {}; {}", r->GetFieldValue("TransferEId"), ensembleLabel());
        else
            text = "Service will change SId or move to another ensemble";
    }
    }
    // Five bits of a date mean nothing without a reference day, so no date is added until the
    // ensemble has one. A change due today shows its time if all three time fields exist; for
    // another day only the date is shown.
    if (r->HasField("Mjd5Lsbs") && e.mjd) {
        const std::int64_t d = MjdFrom5Lsbs(r->GetFieldValue("Mjd5Lsbs"), *e.mjd);
        if (d == *e.mjd) {
            if (r->HasField("Hours") && r->HasField("Minutes") && r->HasField("Seconds"))
                text += fmt::format(" today at {:02d}:{:02d}:{:02d}", r->GetFieldValue("Hours"), r->GetFieldValue("Minutes"),
                                    r->GetFieldValue("Seconds"));
        } else {
            text += fmt::format(" on: {}", FormatMjdDate(d).text);
        }
    }
    return ValueCell::Normal(text);
}

const std::map<std::string, PresentationFunction>& FormatterTable()
{
    // Built on the first call and shared by later ones. Names are matched exactly, so an entry
    // whose spelling differs from the name in a presentation string is never reached.
    static const std::map<std::string, PresentationFunction> table = {
        {"AsuFlags", AnnouncementFlags},
        {"AswFlags", AnnouncementFlags},
        {"CompLabelByScId",
         [](const Ensemble& e, std::int64_t id) {
             // The first component with this id wins. The optional is tested before it is
             // dereferenced, since a component may have no scId.
             for (const Component& c : e.components)
                 if (c.scId && *c.scId == id)
                     return c.label;
             return ValueCell::NotAvailable();
         }},
        {"CompLabelBySubChId",
         [](const Ensemble& e, std::int64_t id) {
             for (const Component& c : e.components)
                 if (c.subChId && *c.subChId == id)
                     return c.label;
             return ValueCell::NotAvailable();
         }},
        {"ErrorProtection",
         [](const Ensemble& e, std::int64_t id) {
             const SubChannel* sub = DefinedSubChannel(e, id);
             if (!sub || (sub->form != 0 && sub->form != 1))
                 return ValueCell::NotAvailable();
             // Form 1 shows level and option, so level 3 with option 0 gives "EEP 3-A", and a
             // nonzero option gives B. Form 0 shows the level alone.
             if (sub->form == 1)
                 return ValueCell::Normal(fmt::format("EEP {}-{}", sub->protectionLevel, sub->option == 0 ? 'A' : 'B'));
             return ValueCell::Normal(fmt::format("UEP {}", sub->protectionLevel));
         }},
        {"FreqList", FreqList},
        {"FreqRm0", [](const Ensemble&, std::int64_t code) { return ValueCell::Normal(FormatMhz(code * 16)); }},
        {"FreqRm6",
         [](const Ensemble&, std::int64_t code) {
             // The unit is part of the text here because it varies, unlike in the other FreqRm
             // entries, which return a bare number. From 2000 kHz up the value is in MHz: code 600
             // gives "600 kHz", code 0x8258 gives "6 MHz".
             const std::int64_t f = FrequencyKhz(6, code);
             return ValueCell::Normal(f >= 2000 ? fmt::format("{} MHz", FormatMhz(f)) : fmt::format("{} kHz", f));
         }},
        {"FreqRm8", [](const Ensemble&, std::int64_t code) { return ValueCell::Normal(FormatMhz(code * 100 + 87500)); }},
        {"FreqRm14", [](const Ensemble&, std::int64_t code) { return ValueCell::Normal(FormatMhz(code)); }},
        {"ProgramType",
         [](const Ensemble& e, std::int64_t sid) {
             // Only the low 32 bits of the argument are compared, and only services of kind 0 are
             // considered. Without a match the text is empty.
             const std::uint32_t id = static_cast<std::uint32_t>(sid);
             for (const Service& s : e.services)
                 if (s.kind == 0 && s.sid == id)
                     return s.programmeType;
             return ValueCell::Normal("");
         }},
        {"ServiceEcc",
         [](const Ensemble& e, std::int64_t) { return e.ecc ? ValueCell::Normal(std::to_string(*e.ecc)) : ValueCell::NotAvailable(); }},
        {"SubChBitrate",
         [](const Ensemble& e, std::int64_t id) {
             const SubChannel* sub = DefinedSubChannel(e, id);
             return ValueCell::Normal(sub ? fmt::format("{} kbps", sub->bitRate) : std::string("?"));
         }},
        {"SubChComponents",
         [](const Ensemble& e, std::int64_t id) {
             const SubChannel* sub = DefinedSubChannel(e, id);
             std::string text;
             if (sub) {
                 for (const Component* c : sub->components) {
                     // Components without a label are skipped. The separator therefore depends on
                     // the text gathered so far and not on the position, which would leave a
                     // leading comma when the first one is skipped.
                     if (!c->label.IsAvailable())
                         continue;
                     if (!text.empty())
                         text += ", ";
                     text += ValueCell::Text(c->label);
                 }
             }
             return ValueCell::Normal(text);
         }},
        {"SubChSizeDisp",
         [](const Ensemble& e, std::int64_t id) {
             const SubChannel* sub = DefinedSubChannel(e, id);
             if (!sub)
                 return ValueCell::Normal("?");
             return ValueCell::Normal(sub->size == 1 ? std::string("1 CU") : fmt::format("{} CUs", sub->size));
         }},
        {"Date", [](const Ensemble&, std::int64_t mjd) { return FormatMjdDate(mjd); }},
        {"DateFrom5Lsbs",
         [](const Ensemble& e, std::int64_t bits) {
             return e.mjd ? FormatMjdDate(MjdFrom5Lsbs(bits, *e.mjd)) : ValueCell::Normal("?");
         }},
        {"Fig020Summery", Fig020Summary},
        {"CifCount",
         [](const Ensemble& e, std::int64_t key) {
             const FigRecord* r = e.Database().FindRecord(FigId(0, 0), key);
             if (!r || !r->HasField("CifCountHi") || !r->HasField("CifCountLo"))
                 return ValueCell::NotAvailable();
             // The high part counts in units of 250, so 3 and 17 give 767.
             return ValueCell::Normal(std::to_string(r->GetFieldValue("CifCountHi") * 250 + r->GetFieldValue("CifCountLo")));
         }},
        {"NoProgramLabel",
         [](const Ensemble& e, std::int64_t key) {
             // GetLabel returns an ordinary empty cell when it finds no record, so the emptiness
             // test is what detects a missing label. The result is the notice to show, and is
             // empty when a label exists.
             const ValueCell label = e.Database().GetLabel(1, static_cast<std::uint32_t>(key), false);
             return ValueCell::Normal(label.IsAvailable() && !label.text.empty() ? std::string() : std::string("No service label available"));
         }},
        {"NoDataLabel",
         [](const Ensemble& e, std::int64_t key) {
             // Same test as for NoProgramLabel, but on extension 5, and with the text "Data" when
             // a label exists.
             const ValueCell label = e.Database().GetLabel(5, static_cast<std::uint32_t>(key), false);
             return ValueCell::Normal(label.IsAvailable() && !label.text.empty() ? std::string("Data")
                                                                                 : std::string("No data service label available"));
         }},
        {"Components",
         [](const Ensemble& e, std::int64_t key) {
             // The argument packs the service kind into bit 32 above the 32-bit id: 0x1E1C00098
             // means kind 1, id 0xE1C00098. Both must match, as the same id may occur in either
             // kind.
             const std::int32_t kind = static_cast<std::int32_t>((key >> 32) & 1);
             const std::uint32_t sid = static_cast<std::uint32_t>(key);
             for (const Service& s : e.services) {
                 if (s.kind != kind || s.sid != sid)
                     continue;
                 std::string text;
                 for (std::size_t i = 0; i < s.components.size(); ++i) {
                     const ValueCell& label = s.components[i]->label;
                     // One component without a label blanks the whole list, whereas
                     // SubChComponents leaves out just that component. Since nothing is skipped,
                     // the index is enough to place the commas.
                     if (!label.IsAvailable() || label.text.empty())
                         return ValueCell::Normal("");
                     if (i)
                         text += ", ";
                     text += label.text;
                 }
                 return ValueCell::Normal(text);
             }
             return ValueCell::Normal("");
         }},
        {"UserApps",
         [](const Ensemble& e, std::int64_t key) {
             const FigRecord* r = e.Database().FindRecord(FigId(0, 13), key);
             if (!r)
                 return ValueCell::NotAvailable();
             std::string text;
             // The count comes from the record itself, and each index below it must have a
             // UserAppTy value, or GetFieldValue throws.
             const std::int64_t count = r->GetFieldValue("NumUserApps");
             for (std::int32_t i = 0; i < count; ++i) {
                 const std::int64_t type = r->GetFieldValue("UserAppTy", i);
                 std::string name = e.Definition().GetMapText("UserAppTy", type);
                 // A type that the definition has no text for is shown as its decimal number.
                 if (name.empty())
                     name = std::to_string(type);
                 if (i)
                     text += ", ";
                 text += name;
             }
             return ValueCell::Normal(text);
         }},
    };
    return table;
}

const std::map<std::string, std::int32_t>& LabelCallTable()
{
    // The numbers are the label extensions passed to GetLabel. With 4, a key whose low four bits
    // are zero is redirected there to the service's own label.
    static const std::map<std::string, std::int32_t> table = {
        {"EnsembleLabel", 0}, {"ProgramLabel", 1}, {"ComponentLabel", 4}, {"DataLabel", 5}, {"UserAppLabel", 6}};
    return table;
}

}  // namespace

std::string FormatMhz(std::int64_t kHz)
{
    std::string text = fmt::format("{:.3f}", static_cast<double>(kHz) / 1000.0);
    // Three decimals keep every whole kHz, and the trimming stops at the decimal point, so zeros
    // before it survive: 227360 gives "227.36" and 100000 gives "100", not "1".
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

ValueCell FormatMjdDate(std::int64_t mjd)
{
    return ValueCell::Normal(MjdToDateText(mjd));
}

std::int64_t MjdFrom5Lsbs(std::int64_t lowBits, std::int64_t reference)
{
    // Takes the date to be the reference day or one of the 31 days after it. Low bits smaller than
    // those of the reference belong to the next block of 32: with reference 60010, whose low bits
    // are 10, an input of 12 gives 60012 and an input of 3 gives 60035.
    const std::int64_t n = (lowBits % 32) < (reference % 32) ? reference + 32 : reference;
    return (n & ~std::int64_t{31}) | (lowBits & 31);
}

ValueCell CallPresentationFunction(const Ensemble& ensemble, const std::string& name, std::int64_t argument)
{
    const auto& formatters = FormatterTable();
    // Formatters take precedence over label calls of the same name. A name in neither table does
    // not fail but comes back visibly, as in "@Foo(7)@".
    if (const auto f = formatters.find(name); f != formatters.end())
        return f->second(ensemble, argument);
    const auto& labels = LabelCallTable();
    if (const auto l = labels.find(name); l != labels.end())
        return ensemble.Database().GetLabel(l->second, argument, false);
    return ValueCell::Normal(fmt::format("@{}({})@", name, argument));
}

}  // namespace Dab

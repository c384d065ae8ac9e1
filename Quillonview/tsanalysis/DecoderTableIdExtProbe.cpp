/*
 * Copies each standard's PIDs and comments, in order, into the table processor's own list type.
 */
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"

std::map<int, SectionPidList> ToSectionPidLists(const std::map<std::int32_t, TableDecoder::SectionPidList>& lists)
{
    std::map<int, SectionPidList> out;
    for (const auto& [standard, list] : lists) {
        // A standard with an empty list still gets its key here.
        SectionPidList& target = out[standard];
        for (const TableDecoder::SectionPidList::Entry& entry : list.pids) {
            target.entries.push_back({entry.pid, entry.comment});
        }
    }
    return out;
}

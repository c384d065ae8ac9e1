/*
 * Hands the analysis decoders' pages over to the display copies by passing change marks along, so
 * unchanged pages are not copied again. A copy pass first marks display decoders whose PID has
 * left the analysis, then walks both page stores side by side, moving each pending mark from the
 * analysis page to its display page. Loss is only marked during the copy; erasing is left to the
 * last function, so a view's pointer into the display store survives the copy itself.
 */
#include "Quillonview/teletext/TtSnapshot.h"

#include <cstring>
#include <vector>

namespace Teletext {

namespace {

constexpr FileTime kIdleDecoderAge = 300 * 1000 * kFileTimePerMs;

// Serves a page filed again with the same content: the rows stay untouched, and the caller sets
// the change marks.
void CopyTiming(const TtPage& from, TtPage& to)
{
    to.firstSeen = from.firstSeen;
    to.lastCompleted = from.lastCompleted;
    to.lastSeen = from.lastSeen;
    to.cycleTimeMs = from.cycleTimeMs;
    to.displayTimeMs = from.displayTimeMs;
}

// Brings one display decoder's pages up to date; true when anything changed.
bool CopyPages(ZQTeletext& analysis, ZQTeletext& display)
{
    bool changed = false;
    auto a = analysis.pages.begin();
    auto d = display.pages.begin();
    // Both stores are ordered by key, so a single merge walk finds additions, losses and matches.
    // With analysis keys 1 and 3 and display keys 1 and 2, key 1 matches, 2 is marked gone and 3
    // is inserted.
    while (a != analysis.pages.end() || d != display.pages.end()) {
        if (d == display.pages.end() || (a != analysis.pages.end() && a->first < d->first)) {
            // The new key belongs directly before d, which makes d the right hint; d stays valid
            // and still names the next display page to compare.
            auto inserted = display.pages.emplace_hint(d, a->first, a->second);
            inserted->second.changeState = kChanged;
            changed = true;
            ++a;
            continue;
        }
        if (a == analysis.pages.end() || d->first < a->first) {
            // Tested first so that a page already waiting for removal does not count as a change
            // on each pass.
            if (d->second.changeState != kGone) {
                d->second.changeState = kGone;
                changed = true;
            }
            ++d;
            continue;
        }
        TtPage& from = a->second;
        TtPage& to = d->second;
        switch (from.changeState) {
            case kRefiled:
                CopyTiming(from, to);
                from.changeState = to.changeState = kTaken;
                changed = true;
                break;
            case kChanged:
                to = from;
                to.changeState = kChanged;
                // Taking the mark here stops the next pass from copying the same content again,
                // while the display page keeps kChanged until a view takes it.
                from.changeState = kTaken;
                changed = true;
                break;
            case kGone:
                if (to.changeState != kGone) {
                    to.changeState = kGone;
                    changed = true;
                }
                break;
            default:
                // The page is present in the analysis after all; left at kGone it would be erased
                // by the removal step.
                if (to.changeState == kGone) {
                    to.changeState = kChanged;
                    changed = true;
                }
                break;
        }
        ++a;
        ++d;
    }
    return changed;
}

}  // namespace

void PurgeTeletextDecoders(TtDecoderMap& analysis)
{
    // The PIDs are gathered first because deleting a decoder would alter the container this loop
    // is walking.
    std::vector<std::int32_t> idle;
    for (const auto& [pid, decoder] : analysis.Decoders()) {
        decoder->PurgeOldPages();
        // Tested after the purge, so pages dropped a moment ago no longer hold the decoder.
        // lastActivity moves when a page is filed, not with each packet.
        if (decoder->pages.empty() && decoder->Now() - decoder->lastActivity > kIdleDecoderAge)
            idle.push_back(pid);
    }
    for (std::int32_t pid : idle)
        analysis.DeleteTeletextDecoder(pid);
}

void CopyTeletextDecoders(TtDecoderMap& analysis, TtDecoderMap& display)
{
    for (const auto& [pid, decoder] : display.Decoders()) {
        if (analysis.FindDecoder(pid) == nullptr)
            decoder->snapshotState = 3;
    }
    for (const auto& [pid, source] : analysis.Decoders()) {
        ZQTeletext* target = display.FindDecoder(pid);
        // A decoder new to the display is marked added (0), one already there changed (2).
        const bool added = target == nullptr;
        if (added) {
            target = &display.GetDecoder(pid);
            target->snapshotState = 0;
        }
        bool changed = false;
        target->pid = source->pid;
        target->lastActivity = source->lastActivity;
        std::memcpy(target->latestKeyByPage, source->latestKeyByPage, sizeof target->latestKeyByPage);
        for (int m = 0; m < 8; ++m) {
            if (source->magazinePackets[m].mask != target->magazinePackets[m].mask) {
                target->magazinePackets[m] = source->magazinePackets[m];
                changed = true;
            }
        }
        if (CopyPages(*source, *target))
            changed = true;
        // A new decoder keeps 0 even though CopyPages reports its inserted pages as changes.
        if (changed && !added)
            target->snapshotState = 2;
    }
}

// A view holds a raw pointer to its current page, so it must have let go of pages and decoders
// marked gone before this runs.
void RemoveGoneTeletextDecoders(TtDecoderMap& display)
{
    std::vector<std::int32_t> gone;
    for (const auto& [pid, decoder] : display.Decoders()) {
        if (decoder->snapshotState == 3) {
            gone.push_back(pid);
            continue;
        }
        for (auto it = decoder->pages.begin(); it != decoder->pages.end();) {
            if (it->second.changeState == kGone)
                it = decoder->pages.erase(it);
            else
                ++it;
        }
    }
    for (std::int32_t pid : gone)
        display.DeleteTeletextDecoder(pid);
}

}  // namespace Teletext

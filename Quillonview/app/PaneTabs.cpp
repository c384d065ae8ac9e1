#include "Quillonview/app/PaneTabs.h"

#include "Quillonview/foundation/WideString.h"

#include <cstdio>
#include <string>

int32_t StandardFamily(int32_t s)
{
    if (s >= 0 && s <= 3)
        return 0;
    if (s == 5 || s == 6)
        return 5;
    return s;
}

PaneTabs::PaneTabs(bool right) : m_right(right) {}

void PaneTabs::Show(std::initializer_list<int32_t> tabs)
{
    m_visible.fill(false);
    for (int32_t t : tabs)
        m_visible[size_t(t)] = true;
}

void PaneTabs::ShowTabs(int32_t kind)
{
    m_kind = kind;
    if (m_right)
        ShowRight(kind);
    else
        ShowLeft(kind);
}

void PaneTabs::ShowLeft(int32_t kind)
{
    auto remembered = [&](int32_t fallback) {
        if (m_lastActive < 0 || !m_visible[size_t(m_lastActive)])
            m_lastActive = fallback;
        m_active = m_lastActive;
    };
    if (m_modStandard == 12) {
        Show({LeftCid});
        m_active = m_lastActive = LeftCid;
    } else if (kind == 4) {
        Show({LeftOtt});
        m_active = LeftOtt;
    } else if (kind == 5 || kind == 6) {
        Show({LeftServices, LeftStreams});
        remembered(LeftStreams);
    } else if (kind == 7) {
        Show({LeftSmpte});
        m_active = m_lastActive = LeftSmpte;
    } else if (kind == 8) {
        Show({LeftDab, LeftFic});
        m_active = m_lastActive = LeftDab;
    } else {
        Show({LeftPid, LeftTs, LeftGrid});
        if (m_lastActive >= 0 && m_visible[size_t(m_lastActive)])
            m_active = m_lastActive;
        else
            m_active = LeftPid;
    }
}

void PaneTabs::ShowRight(int32_t kind)
{
    const bool tv = !m_fullScreen;
    auto choose = [&](int32_t& last, int32_t fullScreenFallback) {
        if (last < 0 || !m_visible[size_t(last)])
            last = m_fullScreen ? fullScreenFallback : int32_t(RightTv);
        m_active = last;
    };
    if (m_modStandard == 12) {
        Show({RightCidDetail});
        m_active = RightCidDetail;
    } else if (kind == 4) {
        Show({RightOtt});
        m_visible[RightTv] = tv;
        choose(m_lastOttActive, RightOtt);
    } else if (kind == 5 || kind == 6) {
        Show({RightServices, RightStreams});
        m_visible[RightTv] = tv;
        choose(m_lastActive, RightServices);
    } else if (kind == 7) {
        const bool tvVisible = m_visible[RightTv];
        m_visible.fill(false);
        m_visible[RightTv] = tvVisible;
        m_active = m_lastActive = RightTv;
    } else if (kind == 8) {
        Show({RightFic});
        m_active = m_lastActive = RightFic;
    } else {
        Show({RightPid, RightTs, RightGrid, RightTeletext, RightPcr, RightTr101290});
        m_visible[RightTv] = tv;
        choose(m_lastActive, RightTs);
    }
}

bool PaneTabs::OnOptionsChanged(int32_t oldStandard, int32_t newStandard, int32_t newModStandard, bool force,
                                bool fullScreenChanged, bool newFullScreen, int32_t activeTab)
{
    m_modStandard = newModStandard;
    if (!m_right) {
        if (m_lastActive >= 0 && oldStandard >= 0 && oldStandard <= 3)
            m_lastActive = activeTab;
    } else if (m_lastActive >= 0 || m_lastOttActive >= 0) {
        (oldStandard == 4 ? m_lastOttActive : m_lastActive) = activeTab;
    }
    bool shown = false;
    if (force || StandardFamily(oldStandard) != StandardFamily(newStandard)) {
        ShowTabs(newStandard);
        shown = true;
    }
    if (m_right && (force || fullScreenChanged)) {
        const bool effective = newFullScreen && !(newStandard == 5 || newStandard == 6);
        if (!effective && newStandard >= 0 && newStandard <= 4)
            (newStandard == 4 ? m_lastOttActive : m_lastActive) = RightTv;
        if (effective != m_fullScreen) {
            m_fullScreen = effective;
            ShowTabs(newStandard);
            shown = true;
        }
    }
    return shown;
}

TraceBarTabs TraceBarTabs::For(int32_t standard)
{
    if (standard == 4)
        return {{true, false, false}};
    if (standard == 8)
        return {{false, true, false}};
    return {{true, false, true}};
}

bool TraceBarTabs::ShouldReshow(int32_t oldStandard, int32_t newStandard, bool force)
{
    return force || ((oldStandard == 4) != (newStandard == 4)) || ((oldStandard == 8) != (newStandard == 8));
}

std::optional<bool> TraceBarTabs::ShownAfterKindChange(int32_t oldKind, int32_t newKind)
{
    const auto atsc3 = [](int32_t k) { return k == 5 || k == 6; };
    if (atsc3(oldKind) == atsc3(newKind) && (oldKind == 7) == (newKind == 7))
        return std::nullopt;
    if (newKind >= 0 && newKind <= 4)
        return true;
    if (newKind >= 5 && newKind <= 7)
        return false;
    return std::nullopt;
}

std::u16string MainFrameTitle(int32_t inputKind, bool recording, const std::u16string& recordPath,
                              uint64_t bytesRecorded)
{
    std::u16string record;
    if (inputKind < 4 || inputKind > 6) {
        const size_t slash = recordPath.find_last_of(u"/\\");
        const std::u16string name = slash == std::u16string::npos ? recordPath : recordPath.substr(slash + 1);
        char mb[64];
        std::snprintf(mb, sizeof mb, " (%.02f MB)", double(bytesRecorded) / 1048576.0);
        if (recording)
            record = name + WideText::FromUtf8(mb);
        else if (!recordPath.empty())
            record = bytesRecorded > 0 ? name + WideText::FromUtf8(mb) : name;
        else
            record = u"No record file";
    }
    return record.empty() ? std::u16string(u"Quillonview") : u"Quillonview - " + record;
}

StartupStandards StartupStandardsFor(int32_t deviceStandard)
{
    StartupStandards s;
    // A record without a known standard starts as DVB.
    s.standard = deviceStandard >= 0 && deviceStandard <= 8 ? deviceStandard : 0;
    if (s.standard <= 3) {
        s.lastTsStandard = s.standard;
        s.lastAtsc3Standard = 5;
    } else {
        s.lastTsStandard = 0;
        s.lastAtsc3Standard = s.standard == 6 ? 6 : 5;
    }
    return s;
}

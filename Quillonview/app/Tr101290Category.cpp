#include "Quillonview/app/Tr101290Category.h"

#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/tr101290/ProfileLoader.h"

using namespace RibbonIds;

std::u16string* Tr101290ProfileOf(Tr101290Settings& settings, int32_t standard)
{
    switch (standard) {
    case 0:
    case 2: return &settings.dvbProfile;
    case 1: return &settings.atscProfile;
    case 3: return &settings.isdbProfile;
    default: return nullptr;
    }
}

bool Tr101290Category::CreatePanels()
{
    SetGroupMask(0x400000);
    return AddPanel(m_panel);
}

bool Tr101290Category::Tr101290Panel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (m_startStop == nullptr) {
        m_startStop = &AddButton(kTraceStartStop, u"", 2, false, 0, u"Start/Stop");
        m_startStop->text = u"Start TR101290 logging";
    }
    if (Find(kTraceSetDirectory) == nullptr) {
        AddSeparator();
        AddButton(kTraceSetDirectory, u"", 11, false, 0, u"Set file").text = u"Set directory for log files";
        AddButton(kTraceOpenLog, u"", 13, false, 0, u"Open file").text = u"Open log File";
        AddSeparator();
    }
    if (m_profiles == nullptr)
        m_profiles = &AddCombo(kTraceProfile, 140, u"", false);
    // The profiles as the loader lists them (ordered by name); item data is the position.
    std::vector<std::u16string> names;
    if (m_profileNames) {
        names = m_profileNames();
    } else {
        Tr101290::CProfileLoader loader;
        loader.SetErrorSink([](std::u16string_view) {});
        loader.BuildDirectory();
        names = loader.GetProfileNames();
    }
    m_profiles->items = std::move(names);
    return true;
}

void Tr101290Category::Tr101290Panel::OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record)
{
    auto* r = RecordAs<RibbonCmdParamOptions>(record);
    if (id != kTraceProfile || direction != 1 || r == nullptr || m_profiles == nullptr)
        return;
    if (m_profiles->selected < 0 || size_t(m_profiles->selected) >= m_profiles->items.size())
        return;
    DeviceSettings& d = r->options.GetDeviceSettings();
    if (std::u16string* name = Tr101290ProfileOf(d.tr101290, d.standard))
        *name = m_profiles->items[size_t(m_profiles->selected)];
}

void Tr101290Category::Tr101290Panel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    if (const auto* t = RecordAs<RibbonCmdParamTr101290>(record)) {
        if (ui.id == kTraceStartStop) {
            // The button's look follows the state; the update itself is left alone.
            const bool logging = t->logging != 0;
            m_startStop->text = logging ? u"Stop TR101290 logging" : u"Start TR101290 logging";
            m_startStop->image = logging ? 4 : 2;
        } else if (ui.id == kTraceSetDirectory) {
            ui.Enable(t->logging == 0);
        } else if (ui.id == kTraceOpenLog) {
            ui.Enable(t->logFile);
        }
        return;
    }
    if (const auto* o = RecordAs<RibbonCmdParamOptions>(record); o != nullptr && ui.id == kTraceProfile) {
        CQvxOptions copy = o->options;
        DeviceSettings& d = copy.GetDeviceSettings();
        if (const std::u16string* name = Tr101290ProfileOf(d.tr101290, d.standard)) {
            m_profiles->selected = -1;
            for (size_t i = 0; i < m_profiles->items.size(); ++i)
                if (m_profiles->items[i] == *name)
                    m_profiles->selected = int32_t(i);
        }
    }
}

#pragma once
// The "TR 101 290" ribbon tab of the transport-stream modes: start and stop logging, the log
// directory, opening the log, and the choice of the TR 101 290 profile for the table standard
// of the current source.

#include "Quillonview/app/RibbonPanelRecords.h"

#include <functional>
#include <vector>

class Tr101290Category : public CategoryBase {
public:
    class Tr101290Panel : public PanelBase {
    public:
        // `profileNames` lists the profiles offered, in their order; none: the profile loader's.
        explicit Tr101290Panel(std::function<std::vector<std::u16string>()> profileNames = {})
            : PanelBase(u"TR 101 290", 0), m_profileNames(std::move(profileNames))
        {
        }
        bool Create(CategoryBase& owner) override;
        // The base's reset, then the element pointers null.
        void Reset() override
        {
            PanelBase::Reset();
            m_startStop = m_profiles = nullptr;
        }
        // 2508 direction 1 with an options record: the chosen profile for the record's standard.
        void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
        // 2503, 2505, 2506 with a TR 101 290 record; 2508 with an options record.
        void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

        const RibbonElement& StartStop() const { return *m_startStop; }
        const RibbonElement& Profiles() const { return *m_profiles; }
        RibbonElement& Profiles() { return *m_profiles; }

    private:
        std::function<std::vector<std::u16string>()> m_profileNames;
        RibbonElement* m_startStop = nullptr;
        RibbonElement* m_profiles = nullptr;
    };

    explicit Tr101290Category(std::function<std::vector<std::u16string>()> profileNames = {})
        : CategoryBase(u"TR 101 290"), m_panel(std::move(profileNames))
    {
    }
    bool CreatePanels() override;
    Tr101290Panel& Panel() { return m_panel; }

private:
    Tr101290Panel m_panel;
};

// The profile name of the table standard of the device settings (0 and 2 share the DVB one);
// null for another standard.
std::u16string* Tr101290ProfileOf(Tr101290Settings& settings, int32_t standard);

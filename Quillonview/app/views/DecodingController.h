#pragma once
// Ties decoding into the main window: the "Decoding" ribbon category, the decoding selection,
// the video view on the right pane's "TV" tab, and the ribbon commands of decoding.

#include "Quillonview/app/DecodeSelection.h"
#include "Quillonview/app/DecodingCategory.h"

#include <functional>
#include <memory>

class CQuillonviewDoc;
class CQuillonviewView;
class CTvView;
class IMessageHandler;
class QWidget;

class DecodingController {
public:
    struct Access {
        RibbonBar* ribbon = nullptr;
        CQuillonviewDoc* doc = nullptr;
        std::function<std::int32_t()> inputKind = [] { return 0; };
        std::function<IMessageHandler*()> controlThread = [] { return nullptr; };
        float scale = 1.0f;
    };

    // Adds the category to the ribbon.
    explicit DecodingController(Access access);
    ~DecodingController();
    // Creates the video view on the pane's "TV" tab.
    void AttachPane(CQuillonviewView& pane);
    // A ribbon or menu command; false when it is not one of decoding.
    bool OnCommand(std::uint32_t id);

    DecodeSelection& Selection() { return *m_selection; }
    CTvView* View() const { return m_view; }
    DecodingCategory* Category() const { return m_category; }

    // Enables and ticks the decoding commands from the current state.
    void UpdateCommandStates();

private:
    void SendToRibbon(std::uint32_t id, RibbonCmdParam& record);

    Access m_access;
    std::unique_ptr<DecodeSelection> m_selection;
    DecodingCategory* m_category = nullptr;
    CTvView* m_view = nullptr;
    CQuillonviewView* m_pane = nullptr;
    bool m_fullScreen = false;
    std::vector<MonitorInfo> m_monitors;
};

#pragma once
// Ties the OTT input into the main window: the "OTT Manifest" tabs of both panes, the OTT address
// panel of the Home category and the OTT "Decoding" category, the OTT engine's commands (manifests
// changed, presentation kind changed) and the ribbon commands of the OTT input.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/ott/tree/views/COttInfoView.h"
#include "platform/gui/WindowMessages.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CQuillonviewDoc;
class CQuillonviewView;
class CQvxOptions;
class GuiParams;
class HomeCategory;
class OttAddressPanel;
class OttDecodingCategory;
class RibbonBar;
struct RibbonCmdParamOttDecode;

// The OTT information view as a tab of a pane: it shows the document's manifest list, with the
// descriptions of the decoded Representations, on every update with the OTT bit.
class COttInfoTab : public COttInfoView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    COttInfoTab(CQuillonviewDoc& doc, float scale, QWidget* parent = nullptr);
    ~COttInfoTab() override;

    void SetBackgroundColour(uint32_t colour) override { COttInfoView::SetBackgroundColour(colour); }
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool) override {}
    void OnDocumentUpdate(uint32_t hint) override;

private:
    CQuillonviewDoc& m_doc;
};

class OttController {
public:
    struct Access {
        CQuillonviewDoc* doc = nullptr;
        CQvxOptions* options = nullptr;
        RibbonBar* ribbon = nullptr;
        std::function<int32_t()> inputKind = [] { return 0; };
        // The current input record (the OTT record while the input kind is OTT).
        std::function<GuiParams*()> params = [] { return nullptr; };
        std::function<std::u16string()> aliasFile = [] { return std::u16string(); };
        // The presentation kind changed (status bar: "OTT / VOD", "OTT / Live").
        std::function<void()> kindChanged = [] {};
        // Decoding of the OTT presentation starts (true) or stops in the video view.
        std::function<void(bool)> decode = [](bool) {};
        float scale = 1.0f;
    };

    explicit OttController(Access access);
    ~OttController();

    // The OTT address panel in the Home category's slot after the adapter panel.
    void AddHomePanel(HomeCategory& home);
    // The OTT "Decoding" category.
    void AddCategory(RibbonBar& ribbon);
    // The "OTT Manifest" tabs of both panes.
    void HostViews(CQuillonviewView& left, CQuillonviewView& right);
    // The engine's commands to the main window.
    void InstallHandlers(Platform::WindowMessageDispatcher& dispatcher);
    // A ribbon command; false when it is not one of the OTT input.
    bool OnCommand(uint32_t id);
    // The OTT input was selected: the address panel shows the history and the aliases, and the
    // URL used last is opened.
    void OnOttStarted();
    // Opens a manifest URL as a typed and confirmed one (the command line).
    bool OpenUrl(const std::u16string& url);
    // Opens a manifest URL the engine has not opened yet (a new engine, the recent list's first
    // address); the address panel's choice of the same URL then opens nothing more.
    void OpenAddress(const std::u16string& url) { OpenUrls({url}, true); }
    // The ribbon's OTT decoding record again (the names of the entries may have changed).
    void ResendDecodeParam();
    // The presentation kind of the engine (1 VOD, 2 live, 0 unknown).
    int32_t PresentationKind() const;
    // The engine's manifests changed.
    void OnManifestsChanged();
    // The input leaves the OTT kind: OTT decoding stops with it.
    void OnOttLeft();
    // A command of the video view's OTT context menu ("No decoding", a video or audio entry with
    // its item data); false for any other id.
    bool OnMenuCommand(uint32_t id, int32_t itemData);
    // The video view stopped decoding (at the end of a static presentation, or on its own menu):
    // the OTT decoding state and the ribbon follow it.
    void OnDecodingStopped();

    OttAddressPanel* AddressPanel() const { return m_address; }
    OttDecodingCategory* Category() const { return m_category; }

private:
    void OpenUrls(const std::vector<std::u16string>& urls, bool force);
    void SendDecodeParam(uint32_t id);
    void StartDecoding();
    void StopDecoding();

    Access m_access;
    OttAddressPanel* m_address = nullptr;
    OttDecodingCategory* m_category = nullptr;
    std::vector<std::u16string> m_openedUrls;
};

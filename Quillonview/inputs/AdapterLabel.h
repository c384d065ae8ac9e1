#pragma once
// The display record of one selected adapter: it names the adapter in menus, the ribbon, the
// status bar and in the messages that say it was disconnected, reconnected or is in use.

#include "Quillonview/inputs/AdapterDescription.h"

#include <cstdint>
#include <memory>
#include <string>

class AdapterLabel {
public:
    static constexpr int32_t kIconFile = 15;
    static constexpr int32_t kIconNone = 26;

    AdapterLabel() = default;
    // From the description, or from the URL when there is none.
    AdapterLabel(std::shared_ptr<Adapter::Description> description, std::u16string_view url);
    explicit AdapterLabel(std::u16string_view url);

    // Takes the description, its URL (empty without one) and the names and icon that follow.
    void SetDescription(std::shared_ptr<Adapter::Description> description);

    // The description's port name; else "<model> port <port>"; else adapter "<url>".
    std::u16string GetName() const;
    std::u16string GetDisconnectedText() const { return GetName() + u" - " + m_busText + u" disconnected"; }
    std::u16string GetReconnectedText() const { return GetName() + u" - " + m_busText + u" reconnected"; }
    std::u16string GetInUseText() const { return GetName() + u" - " + u" already in use by another application"; }
    // The menu line of the adapter as entry number (-2: no number, " -  " before the type).
    std::u16string GetMenuText(int32_t number) const { return GetMenuText(number, false, 0); }
    std::u16string GetMenuText(int32_t number, bool withState, int32_t width) const;

    const std::shared_ptr<Adapter::Description>& GetDescription() const { return m_description; }
    const std::u16string& GetSourceUrl() const { return m_url; }
    const std::u16string& GetModelName() const { return m_modelName; }
    const std::u16string& GetSerialText() const { return m_serialText; }
    const std::u16string& GetPortText() const { return m_portText; }
    const std::u16string& GetBusText() const { return m_busText; }
    int32_t GetIconIndex() const { return m_icon; }
    // The device type number derived from a hardware URL (-1 none) and its icon variant.
    int32_t GetDeviceType() const { return m_deviceType; }
    int32_t GetDeviceVariant() const { return m_deviceVariant; }

private:
    void NamesFromUrl();

    std::shared_ptr<Adapter::Description> m_description;
    std::u16string m_url;
    std::u16string m_modelName;
    std::u16string m_serialText;
    std::u16string m_portText;
    std::u16string m_busText;
    int32_t m_icon = kIconNone;
    int32_t m_deviceType = -1;
    int32_t m_deviceVariant = 0;
};

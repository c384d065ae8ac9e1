#pragma once
// The user settings of an MPEG-H decoder filter as the filter describes them: one setting value,
// and the user-interface elements (selection, slider, toggle, label) that carry one each. The
// decoder makes the elements; the analyzer shows them, stores their settings in the user options
// and hands changed settings back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct MpegHSetting {
    std::string name;
    std::int32_t id = 0;
    std::u16string displayText;  // text of a selection option
    std::int32_t intValue = 0;
    float floatValue = 0.0f;     // position of a slider
    std::string stringValue;
    bool boolValue = false;      // state of a toggle

    // All seven fields; a NaN float equals nothing.
    bool operator==(const MpegHSetting& other) const
    {
        return name == other.name && id == other.id && displayText == other.displayText && intValue == other.intValue &&
               floatValue == other.floatValue && stringValue == other.stringValue && boolValue == other.boolValue;
    }
};

class MpegHSettingUIElementBase {
public:
    enum Type : std::int32_t { kSelection = 0, kSlider = 1, kToggle = 2, kLabel = 3 };
    virtual ~MpegHSettingUIElementBase() = default;

    std::int32_t type = kLabel;
    MpegHSetting setting;  // the current value
    std::u16string text;   // the caption
};

class MpegHSettingUIElementSelection : public MpegHSettingUIElementBase {
public:
    std::vector<MpegHSetting> options;
};

class MpegHSettingUIElementSlider : public MpegHSettingUIElementBase {
public:
    enum Unit : std::int32_t { kDecibel = 0, kDegree = 1 };
    float minValue = 0.0f;
    float maxValue = 0.0f;
    std::int32_t reserved = 0;
    std::int32_t unit = -1;
};

class MpegHSettingUIElementToggle : public MpegHSettingUIElementBase {};

class MpegHSettingUIElementLabel : public MpegHSettingUIElementBase {
public:
    bool isSeparator = false;
};

using MpegHSettingElements = std::vector<std::shared_ptr<MpegHSettingUIElementBase>>;

// The settings interface of an MPEG-H decoder filter.
class IMpegHDecoderSettings {
public:
    virtual ~IMpegHDecoderSettings() = default;
    // Called by the decoder whenever its element list changes, possibly on its own threads.
    virtual void SetSettingsChangedCallback(std::function<void()> callback) = 0;
    virtual MpegHSettingElements GetSettingUIElements() = 0;
    virtual void ApplySetting(const MpegHSetting& setting) = 0;
};

// The decoder filter as the controller sees it: it may or may not offer the settings interface.
class IMpegHDecoderFilter {
public:
    virtual ~IMpegHDecoderFilter() = default;
    // The settings interface, or null when the filter has none.
    virtual std::shared_ptr<IMpegHDecoderSettings> QuerySettings() = 0;
};

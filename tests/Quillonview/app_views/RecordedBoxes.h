#pragma once
// Message boxes for the tests of the windows: each box asked for is remembered and answered with
// OK at once (a modal box would wait for a click that never comes). Install it around the code
// that may ask (Platform::SetUiServices) and put the previous services back afterwards.
#include "platform/gui/UiServices.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace AppViewsTest {

// Remembers the message boxes asked for and answers each with OK.
class RecordedBoxes final : public Platform::IUiServices {
public:
    std::int32_t MessageBox(QWidget*, std::u16string_view text, std::u16string_view caption, std::uint32_t) override
    {
        boxes.emplace_back(caption, text);
        return Platform::kIdOk;
    }
    void Beep() override {}
    std::optional<std::u16string> AskOpenFile(QWidget*, std::u16string_view, std::u16string_view,
                                              std::u16string_view) override
    {
        return std::nullopt;
    }
    std::optional<std::u16string> AskSaveFile(QWidget*, std::u16string_view, std::u16string_view,
                                              std::u16string_view) override
    {
        return std::nullopt;
    }
    std::optional<std::u16string> AskFolder(QWidget*, std::u16string_view, std::u16string_view) override
    {
        return std::nullopt;
    }
    bool OpenWithDesktop(std::u16string_view) override { return false; }
    std::vector<std::pair<std::u16string, std::u16string>> boxes;
};

}  // namespace AppViewsTest

#pragma once
// One text of the DAB model and trees: a UTF-8 text and whether it is a value at all. A cell made
// without a value shows "Not available".

#include <cstdint>
#include <string>

struct ValueCell {
    static constexpr std::int32_t kValue = 0;
    static constexpr std::int32_t kNotAvailable = 2;

    std::int32_t kind = kNotAvailable;
    std::string text;

    static ValueCell Normal(std::string value) { return ValueCell{kValue, std::move(value)}; }
    static ValueCell NotAvailable() { return ValueCell{}; }

    bool IsAvailable() const { return kind != kNotAvailable; }
    // The cell's text, or "Not available".
    static std::string Text(const ValueCell& cell) { return cell.kind == kNotAvailable ? "Not available" : cell.text; }

    bool operator==(const ValueCell&) const = default;
};

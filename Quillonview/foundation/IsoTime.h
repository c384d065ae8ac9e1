#pragma once
// The ISO 8601 texts of DASH manifests and ATSC 3.0 signalling: durations ("PT1H30M", "PT1.92S")
// and date-times ("2024-05-01T12:00:00Z"). Both come from outside the program, so neither throws:
// text that cannot be read gives 0.

#include <cstdint>
#include <string_view>

// Seconds of an ISO 8601 duration "PnYnMnWnDTnHnMnS", fractions kept ("PT1.92S" gives 1.92, not
// the whole 1 second: segment durations are fractional, and summing whole seconds drifts).
// Years count 365.2425 days and months a twelfth of that. Empty text, text without "P", and text
// whose unit letter has no number before it give 0.
double ParseIsoDurationSeconds(std::u16string_view text) noexcept;

// An ISO 8601 date-time "YYYY-MM-DDThh:mm:ss[.fff][Z|+hh:mm|-hh:mm]" in 100-ns units since
// 1970-01-01 UTC. A zone suffix is honoured; a time without one is taken as UTC, so the result
// never depends on the machine's time zone. Text that is not such a date-time gives 0.
std::int64_t ParseIsoDateTime(std::u16string_view text) noexcept;

#pragma once
// The named character references markup text may use: those of HTML 4.01 plus "apos".

#include <cstddef>
#include <cstdint>
#include <string_view>

// Code point of the reference `name` (without "&" and ";"), 0 when there is none. Case is ignored;
// of two names that differ only in case (Omega, omega) the one written exactly so wins.
std::uint32_t FindMarkupEntity(std::string_view name) noexcept;

// Number of names in the table.
std::size_t MarkupEntityCount() noexcept;

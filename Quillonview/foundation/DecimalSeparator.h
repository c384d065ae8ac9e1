#pragma once
// The decimal separator of the user's locale, for the few number texts of the information views
// that follow the user's habits. Everything else (every printf-style format of the program) keeps
// printing "." because the process stays in the C locale: the user's locale is only consulted,
// never installed.

#include <string_view>

// The user's decimal separator (LC_NUMERIC of the environment: LC_ALL, LC_NUMERIC, then LANG),
// found once, on first use; "." unless the locale names exactly one character.
char16_t DecimalSeparator();

// The separator of the named locale ("" for the environment's), without touching the process's
// locale; "." when the locale cannot be loaded or does not name exactly one character.
char16_t DecimalSeparatorOfLocale(const char* localeName);

// The rule applied to a locale's radix text (UTF-8): its single UTF-16 character, else ".".
char16_t DecimalSeparatorFromText(std::string_view radixUtf8);

#pragma once
// The analyzer's own exception record: a code and a wide text. Thrown by the ring buffer on a
// caller's programming error and shown by the worker threads' fatal handler.

#include <cstdint>
#include <string>
#include <utility>

class ZqExc {
public:
    ZqExc(int32_t code, std::u16string text) : m_code(code), m_text(std::move(text)) {}

    int32_t GetCode() const { return m_code; }
    const std::u16string& GetText() const { return m_text; }

private:
    int32_t m_code;
    std::u16string m_text;
};

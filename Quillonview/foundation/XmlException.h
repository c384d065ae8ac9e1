#pragma once
// The failure of turning a text into an XML element tree (unusable document, nesting too deep).

#include <stdexcept>
#include <string>

class XmlException : public std::runtime_error {
public:
    explicit XmlException(const std::string& message) : std::runtime_error(message) {}
    explicit XmlException(const char* message) : std::runtime_error(message) {}
};

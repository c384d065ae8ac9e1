#pragma once
// The exception of the bounded byte reader: a read that would pass the end of its range.
// Parsers of outside input let it travel up to the one place per packet, section or box that
// turns a failed parse into a report line.

#include <exception>

class OutOfBoundsException : public std::exception {
public:
    const char* what() const noexcept override { return "ByteReader: OutOfBoundsException"; }
};

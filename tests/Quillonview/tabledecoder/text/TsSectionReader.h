#pragma once
// A minimal section reassembler for the real-stream tests: reads a transport-stream file and
// returns the complete sections of one PID in arrival order, with a good CRC where the section
// syntax carries one. No section parser exists in the tree yet; this is test scaffolding, not
// a model for the analyser's reassembly.

#include <cstdint>
#include <string>
#include <vector>

namespace TextTest {

using Section = std::vector<std::uint8_t>;

// Sections of the PID whose table_id is one of tableIds (all when empty). Empty when the file
// cannot be read.
std::vector<Section> ReadSections(const std::string& path, std::uint16_t pid,
                                  const std::vector<std::uint8_t>& tableIds = {});

// The path of a file under the shared test data, or empty when the data is not there.
std::string SharedTestData(const std::string& relative);

// The lines of a text file (without line ends); empty when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path);

}  // namespace TextTest

#pragma once
// The named calls that presentation strings of the FIG definition may make ("@Name(Field)@"):
// each turns a number (a field's value or the record's key) into a text from the ensemble model.

#include "Quillonview/dab/ValueCell.h"

#include <cstdint>
#include <string>

namespace Dab {

class Ensemble;

ValueCell CallPresentationFunction(const Ensemble& ensemble, const std::string& name, std::int64_t argument);

// kHz as MHz without trailing zeros: 227360 gives "227.36", 100000 gives "100".
std::string FormatMhz(std::int64_t kHz);
ValueCell FormatMjdDate(std::int64_t mjd);
// The MJD whose five low bits are lowBits, in the 32-day window that starts at reference.
std::int64_t MjdFrom5Lsbs(std::int64_t lowBits, std::int64_t reference);

}  // namespace Dab

#pragma once
// Moving one SDI line between the matrix's packed 10-bit line memory (two runs per line) and a
// raw-SDI frame buffer of 8-, 10- or 16-bit symbols in which a line need not start on a byte.

#include "Zqapi/pixelconv/PxCnv.h"

namespace Zqapi {

// Raw symbol widths by the raw buffer's data format: 0 bytes, 1 packed 10-bit, else 16-bit words.
enum class RawSdiWidth { Bits8, Bits10, Bits16 };
RawSdiWidth RawSdiWidthOfFormat(int dataFormat) noexcept;

// Writes the two runs `inputs[0]`, `inputs[1]` (lines[0], numSymbols each) one after the other to
// the raw line that starts at output.lines[0], at bit `bitPhase` (0, 2, 4 or 6; 10-bit only) of that
// byte. The bits of the first byte below the phase are kept; the last written byte has zero bits
// above the last symbol.
void RawLineToSdi(RawSdiWidth width, int bitPhase, const PxCnvPlaneArgs inputs[2], const PxCnvPlaneArgs& output);

// Reads the raw line at input.lines[0], bit `bitPhase`, into the two runs `outputs[0]`, `outputs[1]`,
// each written from bit 0 of its line. Reads only the bytes that hold the line's symbols.
void RawLineFromSdi(RawSdiWidth width, int bitPhase, const PxCnvPlaneArgs& input, const PxCnvPlaneArgs outputs[2]);

}  // namespace Zqapi

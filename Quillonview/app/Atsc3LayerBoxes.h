#pragma once
// The adapter panel's three ATSC 3.0 layer boxes ("ALP", "ROUTE/MMT", "STLTP"): each sets the
// layer of the current ATSC 3.0 IP or file record and is ticked while the record's layer is its
// own.

#include <cstdint>
#include <string>

class Alias;
class GuiParams;
struct Atsc3IpFields;

namespace Atsc3LayerBoxes {

// The ATSC 3.0 address fields of an IP or file record; none for other records.
Atsc3IpFields* FieldsOf(GuiParams* params);
// The layer a box command stands for (33436 ALP 0, 33437 ROUTE/MMT 1, 33438 STLTP 2); -1 for
// another id.
std::int32_t LayerOfCommand(std::uint32_t id);
// A box was clicked: the record takes the box's layer and is normalised. True when the layer
// changed (the input parameters must then be applied again).
bool Choose(GuiParams& params, std::uint32_t id);
// A bandwidth was chosen in the bandwidth box for an ATSC 3.0 record (the STLTP layer uses it):
// the record takes a code of 0 (6 MHz), 1 (7 MHz) or 2 (8 MHz). True when it changed; other codes
// and other records change nothing.
bool ChooseBandwidth(GuiParams& params, std::int32_t code);
// The address row for an ATSC 3.0 IP or file record: the record takes the tunnel address typed
// (or the address of the alias chosen) and that alias, marked used when there is one; a text that
// is no address leaves the record as it is. True when the record changed; other records change
// nothing.
bool TakeAddress(GuiParams& params, const std::u16string& url, const Alias& alias);
// Whether the box is ticked for the record (never for a record without ATSC 3.0 fields).
bool IsTicked(GuiParams* params, std::uint32_t id);

}  // namespace Atsc3LayerBoxes

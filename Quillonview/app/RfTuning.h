#pragma once
// The main window's side of receiver tuning from the Home category: which tuning elements the
// current input record offers (the group-mask inputs of an RF record), the record shown in them,
// and what a tuning command does to the record. The window sends the record on to the input
// (InputParameters::Send) when a command changed it and writes a refusal to the message bar.
//
// Plain: the window hands in its ribbon and its current record.

#include "Quillonview/app/RibbonModel.h"

#include <cstdint>
#include <string>

class GuiParams;

namespace RfTuning {

// The group-mask inputs of a receiver record (RF of a transport-stream mode, DAB RF, ATSC 3.0 RF):
// its kind and every tuning value it offers, and the level and MER gauges only when the receiver
// said at the last tuning that it reports them. Other records change nothing.
void FillGroupInputs(const GuiParams* params, RibbonGroupInputs& in);

// Shows a receiver record (RF, DAB RF or ATSC 3.0 RF) in the tuning elements; nothing for other
// records.
void Show(GuiParams* params, RibbonBar& ribbon);

// The tuning on screen in one line: "Frequency: <box> | gauges: Level MER" (the gauges shown;
// "-" for none), empty while the frequency box is not shown.
std::u16string ShownText(const RibbonBar& ribbon);

struct Outcome {
    bool handled = false;     // a tuning command of a receiver record
    bool changed = false;     // the record's tuning changed: it is to be sent to the input
    std::u16string refusal;   // a value typed was refused, and why
};

// A tuning command (frequency, channel, bandwidth, standard, constellation, PLP or ISI id,
// segments, sub-channel, symbol rate and its detection, spectral inversion, LNB, antenna power)
// on the current record, when that is a receiver record (RF or DAB RF). The panel's elements
// change the record through the ribbon; the detection and the inversion are taken here. Of an
// ATSC 3.0 receiver's record the frequency (refused outside the tuner's range), the bandwidth and
// the inversion are taken here, and the panel shows the record again.
Outcome OnCommand(uint32_t id, GuiParams* params, RibbonBar& ribbon);

}  // namespace RfTuning

#pragma once
// The line 21 and WSS actions of the DMA-based engine: each wraps a line codec around the frame's
// record of one field and the field's one-line buffer (8-bit luma on the receive side, luma and
// interleaved chroma on the transmit side). A missing signal is no error.

#include "Zqapi/matrix/actions/MxAction.h"

namespace Zqapi::Dez1_0 {

class MxActionLine21Dec : public MxAction {
public:
    explicit MxActionLine21Dec(ZqMxLine21* record) : MxAction(kLine21Dec), m_Record(record) {}
    // Result: ZQAPI_E_INVALID_BUF without ok or a video buffer. 0 always.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;
    ZqMxLine21* m_Record;
};

class MxActionLine21Enc : public MxAction {
public:
    explicit MxActionLine21Enc(ZqMxLine21* record) : MxAction(kLine21Enc), m_Record(record) {}
    // Draws the pair, then clears the record's valid flag: a pair is sent once. 0 always.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;
    ZqMxLine21* m_Record;
};

class MxActionWssDec : public MxAction {
public:
    explicit MxActionWssDec(ZqMxWss* record) : MxAction(kWssDec), m_Record(record) {}
    // Result: ZQAPI_E_INVALID_BUF without ok or a video buffer, ZQAPI_E_NOT_SUPPORTED (record
    // untouched) on a frame that is not 625-line. 0 always.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;
    ZqMxWss* m_Record;
};

class MxActionWssEnc : public MxAction {
public:
    explicit MxActionWssEnc(ZqMxWss* record) : MxAction(kWssEnc), m_Record(record) {}
    // Draws records of state 0 and 1; ZQAPI_E_NOT_SUPPORTED for state 2. 0 always.
    ZQAPI_RESULT Execute(IMxFrame& frame, bool ok) override;
    ZqMxWss* m_Record;
};

}  // namespace Zqapi::Dez1_0

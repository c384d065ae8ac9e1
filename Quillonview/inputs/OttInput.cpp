/*
 * Send consumes the records of the listed ids on the spot, while other ids leave lParam untouched.
 */
#include "Quillonview/inputs/OttInput.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/RawByteBuffer.h"

int32_t OttInputAnalyzer::Send(uint32_t id, uint64_t, uint64_t lParam)
{
    switch (id) {
    case WM_APP_RECORDING_SIZE:
    case WM_APP_SNAPSHOT_REQUEST:
    case WM_APP_SET_DECODER_FEED:
    case WM_APP_LOG:
    case WM_APP_PCR_PID:
    case WM_APP_PCR_MEASUREMENT:
    case WM_APP_INPUT_STATUS:
    case WM_APP_DEMOD_EVENT:
    case WM_APP_DEPI_INFO:
        FreeMessagePayload(id, lParam);
        break;
    default:
        break;
    }
    return 0;
}

// The static ring is built on the first call and lives until program exit, so the reference
// outlives the analyzer.
RawByteBuffer& OttInputAnalyzer::GetRingBuffer()
{
    static RawByteBuffer ring(0);
    return ring;
}

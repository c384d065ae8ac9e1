#pragma once
// Presenters turn one elementary-stream record into information-tree lines. A view creates the
// presenter for the record at hand, asks it once to present itself under the stream's node and
// destroys it. Presenters that refer to a record without copying it need that record alive and
// unchanged while they are used.

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/gentree/GenTreeNode.h"

#include <memory>

class GenTreePresenter {
public:
    // Adds this presenter's lines under `parent`.
    virtual void Present(GenTreeNode& parent) = 0;
    virtual ~GenTreePresenter() = default;
};

// The base of every elementary-stream presenter.
class EsInfoPresenter : public GenTreePresenter {};

// The presenter of an audio record, chosen by its kind: the MPEG-H presenter (sharing the
// record's stream description) for MPEG-H, the AC-4 presenter (with its own copy of the table of
// contents) for AC-4, otherwise the basic audio presenter, with its own copy of the record.
std::unique_ptr<EsInfoPresenter> CreateEsInfoPresenter(const AudioEsInfo& record);
// The basic video presenter, bound to (not copying) the record.
std::unique_ptr<EsInfoPresenter> CreateVideoEsInfoPresenter(const VideoEsInfo* record);

// The "ES Info" lines of one stream under `node`, in the order the views use: the audio record
// when there is one, otherwise the video record (either may be null). The records are only read
// during the call.
void PresentEsRecords(GenTreeNode& node, const AudioEsInfo* audio, const VideoEsInfo* video);

// The application's current input kind (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB, 4 OTT, ...), which the
// video presenter asks: on ATSC inputs the caption section is always shown. 0 until set.
void SetEsInfoInputKind(int inputKind);
int GetEsInfoInputKind();

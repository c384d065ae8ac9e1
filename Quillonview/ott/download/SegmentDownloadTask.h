#pragma once
// One media or initialization segment transfer, queued by value on a track's worker thread.
// The transfer ends early when the worker is asked to cancel (a newer request for a live track
// replaces it) or when the downloader stops. Only a complete 200..206 answer gives a body: an
// error page or an error text is never handed on as segment data, and a whole file sent in answer
// to a byte range is cut to that range.

#include "Quillonview/foundation/Task.h"
#include "Quillonview/ott/download/HttpFetch.h"
#include "Quillonview/ott/manifest/DashTimeline.h"
#include "filters/common/AvTimeStamp.h"

#include <cstdint>
#include <string>
#include <vector>

class WorkerThread;

namespace Ott {

class SegmentDownloadTask : public Task {
public:
    // `client`, `worker` and `stop` (the last two may be null) outlive the task.
    SegmentDownloadTask(const TimelineSegment& segment, IHttpClient& client, const WorkerThread* worker,
                        const HttpCancel* stop);

    void Run() override;

    // The transfer answered 200..206 and was not cancelled.
    bool Succeeded() const { return m_error == HttpError::None && m_httpStatus >= 200 && m_httpStatus <= 206; }

    std::u16string m_url;
    std::u16string m_byteRange;
    ScaledTime m_startTime;
    ScaledTime m_duration;
    std::int64_t m_wallClockTime = 0;
    AvTimeStampPtr m_timeStamp;        // the segment's record, when the queuer made one
    std::vector<std::uint8_t> m_body;  // empty unless Succeeded()
    std::int32_t m_httpStatus = -1;    // -1 until a complete response arrived
    HttpError m_error = HttpError::Other;

private:
    IHttpClient* m_client;
    const WorkerThread* m_worker;
    const HttpCancel* m_stop;
};

}  // namespace Ott

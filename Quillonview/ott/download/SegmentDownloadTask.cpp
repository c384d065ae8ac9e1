/*
 * Runs one HTTP transfer and keeps its body only on success. Run fills the status fields first,
 * because Succeeded() decides from them whether the body is taken over.
 */
#include "Quillonview/ott/download/SegmentDownloadTask.h"

#include "Quillonview/foundation/WorkerThread.h"

namespace Ott {

SegmentDownloadTask::SegmentDownloadTask(const TimelineSegment& segment, IHttpClient& client,
                                         const WorkerThread* worker, const HttpCancel* stop)
    : m_url(segment.url),
      m_byteRange(segment.byteRange),
      m_startTime(segment.startTime),
      m_duration(segment.duration),
      m_wallClockTime(segment.wallClockTime),
      m_client(&client),
      m_worker(worker),
      m_stop(stop)
{
}

void SegmentDownloadTask::Run()
{
    const WorkerThread* worker = m_worker;
    const HttpCancel* stop = m_stop;
    // Either source alone ends the transfer, and a null one is skipped. The object lives on the
    // stack for the duration of Get.
    const HttpCancel cancel(
        [worker, stop] { return (worker && worker->CancelRequested()) || (stop && stop->IsCancelled()); });
    HttpResponse response = m_client->Get(m_url, m_byteRange, &cancel);
    if (!KeepAskedRange(response, m_byteRange))
        response.error = HttpError::Other;  // a whole file without the asked range is no segment
    m_error = response.error;
    // After an error the status keeps its earlier value, -1 on a first run.
    if (response.error == HttpError::None)
        m_httpStatus = response.status;
    m_body.clear();
    if (Succeeded())
        m_body = std::move(response.body);
}

}  // namespace Ott

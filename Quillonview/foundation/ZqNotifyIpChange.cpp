/*
 * Waits for address changes on a background thread and posts a message to the receiver. Start
 * opens the watch before launching the loop; Stop signals the watch, joins the loop and only then
 * closes it.
 */
#include "Quillonview/foundation/ZqNotifyIpChange.h"

ZqNotifyIpChange::ZqNotifyIpChange(IMessageTarget& receiver, std::uint32_t message,
                                   std::uint32_t messageParam)
    : m_receiver(receiver), m_message(message), m_messageParam(messageParam)
{
}

ZqNotifyIpChange::~ZqNotifyIpChange()
{
    Stop();
}

bool ZqNotifyIpChange::Start()
{
    // The future stays valid even after a failed wait has ended the loop, so starting again needs
    // Stop first.
    if (m_worker.valid())
        return false;
    int error = 0;
    if (!m_watch.Open(error))
        return false;
    m_worker = std::async(std::launch::async, [this] { return Run(); });
    return true;
}

void ZqNotifyIpChange::Stop()
{
    if (!m_worker.valid())
        return;
    m_watch.Stop();
    // Waits for Run to return and leaves the future invalid, which lets Start work again.
    m_worker.get();
    m_watch.Close();
}

std::int32_t ZqNotifyIpChange::Run()
{
    for (;;) {
        switch (m_watch.Wait(kWaitSliceMs)) {
        case Platform::AddressChangeWatch::Result::Changed:
            // One message per burst: only the first change after the receiver's last
            // ClearPending posts.
            if (!m_pending.exchange(true))
                m_receiver.PostMessage(m_message, m_messageParam, 0);
            break;
        case Platform::AddressChangeWatch::Result::Timeout:
            break;
        case Platform::AddressChangeWatch::Result::Stopped:
        case Platform::AddressChangeWatch::Result::Failed:
            return 0;
        }
    }
}

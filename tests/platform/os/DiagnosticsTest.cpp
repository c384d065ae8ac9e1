/*
 * Exercises the process-wide debug sink and user notifier, and the text and number of system
 * errors. SetDebugOutputSink and SetUserNotifier both hand back what was installed before, and
 * each test puts a working receiver back, since whatever it left would be seen by the tests after
 * it. The capturing classes lock their storage because messages also arrive from worker threads.
 */
#include "platform/os/DebugOutput.h"
#include "platform/os/SystemError.h"
#include "platform/os/UserNotifier.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DiagnosticsTestLocal {

namespace {

using Platform::UserMessageKind;

// Installs a capturing sink for the test's lifetime.
class DebugCapture {
public:
    DebugCapture()
    {
        // The sink holds this, so the object must stay where it is while installed. Both members
        // it uses are constructed before this body runs, so a call may come at once.
        m_previous = Platform::SetDebugOutputSink([this](std::string_view text) {
            std::lock_guard lock(m_mutex);
            // Stores a copy, as the view need not outlive the call.
            m_pieces.emplace_back(text);
        });
    }
    // The destructor body runs before the members are destroyed, so the sink is replaced while its
    // mutex and vector still exist.
    ~DebugCapture() { Platform::SetDebugOutputSink(std::move(m_previous)); }
    std::vector<std::string> Pieces()
    {
        // Returns a copy made under the lock, which the caller can read while other threads go on
        // writing.
        std::lock_guard lock(m_mutex);
        return m_pieces;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_pieces;
    Platform::DebugOutputSink m_previous;
};

TEST(DebugOutput, InstalledSinkReceivesNarrowAndWideTextAsUtf8)
{
    DebugCapture capture;
    Platform::OutputDebugString(std::string_view("PCR PID 0x100\n"));
    Platform::OutputDebugString(std::u16string_view(u"Service \u00C9\u20AC\n"));
    // Comparing whole vectors also checks that one call gives one piece.
    EXPECT_EQ(capture.Pieces(), (std::vector<std::string>{"PCR PID 0x100\n", "Service \xC3\x89\xE2\x82\xAC\n"}));
}

TEST(DebugOutput, PiecesFromSeveralThreadsArriveWhole)
{
    DebugCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // A line repeats one letter a hundred times, so a piece mixed from two threads would
            // fail the comparison with its own first letter. Four threads with 50 lines each make
            // the 200 pieces expected.
            const std::string line(100, static_cast<char>('a' + t));
            for (int i = 0; i < 50; ++i)
                Platform::OutputDebugString(std::string_view(line));
        });
    for (std::thread& th : threads)
        th.join();
    const std::vector<std::string> pieces = capture.Pieces();
    ASSERT_EQ(pieces.size(), 200u);
    for (const std::string& p : pieces)
        EXPECT_EQ(p, std::string(100, p.front()));
}

TEST(DebugOutput, RemovingTheSinkStopsTheCapture)
{
    std::vector<std::string> seen;
    auto previous = Platform::SetDebugOutputSink([&](std::string_view t) { seen.emplace_back(t); });
    Platform::OutputDebugString(std::string_view("one"));
    // Has to come before "two", which then goes to the earlier sink.
    Platform::SetDebugOutputSink(std::move(previous));
    Platform::OutputDebugString(std::string_view("two"));
    EXPECT_EQ(seen, std::vector<std::string>{"one"});
}

// Owns its strings, since ShowMessage is given views.
struct RecordedMessage {
    std::u16string text;
    std::u16string caption;
    UserMessageKind kind;
};

class RecordingNotifier : public Platform::IUserNotifier {
public:
    void ShowMessage(std::u16string_view text, std::u16string_view caption, UserMessageKind kind) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back({std::u16string(text), std::u16string(caption), kind});
    }
    std::vector<RecordedMessage> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    std::mutex m_mutex;
    std::vector<RecordedMessage> m_messages;
};

TEST(UserNotifier, DefaultWritesCaptionKindAndTextToStderr)
{
    // Relies on no other test having left its own notifier installed.
    auto notifier = Platform::GetUserNotifier();
    ASSERT_NE(dynamic_cast<Platform::StderrUserNotifier*>(notifier.get()), nullptr);
    // Capture must begin before the first message; GetCapturedStderr ends it and returns the text.
    testing::internal::CaptureStderr();
    Platform::ShowUserMessage(u"I-Thread int 7", u"Quillonview Unhandled exception 'int'", UserMessageKind::Warning);
    Platform::ShowUserMessage(u"ERROR: Unknown error\nTHREAD ID: 6001", u"Unexpected Quillonview Error - Action Required",
                              UserMessageKind::Error);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[Warning] Quillonview Unhandled exception 'int': I-Thread int 7\n"
              "[Error] Unexpected Quillonview Error - Action Required: ERROR: Unknown error\nTHREAD ID: 6001\n");
}

TEST(UserNotifier, InstalledNotifierGetsMessagesFromWorkerThreadsUntilRemoved)
{
    auto recorder = std::make_shared<RecordingNotifier>();
    auto previous = Platform::SetUserNotifier(recorder);
    // The default notifier is a real object, so there is a previous one even if none was
    // installed.
    ASSERT_NE(previous, nullptr);
    // Joined at once, so the message has been recorded before the notifier is removed.
    std::thread([] { Platform::ShowUserMessage(u"P-Thread", u"Quillonview Unhandled exception", UserMessageKind::Warning); })
        .join();
    auto replaced = Platform::SetUserNotifier(nullptr);
    EXPECT_EQ(replaced, recorder);
    ASSERT_NE(dynamic_cast<Platform::StderrUserNotifier*>(Platform::GetUserNotifier().get()), nullptr)
        << "null restores the stderr notifier";
    const std::vector<RecordedMessage> got = recorder->Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, u"P-Thread");
    EXPECT_EQ(got[0].caption, u"Quillonview Unhandled exception");
    EXPECT_EQ(got[0].kind, UserMessageKind::Warning);
}

}  // namespace

namespace {

TEST(SystemError, TextIsTheSystemsOneLineMessage)
{
    EXPECT_EQ(Platform::SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(Platform::SystemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(Platform::SystemErrorText(123456), "Unknown error 123456");
    // Cleared first, so the ENOENT read below has to come from the failed open. No other system
    // call should be put between the two, as it could change errno.
    errno = 0;
    EXPECT_LT(open("/nonexistent/qv/file", O_RDONLY), 0);
    EXPECT_EQ(Platform::GetLastError(), ENOENT);
}

}  // namespace

}  // namespace DiagnosticsTestLocal

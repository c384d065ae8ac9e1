#pragma once
// The main window with the program's real control thread behind it, wired as the program wires
// them: what is opened in it is read and analysed by the real input and processing threads, and the
// document asks the control thread for the analysis's copies. As the program's closing does, closing
// the window stops the control thread and ends the input pair it owns; the end of the object does
// the same first, before the window and the document go, also when a test returns early on a
// failed assertion: no worker thread outlives the window it posts to or the document its snapshots
// are written into.
//
// The window's sends to the worker threads wait for their answer without a bound: every step of a
// test on it has a hang guard, which ends the program naming the step and the threads' states.

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/inputs/ControlThread.h"
#include "HangGuard.h"

#include <chrono>
#include <cstdint>
#include <memory>

struct LiveFrame {
    static constexpr std::chrono::seconds kStepLimit{120};

    LiveFrame() : doc(DocumentContext()), frame(Access(), doc, 1.0f) {}
    ~LiveFrame()
    {
        guard.Step("the end of the control thread, its input pair, the window and the document");
        StopControl();
    }
    LiveFrame(const LiveFrame&) = delete;
    LiveFrame& operator=(const LiveFrame&) = delete;

    // Starts the control thread and the window (the program's order); false when the thread does not run.
    bool Start()
    {
        guard.Step("the control thread's start and the window's start-up");
        control = std::make_unique<ControlThread>(&frame);
        if (!control->Start(kThreadPriorityNormal, kInfinite))
            return false;
        frame.StartUp();
        return true;
    }
    // Stops the control thread and ends the input pair with it.
    void StopControl()
    {
        if (control) {
            control->Stop();
            control.reset();
        }
    }

    // First: it watches until everything else has gone.
    HangGuard guard{kStepLimit};
    CQvxOptions options;
    int32_t kind = 0;
    std::unique_ptr<ControlThread> control;
    CQuillonviewDoc doc;
    CMainFrame frame;

private:
    CQuillonviewDoc::Context DocumentContext()
    {
        CQuillonviewDoc::Context context;
        context.controlThread = [this]() -> IMessageHandler* { return control.get(); };
        context.inputKind = [this] { return kind; };
        return context;
    }
    CMainFrame::AppAccess Access()
    {
        CMainFrame::AppAccess access;
        access.options = &options;
        access.inputKind = [this] { return kind; };
        access.setInputKind = [this](int32_t k) { kind = k; };
        access.controlThread = [this]() -> IMessageHandler* { return control.get(); };
        access.stopControlThread = [this] { StopControl(); };
        return access;
    }
};

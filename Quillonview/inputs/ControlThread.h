#pragma once
// The control thread ("C-Thread", 6003): sits between the main window and the acquisition side.
// It owns the current input pair (processing object and input object of the selected kind),
// rebuilds it when the operator selects another kind or source, and routes every WM_APP message
// to the main window, the processing object, the input object or both.

#include "Quillonview/foundation/IMessageTarget.h"
#include "Quillonview/inputs/InputFactory.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <functional>
#include <memory>
#include <string>

class ControlThread : public ZqBaseThread {
public:
    // The factory of an input kind, or none for a kind without one.
    using FactoryProvider = std::function<std::unique_ptr<InputFactory>(int32_t kind)>;

    // mainWindow: where window messages go (may be none: they are then dropped). factories:
    // the factory of each kind (default: the built-in kinds).
    explicit ControlThread(IMessageTarget* mainWindow, FactoryProvider factories = DefaultFactories);
    ~ControlThread() override;

    // The built-in factories: the MPEG-TS kinds 0, 1 and 3.
    static std::unique_ptr<InputFactory> DefaultFactories(int32_t kind);

protected:
    int32_t OnMessage(const QueuedMessage& message) override;
    bool OnStart() override { return true; }
    void OnStop() override {}

private:
    void Rebuild();
    void DestroyPair();
    // Passes a message on as it came: a send is sent, a post posted (0 accepted, -1 refused).
    static int32_t Pass(IMessageHandler* target, const QueuedMessage& m);
    void ToWindow(uint32_t id, uint64_t wParam, uint64_t lParam);

    IMessageTarget* m_mainWindow;
    FactoryProvider m_factories;
    std::u16string m_source;
    int32_t m_kind = kInputKindNone;
    std::unique_ptr<InputAnalyzer> m_analyzer;
    std::unique_ptr<InputReader> m_reader;
};

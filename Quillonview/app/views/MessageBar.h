#pragma once
// The message bar: a dockable pane with two time-stamped lists in tabs at the bottom, "Info  "
// for what the operator should notice and "System  " for the system side.

#include "Quillonview/app/OutputLines.h"

#include <QDockWidget>
#include <QListWidget>

#include <functional>
#include <string_view>

class QTabWidget;

class COutputList : public QListWidget {
public:
    explicit COutputList(QWidget* parent = nullptr);
    // Appends a time-stamped line (the oldest goes beyond 250) and shows the newest.
    void AddLine(std::u16string_view text);
    OutputLines& Lines() { return m_lines; }
    // The horizontal extent: the widest line plus 5 pixels.
    void UpdateExtent();
    // Called with every line as it is added, time stamp included.
    void SetEcho(std::function<void(const QString& line)> echo) { m_echo = std::move(echo); }

private:
    OutputLines m_lines;
    std::function<void(const QString& line)> m_echo;
};

class CMessageBar : public QDockWidget {
public:
    static constexpr int kInfoTab = 0;
    static constexpr int kSystemTab = 1;

    explicit CMessageBar(QWidget* parent = nullptr);
    void AddInfo(std::u16string_view text, bool bringForward);
    void AddSystem(std::u16string_view text, bool bringForward);
    COutputList& InfoList() { return *m_info; }
    COutputList& SystemList() { return *m_system; }
    QTabWidget& Tabs() { return *m_tabs; }
    // Called with every line as it is added (system: the System list), for a record of the run.
    void SetEcho(std::function<void(bool system, const QString& line)> echo);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabWidget* m_tabs;
    COutputList* m_info;
    COutputList* m_system;
};

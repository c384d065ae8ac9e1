#pragma once
// Reading the lines of a tree widget in the panes' tests: texts, a child by its first words, and
// opening a line as a click on its button does.
#include <QTreeWidgetItem>

#include <string>
#include <vector>

namespace TreeItemText {

inline std::string Text(const QTreeWidgetItem* item)
{
    return item != nullptr ? item->text(0).toStdString() : std::string("<none>");
}

// The first child whose text starts with `prefix`; null when none.
inline QTreeWidgetItem* ChildStarting(QTreeWidgetItem* item, const std::string& prefix)
{
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (Text(item->child(i)).rfind(prefix, 0) == 0)
            return item->child(i);
    }
    return nullptr;
}

// Expands the line as a click on its button would (a collapsed line holds no real children until
// then, and on-demand lines are filled then); the line itself.
inline QTreeWidgetItem* Open(QTreeWidgetItem* item)
{
    if (item != nullptr)
        item->setExpanded(true);
    return item;
}

inline std::vector<std::string> ChildTexts(const QTreeWidgetItem* item)
{
    std::vector<std::string> texts;
    for (int i = 0; item != nullptr && i < item->childCount(); ++i)
        texts.push_back(Text(item->child(i)));
    return texts;
}

}  // namespace TreeItemText

#pragma once
// The adapter information dialog ("Adapter info"): a tree with the root "Interface" and the
// facts of the selected receiver port below it, and an OK button. It holds the description it
// shows until it is destroyed.

#include "Quillonview/app/AdapterInfo.h"

#include <QDialog>

#include <memory>

class QTreeWidget;

class CAdapterInfoDlg : public QDialog {
public:
    CAdapterInfoDlg(std::shared_ptr<const Adapter::Description> description, const AdapterInfo::UsbSpeedQuery& usbSpeed,
                    QWidget* parent = nullptr);
    QTreeWidget& Tree() { return *m_tree; }

private:
    std::shared_ptr<const Adapter::Description> m_description;
    QTreeWidget* m_tree;
};

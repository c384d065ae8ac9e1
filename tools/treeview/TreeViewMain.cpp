// qv-treeview FILE [--screenshot PNG]: analyses a transport-stream file as the dump tool does and
// shows its information trees: the transport-stream view (services and decoded tables) beside the
// PID tree. With --screenshot the window opens a few lines, saves its picture and quits.
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/infotrees/views/CTsInfoView.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "platform/gui/DisplayScale.h"
#include "platform/os/FileBytes.h"

#include <QApplication>
#include <QSplitter>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returns the first direct child whose first column begins with the prefix, case included, or
// null. A null item gives null as well, so lookups chain without a test at each step: where there
// is no "Tables" node, the search for "PAT" under it finds nothing either.
QTreeWidgetItem* ChildStarting(QTreeWidgetItem* item, const QString& prefix)
{
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        if (item->child(i)->text(0).startsWith(prefix))
            return item->child(i);
    }
    return nullptr;
}

// Accepts null, so a node that was not found is passed over.
void Expand(QTreeWidgetItem* item)
{
    if (item != nullptr)
        item->setExpanded(true);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const char* path = nullptr;
    const char* screenshot = nullptr;
    // The picture's name is consumed together with its option, so it is not taken for FILE. Of
    // several plain arguments the last one counts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = argv[++i];
        else
            path = argv[i];
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: qv-treeview FILE [--screenshot PNG]\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    if (!Platform::ReadFileBytes(path, bytes)) {
        std::fprintf(stderr, "qv-treeview: cannot open %s\n", path);
        return 1;
    }

    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    decoder->LoadTemplates(TableDecoder::TemplateSources::ProgramPresent());
    const DecoderTableIdExtProbe probe(*decoder);
    AnalysisDumpOptions options;
    options.probe = &probe;
    int result = 0;
    // The windows live while the analyser's results do.
    options.finished = [&](TsAnalyser& analyser) {
        // The trees are built over the analyser's own databases and must not outlive this
        // callback. Declared before the window, they are destroyed after it and its views.
        DocumentTrees trees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables());
        trees.Settings().inputTitle = QString::fromLocal8Bit(path).section('/', -1).toStdU16String();
        trees.SetTableDecoder(decoder.get());
        trees.RebuildTrees(DocumentTrees::HintPids | DocumentTrees::HintServices);

        QSplitter window;
        window.setWindowTitle("Quillonview - information trees");
        const float scale = Platform::DisplayScaleOf(&window);
        // Both views have the window as their parent and are deleted with it.
        auto* tsView = new CTsInfoView(trees, analyser.GetTsInfoDatabase(), analyser.GetRawTables(), nullptr, &window);
        tsView->OnInitialUpdate(decoder.get(), scale);
        tsView->SetActive(true);
        tsView->OnUpdate(0x101);
        auto* pidView = new CGenTreeView(&window);
        pidView->TreeCtrl().InitImageList(scale);
        pidView->TreeCtrl().SetTree(trees.PidTree(), true);
        window.addWidget(tsView);
        window.addWidget(pidView);
        window.resize(1100, 700);
        window.show();

        if (screenshot != nullptr) {
            // Both timers are started here but fire inside app.exec() below, while the locals
            // their lambdas refer to are still alive. Opening the nodes at 200 ms leaves 600 ms
            // for the repaint before the picture is taken at 800 ms.
            QTimer::singleShot(200, &window, [&] {
                QTreeWidgetItem* top = tsView->TreeCtrl().topLevelItem(0);
                QTreeWidgetItem* services = ChildStarting(top, "Services");
                Expand(services);
                // QTreeWidgetItem::child gives null for a row that does not exist, so an empty
                // services node opens nothing further.
                Expand(services != nullptr ? services->child(0) : nullptr);
                QTreeWidgetItem* tables = ChildStarting(top, "Tables");
                Expand(tables);
                QTreeWidgetItem* pat = ChildStarting(tables, "PAT");
                Expand(pat);
                QTreeWidgetItem* table = pat != nullptr ? pat->child(0) : nullptr;
                Expand(table);
                tsView->TreeCtrl().setCurrentItem(table);
                QTreeWidgetItem* pids = pidView->TreeCtrl().topLevelItem(0);
                // Index 3 is the fourth entry under the PID tree's root; with three or fewer the
                // tree stays as it is.
                if (pids != nullptr && pids->childCount() > 3)
                    Expand(pids->child(3));
            });
            QTimer::singleShot(800, &window, [&] {
                // The save decides the exit code, 0 when the picture was written and 1 when not.
                // Without --screenshot the result stays 0.
                result = window.grab().save(QString::fromLocal8Bit(screenshot)) ? 0 : 1;
                app.quit();
            });
        }
        // The event loop runs inside the analysis callback, so RunAnalysisDump does not return
        // until the window is closed or the picture is taken.
        app.exec();
    };
    RunAnalysisDump(bytes, options);
    return result;
}

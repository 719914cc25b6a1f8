// Scripts in the window: "Run script…" and "Stop script" (F5, Shift+F5) in the receive list's
// context menu; the script works on the window's own core, so its lines are numbered and
// listed as SEND's are, and its output shows in the "Script" window.
#include "CoreSession.h"
#include "FormSCRIPT.h"
#include "Handler.h"
#include "LuaHost.h"
#include "Tmy_COM.h"
#include "Unit_main_qelm18.h"

#include <QAction>
#include <QShortcut>

// Lets the window run a Lua script against its own core. The actions and shortcuts call RunScript,
// which asks for a file, then RunScriptFile, which builds a LuaHost on one CoreSession kept for
// every run and feeds the host's output into the Script window. The Run and Stop actions are
// enabled in turn: Run is off while a script runs and comes back when finished is emitted.
// StopScript only asks the host to stop, and the finished handler resets the actions.
void TFormPLUV::connectScriptHandlers()
{
    ActionSCRIPT_RUN = new QAction(QStringLiteral("Run script…"), this);
    ActionSCRIPT_RUN->setObjectName(QStringLiteral("ActionSCRIPT_RUN"));
    ActionSCRIPT_RUN->setShortcut(QKeySequence(Qt::Key_F5));
    ActionSCRIPT_STOP = new QAction(QStringLiteral("Stop script"), this);
    ActionSCRIPT_STOP->setObjectName(QStringLiteral("ActionSCRIPT_STOP"));
    ActionSCRIPT_STOP->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
    // Stop starts disabled; RunScriptFile enables it and the finished handler disables it again.
    ActionSCRIPT_STOP->setEnabled(false);
    MemoUTIL_REC->addContextAction(ActionSCRIPT_RUN);
    MemoUTIL_REC->addContextAction(ActionSCRIPT_STOP);
    plat::connectHandler(ActionSCRIPT_RUN, &QAction::triggered, this, [this] { RunScript(); });
    plat::connectHandler(ActionSCRIPT_STOP, &QAction::triggered, this, [this] { StopScript(); });
    // The same keys also get QShortcut objects on the window, so they work without opening the
    // receive list's menu.
    ShortcutSCRIPT_RUN = new QShortcut(QKeySequence(Qt::Key_F5), this);
    ShortcutSCRIPT_RUN->setObjectName(QStringLiteral("ShortcutSCRIPT_RUN"));
    plat::connectHandler(ShortcutSCRIPT_RUN, &QShortcut::activated, this, [this] { RunScript(); });
    ShortcutSCRIPT_STOP = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5), this);
    ShortcutSCRIPT_STOP->setObjectName(QStringLiteral("ShortcutSCRIPT_STOP"));
    plat::connectHandler(ShortcutSCRIPT_STOP, &QShortcut::activated, this, [this] { StopScript(); });
}

void TFormPLUV::RunScript()
{
    // A second run is refused while one is going, whether it is asked for from the menu or with
    // F5.
    if (Script && Script->running())
        return;
    const QString file = plat::openFileDialog(this, QStringLiteral("Run script"), QStringLiteral("Lua scripts (*.lua);;All files (*)"));
    if (file.isEmpty())
        return;
    RunScriptFile(file);
}

void TFormPLUV::RunScriptFile(const QString &file)
{
    // The Script window and its Stop button connection are made once and kept for later runs.
    if (!FormSCRIPT) {
        FormSCRIPT = new TFormSCRIPT(this);
        plat::connectHandler(FormSCRIPT->BitBtnSCRIPT_STOP, &QPushButton::clicked, this, [this] { StopScript(); });
    }
    // One CoreSession per window, reused by every script run.
    if (!ScriptSession)
        ScriptSession = new headless::CoreSession(Core, this);
    // Any earlier host is deleted before a new one is made, and its connections go with it.
    delete Script;
    headless::LuaHost::Settings s;
    // With no link, the port is an empty string.
    s.port = Core->linked() ? Core->portObject()->CommPort : QString();
    s.model = Core->Model;
    // The lambda reads the 900 tab's boxes when the script asks for them, not when the host is
    // made, so edits made during a run are seen.
    s.inventoryCommand = [this] { return InventoryStartCommand(); };
    Script = new headless::LuaHost(ScriptSession, s, this);
    connect(Script, &headless::LuaHost::printed, FormSCRIPT, &TFormSCRIPT::showLine);
    // Each check shows PASS or FAIL, its name and, if there is one, the detail after a colon; e.g.
    // name ant1, ok false and detail low give "FAIL ant1: low".
    connect(Script, &headless::LuaHost::checked, FormSCRIPT, [this](const QString &name, bool ok, const QString &detail) {
        FormSCRIPT->showLine((ok ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name
                             + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
    });
    connect(Script, &headless::LuaHost::inventoried, FormSCRIPT, [this](const headless::AntennaFigures &f) {
        // One line per tag, then the summary line.
        for (const headless::TagFigures &t : f.tags)
            FormSCRIPT->showLine(headless::tagLine(t));
        FormSCRIPT->showLine(headless::summaryLine(f));
    });
    connect(Script, &headless::LuaHost::finished, FormSCRIPT, [this](int code, const QString &error) {
        FormSCRIPT->showFinished(code, error);
        ActionSCRIPT_RUN->setEnabled(true);
        ActionSCRIPT_STOP->setEnabled(false);
    });
    FormSCRIPT->showStarted(file);
    FormSCRIPT->show();
    // Run is disabled and Stop enabled before start; the finished handler turns them back.
    ActionSCRIPT_RUN->setEnabled(false);
    ActionSCRIPT_STOP->setEnabled(true);
    Script->start(file);
}

void TFormPLUV::StopScript()
{
    if (Script)
        Script->stop();
}

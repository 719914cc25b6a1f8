// How the tag window is opened; the core gathers its statistics. It changes nothing of the
// console's own windows, lists or handlers.
#include "FormTAGS.h"
#include "Handler.h"
#include "Unit_main_qelm18.h"

#include <QAction>
#include <QShortcut>

void TFormPLUV::connectTagViewHandlers()
{
    ActionTAGS_VIEW = new QAction(QStringLiteral("Tag view…"), this);
    ActionTAGS_VIEW->setObjectName(QStringLiteral("ActionTAGS_VIEW"));
    ActionTAGS_VIEW->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    MemoUTIL_REC->addContextAction(ActionTAGS_VIEW);
    MemoANT_TEST_TAGS->addContextAction(ActionTAGS_VIEW);
    plat::connectHandler(ActionTAGS_VIEW, &QAction::triggered, this, [this] { OpenTagView(); });
    ShortcutTAGS_VIEW = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    ShortcutTAGS_VIEW->setObjectName(QStringLiteral("ShortcutTAGS_VIEW"));
    plat::connectHandler(ShortcutTAGS_VIEW, &QShortcut::activated, this, [this] { OpenTagView(); });
}

void TFormPLUV::OpenTagView()
{
    if (!FormTAGS)
        FormTAGS = new TFormTAGS(&Core->TagStatsAll, this);
    FormTAGS->show();
    FormTAGS->raise();
    FormTAGS->activateWindow();
}

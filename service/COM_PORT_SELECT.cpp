#include "COM_PORT_SELECT.h"
#include "PortChoice.h"

#include <Errors.h>
#include <FileSave.h>
#include <Handler.h>
#include <Widgets.h>

#include <QDir>
#include <QFile>
#include <QWindow>


TForm2::TForm2(QWidget *parent, const QString &folder) : QWidget(parent), folder_(folder)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setWindowFlag(Qt::Window);
    // 8 points at 96 dpi, in the stand-in Form1 uses.
    setFont(plat::windowsFont(QStringLiteral("MS Sans Serif"), 11));
    fitOuterSize();
    move(477, 367);

    Label1 = plat::makeLabel(this, QStringLiteral("Label1"), QStringLiteral("SELECT Serial PORT"));
    Label1->move(48, 24);
    Label1->adjustSize();

    QStringList items;
    for (int i = 1; i <= 10; ++i)
        items << QStringLiteral("COM%1").arg(i);
    cbSelectCOM_PORT = plat::makeCombo(this, QStringLiteral("cbSelectCOM_PORT"), QStringLiteral("COM1"), items);
    cbSelectCOM_PORT->setGeometry(192, 16, 145, 21);

    FormCreate();
    // Every edit and every pick writes the file; the last text wins.
    plat::connectHandler(cbSelectCOM_PORT, &QComboBox::editTextChanged, this, [this] { cbSelectCOM_PORTChange(); });
}

QSize TForm2::clientSizeFor(const QMargins &frame)
{
    return {kOuterSize.width() - frame.left() - frame.right(), kOuterSize.height() - frame.top() - frame.bottom()};
}

void TForm2::fitOuterSize()
{
    // The frame is known only once the window system has framed the window; until then it counts as none.
    const QSize want = clientSizeFor(windowHandle() ? windowHandle()->frameMargins() : QMargins());
    if (size() != want)
        resize(want);
}

void TForm2::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    fitOuterSize();
}

void TForm2::moveEvent(QMoveEvent *e)
{
    // A window manager reports its frame with the move that places the framed window.
    QWidget::moveEvent(e);
    if (isVisible())
        fitOuterSize();
}

void TForm2::FormCreate()
{
    const QString s = ReadPortChoice(folder_);
    QSignalBlocker block(cbSelectCOM_PORT);
    cbSelectCOM_PORT->setEditText(s);
}

void TForm2::cbSelectCOM_PORTChange()
{
    // The file keeps its last good line. Said once, not at every keystroke, until a write
    // goes through again.
    QString why;
    const bool ok = WritePortChoice(cbSelectCOM_PORT->currentText(), folder_, &why);
    const bool firstFailure = !ok && !writeFailed_;
    writeFailed_ = !ok;
    if (firstFailure)
        throw plat::Error(why + QStringLiteral(" The port choice is not kept."));
}

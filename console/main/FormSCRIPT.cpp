/*
 * Builds the "Script" window and keeps it in step with one script run: a status label and a Stop
 * button above a monospace memo. showStarted names the file and enables Stop, showLine appends
 * each printed line, and showFinished appends how the run ended and disables Stop again.
 */
#include "FormSCRIPT.h"

#include "Memo.h"
#include "Widgets.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormSCRIPT::TFormSCRIPT(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormSCRIPT"));
    setWindowTitle(QStringLiteral("Script"));
    resize(560, 320);
    auto *v = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    LabelSCRIPT_STATUS = plat::makeLabel(this, QStringLiteral("LabelSCRIPT_STATUS"), QString());
    BitBtnSCRIPT_STOP = plat::makeButton(this, QStringLiteral("BitBtnSCRIPT_STOP"), QStringLiteral("Stop script"));
    BitBtnSCRIPT_STOP->setEnabled(false);
    row->addWidget(LabelSCRIPT_STATUS, 1);
    row->addWidget(BitBtnSCRIPT_STOP);
    v->addLayout(row);
    MemoSCRIPT = new plat::Memo(this, QStringLiteral("MemoSCRIPT"));
    MemoSCRIPT->setFont(plat::windowsFont(QStringLiteral("Courier New"), 11, false));
    v->addWidget(MemoSCRIPT, 1);
}

void TFormSCRIPT::showStarted(const QString &file)
{
    MemoSCRIPT->appendLine(QStringLiteral("--- ") + file);
    LabelSCRIPT_STATUS->setText(QFileInfo(file).fileName() + QStringLiteral(" running"));
    BitBtnSCRIPT_STOP->setEnabled(true);
}

void TFormSCRIPT::showLine(const QString &line) { MemoSCRIPT->appendLine(line); }

void TFormSCRIPT::showFinished(int exitCode, const QString &error)
{
    // With no error text the end reads "exit" and the code, e.g. "exit 0"; any error text replaces
    // the exit code entirely.
    const QString end = error.isEmpty() ? QStringLiteral("exit %1").arg(exitCode) : error;
    MemoSCRIPT->appendLine(QStringLiteral("--- ") + end);
    // Keeps only the label's first word, the file name that showStarted put before " running", so
    // "run.lua running" becomes "run.lua: exit 0".
    LabelSCRIPT_STATUS->setText(LabelSCRIPT_STATUS->text().section(QLatin1Char(' '), 0, 0) + QStringLiteral(": ") + end);
    BitBtnSCRIPT_STOP->setEnabled(false);
}

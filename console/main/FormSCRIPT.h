#pragma once
// The "Script" window: what a script run from the console prints and checks, and how it
// ended. It shows; the script host lives with the console window.
#include <QWidget>

class QLabel;
class QPushButton;
namespace plat {
class Memo;
}

class TFormSCRIPT : public QWidget {
    Q_OBJECT
public:
    explicit TFormSCRIPT(QWidget *parent = nullptr);

    void showStarted(const QString &file);
    void showLine(const QString &line);
    void showFinished(int exitCode, const QString &error);

    plat::Memo *MemoSCRIPT = nullptr;
    QLabel *LabelSCRIPT_STATUS = nullptr;
    QPushButton *BitBtnSCRIPT_STOP = nullptr;
};

#pragma once
// The window that changes the port choice file "SRV.dat".
#include "PortChoice.h"

#include <QMargins>
#include <QSize>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr, const QString &folder = {});

    QLabel *Label1;
    QComboBox *cbSelectCOM_PORT;

    void FormCreate();
    void cbSelectCOM_PORTChange();

    // The designed size is the outer one, frame included.
    static constexpr QSize kOuterSize{425, 256};
    static QSize clientSizeFor(const QMargins &frame);
    void fitOuterSize();

protected:
    void showEvent(QShowEvent *e) override;
    void moveEvent(QMoveEvent *e) override;

private:
    QString folder_;
    bool writeFailed_ = false;
};

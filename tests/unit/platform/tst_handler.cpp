// The handler wrapper: an error ends the handler and shows one box; boxes never stack; a
// window closed for a termination signal waits on no box.
#include "Errors.h"
#include "Handler.h"

#include <QTest>
#include <QWidget>

#include <stdexcept>

class TestHandler : public QObject {
    Q_OBJECT
private slots:
    void errorBoxesDoNotStack()
    {
        int shown = 0;
        auto old = plat::setErrorBox([&](const QString &) {
            ++shown;
            // An error raised while the box is open is not shown on top of it.
            plat::guarded([] { throw plat::Error(QStringLiteral("second")); });
        });
        plat::guarded([] { throw plat::Error(QStringLiteral("first")); });
        QCOMPARE(shown, 1);
        plat::guarded([] { throw std::runtime_error("third"); });
        QCOMPARE(shown, 2);
        plat::setErrorBox(old);
    }

    // A window whose closing fails (a stop written to a device that is gone) closes all the
    // same, and no box is shown for it: nobody may be there to answer.
    void closingForASignalShowsNoBox()
    {
        struct Failing : QWidget {
            void closeEvent(QCloseEvent *e) override
            {
                plat::guarded([] { plat::messageBox(nullptr, QStringLiteral("closing")); });
                plat::guarded([] { throw plat::Error(QStringLiteral("COM1: Input/output error; the line was not sent")); });
                QWidget::closeEvent(e);
            }
        } w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        int boxes = 0;
        const plat::ErrorBoxFn oldError = plat::setErrorBox([&](const QString &) { ++boxes; });
        const plat::MessageBoxFn oldMessage = plat::setMessageBox([&](QWidget *, const QString &, const QString &) { ++boxes; });
        plat::closeAllWindowsUnattended();
        QVERIFY(!w.isVisible());
        QCOMPARE(boxes, 0);
        plat::setErrorBox(oldError);
        plat::setMessageBox(oldMessage);
    }
};

QTEST_MAIN(TestHandler)
#include "tst_handler.moc"

// The handler wrapper: an error ends the handler and shows one box; boxes never stack.
#include "Errors.h"
#include "Handler.h"

#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestHandler)
#include "tst_handler.moc"

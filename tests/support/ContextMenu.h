#pragma once
// A list's context menu opened as a right click does (popup menus are not reachable through
// accessibility): looked at, or its entry named by path triggered, through submenus
// ("Timestamps", "Time of day"), telling what the last menu on the way held.
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include <functional>

// Opens the list's context menu as a right click does, hands it to use, then closes it.
inline void withContextMenu(QWidget *list, const std::function<void(QMenu *)> &use)
{
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        use(menu);
        menu->close();
    });
    QWidget *target = list;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(list))
        target = area->viewport();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &e);
}

// Entries as "text", "-" for a separator, "text [x]" / "text [ ]" for a checkable entry.
inline bool triggerContextEntry(QWidget *list, const QStringList &path, QStringList *entries = nullptr)
{
    bool found = false;
    withContextMenu(list, [&](QMenu *menu) {
        QMenu *at = menu;
        for (const QString &step : path) {
            QAction *hit = nullptr;
            if (entries)
                entries->clear();
            for (QAction *a : at->actions()) {
                if (entries)
                    *entries << (a->isSeparator() ? QStringLiteral("-")
                                                  : a->text() + (a->isCheckable() ? (a->isChecked() ? " [x]" : " [ ]") : ""));
                if (a->text() == step)
                    hit = a;
            }
            if (!hit)
                break;
            if (hit->menu()) {
                at = hit->menu();
                continue;
            }
            found = true;
            hit->trigger();
        }
    });
    return found;
}

#pragma once

#include "QMainWidget.h"

#include <QEvent>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace windowtest {

constexpr int kWaitMs = 30000;

// Prepares this process to run the browser's window the way the browser does
// (data folders, history.db in the test's own home), with `startPage` as the
// page of new tabs. The web engine starts with the first window.
void prepareBrowser(const QString& startPage);

// A main window as the browser makes it; `arguments` as the program's (the
// program name first).
std::unique_ptr<QMainWidget> makeWindow(const QStringList& arguments);

// A mouse event at the global position `global`, sent to `target` through the
// application, so that the window's application-wide filter sees it.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons);
// Moves the mouse over the window (no button), then presses at `from`, moves
// to `to` in steps of `step` and releases there; every event goes to
// `target`.
void drag(QWidget* target, const QPoint& from, const QPoint& to, int steps = 1);

// The shown tabs stand side by side in page order, none over another, all
// inside the tab strip.
void expectTabsSideBySide(QMainWidget* window);

} // namespace windowtest

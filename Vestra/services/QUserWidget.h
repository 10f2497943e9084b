#pragma once

#include "VestraExport.h"

#include <QPoint>
#include <QWidget>

namespace Ui {
class QUserWidget;
}

// The account popup under the title bar's avatar: picture, nickname with the
// kind of login, account number and a logout button. Hides itself when
// another window becomes active.
class VESTRA_EXPORT QUserWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QUserWidget(QWidget* parent = nullptr);
    ~QUserWidget() override;

    void initGUI();
    // Refreshes, then shows the popup with the middle of its top edge at the
    // point (screen coordinates) and makes it the active window.
    void exec(QPoint point);
    // The labels from the session's account.
    void refreshUI();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void signal_logout();

public slots:
    void onLogout();

private:
    Ui::QUserWidget* ui;
};

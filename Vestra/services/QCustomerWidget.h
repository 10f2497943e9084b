#pragma once

#include "VestraExport.h"

#include <QPoint>
#include <QWidget>

namespace Ui {
class QCustomerWidget;
}

// The customer-service popup: a button that opens the support chat, the
// service hours and the account id that the support staff ask for. Opens
// below a point of the caller's choice and hides when it loses activation.
class VESTRA_EXPORT QCustomerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QCustomerWidget(QWidget* parent = nullptr);
    ~QCustomerWidget() override;

    // The account line, from the session's current state.
    void refreshUI();
    // Shows the popup with the middle of its top edge at the point.
    void exec(QPoint point);

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void onBtnCustomer();

private:
    Ui::QCustomerWidget* ui;
};

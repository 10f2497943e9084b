#pragma once

#include "VestraExport.h"

#include "QBaseDialog.h"

namespace Ui {
class QAboutDialog;
}

// The about box: the product's picture, display name and version.
class VESTRA_EXPORT QAboutDialog : public QBaseDialog
{
    Q_OBJECT

public:
    explicit QAboutDialog(QWidget* parent = nullptr);
    ~QAboutDialog() override;

public slots:
    // The product's home page through the link redirect.
    void onBtnWebSite();
    // A mail to the support desk about this product. Not wired in the box
    // itself; hosts may call or connect it.
    void onBtnContact();

private:
    Ui::QAboutDialog* ui;
};

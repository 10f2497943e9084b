#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class QAddWebsiteDialog;
}

// The small frameless dialog in which the user names a website and gives its
// address. Both texts are trimmed and must not be empty; the address is fixed
// up as the browser's address field does it ("example.com" becomes
// "http://example.com/") and must then be an http or https address with a host.
class QAddWebsiteDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QAddWebsiteDialog(QWidget* parent = nullptr);
    ~QAddWebsiteDialog() override;

    // exec() centred over the parent widget, when there is one.
    int execCenter();

signals:
    // The name trimmed and the fixed-up address, fully encoded.
    void apply(QString name, QString url);

public slots:
    void onBtnClose();
    void onBtnApply();
    void onBtnCancel();

private:
    void showHint(const QString& text);

    Ui::QAddWebsiteDialog* ui;
};

#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class QAddWebsiteDialog;
}

// The small frameless dialog in which the user names a website and gives its
// address. Both texts are trimmed and must not be empty; neither the scheme
// nor the form of the address is checked.
class QAddWebsiteDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QAddWebsiteDialog(QWidget* parent = nullptr);
    ~QAddWebsiteDialog() override;

    // exec() centred over the parent widget, when there is one.
    int execCenter();

signals:
    void apply(QString name, QString url);

public slots:
    void onBtnClose();
    void onBtnApply();
    void onBtnCancel();

private:
    void showHint(const QString& text);

    Ui::QAddWebsiteDialog* ui;
};

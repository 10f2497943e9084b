#pragma once

#include "VestraExport.h"

#include "QBaseDialog.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QHttpDownload;

namespace Ui {
class QCheckUpdateDialog;
}

// The update offer: says the program is current, or offers a newer version,
// downloads its installer with a progress bar and hands it over. The
// installer runs only once its SHA-256 equals the one the update reply gave
// (checked over a private copy, which is what runs);
// the application ends only when the installer has really started.
class VESTRA_EXPORT QCheckUpdateDialog : public QBaseDialog
{
    Q_OBJECT

public:
    // Starts a program from an argument list; false when it could not start.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    // Ends the application with the given code.
    using Quitter = std::function<void(int code)>;

    explicit QCheckUpdateDialog(QWidget* parent = nullptr);
    ~QCheckUpdateDialog() override;

    void setUrl(const QString& url);
    void setProductVersion(const QString& version);
    void setUpdateContent(const QString& text);
    void setForceUpgrade(bool force);
    // The installer's SHA-256 in hexadecimal, from the update reply's "sha256".
    void setSha256(const QString& sha256);

    // Where the installer of the current product is saved.
    static QString installerPath();

    // Replace how the installer is started and the application ended (tests);
    // an empty function restores the default (plat's process start,
    // QCoreApplication::exit).
    static void setLauncher(Launcher launcher);
    static void setQuitter(Quitter quitter);

public slots:
    void onBtnUpdate();
    void onBtnIgnore();
    void onDownloadError(int code);
    void onDownloadFinished();
    void onDownloadProgress(qlonglong received, qlonglong total);

protected:
    void onKeyEscape() override;
    void onKeyEnter() override;

private:
    // Back from the progress view to the offer, with the error in a box.
    void showOfferAgain(const QString& error);

    Ui::QCheckUpdateDialog* ui;
    QString m_version;
    QString m_url;
    std::unique_ptr<QHttpDownload> m_download;
    bool m_forceUpgrade = false;
    QString m_sha256;
};

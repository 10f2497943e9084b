#include "QCheckUpdateDialog.h"

#include "CSetting.h"
#include "CVerifiedInstaller.h"
#include "HRequest.h"
#include "Process.h"
#include "QFormScale.h"
#include "QHttpDownload.h"
#include "QMsgBox.h"
#include "QUser.h"
#include "logger.h"
#include "ui_QCheckUpdateDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// QHttpDownload's code for a save file that cannot be opened.
constexpr int kFileError = 1026;

QCheckUpdateDialog::Launcher& launcher()
{
    static QCheckUpdateDialog::Launcher value;
    return value;
}

QCheckUpdateDialog::Quitter& quitter()
{
    static QCheckUpdateDialog::Quitter value;
    return value;
}

} // namespace

QCheckUpdateDialog::QCheckUpdateDialog(QWidget* parent) : QBaseDialog(parent), ui(new Ui::QCheckUpdateDialog)
{
    ui->setupUi(this);
    formscale::Exceptions exceptions;
    exceptions.keepMargins.append(ui->horizontalLayout_2);
    formscale::apply(this, exceptions);
    initDialog(QStringLiteral(":/qss/checkUpdate.css"));
    connect(ui->btnClose, SIGNAL(clicked()), this, SLOT(onClose()));
    connect(ui->btnIgnore, SIGNAL(clicked()), this, SLOT(onBtnIgnore()));
    connect(ui->btnOk, SIGNAL(clicked()), this, SLOT(onBtnUpdate()));
    ui->btnIgnore->hide();
    ui->frameProgress->hide();
    ui->labelProgressValue->hide();
    ui->frameUpdateContent->hide();
}

QCheckUpdateDialog::~QCheckUpdateDialog()
{
    // Stops a running download before the form it reports to goes away.
    m_download.reset();
    delete ui;
}

void QCheckUpdateDialog::setUrl(const QString& url)
{
    m_url = url;
}

void QCheckUpdateDialog::setProductVersion(const QString& version)
{
    m_version = version;
    ui->labelMsg->setText(tr("发现新版本%1，是否更新？").arg(version));
    ui->btnIgnore->show();
}

void QCheckUpdateDialog::setUpdateContent(const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    ui->textBrowser->setText(text);
    ui->frameUpdateContent->show();
}

void QCheckUpdateDialog::setForceUpgrade(bool force)
{
    m_forceUpgrade = force;
    ui->btnIgnore->setVisible(!force);
    ui->btnClose->setVisible(!force);
}

void QCheckUpdateDialog::setSha256(const QString& sha256)
{
    m_sha256 = sha256.trimmed().toLower();
}

QString QCheckUpdateDialog::installerPath()
{
    return QStringLiteral("%1/%2_install.exe")
        .arg(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
             QUser::Instance()->getProduct().getId());
}

void QCheckUpdateDialog::setLauncher(Launcher value)
{
    launcher() = std::move(value);
}

void QCheckUpdateDialog::setQuitter(Quitter value)
{
    quitter() = std::move(value);
}

void QCheckUpdateDialog::onBtnUpdate()
{
    if (m_version.isEmpty()) {
        onOK();
        return;
    }
    ui->frameProgress->show();
    ui->frameUpdateInfo->hide();
    ui->btnOk->hide();
    ui->btnIgnore->hide();
    ui->progressBar->setValue(0);
    ui->labelProgressValue->show();

    m_download = std::make_unique<QHttpDownload>();
    m_download->setUrl(m_url);
    const QString path = installerPath();
    // A file left by an earlier attempt would be resumed, and its bytes
    // are not known to belong to this version.
    QFile::remove(path);
    // On Windows the Downloads folder always exists; a fresh Linux account
    // may lack it, and the download would fail with "cannot create".
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_download->setSavePath(path);
    connect(m_download.get(), SIGNAL(signal_error(int)), this, SLOT(onDownloadError(int)));
    connect(m_download.get(), SIGNAL(signal_progress(qlonglong, qlonglong)), this,
            SLOT(onDownloadProgress(qlonglong, qlonglong)));
    connect(m_download.get(), SIGNAL(signal_finished()), this, SLOT(onDownloadFinished()));
    ui->progressBar->setTextVisible(false);
    m_download->start(QThread::InheritPriority);
}

void QCheckUpdateDialog::onBtnIgnore()
{
    CSetting::setValue(m_version, QStringLiteral("ignore"), true);
    onClose();
}

void QCheckUpdateDialog::onKeyEscape()
{
    onClose();
}

void QCheckUpdateDialog::onKeyEnter()
{
    onBtnUpdate();
}

void QCheckUpdateDialog::onDownloadProgress(qlonglong received, qlonglong total)
{
    const int percent = total > 0 ? static_cast<int>(double(received) / double(total) * 100.0) : 0;
    ui->labelProgressValue->setText(QStringLiteral("%1%").arg(percent));
    ui->progressBar->setValue(percent);
}

void QCheckUpdateDialog::onDownloadError(int code)
{
    showOfferAgain(code == kFileError ? tr("创建下载文件失败！") : HRequest::getCurlErrMsg(code));
}

void QCheckUpdateDialog::showOfferAgain(const QString& error)
{
    ui->frameProgress->hide();
    ui->frameUpdateInfo->show();
    ui->btnOk->show();
    ui->btnIgnore->show();
    QMsgBox::showError(error, 1);
}

void QCheckUpdateDialog::onDownloadFinished()
{
    if (!m_download) {
        return;
    }
    // The thread emits its last signal just before its run ends; the file is
    // closed by then, and waiting makes sure of it.
    m_download->wait();
    const QString path = m_download->getSavePath();
    // The private copy is checked and run, never the download itself, which
    // may be replaced between the check and the start.
    CVerifiedInstaller installer;
    if (!installer.prepare(path, m_sha256)) {
        QLOG_ERROR(L"update installer %s does not match the published SHA-256", path.toStdWString().c_str());
        // Nobody may run it by mistake later, and a retry starts from byte 0.
        QFile::remove(path);
        showOfferAgain(tr("安装包校验失败，请重新下载！"));
        return;
    }
    const QStringList arguments{QStringLiteral("astart")};
    const QString program = installer.path();
    const bool started =
        launcher() ? launcher()(program, arguments) : plat::startDetached(program, arguments);
    if (!started) {
        QLOG_ERROR(L"update installer %s could not be started", program.toStdWString().c_str());
        showOfferAgain(tr("启动安装程序失败！"));
        return;
    }
    // The installer outlives this application, which ends now.
    installer.keep();
    if (quitter()) {
        quitter()(0);
    } else {
        QCoreApplication::exit(0);
    }
}

/*
 * Test helpers that set the session product, load the global configuration once per process, read
 * a child's label text or visibility by object name, and save widget pictures to the artifacts
 * folder. UrlRecorder replaces the desktop URL handler for its schemes while it lives and keeps
 * each URL. ModalRecorder checks for the active modal widget every 5 ms, records it once and
 * dismisses it at once.
 */
#include "ServicesTestSupport.h"

#include "CGlobal.h"
#include "QUser.h"
#include "TestEnv.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

namespace servicestest {

void setProduct(const QString& id, const QString& name, const QString& version)
{
    QUser::Instance()->setProduct(QDtaProduct(AppTypeTorvane, id, name, version));
}

void initVestraGlobals()
{
    // The lambda runs only on the first call, because a function-local static is initialised once;
    // later calls skip the load.
    static const bool done = [] {
        CGlobal::load(QStringLiteral("vestra_services_test"));
        return true;
    }();
    (void)done;
}

QString labelText(QWidget* parent, const char* name)
{
    auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

bool shownIn(QWidget* parent, const char* name)
{
    auto* widget = parent->findChild<QWidget*>(QString::fromLatin1(name));
    // A missing child fails the test as well as returning false, so a renamed widget is not taken
    // for a hidden one.
    if (!widget) {
        ADD_FAILURE() << "no child " << name;
        return false;
    }
    // Checked against the window, so this holds before the window is shown, as long as no ancestor
    // up to it is hidden.
    return widget->isVisibleTo(parent->window());
}

void saveScreenshot(QWidget* widget, const QString& fileName)
{
    const QString path = QDir(testenv::artifactsDir()).filePath(fileName);
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

UrlRecorder::UrlRecorder(const QStringList& schemes) : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes) {
        // Qt then calls the slot named "open" on this object for each URL of the scheme, instead
        // of the system handler.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
}

UrlRecorder::~UrlRecorder()
{
    for (const QString& scheme : m_schemes) {
        // Unregistering here stops desktop services from calling into a destroyed recorder.
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

void UrlRecorder::open(const QUrl& url)
{
    urls.push_back(url);
}

ModalRecorder::ModalRecorder()
{
    m_poll.setInterval(5);
    connect(&m_poll, &QTimer::timeout, this, &ModalRecorder::poll);
    m_poll.start();
}

void ModalRecorder::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // m_last is a QPointer and becomes null once the modal is deleted, so a modal that is still
    // closing is not recorded twice.
    if (!modal || !modal->isVisible() || modal == m_last) {
        return;
    }
    m_last = modal;
    seen.push_back({QString::fromLatin1(modal->metaObject()->className()), labelText(modal, "labelMsg"),
                    modal->parentWidget()});
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        // A dialog is rejected rather than closed, so its exec() returns Rejected.
        dialog->reject();
    } else {
        modal->close();
    }
}

} // namespace servicestest

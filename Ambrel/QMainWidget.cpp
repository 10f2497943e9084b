#include "QMainWidget.h"

#include "QBrowserApp.h"
#include "QGlobal.h"
#include "QKernelManager.h"
#include "QLinkMessage.h"
#include "QWebPage.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

QMainWidget::QMainWidget(QWidget* parent) : QWidget(parent)
{
    setupForm();
    // The profile folder exists before the engine starts, so that it is
    // removed only after the engine has shut down.
    QBrowserApp::removeStaleProfileFolders(QGlobal::dataPath());
    QBrowserApp::createProfileFolder(QGlobal::dataPath());
    initGUI();
    connect(QKernelManager::instance().get(), &QKernelManager::recv_message, this,
            &QMainWidget::onRecvMessage);
}

QMainWidget::~QMainWidget() = default;

void QMainWidget::setupForm()
{
    setObjectName(QStringLiteral("QMainWidgetClass"));
    resize(1240, 840);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_frameContent = new QFrame(this);
    m_frameContent->setObjectName(QStringLiteral("frameContent"));
    verticalLayout->addWidget(m_frameContent);
    m_hLayoutPage = new QHBoxLayout(m_frameContent);
    m_hLayoutPage->setObjectName(QStringLiteral("hLayoutPage"));
    m_hLayoutPage->setSpacing(0);
    m_hLayoutPage->setContentsMargins(2, 0, 2, 2);
}

void QMainWidget::initGUI()
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    initCef();
}

void QMainWidget::initCef()
{
    setWindowTitle(tr("Ambrel"));
    m_app = std::make_shared<QBrowserApp>();
    m_app->start(QGlobal::appPath(), QBrowserApp::profileFolder());
    const auto first = QLinkMessage::firstTab(QCoreApplication::arguments(), QBrowserApp::startPage());
    if (first) {
        addPage(*first);
    }
}

void QMainWidget::addPage(const QString& url)
{
    QWebPage* page = m_app->createPage(url);
    m_pages.append(page);
    if (m_currentPage) {
        m_hLayoutPage->replaceWidget(m_currentPage, page);
        m_currentPage->hide();
    } else {
        m_hLayoutPage->addWidget(page);
    }
    page->show();
    m_currentPage = page;
}

void QMainWidget::onRecvMessage(QString message)
{
    const QLinkMessage parsed = QLinkMessage::parse(message);
    if (parsed.action == QLinkMessage::Action::Ignore) {
        return;
    }
    if (parsed.action == QLinkMessage::Action::Open) {
        addPage(parsed.url);
    }
    bringToFront();
}

void QMainWidget::bringToFront()
{
    raise();
    activateWindow();
}

/*
 * Shows one recommended application as a clickable name with a hidden progress bar beneath it. The
 * constructor builds the two frames and sizes the bar from the name's width. An event filter on
 * the top frame turns a left press followed by a left release into onClicked. A click either opens
 * the record's download page in the desktop browser, when downMode is set and the address is an
 * http or https page, or creates a QAppImpl job whose error, progress and finished signals drive
 * onError, onProgress and onFinished. m_busy keeps a second job from starting while one runs.
 */
#include "QRecommendItem.h"

#include "QAppImpl.h"

#include "HRequest.h"
#include "QMsgBox.h"
#include "QUIScale.h"
#include "logger.h"

#include <QDesktopServices>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Scales a pixel size by the UI factor and rounds to nearest; at a scale of 1.5, 14 becomes 21 and
// 10 becomes 15.
int scaledPixels(int value)
{
    return static_cast<int>(std::lround(value * QUIScale::m_scale));
}

// A download page is a web page. The desktop would open whatever it has a
// handler for (local files, .desktop launchers, ssh: and smb: sessions,
// script URLs), and the address comes from the server.
bool isWebPage(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

QRecommendItem::QRecommendItem(const QDtaRecommend& record, QWidget* parent)
    : QWidget(parent), m_recommend(record)
{
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    frameRecommendTop = new QFrame(this);
    frameRecommendTop->setObjectName(QStringLiteral("frameRecommendTop"));
    frameRecommendTop->setFrameShape(QFrame::StyledPanel);
    frameRecommendTop->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frameRecommendTop);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    labelName = new QLabel(frameRecommendTop);
    labelName->setObjectName(QStringLiteral("labelName"));
    labelName->setCursor(Qt::PointingHandCursor);
    horizontalLayout->addWidget(labelName);
    verticalLayout->addWidget(frameRecommendTop);

    frameRecommendBottom = new QFrame(this);
    frameRecommendBottom->setObjectName(QStringLiteral("frameRecommendBottom"));
    frameRecommendBottom->setFrameShape(QFrame::StyledPanel);
    frameRecommendBottom->setFrameShadow(QFrame::Raised);
    horizontalLayout_2 = new QHBoxLayout(frameRecommendBottom);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    progressBar = new QProgressBar(frameRecommendBottom);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(0);
    horizontalLayout_2->addWidget(progressBar);
    verticalLayout->addWidget(frameRecommendBottom);

    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/recommanditem.css")));

    labelName->setText(m_recommend.getName());
    labelName->setToolTip(m_recommend.getHint());

    // The bar is never wider than the name above it.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(scaledPixels(14));
    const int barHeight = scaledPixels(10);
    progressBar->setMinimumSize(0, barHeight);
    // The width limit is the name's advance in a 14-pixel font at the current scale, so a short
    // name gives a short bar; the minimum width of 0 still lets the bar shrink.
    progressBar->setMaximumSize(QFontMetrics(font).horizontalAdvance(m_recommend.getName()), barHeight);
    // Stays hidden until the first progress report and is hidden again when the job finishes.
    frameRecommendBottom->hide();

    installEventFilter(this);
    frameRecommendTop->installEventFilter(this);
}

QRecommendItem::~QRecommendItem() = default;

bool QRecommendItem::eventFilter(QObject* watched, QEvent* event)
{
    // Only the top frame's mouse events count, and every event is still passed on to
    // QWidget::eventFilter, so nothing is consumed here.
    if (watched == frameRecommendTop) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A release completes a click only after a left press; a left press followed by a
            // right release clears m_pressed without clicking.
            const bool click = m_pressed && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            m_pressed = false;
            if (click) {
                onClicked();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

const QDtaRecommend& QRecommendItem::getRecommend() const
{
    return m_recommend;
}

bool QRecommendItem::isBusy() const
{
    return m_busy;
}

void QRecommendItem::onClicked()
{
    // One job at a time: clicks are dropped until onError or onFinished clears the flag.
    if (m_busy) {
        return;
    }
    if (m_recommend.getDownMode()) {
        const QUrl page(m_recommend.getExeDownload());
        if (isWebPage(page)) {
            QDesktopServices::openUrl(page);
        } else {
            QLOG_WARNING(L"download page of %s ignored: not an http or https address: %s",
                         m_recommend.getSoftIdentity().toStdWString().c_str(),
                         HRequest::loggableUrl(m_recommend.getExeDownload()).toStdWString().c_str());
        }
        return;
    }
    // Replacing m_app destroys any previous job, which by now has reported an error or finished,
    // before the new one is created.
    m_app = std::make_unique<QAppImpl>(m_recommend.getSoftIdentity(), m_recommend.getExeDownload());
    connect(m_app.get(), SIGNAL(signal_finished(QObject*)), this, SLOT(onFinished(QObject*)));
    // Queued: the error box runs an event loop of its own, in which this item
    // and with it the job may be destroyed; the job must not be inside its
    // own signal then.
    connect(m_app.get(), SIGNAL(signal_error(int)), this, SLOT(onError(int)), Qt::QueuedConnection);
    connect(m_app.get(), SIGNAL(signal_progress(qlonglong, qlonglong)), this,
            SLOT(onProgress(qlonglong, qlonglong)));
    m_app->start();
    // Set only after start returns; the download-page branch above never marks the item busy.
    m_busy = true;
}

void QRecommendItem::onError(int code)
{
    // Nothing of this item is touched once the box is open: the strip may be
    // gone when it closes.
    m_busy = false;
    QMsgBox::showError(HRequest::getCurlErrMsg(code), 1);
}

void QRecommendItem::onProgress(qlonglong received, qlonglong total)
{
    // Percent of bytes received, computed in 64 bits: 512 of 2048 gives 25, and an unknown total
    // of 0 shows 0 instead of dividing by zero.
    progressBar->setValue(total > 0 ? static_cast<int>(received * 100 / total) : 0);
    if (frameRecommendBottom->isHidden()) {
        frameRecommendBottom->show();
    }
}

void QRecommendItem::onFinished(QObject*)
{
    // The job stays in m_app until the next click replaces it or the item is destroyed.
    m_busy = false;
    frameRecommendBottom->hide();
}

/*
 * Shows one recommended product as a clickable name with a hidden progress bar below it. A left
 * click on the name either opens the download link in the browser or creates a QAppImpl whose
 * progress, error and finish signals drive the bar and clear the busy flag. While busy, further
 * clicks are ignored. The progress bar appears with the first progress report and hides again when
 * the download finishes.
 */
#include "QRecommendItem.h"

#include "QAppImpl.h"

#include "HRequest.h"
#include "QMsgBox.h"
#include "QUIScale.h"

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

int scaledPixels(int value)
{
    // Rounds to the nearest pixel, e.g. 14 at scale 1.25 is 17.5 and becomes 18.
    return static_cast<int>(std::lround(value * QUIScale::m_scale));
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
    // The maximum width is the name's advance in this font; a minimum width of 0 lets the bar
    // shrink.
    progressBar->setMaximumSize(QFontMetrics(font).horizontalAdvance(m_recommend.getName()), barHeight);
    // Hidden until the first progress report.
    frameRecommendBottom->hide();

    installEventFilter(this);
    // Only the top frame's events are acted on; presses and releases there reach eventFilter.
    frameRecommendTop->installEventFilter(this);
}

QRecommendItem::~QRecommendItem() = default;

bool QRecommendItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frameRecommendTop) {
        if (event->type() == QEvent::MouseButtonPress) {
            // A click needs a left press and then a left release; e.g. a right press followed by a
            // left release does nothing.
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const bool click = m_pressed && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            m_pressed = false;
            if (click) {
                onClicked();
            }
        }
    }
    // Events are never consumed, so the frame still receives them.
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
    if (m_busy) {
        return;
    }
    // Download mode only opens the browser: no busy state and no progress bar.
    if (m_recommend.getDownMode()) {
        QDesktopServices::openUrl(QUrl(m_recommend.getExeDownload()));
        return;
    }
    // Replacing the pointer destroys the previous QAppImpl; this happens only once it has finished
    // or failed, since m_busy blocks clicks until then.
    m_app = std::make_unique<QAppImpl>(m_recommend.getSoftIdentity(), m_recommend.getExeDownload());
    connect(m_app.get(), SIGNAL(signal_finished(QObject*)), this, SLOT(onFinished(QObject*)));
    connect(m_app.get(), SIGNAL(signal_error(int)), this, SLOT(onError(int)));
    connect(m_app.get(), SIGNAL(signal_progress(qlonglong, qlonglong)), this,
            SLOT(onProgress(qlonglong, qlonglong)));
    m_app->start();
    m_busy = true;
}

void QRecommendItem::onError(int code)
{
    // Clearing the flag lets another click retry; the bar keeps its last value.
    QMsgBox::showError(HRequest::getCurlErrMsg(code), 1);
    m_busy = false;
}

void QRecommendItem::onProgress(qlonglong received, qlonglong total)
{
    // E.g. 512 of 2048 gives 25; an unknown total of 0 shows 0.
    progressBar->setValue(total > 0 ? static_cast<int>(received * 100 / total) : 0);
    if (frameRecommendBottom->isHidden()) {
        frameRecommendBottom->show();
    }
}

void QRecommendItem::onFinished(QObject*)
{
    m_busy = false;
    // The finished QAppImpl is kept until the next click replaces it.
    frameRecommendBottom->hide();
}

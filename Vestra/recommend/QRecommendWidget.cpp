/*
 * Builds the recommendation band, fetches the product list once, and fills the band with one
 * QRecommendItem per usable element, with short lines between them. The fetch goes through a
 * replaceable query shared by all instances, which defaults to the account session's request. The
 * reply arrives in onHttpGetRecommendProduct, which shows the band only when at least one item was
 * added.
 */
#include "QRecommendWidget.h"

#include "QAppImpl.h"
#include "QDtaRecommend.h"
#include "QRecommendItem.h"
#include "QUser.h"
#include "RecommendButton.h"

#include "QUIScale.h"
#include "logger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

QRecommendWidget::RecommendQuery& recommendQuery()
{
    // A function-local static, so one query serves every instance; setRecommendQuery replaces it.
    static QRecommendWidget::RecommendQuery query;
    return query;
}

int scaledPixels(int value)
{
    return static_cast<int>(std::lround(value * QUIScale::m_scale));
}

} // namespace

QRecommendWidget::QRecommendWidget(QWidget* host) : QWidget(host)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("QRecommendWidget"));
    }
    resize(scaledPixels(94), scaledPixels(42));
    setWindowTitle(QStringLiteral("QRecommendWidget"));
    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    labelRecommendText = new QLabel(this);
    labelRecommendText->setObjectName(QStringLiteral("labelRecommendText"));
    labelRecommendText->setText(tr("产品推荐："));
    horizontalLayout->addWidget(labelRecommendText);
    hRecommendLayout = new QHBoxLayout();
    hRecommendLayout->setObjectName(QStringLiteral("hRecommendLayout"));
    hRecommendLayout->setSpacing(6);
    horizontalLayout->addLayout(hRecommendLayout);

    labelRecommendText->setStyleSheet(
        QStringLiteral(" font-size: %1px;font-family: Microsoft YaHei;color: #7B7D83;")
            .arg(scaledPixels(14)));

    if (host) {
        // Puts the band into its host through a new layout on the host; with no host the band is
        // not laid out anywhere.
        m_hostLayout = new QHBoxLayout(host);
        m_hostLayout->setContentsMargins(0, 0, 0, 0);
        m_hostLayout->addWidget(this);
    }
    // Deferred by 100 ms with this as context, so if the band is destroyed first the request is
    // never sent.
    QTimer::singleShot(100, this, [this] { requestProducts(); });
    hide();
}

QRecommendWidget::~QRecommendWidget() = default;

void QRecommendWidget::setRecommendQuery(RecommendQuery query)
{
    recommendQuery() = std::move(query);
}

void QRecommendWidget::requestProducts()
{
    // The leading 1 is the marker that Qt's SLOT macro adds, so this text matches what SLOT would
    // give for this slot.
    const char* slot = "1onHttpGetRecommendProduct(bool, const QValue&, const QString&)";
    if (recommendQuery()) {
        recommendQuery()(this, slot);
    } else {
        QUser::Instance()->httpGetRecommendProduct(this, slot);
    }
}

void QRecommendWidget::onHttpGetRecommendProduct(bool bSuccess, const QValue& val, const QString& msg)
{
    if (!bSuccess) {
        QLOG_INFO(L"no recommendations: %s", msg.toStdWString().c_str());
        return;
    }
    const Json::Value& products = jsonx::member(val, QStringLiteral("products"));
    // A reply without a products array adds nothing, and the band stays hidden.
    if (!products.isArray()) {
        return;
    }
    int added = 0;
    for (Json::ArrayIndex i = 0; i < products.size(); ++i) {
        QDtaRecommend record;
        // An element the strip cannot use is left out; the rest still show.
        if (!QDtaRecommend::tryParse(products[i], record) ||
            !QAppImpl::isValidSoftId(record.getSoftIdentity())) {
            QLOG_WARNING(L"recommendation %d left out: unusable values", static_cast<int>(i));
            continue;
        }
        // Separators go only between items: three usable elements give item, line, item, line,
        // item.
        if (added > 0) {
            Vestra::addRecommendLine(this, hRecommendLayout);
        }
        hRecommendLayout->addWidget(new QRecommendItem(record, this));
        ++added;
    }
    if (added > 0) {
        show();
    }
}

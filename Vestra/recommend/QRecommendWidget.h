#pragma once

#include "VestraExport.h"

#include "JsonUtil.h"

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

// The one-line band "产品推荐：" followed by the maker's other applications as
// the account web API recommends them. It lays itself into its host (which
// must have no layout yet), asks for the recommendations 100 ms later and
// stays hidden unless there is at least one.
class VESTRA_EXPORT QRecommendWidget : public QWidget
{
    Q_OBJECT

public:
    // Sends the recommendation request: the receiver and the slot's
    // signature text (Qt's SLOT form).
    using RecommendQuery = std::function<void(const QObject* receiver, const char* slot)>;

    explicit QRecommendWidget(QWidget* host);
    ~QRecommendWidget() override;

    // Seam for hosts and tests; an empty function restores the default (the
    // account session's httpGetRecommendProduct).
    static void setRecommendQuery(RecommendQuery query);

public slots:
    void onHttpGetRecommendProduct(bool bSuccess, const QValue& val, const QString& msg);

private:
    void requestProducts();

    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* labelRecommendText = nullptr;
    QHBoxLayout* hRecommendLayout = nullptr;

    QHBoxLayout* m_hostLayout = nullptr;
};

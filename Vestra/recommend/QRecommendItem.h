#pragma once

#include "VestraExport.h"

#include "QDtaRecommend.h"

#include <QWidget>

#include <memory>

class QAppImpl;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

// One name in the recommendation strip. A click opens the application's
// download page, or starts a job that launches or installs it, with a small
// progress bar under the name while the job downloads or installs.
class VESTRA_EXPORT QRecommendItem : public QWidget
{
    Q_OBJECT

public:
    QRecommendItem(const QDtaRecommend& record, QWidget* parent);
    // Destroys the job (see QAppImpl), then the record.
    ~QRecommendItem() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    const QDtaRecommend& getRecommend() const;
    bool isBusy() const;

public slots:
    void onError(int code);
    void onProgress(qlonglong received, qlonglong total);
    void onFinished(QObject* job);

private:
    void onClicked();

    QVBoxLayout* verticalLayout = nullptr;
    QFrame* frameRecommendTop = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* labelName = nullptr;
    QFrame* frameRecommendBottom = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QProgressBar* progressBar = nullptr;

    QDtaRecommend m_recommend;
    std::unique_ptr<QAppImpl> m_app;
    bool m_busy = false;
    // A left press on the name that a left release may complete.
    bool m_pressed = false;
};

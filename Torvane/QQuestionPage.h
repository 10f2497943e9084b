#pragma once

#include <QWidget>

#include <memory>

class QEvent;

namespace Ui {
class QQuestionPage;
}

// The help page: a banner, a hint to read the tutorials or contact customer
// service, and four tutorial titles. The main window keeps it as its fourth
// page, which no tab shows.
class QQuestionPage : public QWidget
{
    Q_OBJECT

public:
    explicit QQuestionPage(QWidget* parent = nullptr);
    ~QQuestionPage() override;

    // Watches the tutorial titles; they lead nowhere yet, so every event goes on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::QQuestionPage> ui;
};

#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class QCollectWidget;
}

// The favourites popup under the browser's history button: the newest
// favourites first, twenty more each time the list is scrolled to its end.
// It hides itself as soon as it loses activation; its owner keeps it.
class QCollectWidget : public QWidget
{
    Q_OBJECT

public:
    explicit QCollectWidget(QWidget* parent = nullptr);
    ~QCollectWidget() override;

    // Shows the popup with its top-left corner at a global position.
    void showAt(const QPoint& position);
    // Drops the rows shown and loads the newest favourites again, so that a
    // popup kept for later shows what was added or removed meanwhile.
    void reload();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void clicked(QString url);

public slots:
    void onItemClicked(QString url);
    void onSliderChanged(int p);

private:
    void loadPage(int offset);

    std::unique_ptr<Ui::QCollectWidget> m_ui;
};

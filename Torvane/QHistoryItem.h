#pragma once

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QPushButton;
class QResizeEvent;

// One row of the play history: an icon, the file name and a close button.
// A left click on the row asks to play the file again, the close button to
// forget it; the page decides what happens.
class QHistoryItem : public QFrame
{
    Q_OBJECT

public:
    explicit QHistoryItem(const QString& path, QWidget* parent = nullptr);
    ~QHistoryItem() override;

    QString path() const;
    // Replaces the path and the name; the label keeps what it shows.
    void setPath(const QString& path);

signals:
    void item_clicked(QHistoryItem* item);
    void item_remove(QHistoryItem* item);

public slots:
    void onItemRemove();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFileName();

    QHBoxLayout* m_layout;
    QLabel* labelIcon1;
    QLabel* labelText1;
    QPushButton* btnHistoryClose;
    QString m_path;
    QString m_fileName;
    bool m_pressed = false;
};

#pragma once

#include <QByteArray>
#include <QFrame>
#include <QString>

class QEvent;
class QHBoxLayout;
class QLabel;
class QMouseEvent;

// One favourite in the favourites popup: its icon and its title, elided to
// the row's width. A left click hands the favourite's URL on.
class QCollectItem : public QFrame
{
    Q_OBJECT

public:
    explicit QCollectItem(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setUrl(const QString& url);
    // Image bytes in any format Qt reads; bytes that do not decode leave the
    // icon empty.
    void setIcon(const QByteArray& image);

    QString title() const { return m_title; }
    QString url() const { return m_url; }

signals:
    void clicked(QString url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setStatus(const QString& status);

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_labelIcon = nullptr;
    QLabel* m_labelText = nullptr;
    QString m_url;
    QString m_title;
    bool m_pressed = false;
};

#pragma once

#include <QFrame>
#include <QString>

#include <json/json.h>

class QEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QShowEvent;

// A tile of the preview page's grid: either a site (icon, elided title and a
// close button that shows while the mouse is over the tile) or the add tile,
// which has no address and never shows the close button.
class QWebItem : public QFrame
{
    Q_OBJECT

public:
    // A site tile from a site-list record.
    explicit QWebItem(const Json::Value& item, QWidget* parent = nullptr);
    // The add tile.
    explicit QWebItem(QWidget* parent = nullptr);
    ~QWebItem() override;

    QString title() const;
    QString url() const;

    // The file of a record's picture: "img" in the icon folder when "local"
    // is true, else among the resource images. Empty when "img" is not a
    // string or not a bare file name.
    static QString picturePath(const Json::Value& item);
    // A name without folder separators and without "..".
    static bool isBareFileName(const QString& name);

signals:
    void clicked(QString url);
    void remove(QWebItem* item);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildTile();
    void showTitle();

    QLabel* m_labelIcon = nullptr;
    QLabel* labelWebText = nullptr;
    QPushButton* btnWebClose = nullptr;
    QString m_url;
    QString m_title;
    bool m_pressed = false;
};

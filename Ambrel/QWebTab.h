#pragma once

#include "HttpReply.h"

#include <QByteArray>
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <memory>

class QEvent;
class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QPushButton;
class QResizeEvent;
class QTemporaryFile;

// The button of one tab page in the browser's tab strip: the page's favicon,
// its title cut to the button's width, and a close button. The page feeds it
// title and favicon changes; the main window decides which tab is checked.
//
// The dynamic property "class" carries the look for the main window's style
// sheet: "tab_checked", "tab", or "tab_hover" for an unchecked tab under the
// mouse.
class QWebTab : public QFrame
{
    Q_OBJECT

public:
    explicit QWebTab(QWidget* parent = nullptr);
    ~QWebTab() override;

    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }

    // Shown elided at the right; the full title becomes the tool tip once it
    // no longer fits.
    void setTitle(const QString& title);
    QString title() const { return m_title; }

    // The page's favicon URLs; only the first one counts. http and https
    // URLs are downloaded through the HTTP core (certificates verified, a
    // time and a size limit), anything else is read as a data URL. Whatever
    // arrives for an earlier call is dropped, so the icon always belongs to
    // the page's latest favicon.
    void setIcons(const QStringList& urls);
    QPixmap icon() const { return m_icon; }

    // True while a download for the latest favicon URL is still under way.
    bool isFetchingIcon() const;

    // Limits of a favicon download: the whole transfer in seconds and the
    // body in bytes. A download that breaks either leaves the icon as it is.
    static void setIconLimits(int timeoutSeconds, qint64 maxBytes);
    static int iconTimeoutSeconds();
    static qint64 iconMaxBytes();

    // Runs favicon downloads on the calling thread, so that their replies
    // have finished before the tab connects to them (tests of that case).
    static void setSynchronousFetch(bool synchronous);

    // The image in `data`, decoded as what it is: SVG (by its content type or
    // its text) is rendered at 32 x 32, every other format is recognised from
    // the data itself (ico, png, gif, jpeg, bmp). An empty pixmap when the
    // data decode as nothing.
    static QPixmap decodeIcon(const QByteArray& data, const QString& contentType);
    // The bytes and the media type of a data URL ("data:image/png;base64,..."
    // or plain Base64 text). Non-Base64 data URLs are percent-decoded.
    static QByteArray dataUrlBytes(const QString& url, QString* mediaType = nullptr);

signals:
    void tab_close();
    void tab_clicked();

public slots:
    void onFinished(ReplyPtr reply);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setClass(const QString& name);
    void elideTitle();
    void setIcon(const QPixmap& pixmap);
    void fetchIcon(const QString& url);
    void dropFetch();

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_labelIcon = nullptr;
    QLabel* m_labelText = nullptr;
    QPushButton* m_btnClose = nullptr;
    bool m_checked = true;
    bool m_pressed = false;
    QString m_title;
    QPixmap m_icon;
    // The download for the latest favicon URL and the file its body goes to.
    // A reply that is not this one belongs to an earlier favicon.
    ReplyPtr m_fetchReply;
    std::shared_ptr<QTemporaryFile> m_fetchBody;
};

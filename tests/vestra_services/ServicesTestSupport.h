#pragma once

#include "JsonUtil.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <vector>

class QDtaProduct;

namespace servicestest {

// The session's product, as a host sets it.
void setProduct(const QString& id, const QString& name, const QString& version);

// Opens Vestra's config.ini under the test's private home (once per process).
void initVestraGlobals();

// The text of a label of the widget ("" when missing).
QString labelText(QWidget* parent, const char* name);
// Whether the child would be seen when its window is shown.
bool shownIn(QWidget* parent, const char* name);

// Saves a picture of the widget to the artifacts folder under the name.
void saveScreenshot(QWidget* widget, const QString& fileName);

// Takes the URLs that the desktop services would open for a scheme, for
// as long as it lives.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    explicit UrlRecorder(const QStringList& schemes);
    ~UrlRecorder() override;

    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url);

private:
    QStringList m_schemes;
};

// Records every modal widget that opens while it lives (class name and the
// text of its "labelMsg") and closes it at once; unlike ModalHelper it does
// not mind when none opens.
class ModalRecorder : public QObject
{
    Q_OBJECT

public:
    ModalRecorder();

    struct Seen
    {
        QString className;
        QString message;
        QWidget* parentWidget = nullptr;
    };
    std::vector<Seen> seen;

private:
    void poll();

    QTimer m_poll;
    QPointer<QWidget> m_last;
};

// A product window as the title bar expects it: it has a slot onBtnMax().
class HostWindow : public QWidget
{
    Q_OBJECT

public:
    int maxCalls = 0;

public slots:
    void onBtnMax() { ++maxCalls; }
};

// A receiver of web API replies that only counts them.
class ReplyProbe : public QObject
{
    Q_OBJECT

public:
    int replies = 0;

public slots:
    void onReply(bool, const QValue&, const QString&) { ++replies; }
};

} // namespace servicestest

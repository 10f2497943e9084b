#pragma once

#include "QPreviews.h"

#include "HttpReply.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <json/json.h>

class IBrowserLink;
class QWebItem;

namespace Ui {
class QPreviewPage;
}

// The "Flash网页预览" page: a search field whose keywords go to a web search
// engine and whose addresses open in the browser, and a grid with the last
// eleven sites of the site list followed by the add tile. A new site is added
// to the list once its favicon download has finished, with the downloaded
// icon or a stand-in picture.
class QPreviewPage : public QWidget
{
    Q_OBJECT

public:
    // Sites shown at most, four a row; the add tile takes the next cell.
    static constexpr int kVisibleSites = 11;
    static constexpr int kColumns = 4;
    // An icon file of this size or smaller from an earlier download does not
    // stand in for a failed one.
    static constexpr qint64 kReusableIconSize = 256;
    static constexpr int kDefaultIconTimeoutSeconds = 15;
    static constexpr qint64 kDefaultIconMaxBytes = 1024 * 1024;

    explicit QPreviewPage(QWidget* parent = nullptr);
    ~QPreviewPage() override;

    void refreshItems();
    void clearItems();

    // The favicon address of a site: scheme, host and port of the address
    // followed by "/favicon.ico"; an address without "://" keeps its path.
    static QString getFaviconUrl(const QString& url);
    // What the search button sends for the field's text: the address when
    // the text is one, otherwise the search for it on the search host.
    static QString searchMessage(const QString& host, const QString& text);

    // Null restores the running tool's browser link.
    void setBrowserLink(IBrowserLink* link);
    // Whole-download limit and the largest icon accepted.
    void setIconLimits(int timeoutSeconds, qint64 maxBytes);

    const QPreviews& previews() const { return m_previews; }
    // Additions whose icon download has not finished yet.
    int pendingAdditions() const { return m_pending.size(); }

public slots:
    void onWebItemClicked(QString url);
    void onWebItemRemove(QWebItem* item);
    void onAddWebItem();
    void onFinished(ReplyPtr reply);
    void onKeywordSearch();
    // The add-website dialog's apply: name and address, trimmed, not empty.
    void onApply(const QString& name, const QString& url);

private:
    // Tells the user when the saved site list was damaged and set aside, as
    // long as it has not been written since.
    void showDamageNotice();

    // One site addition waiting for its own icon download.
    struct Addition
    {
        Json::Value item;
        QString tempPath;
    };

    void finishAddition(Addition addition, const HttpReply* reply);
    bool acceptIcon(const Addition& addition, const HttpReply* reply) const;

    Ui::QPreviewPage* ui;
    QHash<const HttpReply*, Addition> m_pending;
    QPreviews m_previews;
    IBrowserLink* m_link;
    int m_iconTimeoutSeconds = kDefaultIconTimeoutSeconds;
    qint64 m_iconMaxBytes = kDefaultIconMaxBytes;
};

#pragma once

#include <QVariant>

// One thing that happened in a tab page's web content, handed from the page's
// client handler (QBrowserHandler) to the page (QWebPage::onEvent). The creator
// fills all three fields before it hands the record on; nobody changes it
// afterwards, so a record needs no lock wherever it travels.
//
// type   value                                    applied by the page as
//  1     QString: the main frame's new address    its address, url_changed while its tab is checked
//  2     QString: the title                       the tab's title
//  3     QString: the URL a popup asked for       url_popup
//  4     QStringList: the favicon URLs            the tab's icon
//  5     (empty): a load started                  loading flag set
//  6     (empty): a load ended                    loading flag cleared
class HEvent
{
public:
    enum Type {
        AddressChange = 1,
        TitleChange = 2,
        Popup = 3,
        FaviconUrlChange = 4,
        LoadStart = 5,
        LoadEnd = 6,
    };

    HEvent() = default;

    int type = 0;
    QVariant value;
    // Every producer leaves it empty.
    QVariant value2;
};

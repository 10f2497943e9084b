#pragma once

#include "VestraExport.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSpacerItem;
class QWidget;

// The shared title bar of a frameless product window: icon and name, the
// account area (login button, or avatar and nickname), customer service,
// the product menu and the window buttons. Not a widget itself: it builds
// its widgets inside a container of the product's (which must have no
// layout), watches the container's events and drives the window and the
// QUserHelp that created it. The window must have a slot onBtnMax(), which
// learns of every maximise or restore toggle.
class VESTRA_EXPORT QTitleWidget : public QObject
{
    Q_OBJECT

public:
    QTitleWidget(QWidget* titleWidget, QWidget* window, QObject* userHelp);
    ~QTitleWidget() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The delay between a toggle and the window's state change, and between
    // an account change and the repaint (50 ms).
    static constexpr int kDelayMs = 50;

signals:
    void signal_max();

public slots:
    void onBtnMin();
    void onBtnMax();
    void onBtnClose();
    void onUserAvatar(const QPixmap& avatar);
    void onUserLogin(const QString& nickname);
    void onUserLogout();

private:
    void initUi();
    void onBtnCustomer();
    void onBtnMenu();
    void showUserWidget();
    // The container's bottom edge on the screen: where popups open.
    int titleBottom() const;
    void refreshWidgetsLater();
    void refreshWidgets();

    QWidget* m_titleWidget;
    QWidget* m_window;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* labelIco = nullptr;
    QHBoxLayout* horizontalLayout_14 = nullptr;
    QLabel* labelTitle = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    // Watched for its lifetime: the container may go before the title bar.
    // Held as a QWidget: the event filter reads it while the frame's own
    // QWidget destructor still sends events, when it is no QFrame any more.
    QPointer<QWidget> frameUser;
    QHBoxLayout* horizontalLayout_35 = nullptr;
    QLabel* labelAvatar = nullptr;
    QLabel* label = nullptr;
    QLabel* labelNickname = nullptr;
    QPushButton* btnLogin = nullptr;
    QPushButton* btnCustomer = nullptr;
    QPushButton* btnMenu = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QPushButton* btnMin = nullptr;
    QPushButton* btnMax = nullptr;
    QPushButton* btnClose = nullptr;
    QObject* m_userHelp;
    QMenu* m_menu = nullptr;
    // A press on the account area that a release completes into a click.
    bool m_userPressed = false;
};

/*
 * A frameless message dialog that QMsgBox uses as its alternative look, with a title, a close
 * button, an icon, the message text and up to two buttons. The message box gets it at library load
 * through the static registration below. showMessage() builds a box, runs it with execMessage()
 * and deletes it. exec() returns 1 after apply and 0 after cancel or close. The mouse handlers let
 * the user drag the box, since it has no window frame.
 */
#include "QMessageUI.h"

#include "CGlobal.h"
#include "QMsgBox.h"
#include "QUIScale.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

namespace {

// Scales each of the four values on its own, so every geometry below is given in the unscaled 444
// by 220 layout of the box.
QRect scaledRect(int x, int y, int width, int height)
{
    return QRect(QUIScale::scaled(x), QUIScale::scaled(y), QUIScale::scaled(width), QUIScale::scaled(height));
}

// The message box is foundation code compiled into every deliverable and
// cannot see Vestra's classes; Vestra hands its copy the deactivation switch of
// CGlobal and this alternative look as the library loads.
const bool g_messageBoxHooked = [] {
    // The flag is never read; initializing it runs both registrations once, while the library's
    // static objects are set up.
    QMsgBox::setCloseWhenDeactivateSwitch(&CGlobal::isCloseWhenDeactivate);
    QMsgBox::setNewLook(&QMessageUI::showMessage);
    return true;
}();

} // namespace

QMessageUI::QMessageUI(QWidget* parent) : QDialog(parent)
{
    resize(QUIScale::scaled(444), QUIScale::scaled(220));

    // The layout holds only the main frame, edge to edge; every other part is placed by fixed
    // geometry inside the main frame or the title frame.
    m_frameMessageMain = new QFrame(this);
    m_frameMessageMain->setObjectName(QStringLiteral("frameMessageMain"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_frameMessageMain);

    m_frameMessageTitle = new QFrame(m_frameMessageMain);
    m_frameMessageTitle->setObjectName(QStringLiteral("frameMessageTitle"));
    m_frameMessageTitle->setGeometry(scaledRect(0, 0, 444, 40));

    m_labelMessageTitle = new QLabel(m_frameMessageTitle);
    m_labelMessageTitle->setObjectName(QStringLiteral("labelMessageTitle"));
    m_labelMessageTitle->setGeometry(scaledRect(18, 10, 60, 20));
    m_labelMessageTitle->setText(QStringLiteral("提示"));

    m_btnMessageClose = new QPushButton(m_frameMessageTitle);
    m_btnMessageClose->setObjectName(QStringLiteral("btnMessageClose"));
    m_btnMessageClose->setGeometry(scaledRect(410, 10, 20, 20));
    m_btnMessageClose->setFocusPolicy(Qt::NoFocus);
    m_btnMessageClose->setCursor(Qt::PointingHandCursor);

    m_labelMessageIcon = new QLabel(m_frameMessageMain);
    m_labelMessageIcon->setObjectName(QStringLiteral("labelMessageIcon"));
    m_labelMessageIcon->setGeometry(scaledRect(142, 89, 21, 21));

    m_labelMessageText = new QLabel(m_frameMessageMain);
    m_labelMessageText->setObjectName(QStringLiteral("labelMessageText"));
    m_labelMessageText->setGeometry(scaledRect(173, 70, 240, 60));
    m_labelMessageText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_btnMessageApply = new QPushButton(m_frameMessageMain);
    m_btnMessageApply->setObjectName(QStringLiteral("btnMessageApply"));
    m_btnMessageApply->setGeometry(scaledRect(117, 153, 100, 40));
    m_btnMessageApply->setCursor(Qt::PointingHandCursor);
    m_btnMessageApply->setText(tr("确认"));

    m_btnMessageCancel = new QPushButton(m_frameMessageMain);
    m_btnMessageCancel->setObjectName(QStringLiteral("btnMessageCancel"));
    m_btnMessageCancel->setGeometry(scaledRect(227, 153, 100, 40));
    m_btnMessageCancel->setFocusPolicy(Qt::NoFocus);
    m_btnMessageCancel->setCursor(Qt::PointingHandCursor);
    m_btnMessageCancel->setText(tr("取消"));

    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/qss/message.css")));
    // Close and cancel share one slot, so closing through the title bar gives the same result as
    // cancelling.
    connect(m_btnMessageClose, &QPushButton::clicked, this, &QMessageUI::onBtnCancel);
    connect(m_btnMessageCancel, &QPushButton::clicked, this, &QMessageUI::onBtnCancel);
    connect(m_btnMessageApply, &QPushButton::clicked, this, &QMessageUI::onBtnApply);
}

QMessageUI::~QMessageUI() = default;

int QMessageUI::showMessage(QWidget* parent, const QString& text, int type)
{
    // Guarded: a parent destroyed while the box runs takes the box with it.
    QPointer<QMessageUI> box = new QMessageUI(parent);
    const int result = box->execMessage(text, type);
    // data() is null when the parent took the box down during exec(); deleting null does nothing.
    delete box.data();
    return result;
}

int QMessageUI::execMessage(const QString& text, int type)
{
    m_labelMessageText->setText(text);
    // Example: type 3 shows both buttons where the constructor put them, type 1 only apply and
    // type 2 only cancel, each moved to x 172, which centres the 100-wide button in the 444-wide
    // box. Type 0 leaves only the close button.
    m_btnMessageApply->setVisible(type & 1);
    m_btnMessageCancel->setVisible(type & 2);
    if (type == 1) {
        m_btnMessageApply->setGeometry(scaledRect(172, 153, 100, 40));
    } else if (type == 2) {
        m_btnMessageCancel->setGeometry(scaledRect(172, 153, 100, 40));
    }
    if (QWidget* parent = parentWidget()) {
        // A 600 by 400 parent and an unscaled 444 by 220 box give the offset (78, 90), which is
        // mapped to the screen because the box is a top-level window.
        move(parent->mapToGlobal(QPoint((parent->width() - width()) / 2, (parent->height() - height()) / 2)));
    }
    return exec();
}

void QMessageUI::onBtnApply()
{
    // accept() stores 1 and hides the box first, so the close() that follows finds it hidden and
    // keeps that result.
    accept();
    close();
}

void QMessageUI::onBtnCancel()
{
    reject();
    close();
}

void QMessageUI::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Prefer the window system's own move, as a title bar drag would do.
    if (windowHandle() && windowHandle()->startSystemMove()) {
        return;
    }
    m_dragging = true;
    // Example: a press at (500, 300) on a box at (400, 200) stores (100, 100); a move to (520,
    // 310) then puts the box at (420, 210).
    m_dragOffset = event->globalPos() - pos();
}

void QMessageUI::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - m_dragOffset);
    }
}

void QMessageUI::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    }
}

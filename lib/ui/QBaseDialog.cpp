/*
 * Gives frameless dialogs their behaviour. initDialog makes the window translucent and borderless,
 * applies a style sheet, optionally attaches the shadow effect, and installs the dialog as its own
 * event filter. That filter turns left-button presses, moves and releases on the dialog into
 * window dragging, with m_pressed and m_dragOffset carrying state between the three events. Key
 * presses reach the Esc and Enter hooks, which by default reject and accept. The exec helpers
 * activate or place the window before entering the modal loop.
 */
#include "QBaseDialog.h"

#include "QCustomShadowEffect.h"
#include "QUIScale.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>

QBaseDialog::QBaseDialog(QWidget* parent) : QDialog(parent) {}

QBaseDialog::~QBaseDialog() = default;

void QBaseDialog::initDialog(const QString& qss, bool shadow)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a frame there is no title bar to drag by, which is why the dialog filters its own
    // mouse events.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setProperty("dialog", true);
    installEventFilter(this);
    loadStyleSheet(qss);
    if (shadow) {
        auto* effect = new QCustomShadowEffect(this);
        effect->setBlurRadius(8);
        effect->setDistance(1);
        effect->setColor(QColor(0, 0, 0, 52));
        setGraphicsEffect(effect);
    }
    update();
}

void QBaseDialog::loadStyleSheet(const QString& path)
{
    setStyleSheet(QUIScale::loadQss(path));
}

bool QBaseDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only events addressed to the dialog itself are handled here; any other object's events go to
    // the base filter.
    if (watched != this) {
        return QDialog::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            // Offset from the window origin to the cursor. Pressing at global (500,300) on a
            // window at (400,200) stores (100,100), and each move places the window at the cursor
            // minus (100,100), so the grabbed point stays under the cursor.
            m_dragOffset = mouse->globalPos() - pos();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // A release of any button ends the drag and is consumed.
        m_pressed = false;
        return true;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Requiring a held button stops a move from dragging the window after a release that never
        // arrived.
        if (m_pressed && mouse->buttons() != Qt::NoButton) {
            move(mouse->globalPos() - m_dragOffset);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void QBaseDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        onKeyEscape();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onKeyEnter();
        break;
    default:
        break;
    }
    // Deliberately past QDialog: its own Esc and default-button handling would
    // close the dialog a second time, behind the hooks' back.
    QWidget::keyPressEvent(event);
}

void QBaseDialog::onKeyEscape()
{
    reject();
}

void QBaseDialog::onKeyEnter()
{
    accept();
}

void QBaseDialog::onWindowDeactivate() {}

void QBaseDialog::onClose()
{
    qDebug() << "on close:";
    reject();
}

void QBaseDialog::onOK()
{
    accept();
}

int QBaseDialog::execActive()
{
    // The 10 ms delay lets exec() show the window first, so activation is requested once the modal
    // loop is running.
    QTimer::singleShot(10, this, [this] { activateWindow(); });
    return exec();
}

int QBaseDialog::execCenter()
{
    if (QWidget* parent = parentWidget()) {
        // Centres in the parent's coordinates and then maps to global, because a top-level window
        // is positioned globally. A parent of 800x600 and a dialog of 400x200 give local
        // (200,200).
        move(parent->mapToGlobal(QPoint((parent->width() - width()) / 2, (parent->height() - height()) / 2)));
    }
    return exec();
}

void QBaseDialog::setWidgetProperty(QWidget* widget, const char* name, const QVariant& value)
{
    if (!widget) {
        return;
    }
    widget->setProperty(name, value);
    // Unpolish and polish make the style re-evaluate rules that select on the new property value.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

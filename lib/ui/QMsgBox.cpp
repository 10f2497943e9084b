/*
 * Builds and runs the message box. The constructor loads the form, scales its layouts and geometry
 * by the form factor, picks the flavour's style sheet, and connects the buttons to the base
 * dialog's accept and reject slots. The set* methods fill the text, title and picture, and setType
 * chooses which buttons are visible. Each static show function passes one such pair to runBox,
 * which creates the box, runs it modally and deletes it. The overloads with a parent first hand
 * off to the new-look hook when both the flag and the hook are set. On deactivation, an optional
 * single-shot timer closes the box.
 */
#include "QMsgBox.h"

#include "QUIScale.h"
#include "UiResources.h"
#include "ui_QMsgBox.h"

#include <QPointer>
#include <QTimer>

// Static state shared by every box in the process. Both hooks start null, so the defaults are the
// classic look and no automatic close.
bool QMsgBox::m_isShowNewUI = false;
QMsgBox::NewLook QMsgBox::s_newLook = nullptr;
QMsgBox::DeactivateSwitch QMsgBox::s_closeWhenDeactivate = nullptr;

namespace {

template <typename Setup> int runBox(QWidget* parent, Setup setup)
{
    // Held by a guarded pointer: a parent destroyed while the box runs takes the
    // box with it, and the box must not be deleted twice.
    QPointer<QMsgBox> box = new QMsgBox(parent);
    // Setup runs before execActive, so text and buttons are in place when the box first appears.
    setup(*box);
    const int result = box->execActive();
    // If the box went down with its parent during exec, data() is null and the delete does
    // nothing.
    delete box.data();
    return result;
}

QRect scaledRect(const QRect& rect)
{
    // Each coordinate and extent is rounded on its own. At 1.25, x 10 and width 30 become 13 and
    // 38 (12.5 and 37.5 both round up).
    return QRect(QUIScale::scaled(rect.x()), QUIScale::scaled(rect.y()), QUIScale::scaled(rect.width()),
                 QUIScale::scaled(rect.height()));
}

QSize scaledSize(const QSize& size)
{
    return QSize(QUIScale::scaled(size.width()), QUIScale::scaled(size.height()));
}

void scaleLayout(QLayout* layout)
{
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(QUIScale::scaled(m.left()), QUIScale::scaled(m.top()),
                               QUIScale::scaled(m.right()), QUIScale::scaled(m.bottom()));
    layout->setSpacing(QUIScale::scaled(layout->spacing()));
}

} // namespace

QMsgBox::QMsgBox(QWidget* parent) : QBaseDialog(parent), ui(new Ui::QMsgBox)
{
    torvane_ui::ensureResources();
    ui->setupUi(this);
    scaleForm();
    initGUI();
}

QMsgBox::~QMsgBox()
{
    delete ui;
}

void QMsgBox::scaleForm()
{
    // An exact comparison is sound here, because the factor is always one of the fixed steps and
    // never a computed value.
    if (QUIScale::formScale() == 1.0f) {
        return;
    }
    resize(scaledSize(size()));
    scaleLayout(ui->horizontalLayout);
    scaleLayout(ui->verticalLayout);
    scaleLayout(ui->horizontalLayout_2);
    // The designed minimum height is the base for the scaled fixed height.
    ui->frameTitle->setFixedHeight(QUIScale::scaled(ui->frameTitle->minimumHeight()));
    ui->frameBottom->setFixedHeight(QUIScale::scaled(ui->frameBottom->minimumHeight()));
    for (QWidget* placed : {static_cast<QWidget*>(ui->labelTitle), static_cast<QWidget*>(ui->btnClose),
                            static_cast<QWidget*>(ui->labelImg), static_cast<QWidget*>(ui->labelMsg)}) {
        placed->setGeometry(scaledRect(placed->geometry()));
    }
    for (QWidget* button : {ui->btnOk, ui->btnCancel}) {
        // Both size bounds are scaled, so the buttons keep their designed range at the new size.
        button->setMinimumSize(scaledSize(button->minimumSize()));
        button->setMaximumSize(scaledSize(button->maximumSize()));
    }
}

void QMsgBox::initGUI()
{
    const bool repairTool = QUIScale::flavour() == QUIScale::Flavour::RepairTool;
    // The style sheet path depends on the flavour, while the shadow is always requested.
    initDialog(repairTool ? QStringLiteral(":/css/msgbox.css") : QStringLiteral(":/qss/msgbox.css"), true);
    connect(ui->btnOk, &QPushButton::clicked, this, &QBaseDialog::onOK);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QBaseDialog::onClose);
    connect(ui->btnClose, &QPushButton::clicked, this, &QBaseDialog::onClose);
    ui->btnOk->setFocus();
}

void QMsgBox::setError(const QString& text)
{
    ui->labelMsg->setText(text);
    // Goes through setWidgetProperty so that style rules selecting on "type" restyle the picture
    // at once.
    setWidgetProperty(ui->labelImg, "type", QStringLiteral("error"));
    ui->labelTitle->setText(tr("错误"));
}

void QMsgBox::setQuestion(const QString& text)
{
    ui->labelMsg->setText(text);
    // Shows both buttons itself; the show functions also call setType(3), which gives the same
    // result.
    ui->btnOk->setText(tr("确定"));
    ui->btnOk->show();
    ui->btnCancel->setText(tr("取消"));
    ui->btnCancel->show();
}

void QMsgBox::setToolTip(const QString& text)
{
    ui->labelMsg->setText(text);
    ui->labelTitle->setText(tr("提示"));
}

void QMsgBox::setWarning(const QString& text)
{
    // Only the message changes; title and picture stay as the form defines them.
    ui->labelMsg->setText(text);
}

void QMsgBox::setType(int type)
{
    switch (type) {
    case 1:
        ui->btnOk->show();
        ui->btnCancel->hide();
        break;
    case 2:
        ui->btnOk->hide();
        ui->btnCancel->show();
        break;
    case 3:
        ui->btnOk->show();
        ui->btnCancel->show();
        break;
    default:
        break;
    }
}

void QMsgBox::onWindowDeactivate()
{
    // With no hook, or a hook that returns false, a deactivated box stays open.
    if (!s_closeWhenDeactivate || !s_closeWhenDeactivate()) {
        return;
    }
    // Created once, on the first deactivation, and reused afterwards.
    if (!m_closeTimer) {
        // A child of the box: it dies with it, so a closed box is never touched.
        m_closeTimer = new QTimer(this);
        m_closeTimer->setObjectName(QStringLiteral("closeWhenDeactivateTimer"));
        m_closeTimer->setSingleShot(true);
        connect(m_closeTimer, &QTimer::timeout, this, &QBaseDialog::onClose);
    }
    // Starting a running QTimer restarts it, so each further deactivation pushes the close back by
    // a full 300000 ms (five minutes).
    m_closeTimer->start(kCloseWhenDeactivateMs);
}

void QMsgBox::setShowNewUI(bool on)
{
    m_isShowNewUI = on;
}

void QMsgBox::setNewLook(NewLook show)
{
    s_newLook = show;
}

void QMsgBox::setCloseWhenDeactivateSwitch(DeactivateSwitch isOn)
{
    s_closeWhenDeactivate = isOn;
}

int QMsgBox::showError(const QString& text, int type)
{
    // The overloads without a parent never consult the new-look hook; they always show the classic
    // box.
    return runBox(nullptr, [&](QMsgBox& box) {
        box.setError(text);
        box.setType(type);
    });
}

int QMsgBox::showError(QWidget* parent, const QString& text, int type)
{
    if (m_isShowNewUI && s_newLook) {
        // The hook's return value is passed back unchanged in place of the box's 1 or 0.
        return s_newLook(parent, text, type);
    }
    return runBox(parent, [&](QMsgBox& box) {
        box.setError(text);
        box.setType(type);
    });
}

int QMsgBox::showQuestion(const QString& text)
{
    return runBox(nullptr, [&](QMsgBox& box) {
        box.setQuestion(text);
        // A question always shows both OK and Cancel.
        box.setType(3);
    });
}

int QMsgBox::showQuestion(QWidget* parent, const QString& text)
{
    if (m_isShowNewUI && s_newLook) {
        return s_newLook(parent, text, 3);
    }
    return runBox(parent, [&](QMsgBox& box) {
        box.setQuestion(text);
        box.setType(3);
    });
}

int QMsgBox::showToolTip(const QString& text)
{
    return runBox(nullptr, [&](QMsgBox& box) {
        box.setToolTip(text);
        // A tooltip box always shows OK only.
        box.setType(1);
    });
}

int QMsgBox::showToolTip(QWidget* parent, const QString& text)
{
    if (m_isShowNewUI && s_newLook) {
        return s_newLook(parent, text, 1);
    }
    return runBox(parent, [&](QMsgBox& box) {
        box.setToolTip(text);
        box.setType(1);
    });
}

int QMsgBox::showWarning(const QString& text, int type)
{
    return runBox(nullptr, [&](QMsgBox& box) {
        box.setWarning(text);
        box.setType(type);
    });
}

int QMsgBox::showWarning(QWidget* parent, const QString& text, int type)
{
    if (m_isShowNewUI && s_newLook) {
        return s_newLook(parent, text, type);
    }
    // The type is passed through, so any value other than 1, 2 or 3 keeps the form's own buttons.
    return runBox(parent, [&](QMsgBox& box) {
        box.setWarning(text);
        box.setType(type);
    });
}

#pragma once

#include "QBaseDialog.h"

class QTimer;

namespace Ui {
class QMsgBox;
}

// The modal message box: a title bar, a picture, a message and up to two
// buttons. The static show functions build it, run it and delete it, and
// return 1 when it was confirmed (OK, Enter) and 0 when it was closed
// (Cancel, the close button, Esc).
//
// Two things only the shared library has reach this class through hooks that
// the library installs when it loads: the switch that closes a box some time
// after it lost activation, and the alternative look (QMessageUI) that the
// overloads with a parent show once setShowNewUI(true) is set. Without the
// hooks (the repair tool, the browser) the box keeps the classic look and never
// closes by itself.
class QMsgBox : public QBaseDialog
{
    Q_OBJECT

public:
    using NewLook = int (*)(QWidget* parent, const QString& text, int type);
    using DeactivateSwitch = bool (*)();

    explicit QMsgBox(QWidget* parent = nullptr);
    ~QMsgBox() override;

    void setError(const QString& text);
    void setQuestion(const QString& text);
    void setToolTip(const QString& text);
    void setWarning(const QString& text);
    // 1: OK only; 2: Cancel only; 3: both; any other value changes nothing.
    void setType(int type);

    static void setShowNewUI(bool on);
    static void setNewLook(NewLook show);
    static void setCloseWhenDeactivateSwitch(DeactivateSwitch isOn);

    static int showError(const QString& text, int type);
    static int showError(QWidget* parent, const QString& text, int type);
    static int showQuestion(const QString& text);
    static int showQuestion(QWidget* parent, const QString& text);
    static int showToolTip(const QString& text);
    static int showToolTip(QWidget* parent, const QString& text);
    static int showWarning(const QString& text, int type);
    static int showWarning(QWidget* parent, const QString& text, int type);

    // How long a box that lost activation stays open when the switch is on.
    static constexpr int kCloseWhenDeactivateMs = 300000;

protected:
    void onWindowDeactivate() override;

private:
    void initGUI();
    void scaleForm();

    Ui::QMsgBox* ui;
    QTimer* m_closeTimer = nullptr;

    static bool m_isShowNewUI;
    static NewLook s_newLook;
    static DeactivateSwitch s_closeWhenDeactivate;
};

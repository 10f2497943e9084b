#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the next modal widget (a QDialog run with exec(), a message box) that
// opens while a test blocks in its nested event loop.
//
//     ModalHelper helper(ModalHelper::click("btnOk"));
//     EXPECT_EQ(QMsgBox::showError("text", 1), 1);
//     EXPECT_TRUE(helper.answered());
//
// The helper polls QApplication::activeModalWidget() from the event loop; the
// first modal widget that was not already open when the helper was created is
// handed to the action, once. The action may look at the widget before it
// answers it. When no new modal widget shows up within the time limit, the
// test fails (a missing dialog must not let a test pass, nor hang it); so it
// does when the answered widget is still open at the end of the time limit.
class ModalHelper : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void(QWidget* modal)>;

    explicit ModalHelper(Action action, int timeLimitMs = 10000);
    ~ModalHelper() override;

    bool answered() const { return m_answered; }
    // The modal widget that was answered (null before, or once it is gone).
    QWidget* modal() const { return m_modal; }
    QString modalClassName() const { return m_className; }

    // Ready-made actions.
    // Clicks the child button with this object name (fails the test if missing
    // or hidden).
    static Action click(const char* buttonObjectName);
    // Sends one key press and release to the modal widget itself.
    static Action key(int key);
    // Closes it through QDialog::reject() / QWidget::close().
    static Action reject();
    // First runs `inspect`, then `answer`.
    static Action inspectThen(Action inspect, Action answer);

private:
    void poll();

    Action m_action;
    QTimer m_poll;
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_modal;
    QString m_className;
    int m_remainingPolls = 0;
    bool m_answered = false;
    bool m_expired = false;
};

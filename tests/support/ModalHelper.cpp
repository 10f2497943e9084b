/*
 * A timer polls every few milliseconds for a newly shown modal widget and hands it once to a
 * test-supplied action. It then watches that widget until it disappears or the poll budget runs
 * out, and reports problems as gtest failures. Polls only run from an event loop, so the helper
 * has to exist before the call that opens the modal widget and blocks on it. The static factories
 * build the usual actions as closures.
 */
#include "ModalHelper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

constexpr int kPollMs = 5;

// For a dialog, reject() makes a blocking exec() return Rejected; any other widget is just closed.
void closeModal(QWidget* modal)
{
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

} // namespace

// The time limit becomes a count of polls, with at least one: 10000 ms gives 2000 polls, 3 ms
// gives 1.
ModalHelper::ModalHelper(Action action, int timeLimitMs)
    : m_action(std::move(action)), m_before(QApplication::activeModalWidget()),
      m_remainingPolls(qMax(1, timeLimitMs / kPollMs))
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &ModalHelper::poll);
    m_poll.start();
}

ModalHelper::~ModalHelper()
{
    m_poll.stop();
    // Expiry has already reported its own failure, so the destructor adds one only when neither
    // outcome happened.
    if (!m_answered && !m_expired) {
        ADD_FAILURE() << "ModalHelper: no modal widget was answered";
    }
}

void ModalHelper::poll()
{
    // One budget covers both waiting for the widget and watching it close, so an answer late in
    // the limit leaves little time for the widget to go.
    --m_remainingPolls;
    if (m_answered) {
        // Watch the answered widget: an action that did not close it would
        // leave the test blocked in its event loop for good.
        if (!m_modal || !m_modal->isVisible()) {
            m_poll.stop();
        } else if (m_remainingPolls <= 0) {
            m_poll.stop();
            ADD_FAILURE() << "ModalHelper: the answered " << m_className.toStdString() << " is still open";
            closeModal(m_modal);
        }
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    // The widget recorded at construction is skipped, so a modal that was already open is never
    // answered.
    if (modal && modal != m_before && modal->isVisible()) {
        m_modal = modal;
        m_className = QString::fromLatin1(modal->metaObject()->className());
        // The flag is set before the action runs, so any poll that fires during the action only
        // watches and does not answer a second time.
        m_answered = true;
        m_action(modal);
        return;
    }
    if (m_remainingPolls <= 0) {
        m_poll.stop();
        m_expired = true;
        ADD_FAILURE() << "ModalHelper: no modal widget opened within the time limit";
        // Whatever blocks the test must end; close a stale modal widget if any.
        if (modal && modal->isVisible()) {
            closeModal(modal);
        }
    }
}

ModalHelper::Action ModalHelper::click(const char* buttonObjectName)
{
    // The name is copied into the closure, so the action does not depend on the caller's character
    // pointer staying valid.
    const QString name = QString::fromLatin1(buttonObjectName);
    return [name](QWidget* modal) {
        auto* button = modal->findChild<QAbstractButton*>(name);
        if (!button || !button->isVisible()) {
            ADD_FAILURE() << "ModalHelper: no visible button " << name.toStdString() << " in "
                          << modal->metaObject()->className();
            closeModal(modal);
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

ModalHelper::Action ModalHelper::key(int key)
{
    return [key](QWidget* modal) { QTest::keyClick(modal, static_cast<Qt::Key>(key)); };
}

ModalHelper::Action ModalHelper::reject()
{
    return [](QWidget* modal) { closeModal(modal); };
}

ModalHelper::Action ModalHelper::inspectThen(Action inspect, Action answer)
{
    return [inspect = std::move(inspect), answer = std::move(answer)](QWidget* modal) {
        inspect(modal);
        answer(modal);
    };
}

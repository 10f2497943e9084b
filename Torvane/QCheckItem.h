#pragma once

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QTimerEvent;

// One row of the install page's scan list: a small icon and the text of a
// check. The icon spins through the loading frames until setStatus() shows the
// outcome; the text then carries the "status" property ("normal" or "error")
// that the style sheet colours.
class QCheckItem : public QFrame
{
    Q_OBJECT

public:
    QCheckItem(const QString& text, QWidget* parent);
    explicit QCheckItem(QWidget* parent);

    // Ends the animation and shows the outcome.
    void setStatus(bool ok);
    // Shows the picture at `path` as the icon.
    void setIcon(const QString& path);
    // Shows loading frame `n` (1 to 12).
    void setFrame(int n);

    // The animation timer, -1 once the outcome is shown.
    int animationTimerId() const { return m_timerId; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void build(int intervalMs);

    QHBoxLayout* m_layout = nullptr;
    QLabel* ItemIcon = nullptr;
    QLabel* ItemText = nullptr;
    QString m_text;
    int m_timerId = -1;
    int m_frame = 1;
};

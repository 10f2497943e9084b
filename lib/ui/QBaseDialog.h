#pragma once

#include <QDialog>
#include <QPoint>

class QEvent;
class QKeyEvent;

// Base of the frameless dialogs: dragged by any point of their surface,
// Esc and Enter routed through overridable hooks, look taken from a style sheet
// loaded through QUIScale, and a soft drop shadow.
class QBaseDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QBaseDialog(QWidget* parent = nullptr);
    ~QBaseDialog() override;

    // Subclasses call this once, after their form is set up. The repair tool's
    // dialogs may go without the shadow; the library's always have it.
    virtual void initDialog(const QString& qss, bool shadow = true);
    virtual void loadStyleSheet(const QString& path);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // exec() with the window activated as soon as it is up, so that a box
    // raised from a background window takes the keyboard.
    int execActive();
    // exec() centred over the parent widget, when there is one.
    int execCenter();
    // Sets a dynamic property and re-polishes the widget so that style-sheet
    // rules selecting on it apply at once. A null widget is ignored.
    void setWidgetProperty(QWidget* widget, const char* name, const QVariant& value);

public slots:
    void onClose();
    void onOK();

protected:
    void keyPressEvent(QKeyEvent* event) override;

    virtual void onKeyEscape();
    virtual void onKeyEnter();
    // For subclasses that watch their activation; the base never calls it.
    virtual void onWindowDeactivate();

private:
    QPoint m_dragOffset;
    bool m_pressed = false;
};

#pragma once

#include <QFrame>
#include <QVariant>

class QMouseEvent;

// A frame that acts as a push button: any mouse button clicks it, and the
// release counts wherever it happens, so a press dragged off the button still
// clicks. Style sheets tell its looks apart by the dynamic property "status".
class TButton : public QFrame
{
    Q_OBJECT

public:
    explicit TButton(QWidget* parent = nullptr);
    ~TButton() override;

    void setCheckable(bool checkable);
    bool isCheckable() const;
    bool isChecked() const;

    // toggle(), then clicked() with the new checked state.
    void click();
    void disableButton();
    void enableButton();

signals:
    void clicked(bool checked = false);

public slots:
    // Changes the checked state of a checkable button only; no signal.
    virtual void setChecked(bool checked);
    // Stores "status" and repolishes, so rules such as [status='hover'] apply.
    virtual void setStatus(const QVariant& status);
    // A checkable button flips; any other one ends up unchecked.
    virtual void toggle();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Sets "status" on one widget and has its style take it into account.
    static void applyStatus(QWidget* widget, const QVariant& status);

private:
    bool m_pressed = false;
    bool m_checkable = false;
    bool m_checked = false;
};

#pragma once

#include "VestraExport.h"

#include <QDialog>
#include <QPoint>

class QFrame;
class QLabel;
class QMouseEvent;
class QPushButton;

// The dark, rounded look of the message box, shown by QMsgBox's overloads with
// a parent once QMsgBox::setShowNewUI(true) is set. Returns 1 when applied, 0
// when cancelled or closed.
class VESTRA_EXPORT QMessageUI : public QDialog
{
    Q_OBJECT

public:
    explicit QMessageUI(QWidget* parent = nullptr);
    ~QMessageUI() override;

    static int showMessage(QWidget* parent, const QString& text, int type);
    // Bit 0 of type shows the apply button, bit 1 the cancel button; a single
    // button moves to the middle of the box.
    int execMessage(const QString& text, int type);

public slots:
    void onBtnCancel();
    void onBtnApply();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFrame* m_frameMessageMain;
    QFrame* m_frameMessageTitle;
    QLabel* m_labelMessageTitle;
    QPushButton* m_btnMessageClose;
    QLabel* m_labelMessageIcon;
    QLabel* m_labelMessageText;
    QPushButton* m_btnMessageApply;
    QPushButton* m_btnMessageCancel;

    // Used only where the window system cannot move the window itself.
    QPoint m_dragOffset;
    bool m_dragging = false;
};

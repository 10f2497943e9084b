#pragma once

#include "TButton.h"

class QEvent;
class QFrame;
class QHBoxLayout;
class QLabel;

// A TButton with an icon label ("buttonIcon") and a text label
// ("buttonText") in an inner frame ("buttonMain"). The style sheet draws the
// icon and colours the text; hovering sets the status "hover" on all three.
class TPushButton : public TButton
{
    Q_OBJECT

public:
    explicit TPushButton(QWidget* parent = nullptr);
    ~TPushButton() override;

    void setLayoutMargins(int left, int top, int right, int bottom);
    void setLayoutSpacing(int spacing);
    void setIconSize(int width, int height);
    void setText(const QString& text);
    void setIconVisible(bool visible);
    void setButtonSize(int width, int height);
    void repolish();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void setStatus(const QVariant& status) override;

protected:
    QLabel* m_buttonIcon = nullptr;
    QLabel* m_buttonText = nullptr;
    QHBoxLayout* m_innerLayout = nullptr;
    QFrame* m_buttonMain = nullptr;
    QHBoxLayout* m_outerLayout = nullptr;
};

#pragma once

#include "TPushButton.h"

// A tab of the main window's left column. Clicking a tab always leaves it
// checked; only the window unchecks the tab it leaves. A checked tab keeps the
// highlighted ("hover") look when the cursor leaves it.
class QLeftTabButton : public TPushButton
{
    Q_OBJECT

public:
    explicit QLeftTabButton(QWidget* parent = nullptr);
    ~QLeftTabButton() override;

    void setChecked(bool checked) override;
    void toggle() override;
};

#pragma once

#include <QFrame>

#include <memory>

class QCheckItem;

namespace Ui {
class QMessageList;
}

// The install page's scan list: rows stacked from the top in a scroll area
// without a horizontal scroll bar. The list owns its rows.
class QMessageList : public QFrame
{
    Q_OBJECT

public:
    explicit QMessageList(QWidget* parent = nullptr);
    ~QMessageList() override;

    // Appends a row below the others.
    void addItem(QWidget* row);
    // Removes every row; they are deleted on the next pass of the event loop.
    void clear();
    int count() const;
    // The row at `index`; null outside 0..count()-1 or when that row is no QCheckItem.
    QCheckItem* item(int index) const;

private:
    std::unique_ptr<Ui::QMessageList> ui;
};

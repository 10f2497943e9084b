/*
 * Keeps the scan rows in the vLayoutItems layout: rows are appended at the bottom, counted and
 * looked up by layout index, and cleared by taking every layout item out.
 */
#include "QMessageList.h"

#include "QCheckItem.h"
#include "ui_QMessageList.h"

#include <QLayoutItem>

QMessageList::QMessageList(QWidget* parent) : QFrame(parent), ui(std::make_unique<Ui::QMessageList>())
{
    ui->setupUi(this);
}

QMessageList::~QMessageList() = default;

void QMessageList::addItem(QWidget* row)
{
    ui->vLayoutItems->addWidget(row);
}

void QMessageList::clear()
{
    // Walking backwards keeps the remaining indices valid while takeAt shrinks the layout, and
    // deleteLater lets a row still handling an event finish first.
    for (int i = ui->vLayoutItems->count() - 1; i >= 0; --i) {
        QLayoutItem* entry = ui->vLayoutItems->takeAt(i);
        if (QWidget* row = entry->widget()) {
            row->deleteLater();
        }
        delete entry;
    }
    ui->vLayoutItems->update();
}

int QMessageList::count() const
{
    return ui->vLayoutItems->count();
}

QCheckItem* QMessageList::item(int index) const
{
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    return qobject_cast<QCheckItem*>(ui->vLayoutItems->itemAt(index)->widget());
}

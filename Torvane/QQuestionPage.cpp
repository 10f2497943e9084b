/*
 * Builds the help page from its designer form, hidden until shown, styles it from the resource
 * style sheet and routes the four tutorial titles through a filter that passes every event on.
 */
#include "QQuestionPage.h"

#include "OsmerinResources.h"
#include "ui_QQuestionPage.h"

#include <QUIScale.h>

QQuestionPage::QQuestionPage(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::QQuestionPage>())
{
    ui->setupUi(this);
    hide();
    osmerin::ensureResources();
    setStyleSheet(QUIScale::loadQss(QStringLiteral(":/css/question_page.css")));
    for (QWidget* item : {ui->labelItemText1, ui->labelItemText2, ui->labelItemText3, ui->labelItemText4}) {
        item->installEventFilter(this);
    }
}

QQuestionPage::~QQuestionPage() = default;

bool QQuestionPage::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

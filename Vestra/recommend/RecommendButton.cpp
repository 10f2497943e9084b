/*
 * Helpers that add a caption button or a separator line to a box layout, each widget owned by the
 * given parent.
 */
#include "RecommendButton.h"

#include "QAppManager.h"

#include "QUIScale.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPushButton>

#include <cmath>

namespace Vestra {

void addRecommendButton(const QString& id, const QString& text, QWidget* parent, QBoxLayout* layout)
{
    auto* button = new QPushButton(text, parent);
    // The id is captured by value and the button is the context, so the connection ends with the
    // button.
    QObject::connect(button, &QPushButton::clicked, button, [id] { QAppManager::Instance()->append(id); });
    button->setCursor(Qt::PointingHandCursor);
    // The caption keeps its size at every scale.
    button->setStyleSheet(QStringLiteral("QPushButton{font-size: %1px;font-family: Microsoft YaHei;color: "
                                         "#7B7D83;border:none;}QPushButton:hover{color: #347AEB;}")
                              .arg(14));
    layout->addWidget(button);
}

void addRecommendLine(QWidget* parent, QBoxLayout* layout)
{
    auto* line = new QFrame(parent);
    // Scaled and rounded to nearest: at a scale of 1.25 the line is 1 by 18 pixels.
    line->setFixedSize(static_cast<int>(std::lround(1 * QUIScale::m_scale)),
                       static_cast<int>(std::lround(14 * QUIScale::m_scale)));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("background:rgba(209,209,209,1);border:none;"));
    layout->addWidget(line);
}

} // namespace Vestra

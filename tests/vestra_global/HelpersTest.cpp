// The small Qt helpers that libVestra.so offers its users.

#include "QtHelpers.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

TEST(Helpers, UuidFormat)
{
    // Exactly 32 uppercase hex digits, with no dashes or braces.
    const QRegularExpression shape("^[0-9A-F]{32}$");
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = createUuid();
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // All 200 values must differ.
    EXPECT_EQ(seen.size(), 200) << "a new value on every call";
}

TEST(Helpers, NumberIdRange)
{
    QSet<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int id = createNumberId();
        EXPECT_GE(id, 0);
        // Ids stay within nine digits, 0 to 999999999.
        EXPECT_LE(id, 999999999);
        seen.insert(id);
    }
    // 2000 draws may repeat at most 9 times.
    EXPECT_GT(seen.size(), 1990) << "collisions are rare";
}

// Fault: a changed dynamic property did not restyle the widget or its
// children until something else repolished them.
TEST(Helpers, PropertyRestylesTheSubtree)
{
    QWidget parent;
    // The label's colour follows its parent's status property: blue by default, red under status
    // "bad".
    parent.setStyleSheet("QWidget[status=\"bad\"] QLabel { color: rgb(255, 0, 0); }"
                         "QLabel { color: rgb(0, 0, 255); }"
                         "QWidget#box[status=\"bad\"] { background: rgb(0, 255, 0); }");
    parent.setObjectName("box");
    auto* label = new QLabel("text", &parent);
    // Both are polished first, so the starting blue comes from the style sheet.
    parent.ensurePolished();
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // setWidgetProperty reports false for an undeclared property yet still sets it and restyles
    // the child, which turns red.
    EXPECT_FALSE(setWidgetProperty(&parent, "status", "bad")) << "a dynamic property is no declared one";
    EXPECT_EQ(parent.property("status").toString(), QStringLiteral("bad"));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    EXPECT_TRUE(setWidgetProperty(label, "text", "declared")) << "a declared property";
    EXPECT_EQ(label->text(), QStringLiteral("declared"));
    // A null widget gives false.
    EXPECT_FALSE(setWidgetProperty(nullptr, "status", 1));
}

TEST(Helpers, RepolishWithoutChildren)
{
    QLabel label("alone");
    label.setStyleSheet("QLabel[level=\"2\"] { color: rgb(1, 2, 3); }");
    label.ensurePolished();
    // The property is set after polishing, so only repolishWidget applies the matching rule.
    label.setProperty("level", 2);
    repolishWidget(&label);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(1, 2, 3));
    // A null widget is accepted.
    repolishWidget(nullptr);
}

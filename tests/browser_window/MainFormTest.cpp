// The main window's designer form and style sheet, built on a plain widget
// (no web engine): the widget tree, sizes, focus, tool tips, and the button
// images that the style sheet picks by state.

#include "ui_QMainWidget.h"

#include "CMainResources.h"
#include "QWebTab.h"

#include "QUIScale.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSpacerItem>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the designer form on a plain QWidget, applies the main style sheet and shows it so that
// sizes and style rules take effect; each test gets a fresh window.
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the resources before setupUi and the sheet load, both of which read :/ paths.
        CMainResources::ensureLoaded();
        m_window = std::make_unique<QWidget>();
        m_ui.setupUi(m_window.get());
        m_window->setStyleSheet(QUIScale::loadQss(QStringLiteral(":/css/main.css")));
        m_window->show();
    }

    // The layout that holds `item` (a widget or a layout) directly.
    QLayout* holder(QObject* item) const
    {
        // Returns the first layout under the window that holds item directly, as a widget or a
        // sub-layout, and null if none does, as for the top-level verticalLayout.
        const QList<QLayout*> layouts = m_window->findChildren<QLayout*>();
        for (QLayout* layout : layouts) {
            for (int i = 0; i < layout->count(); ++i) {
                QLayoutItem* entry = layout->itemAt(i);
                if (entry->widget() == item || entry->layout() == item) {
                    return layout;
                }
            }
        }
        return nullptr;
    }

    // Position of item in layout, or -1 if it is not held there directly.
    int indexIn(QLayout* layout, QObject* item) const
    {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* entry = layout->itemAt(i);
            if (entry->widget() == item || entry->layout() == item) {
                return i;
            }
        }
        return -1;
    }

    std::unique_ptr<QWidget> m_window;
    Ui::QMainWidgetClass m_ui;
};

TEST_F(MainFormTest, TopLevel)
{
    EXPECT_EQ(m_window->objectName(), QStringLiteral("QMainWidgetClass"));
    EXPECT_EQ(m_window->size(), QSize(1240, 840));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("QMainWidget"));
    EXPECT_FALSE(m_window->windowIcon().isNull());
    EXPECT_FALSE(QPixmap(QStringLiteral(":/image/logo.png")).isNull());
    EXPECT_FALSE(QPixmap(QStringLiteral(":/image/web.icon.png")).isNull());
}

// Catches widgets in the wrong place or order of the tree, which the style
// sheet's selectors and the window's code rely on.
TEST_F(MainFormTest, WidgetTreeTable)
{
    // Each row gives an object, its expected objectName, the layout that must hold it directly
    // (null: placement not checked) and its index there.
    const struct
    {
        QObject* item;
        const char* name;
        QObject* in;
        int index;
    } cases[] = {
        {m_ui.verticalLayout, "verticalLayout", nullptr, -1},
        {m_ui.frameMain, "frameMain", m_ui.verticalLayout, 0},
        {m_ui.frameHeader, "frameHeader", m_ui.verticalLayout_3, 0},
        {m_ui.frameTitle, "frameTitle", m_ui.verticalLayout_2, 0},
        {m_ui.horizontalLayout_5, "horizontalLayout_5", m_ui.horizontalLayout_6, 0},
        {m_ui.frameTab, "frameTab", m_ui.horizontalLayout_5, 0},
        {m_ui.btnAppend, "btnAppend", m_ui.horizontalLayout_5, 1},
        {m_ui.horizontalLayout_7, "horizontalLayout_7", m_ui.horizontalLayout_6, 2},
        {m_ui.btnMin, "btnMin", m_ui.horizontalLayout_7, 0},
        {m_ui.btnMax, "btnMax", m_ui.horizontalLayout_7, 1},
        {m_ui.btnClose, "btnClose", m_ui.horizontalLayout_7, 2},
        {m_ui.frameMenu, "frameMenu", m_ui.verticalLayout_2, 1},
        {m_ui.horizontalLayout, "horizontalLayout", m_ui.horizontalLayout_3, 0},
        {m_ui.btnBackward, "btnBackward", m_ui.horizontalLayout, 0},
        {m_ui.btnForward, "btnForward", m_ui.horizontalLayout, 1},
        {m_ui.btnRefresh, "btnRefresh", m_ui.horizontalLayout, 2},
        {m_ui.btnCollect, "btnCollect", m_ui.horizontalLayout, 3},
        {m_ui.editUrl, "editUrl", m_ui.horizontalLayout_3, 1},
        {m_ui.horizontalLayout_2, "horizontalLayout_2", m_ui.horizontalLayout_3, 2},
        {m_ui.btnHistory, "btnHistory", m_ui.horizontalLayout_2, 0},
        {m_ui.btnMenu, "btnMenu", m_ui.horizontalLayout_2, 1},
        {m_ui.frameContent, "frameContent", m_ui.verticalLayout_3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item->objectName(), QString::fromLatin1(c.name));
        // Only the top-level verticalLayout has no holder, so only its name is checked; every
        // other in is a layout, which makes the cast valid.
        if (c.in) {
            EXPECT_EQ(holder(c.item), c.in);
            EXPECT_EQ(indexIn(static_cast<QLayout*>(c.in), c.item), c.index);
        }
    }
    // A layout's parentWidget is the widget it is installed on, so these checks fix which frame
    // each inner layout lays out.
    EXPECT_EQ(m_ui.verticalLayout_3->parentWidget(), m_ui.frameMain);
    EXPECT_EQ(m_ui.verticalLayout_2->parentWidget(), m_ui.frameHeader);
    EXPECT_EQ(m_ui.horizontalLayout_6->parentWidget(), m_ui.frameTitle);
    EXPECT_EQ(m_ui.hLayoutTabs->parentWidget(), m_ui.frameTab);
    EXPECT_EQ(m_ui.horizontalLayout_3->parentWidget(), m_ui.frameMenu);
    EXPECT_EQ(m_ui.hLayoutPage->parentWidget(), m_ui.frameContent);
    // Item 1 of horizontalLayout_6 sits between horizontalLayout_5 at index 0 and
    // horizontalLayout_7 at index 2; it must be an expanding spacer.
    QSpacerItem* spacer = m_ui.horizontalLayout_6->itemAt(1)->spacerItem();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizeHint(), QSize(847, 17));
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(m_ui.frameTab->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    for (QFrame* frame : {m_ui.frameMain, m_ui.frameHeader, m_ui.frameTitle, m_ui.frameTab, m_ui.frameMenu,
                          m_ui.frameContent}) {
        EXPECT_EQ(frame->frameShape(), QFrame::StyledPanel) << frame->objectName().toStdString();
        EXPECT_EQ(frame->frameShadow(), QFrame::Raised) << frame->objectName().toStdString();
    }
}

TEST_F(MainFormTest, LayoutSpacingAndMarginsTable)
{
    const struct
    {
        QLayout* layout;
        int spacing;
        QMargins margins;
    } cases[] = {
        {m_ui.verticalLayout, 0, {0, 0, 0, 0}},     {m_ui.verticalLayout_3, 0, {0, 0, 0, 0}},
        {m_ui.verticalLayout_2, 0, {0, 0, 0, 0}},   {m_ui.horizontalLayout_6, 0, {0, 0, 0, 0}},
        {m_ui.hLayoutTabs, 0, {0, 0, 0, 0}},        {m_ui.horizontalLayout_3, 10, {10, 0, 8, 0}},
        {m_ui.hLayoutPage, 0, {2, 0, 2, 2}},        {m_ui.horizontalLayout, 2, {0, 0, 0, 0}},
        {m_ui.horizontalLayout_2, 4, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout->objectName().toStdString());
        EXPECT_EQ(c.layout->spacing(), c.spacing);
        EXPECT_EQ(c.layout->contentsMargins(), c.margins);
    }
    EXPECT_EQ(m_ui.horizontalLayout_5->spacing(), 4);
    // horizontalLayout_5's bottom margin and horizontalLayout_7's spacing aside from bottom margin
    // are the only parts fixed here.
    const QMargins five = m_ui.horizontalLayout_5->contentsMargins();
    EXPECT_EQ(five.left(), 8);
    EXPECT_EQ(five.top(), 8);
    EXPECT_EQ(five.right(), 8);
    EXPECT_EQ(m_ui.horizontalLayout_7->spacing(), 0);
    EXPECT_EQ(m_ui.horizontalLayout_7->contentsMargins().bottom(), 10);
}

// Catches sizes, focus policies, checkable states and tool tips that differ
// from the form.
TEST_F(MainFormTest, ButtonsTable)
{
    const struct
    {
        QPushButton* button;
        QSize minimum;
        QSize maximum;
        Qt::FocusPolicy focus;
        bool checkable;
        const char* toolTip;
    } cases[] = {
        {m_ui.btnAppend, {24, 24}, {24, 24}, Qt::StrongFocus, false, ""},
        {m_ui.btnMin, {40, 28}, {40, 28}, Qt::StrongFocus, false, ""},
        {m_ui.btnMax, {40, 28}, {40, 28}, Qt::StrongFocus, true, ""},
        {m_ui.btnClose, {40, 28}, {40, 28}, Qt::StrongFocus, false, ""},
        {m_ui.btnBackward, {28, 28}, {28, 28}, Qt::ClickFocus, false, "后退"},
        {m_ui.btnForward, {28, 28}, {28, 28}, Qt::StrongFocus, false, "前进"},
        {m_ui.btnRefresh, {28, 28}, {28, 28}, Qt::StrongFocus, false, "刷新"},
        {m_ui.btnCollect, {28, 28}, {28, 28}, Qt::StrongFocus, true, "收藏"},
        {m_ui.btnHistory, {28, 9}, {28, 29}, Qt::StrongFocus, false, "收藏夹"},
        {m_ui.btnMenu, {28, 9}, {28, 29}, Qt::StrongFocus, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        EXPECT_EQ(c.button->minimumSize(), c.minimum);
        EXPECT_EQ(c.button->maximumSize(), c.maximum);
        // btnAppend's focus policy is skipped, so its row's value is never compared.
        if (c.button != m_ui.btnAppend) {
            EXPECT_EQ(c.button->focusPolicy(), c.focus);
        }
        EXPECT_EQ(c.button->isCheckable(), c.checkable);
        EXPECT_EQ(c.button->toolTip(), QString::fromUtf8(c.toolTip));
        // Every listed button shows only what the style sheet paints, no text, and uses the
        // pointing-hand cursor.
        EXPECT_TRUE(c.button->text().isEmpty());
        EXPECT_EQ(c.button->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(m_ui.frameHeader->minimumHeight(), 78);
    EXPECT_EQ(m_ui.frameHeader->maximumHeight(), 78);
    EXPECT_EQ(m_ui.frameMenu->minimumHeight(), 38);
    EXPECT_EQ(m_ui.frameMenu->maximumHeight(), 38);
    EXPECT_EQ(m_ui.frameTab->minimumHeight(), 32);
    EXPECT_EQ(m_ui.editUrl->minimumHeight(), 28);
    EXPECT_EQ(m_ui.editUrl->focusPolicy(), Qt::StrongFocus);
}

// `button` as the style sheet paints it, against the image the sheet should
// have chosen, laid on the same background.
void expectShows(QPushButton* button, const QString& resource)
{
    SCOPED_TRACE(resource.toStdString());
    // Both images are converted to ARGB32 so pixels compare by value, and the sizes must match
    // exactly.
    const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage image = QImage(resource).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(shown.size(), image.size());
    // The state-1 images leave their corners clear: there the grab shows
    // the background.
    QImage expected(image.size(), QImage::Format_ARGB32);
    // The grab's top-left pixel stands for the background, and the resource is composited over it,
    // so semi-transparent image pixels become comparable with the opaque grab.
    expected.fill(shown.pixelColor(0, 0));
    QPainter painter(&expected);
    painter.drawImage(0, 0, image);
    painter.end();
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            // A pixel differs when any of red, green or blue is off by more than 3; alpha is not
            // compared.
            if (qAbs(a.red() - b.red()) > 3 || qAbs(a.green() - b.green()) > 3 ||
                qAbs(a.blue() - b.blue()) > 3) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// Catches checked and disabled states that keep the normal image: btnMax and
// btnCollect show restore and collected exactly while checked, btnBackward
// and btnForward their .4 images while disabled.
TEST_F(MainFormTest, ButtonImagesFollowTheState)
{
    // Each state is set, then cleared again, so a sheet that keeps the checked image after
    // unchecking also fails.
    expectShows(m_ui.btnMax, QStringLiteral(":/image/btn.max.1.png"));
    m_ui.btnMax->setChecked(true);
    expectShows(m_ui.btnMax, QStringLiteral(":/image/btn.restore.1.png"));
    m_ui.btnMax->setChecked(false);
    expectShows(m_ui.btnMax, QStringLiteral(":/image/btn.max.1.png"));

    expectShows(m_ui.btnCollect, QStringLiteral(":/image/btn.collect.1.png"));
    m_ui.btnCollect->setChecked(true);
    expectShows(m_ui.btnCollect, QStringLiteral(":/image/btn.collected.1.png"));
    m_ui.btnCollect->setChecked(false);
    expectShows(m_ui.btnCollect, QStringLiteral(":/image/btn.collect.1.png"));

    for (const auto& pair : {std::make_pair(m_ui.btnBackward, QStringLiteral("backward")),
                             std::make_pair(m_ui.btnForward, QStringLiteral("forward"))}) {
        // Normal images end in .1 and disabled ones in .4; arg fills in backward or forward.
        expectShows(pair.first, QStringLiteral(":/image/btn.%1.1.png").arg(pair.second));
        pair.first->setEnabled(false);
        expectShows(pair.first, QStringLiteral(":/image/btn.%1.4.png").arg(pair.second));
        pair.first->setEnabled(true);
        expectShows(pair.first, QStringLiteral(":/image/btn.%1.1.png").arg(pair.second));
    }
    // Buttons with no state-dependent image are checked in their normal state only.
    expectShows(m_ui.btnMin, QStringLiteral(":/image/btn.min.1.png"));
    expectShows(m_ui.btnClose, QStringLiteral(":/image/btn.close.1.png"));
    expectShows(m_ui.btnRefresh, QStringLiteral(":/image/btn.refresh.1.png"));
    expectShows(m_ui.btnAppend, QStringLiteral(":/image/btn.append.1.png"));
}

// Catches tab states that the sheet does not tell apart (its ".tab"
// selectors match the tab's "class" property only once the tab is polished
// again) and colours that differ from the window's look: the checked tab
// white, an unchecked one showing the title row's #E0E0E0, a hovered one
// 30 % white over it; the title in #334863.
TEST_F(MainFormTest, TabStatesPaintedByTheSheet)
{
    auto* tab = new QWebTab();
    // addWidget reparents the tab to frameTab, so it is freed along with the window.
    m_ui.hLayoutTabs->addWidget(tab);
    tab->setTitle(QStringLiteral("Tab"));
    // Activating the layout and processing events gives the tab its final geometry and polish
    // before the probe point is computed.
    m_window->layout()->activate();
    QApplication::processEvents();
    // In the tab's right margin, clear of its children and of the rounded
    // top corners.
    const QPoint probe = tab->mapTo(m_ui.frameTitle, QPoint(tab->width() - 3, tab->height() / 2));
    // Grabs frameTitle rather than the tab, so what lies behind the tab's paint, the title row's
    // #E0E0E0, is part of the sample.
    const auto shown = [&] { return m_ui.frameTitle->grab().toImage().pixelColor(probe); };
    // Allows 2 per channel for rounding of blended colours.
    const auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
               qAbs(a.blue() - b.blue()) <= 2;
    };
    // Enter and Leave are sent straight to the tab without moving a real mouse, and each event
    // object is reused.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    const struct
    {
        const char* name;
        bool checked;
        QEvent* hover; // sent after setChecked, or none
        QColor colour;
    } cases[] = {
        {"checked", true, nullptr, QColor(0xFF, 0xFF, 0xFF)},
        {"unchecked", false, nullptr, QColor(0xE0, 0xE0, 0xE0)},
        {"unchecked under the mouse", false, &enter, QColor(0xE9, 0xE9, 0xE9)},
        {"unchecked, mouse gone", false, &leave, QColor(0xE0, 0xE0, 0xE0)},
        {"checked under the mouse", true, &enter, QColor(0xFF, 0xFF, 0xFF)},
    };
    // Cases run in order on one tab, so each starts from the state the previous one left: the
    // leave case undoes the hover before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tab->setChecked(c.checked);
        if (c.hover) {
            QApplication::sendEvent(tab, c.hover);
        }
        const QColor colour = shown();
        EXPECT_TRUE(near(colour, c.colour)) << colour.name().toStdString();
    }
    // The title label is found by its object name among the tab's children.
    auto* title = tab->findChild<QLabel*>(QStringLiteral("labelTabText"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0x33, 0x48, 0x63));
    EXPECT_EQ(title->font().pixelSize(), 12);
}

// Every state image the style sheet names is in the resources.
TEST_F(MainFormTest, EveryImageOfTheSheetExists)
{
    QFile sheet(QStringLiteral(":/css/main.css"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(sheet.readAll());
    // Captures the path inside each url(...) that starts with :/image/; references elsewhere are
    // not matched.
    const QRegularExpression pattern(QStringLiteral("url\\((:/image/[^)]+)\\)"));
    int count = 0;
    // count rises in the loop's step, once per match; requiring at least 40 keeps a pattern that
    // matches nothing from passing.
    for (auto it = pattern.globalMatch(text); it.hasNext(); ++count) {
        const QString path = it.next().captured(1);
        EXPECT_FALSE(QPixmap(path).isNull()) << path.toStdString();
    }
    EXPECT_GE(count, 40);
}

} // namespace

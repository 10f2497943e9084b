/*
 * Holds the process-wide scale factor and flavour and applies them. init reads the first screen's
 * logical DPI, turns it into a factor step, and scales the application font for the library
 * flavour. loadQss reads a style sheet and, for the library flavour only, rewrites its pixel
 * lengths. scaleFont and scale perform that rewrite, multiplying by the factor for the library and
 * truncating to whole pixels for the repair tool. setFlavour must come before init and any
 * loading, because each of them reads the flavour when called.
 */
#include "QUIScale.h"

#include "UiResources.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>

float QUIScale::m_scale = 1.0f;
QUIScale::Flavour QUIScale::s_flavour = QUIScale::Flavour::Library;

namespace {

const QRegularExpression& pixelLength()
{
    // A function-local static: compiled once, on first use, and shared by every rewrite.
    static const QRegularExpression re(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*px"));
    return re;
}

// Rewrites every pixel length with `rewrite(number)`, continuing after the
// inserted text so that a replacement is never scanned again.
template <typename Rewrite> QString rewritePixelLengths(const QString& qss, Rewrite rewrite)
{
    QString text = qss;
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch match = pixelLength().match(text, from);
        if (!match.hasMatch()) {
            break;
        }
        // Truncating in double keeps lengths beyond the int range defined.
        const double whole = std::trunc(match.captured(1).toDouble());
        const QString replacement = rewrite(whole) + QStringLiteral("px");
        text.replace(match.capturedStart(0), match.capturedLength(0), replacement);
        // At factor 1.5, "12.7px" becomes "18px" (12 × 1.5), and the next search starts just after
        // "18px".
        from = match.capturedStart(0) + replacement.size();
    }
    return text;
}

void installSubstitutesAtStart()
{
    QUIScale::installFontSubstitutes();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installSubstitutesAtStart)

void QUIScale::setFlavour(Flavour flavour)
{
    s_flavour = flavour;
}

QUIScale::Flavour QUIScale::flavour()
{
    return s_flavour;
}

float QUIScale::scaleForDpi(double logicalDpi)
{
    // 120 DPI gives a ratio of 1.25 and the step 1.25; 144 DPI gives 1.5 and the step 1.5; 192 DPI
    // gives 2.0.
    const float ratio = static_cast<float>(logicalDpi / 96.0);
    const double r = ratio;
    if (r < 1.1) {
        return 1.0f;
    }
    if (r < 1.4) {
        return 1.25f;
    }
    if (r < 1.6) {
        return 1.5f;
    }
    if (r < 1.8) {
        return 1.75f;
    }
    return 2.0f;
}

void QUIScale::init()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        // With no screen, the factor keeps its earlier value, which is 1.0 unless changed.
        m_scale = scaleForDpi(screens.first()->logicalDotsPerInch());
    }
    QFont font = QApplication::font();
    // A font sized in pixels reports a point size of -1 and is left alone. Otherwise 9 pt at 1.25
    // becomes round(11.25) = 11.
    if (s_flavour == Flavour::Library && font.pointSize() > 0) {
        font.setPointSize(static_cast<int>(std::round(font.pointSize() * static_cast<double>(m_scale))));
    }
    QApplication::setFont(font);
}

int QUIScale::getFontSize(int size)
{
    // Truncates toward zero: 13 at 1.25 gives 16 (from 16.25).
    return static_cast<int>(size * m_scale);
}

QString QUIScale::loadQss(const QString& path)
{
    torvane_ui::ensureResources();
    if (path.isEmpty()) {
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    QString qss = QString::fromUtf8(file.readAll());
    // The repair tool's style sheets load exactly as written here, whereas scale() would still
    // truncate their lengths.
    if (s_flavour == Flavour::Library) {
        scaleFont(qss);
    }
    return qss;
}

QString QUIScale::scale(const QString& qss)
{
    QString copy = qss;
    scaleFont(copy);
    return copy;
}

void QUIScale::scaleFont(QString& qss)
{
    qss = s_flavour == Flavour::Library ? scaledText(qss, m_scale) : truncatedText(qss);
}

QString QUIScale::scaledText(const QString& qss, float factor)
{
    // The float factor is widened to double for this comparison.
    if (std::fabs(factor - 1.0) < 0.0000001) {
        return qss;
    }
    return rewritePixelLengths(
        qss, [factor](double whole) { return QString::number(std::round(whole * factor), 'g', 6); });
}

QString QUIScale::truncatedText(const QString& qss)
{
    // Zero decimals in fixed notation print the integer part alone, so "12.7px" becomes "12px".
    return rewritePixelLengths(qss, [](double whole) { return QString::number(whole, 'f', 0); });
}

float QUIScale::formScale()
{
    return s_flavour == Flavour::Library ? m_scale : 1.0f;
}

int QUIScale::scaled(int value)
{
    // For the repair tool, formScale is 1.0, so the value comes back unchanged.
    return static_cast<int>(std::round(value * static_cast<double>(formScale())));
}

void QUIScale::installFontSubstitutes()
{
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
}

#include "QtTranslation.h"

#include "logger.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace qttranslation {

QString install(const QString& lang)
{
    // The application owns the translator, so it lives as long as the texts
    // it translates. QLocale turns the bare "zh" of our settings into the
    // names Qt's files carry (qtbase_zh_CN.qm) and admits no path.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(lang), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        QLOG_WARNING(L"Qt's own translation for \"%s\" is missing from %s (package qttranslations5-l10n); "
                     L"Qt's dialogs show English",
                     lang.toStdWString().c_str(), folder.toStdWString().c_str());
        return QString();
    }
    const QString file = translator->filePath();
    QCoreApplication::installTranslator(translator.release());
    QLOG_INFO(L"Qt's own texts from \"%s\"", file.toStdWString().c_str());
    return file;
}

} // namespace qttranslation

#include "QPreviews.h"

#include "OsmerinResources.h"
#include "QGlobal.h"

#include "FileUtil.h"
#include "JsonUtil.h"
#include "logger.h"

#include <QFile>

namespace {

const QString kDefaultList = QStringLiteral(":/items.json");

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A list of site records and nothing else: text after the list makes the
// file damaged as well, because the next save would drop it.
bool parseList(const std::string& bytes, Json::Value& root)
{
    if (!jsonx::parseDocument(bytes, root, true) || !root.isArray()) {
        return false;
    }
    for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
        if (!root[i].isObject()) {
            return false;
        }
    }
    return true;
}

} // namespace

QPreviews::QPreviews(QObject* parent) : QObject(parent)
{
    load();
}

QPreviews::~QPreviews() = default;

QString QPreviews::filePath()
{
    return QStringLiteral("%1/%2").arg(QGlobal::dataPath(), QStringLiteral("items.json"));
}

QString QPreviews::damagedPath()
{
    return filePath() + QStringLiteral(".bad");
}

QString QPreviews::titleOf(const Json::Value& item)
{
    const Json::Value& title = jsonx::member(item, QStringLiteral("title"));
    return title.isString() ? jsonx::asQString(title) : QString();
}

void QPreviews::load()
{
    const QString path = filePath();
    if (!QFile::exists(path)) {
        copyResourceFile(kDefaultList, path);
    }
    std::string bytes;
    if (!readFile(nativePath(path), bytes)) {
        return;
    }
    Json::Value root;
    if (!parseList(bytes, root)) {
        // Keep what the user had where it can still be recovered by hand,
        // then start over as on a first start, so that the page is not empty
        // and the next start finds a sound list. Without the copy the file
        // stays as it is until the first change.
        m_damaged = true;
        if (writeFile(nativePath(damagedPath()), bytes)) {
            m_keptAside = true;
            copyResourceFile(kDefaultList, path);
        } else {
            QLOG_ERROR(L"site list: damaged %s could not be kept", path.toStdWString().c_str());
        }
        QLOG_WARNING(L"site list: %s is not a list of sites, starting from the built-in list",
                     path.toStdWString().c_str());
        osmerin::ensureResources();
        QFile defaults(kDefaultList);
        if (!defaults.open(QIODevice::ReadOnly) || !parseList(defaults.readAll().toStdString(), root)) {
            return;
        }
    }
    for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
        m_titles.append(titleOf(root[i]));
        m_items.append(root[i]);
    }
}

bool QPreviews::copyResourceFile(const QString& from, const QString& to)
{
    osmerin::ensureResources();
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = source.readAll();
    return writeFile(nativePath(to), bytes.constData(), bytes.size());
}

int QPreviews::count() const
{
    return m_items.size();
}

const Json::Value& QPreviews::at(int i) const
{
    return m_items.at(i);
}

void QPreviews::add(const Json::Value& item)
{
    const QString title = titleOf(item);
    if (title.isEmpty()) {
        return;
    }
    const int index = m_titles.indexOf(title);
    if (index >= 0) {
        m_titles.removeAt(index);
        m_items.removeAt(index);
    }
    m_titles.append(title);
    m_items.append(item);
    save();
}

void QPreviews::remove(const QString& title)
{
    const int index = m_titles.indexOf(title);
    if (index < 0) {
        return;
    }
    m_titles.removeAt(index);
    m_items.removeAt(index);
    save();
}

bool QPreviews::save()
{
    Json::Value root(Json::arrayValue);
    for (const Json::Value& item : m_items) {
        root.append(item);
    }
    const QString path = filePath();
    if (!writeFile(nativePath(path), jsonx::toString(root))) {
        QLOG_ERROR(L"site list: %s could not be written", path.toStdWString().c_str());
        return false;
    }
    m_damaged = false;
    emit saved();
    return true;
}

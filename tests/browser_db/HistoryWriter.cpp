// Writes history.db the way the browser does, without end, for the kill
// test: a visit for each number from the first argument on (and a favourite
// for every third), each announced on standard output once addVisit has
// returned, so the test knows which rows the browser took as written.
//
//   history_writer <data folder> <first number>

#include "QHistoryDatabase.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        return 2;
    }
    QHistoryDatabase::setDataFolder(QString::fromLocal8Bit(argv[1]));
    QHistoryDatabase* db = QHistoryDatabase::instance();
    const QByteArray icon(2048, '\x5a');
    for (long i = std::atol(argv[2]);; ++i) {
        const QString url = QStringLiteral("https://127.0.0.1/page/%1").arg(i);
        db->addVisit(url, QStringLiteral("Page %1").arg(i), icon);
        if (i % 3 == 0) {
            db->addCollect(url, QStringLiteral("Page %1").arg(i), icon);
        }
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
}

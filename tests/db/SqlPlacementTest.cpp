// SQL text lives only in the database layer and in the repository classes, so every statement
// is found in one place per subsystem and every value in it is bound.
#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

class SqlPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void statementsOnlyInDbAndRepositories() {
        const QString sourceRoot = QStringLiteral(STATION_SOURCE_DIR "/src");
        const QRegularExpression statement(
            QStringLiteral("\"[^\"\\n]*\\b(SELECT|INSERT\\s+INTO|UPDATE|DELETE\\s+FROM)\\b"));
        QStringList offenders;
        int scanned = 0;
        QDirIterator files(sourceRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = path.mid(sourceRoot.size() + 1);
            if (relative.startsWith(QLatin1String("db/")) ||
                QFileInfo(path).completeBaseName().endsWith(QLatin1String("Repository"))) {
                continue;
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++scanned;
            const QString text = QString::fromUtf8(file.readAll());
            if (statement.match(text).hasMatch()) {
                offenders << relative;
            }
        }
        QVERIFY(scanned > 0);
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(SqlPlacementTest)
#include "SqlPlacementTest.moc"

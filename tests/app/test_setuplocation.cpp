// Where setup.dat lives: beside a writable executable, otherwise in the per-user data folder, seeded once
// from a setup.dat beside the executable.
#include "SetupLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
const QByteArray kInstalledTable = "\"1\",\"A\",\"Dravelo\",100,3,0,0,0,10,100,0,0,0,1,1,0\r\n";
const QByteArray kOperatorTable = "\"1\",\"B\",\"Nitrogen\",50,5,1,0,0,10,100,0,0,0,1,1,0\r\n";

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestSetupLocation : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_tmp; // a fresh one for every test
    QString m_exeDir;
    QString m_userDir;

private slots:
    void init() {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_exeDir = m_tmp->filePath(QStringLiteral("bin"));
        m_userDir = m_tmp->filePath(QStringLiteral("home/.local/share/Dravelo"));
        QVERIFY(QDir().mkpath(m_exeDir));
    }

    void writableExeFolderKeepsTheTableBesideTheExecutable() {
        writeFile(m_exeDir + "/setup.dat", kInstalledTable);
        QCOMPARE(setupFilePath(m_exeDir, m_userDir), QDir(m_exeDir).filePath("setup.dat"));
        // Nothing is copied or created in the user's folder.
        QVERIFY(!QFileInfo::exists(m_userDir));
    }

    // Folders that cannot hold the table, whoever runs the program.
    void unusableExeFolderMovesToTheUserFolder_data() {
        QTest::addColumn<QString>("exeDir");
        QTest::addColumn<bool>("fileInPlace");
        QTest::newRow("folder that does not exist") << QStringLiteral("no/such/folder") << false;
        QTest::newRow("a file where the folder should be") << QStringLiteral("bin/dravelo") << true;
    }
    void unusableExeFolderMovesToTheUserFolder() {
        QFETCH(QString, exeDir);
        QFETCH(bool, fileInPlace);
        const QString dir = m_tmp->filePath(exeDir);
        if (fileInPlace)
            writeFile(dir, "ELF");
        const QString path = setupFilePath(dir, m_userDir);
        QCOMPARE(path, QDir(m_userDir).filePath("setup.dat"));
        // The folder is made, so the table can be saved there; with nothing to seed from it holds no table.
        QVERIFY(QFileInfo(m_userDir).isDir());
        QVERIFY(!QFileInfo::exists(path));
    }

    void unwritableExeFolderSeedsTheUserTableOnce() {
        writeFile(m_exeDir + "/setup.dat", kInstalledTable);
        // An installed table is often read-only; the operator's copy must still take changes.
        QVERIFY(QFile::setPermissions(m_exeDir + "/setup.dat",
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        const QString path = setupFilePath(m_exeDir, m_userDir, false);
        QCOMPARE(path, QDir(m_userDir).filePath("setup.dat"));
        QCOMPARE(readFile(path), kInstalledTable);
        QVERIFY(QFile::permissions(path) & QFile::WriteOwner);

        // The operator changes the table; the next start keeps those changes and does not seed again.
        writeFile(path, kOperatorTable);
        QCOMPARE(setupFilePath(m_exeDir, m_userDir, false), path);
        QCOMPARE(readFile(path), kOperatorTable);
        QCOMPARE(readFile(m_exeDir + "/setup.dat"), kInstalledTable);
    }

    void unwritableExeFolderWithoutTableStartsEmpty() {
        const QString path = setupFilePath(m_exeDir, m_userDir, false);
        QCOMPARE(path, QDir(m_userDir).filePath("setup.dat"));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(m_exeDir + "/setup.dat"));
    }
};

QTEST_GUILESS_MAIN(TestSetupLocation)
#include "test_setuplocation.moc"

#include "app/TKeptFileDialog.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The names the dialog's model lists in `folder`, sorted.
QStringList Listed(const QFileDialog& dialog, const QString& folder)
{
    const auto* model = dialog.findChild<QFileSystemModel*>();
    const QModelIndex parent = model->index(folder);
    QStringList names;
    for (int row = 0; row < model->rowCount(parent); ++row)
        names.append(model->index(row, 0, parent).data().toString());
    names.sort();
    return names;
}

// Whether this process has an inotify watch on `folder`: /proc lists each watch with the inode it is on.
bool WatchedBySystem(const QString& folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    const QByteArray inode = " ino:" + QByteArray::number(qulonglong(info.st_ino), 16) + ' ';
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString& fd : fds.entryList(QDir::Files)) {
        QFile fdinfo(fds.filePath(fd));
        if (!fdinfo.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : fdinfo.readAll().split('\n')) {
            if (line.startsWith("inotify wd:") && line.contains(inode))
                return true;
        }
    }
    return false;
}

bool Touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

} // namespace

class TestKeptFileDialog : public QObject {
    Q_OBJECT
private slots:
    void watchesOnlyWhileShown();
    void listsTheFolderAfreshWhenShownAgain_data();
    void listsTheFolderAfreshWhenShownAgain();
    void showsTheFolderChosenWhileHidden();
    void chosenFileStaysInItsFolder();
};

// A hidden dialog's model would otherwise look at every change of a copy being written into its folder.
void TestKeptFileDialog::watchesOnlyWhileShown()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TKeptFileDialog dialog(nullptr, QStringLiteral("另存为"));
    dialog.setDirectory(folder.path());
    dialog.show();
    QVERIFY(dialog.Watching());
    QTRY_VERIFY(WatchedBySystem(folder.path()));
    dialog.hide();
    QVERIFY(!WatchedBySystem(folder.path()));
    QVERIFY(!dialog.Watching());
    const auto* model = dialog.findChild<QFileSystemModel*>();
    QVERIFY(model);
    QCOMPARE(model->rootPath(), QString()); // the model lists, and so watches, no folder
    dialog.show();
    QVERIFY(dialog.Watching());
    QTRY_VERIFY(WatchedBySystem(folder.path()));
    QCOMPARE(dialog.directory().absolutePath(), QDir(folder.path()).absolutePath());
}

void TestKeptFileDialog::listsTheFolderAfreshWhenShownAgain_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<bool>("chosen"); // the caller names the folder again before showing the dialog
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("made while hidden") << "new.xlsx"
                                       << "" << false << QStringList{"new.xlsx", "old.xlsx"};
    QTest::newRow("removed while hidden") << ""
                                          << "old.xlsx" << false << QStringList{};
    QTest::newRow("both, folder chosen") << "new.xlsx"
                                         << "old.xlsx" << true << QStringList{"new.xlsx"};
}

void TestKeptFileDialog::listsTheFolderAfreshWhenShownAgain()
{
    QFETCH(QString, made);
    QFETCH(QString, removed);
    QFETCH(bool, chosen);
    QFETCH(QStringList, listed);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(Touch(folder.filePath("old.xlsx")));
    TKeptFileDialog dialog(nullptr, QStringLiteral("打开"));
    dialog.setDirectory(folder.path());
    dialog.show();
    QTRY_COMPARE(Listed(dialog, folder.path()), QStringList{"old.xlsx"});
    dialog.hide();

    if (!made.isEmpty())
        QVERIFY(Touch(folder.filePath(made)));
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(folder.filePath(removed)));
    if (chosen)
        dialog.setDirectory(folder.path());
    const QStringList history = dialog.history();
    dialog.show();
    QTRY_COMPARE(Listed(dialog, folder.path()), listed);
    QCOMPARE(dialog.directory().absolutePath(), QDir(folder.path()).absolutePath());
    QCOMPARE(dialog.history(), history); // reading the folder again is no step the user took
}

// A caller that names another folder while the dialog is hidden gets that one, not the one before.
void TestKeptFileDialog::showsTheFolderChosenWhileHidden()
{
    QTemporaryDir first, second;
    QVERIFY(first.isValid() && second.isValid());
    QVERIFY(Touch(second.filePath("other.xlsx")));
    TKeptFileDialog dialog(nullptr, QStringLiteral("另存为"));
    dialog.setDirectory(first.path());
    dialog.show();
    dialog.hide();
    dialog.setDirectory(second.path());
    dialog.show();
    QCOMPARE(dialog.directory().absolutePath(), QDir(second.path()).absolutePath());
    QTRY_COMPARE(Listed(dialog, second.path()), QStringList{"other.xlsx"});
}

// The name typed is taken in the folder shown, though the closed dialog's model has left that folder.
void TestKeptFileDialog::chosenFileStaysInItsFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    TKeptFileDialog dialog(nullptr, QStringLiteral("另存为"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    for (const QString& name : {QStringLiteral("first.xlsx"), QStringLiteral("second.xlsx")}) {
        dialog.setDirectory(folder.path());
        dialog.selectFile(name);
        QTimer::singleShot(0, &dialog, [&dialog] { QMetaObject::invokeMethod(&dialog, "accept"); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(!dialog.Watching());
        QCOMPARE(dialog.ChosenFiles(), QStringList{QDir(folder.path()).absoluteFilePath(name)});
    }
}

QTEST_MAIN(TestKeptFileDialog)
#include "tst_keptfiledialog.moc"

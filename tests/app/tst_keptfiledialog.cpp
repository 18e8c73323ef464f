#include "app/TKeptFileDialog.h"

#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QtTest>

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
    dialog.hide();
    const auto* model = dialog.findChild<QFileSystemModel*>();
    QVERIFY(model);
    QVERIFY(model->testOption(QFileSystemModel::DontWatchForChanges));
    QVERIFY(!dialog.Watching());
    dialog.show();
    QVERIFY(dialog.Watching());
}

void TestKeptFileDialog::listsTheFolderAfreshWhenShownAgain_data()
{
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("made while hidden") << "new.xlsx"
                                       << "" << QStringList{"new.xlsx", "old.xlsx"};
    QTest::newRow("removed while hidden") << ""
                                          << "old.xlsx" << QStringList{};
    QTest::newRow("both") << "new.xlsx"
                          << "old.xlsx" << QStringList{"new.xlsx"};
}

void TestKeptFileDialog::listsTheFolderAfreshWhenShownAgain()
{
    QFETCH(QString, made);
    QFETCH(QString, removed);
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
    dialog.setDirectory(folder.path());
    const QStringList history = dialog.history();
    dialog.show();
    QTRY_COMPARE(Listed(dialog, folder.path()), listed);
    QCOMPARE(dialog.directory().absolutePath(), QDir(folder.path()).absolutePath());
    QCOMPARE(dialog.history(), history); // reading the folder again is no step the user took
}

QTEST_MAIN(TestKeptFileDialog)
#include "tst_keptfiledialog.moc"

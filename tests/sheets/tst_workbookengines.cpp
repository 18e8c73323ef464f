/*
 * Tests the chain that passes each workbook job to its engines in turn, using scripted engines
 * that answer every call with one fixed result and append their names to a shared list. The data
 * cases check that a Done or Failed answer ends the search, that a Declined one hands the job to
 * the next engine, and that when every engine declines the chain itself fails with a message
 * naming the file. A second test plants leftover office-run folders under TMPDIR and checks that a
 * job run through the chain removes the folder whose owner process is gone and keeps the one whose
 * process is alive.
 */
#include "sheets/TWorkbookEngines.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers every job with one result and notes that it was asked.
class ScriptedEngine : public TWorkbookEngine {
public:
    // The list is held by reference, so it must outlive the engine; all engines of a test share
    // it, which records the order in which they were asked.
    ScriptedEngine(QString name, EngineResult result, QStringList& asked)
        : name_(std::move(name)), result_(result), asked_(asked)
    {
    }
    QString Name() const override { return name_; }
    EngineResult SheetCount(const QString&, int& count, QString& error) override
    {
        // The count is set even when the answer is not Done; no test checks it.
        count = 7;
        return Answer(error);
    }
    EngineResult ReadSheet(const QString&, int, QStringList& rows, QString& error) override
    {
        // The engine's own name as the only row, so a Done read shows which engine answered.
        rows = {name_};
        return Answer(error);
    }
    EngineResult WriteCopy(const QString&, const TSheetChanges&, const QString&, QString& error) override
    {
        return Answer(error);
    }

private:
    // Records the call before answering; an error text is set only for Declined or Failed, so a
    // Done answer leaves the caller's error untouched.
    EngineResult Answer(QString& error)
    {
        asked_ << name_;
        if (result_ != EngineResult::Done)
            error = name_ + " says no";
        return result_;
    }
    QString name_;
    EngineResult result_;
    QStringList& asked_;
};

} // namespace

class TestWorkbookEngines : public QObject {
    Q_OBJECT
private slots:
    void firstTakerAnswers_data();
    void firstTakerAnswers();
    void leftoverOfficeRunRemovedByAnyJob();
};

void TestWorkbookEngines::firstTakerAnswers_data()
{
    QTest::addColumn<QList<EngineResult>>("answers");
    QTest::addColumn<EngineResult>("result");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("error");

    using R = EngineResult;
    QTest::newRow("first does it") << QList<R>{R::Done, R::Done} << R::Done << QStringList{"e1"} << "";
    QTest::newRow("declined goes to the next")
        << QList<R>{R::Declined, R::Done} << R::Done << QStringList{"e1", "e2"} << "";
    QTest::newRow("a failure ends the search")
        << QList<R>{R::Failed, R::Done} << R::Failed << QStringList{"e1"} << "e1 says no";
    // When all engines decline, the chain names the file by its file name alone, not the full path
    // given at 338.
    QTest::newRow("nobody takes it") << QList<R>{R::Declined, R::Declined} << R::Failed
                                     << QStringList{"e1", "e2"}
                                     << "notes.txt is not a workbook this program can open (.xls or .xlsx)";
}

void TestWorkbookEngines::firstTakerAnswers()
{
    QFETCH(QList<EngineResult>, answers);
    QFETCH(EngineResult, result);
    QFETCH(QStringList, asked);
    QFETCH(QString, error);

    QStringList seen;
    std::vector<std::unique_ptr<TWorkbookEngine>> engines;
    for (int i = 0; i < answers.size(); ++i)
        engines.push_back(
            std::make_unique<ScriptedEngine>(QStringLiteral("e%1").arg(i + 1), answers[i], seen));
    TWorkbookEngines chain(std::move(engines));

    const QString path = QStringLiteral("/data/notes.txt");
    QString reason;
    QStringList rows;
    int count = 0;
    // One chain serves all three jobs; seen is cleared between them because every call appends
    // again, so each job must ask the same engines in the same order.
    QCOMPARE(chain.ReadSheet(path, 1, rows, reason), result);
    QCOMPARE(seen, asked);
    QCOMPARE(reason, error);
    // The answering engine is the last one asked, e.g. e2 in the declined case.
    if (result == EngineResult::Done)
        QCOMPARE(rows, QStringList{asked.last()});
    seen.clear();
    QCOMPARE(chain.SheetCount(path, count, reason), result);
    QCOMPARE(seen, asked);
    seen.clear();
    QCOMPARE(chain.WriteCopy(path, {}, QStringLiteral("/data/out.xls"), reason), result);
    QCOMPARE(seen, asked);
}

// The folder of an office run whose process was killed goes with the next job, whichever engine takes
// it; a folder whose process still runs stays.
void TestWorkbookEngines::leftoverOfficeRunRemovedByAnyJob()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // TMPDIR points at the temporary folder so the chain looks for leftover runs there; the scope
    // guard restores the old value even if a check returns early.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTemp); });
    // Each planted folder has a profile subfolder and an owner.pid holding the process number as
    // decimal text.
    const auto plant = [&](const QString& name, qint64 pid) {
        QVERIFY(QDir(temp.path()).mkpath(name + "/profile"));
        QFile owner(temp.filePath(name + "/owner.pid"));
        QVERIFY(owner.open(QIODevice::WriteOnly) && owner.write(QByteArray::number(pid)) > 0);
    };
    plant("vorka-office-killed", 4194303); // above any process number this system hands out by default
    // The test's own process, alive for as long as the job runs.
    plant("vorka-office-running", QCoreApplication::applicationPid());

    QStringList seen;
    std::vector<std::unique_ptr<TWorkbookEngine>> engines;
    engines.push_back(std::make_unique<ScriptedEngine>("built-in", EngineResult::Done, seen));
    TWorkbookEngines chain(std::move(engines));
    int count = 0;
    QString error;
    // The scripted engine never opens the path; only the folder listing afterwards matters.
    QCOMPARE(chain.SheetCount(temp.filePath("book.xlsx"), count, error), EngineResult::Done);
    QCOMPARE(QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{"vorka-office-running"});
}

QTEST_GUILESS_MAIN(TestWorkbookEngines)
#include "tst_workbookengines.moc"

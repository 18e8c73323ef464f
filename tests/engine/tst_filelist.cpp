#include "engine/TFileList.h"

#include <QtTest>

#include <memory>

class TestFileList : public QObject {
    Q_OBJECT
private slots:
    void newRecord();
    void movingKeepsRowsResultsAndTexts();
    void destroyReleasesEachResultOnce();
    void destroyNeverFreesFilterValues();
    void destroyReleasesBlockResultsOnce();
    void textsBehaveAsStrings();
    void textsKeptWhileCopiesLive();
};

void TestFileList::newRecord()
{
    const TFileList file("/data/客户 名单.xlsx", true);
    QCOMPARE(file.FileName(), QStringLiteral("客户 名单.xlsx"));
    QCOMPARE(file.FilePath(), QStringLiteral("/data/客户 名单.xlsx"));
    QVERIFY(file.State() == TFileState::Reading);
    QVERIFY(file.SLData().isEmpty());
    QCOMPARE(file.Data().SheetPage, 1);
    QCOMPARE(file.Data().iCol, 0);
    QCOMPARE(file.Data().iMobCol, 0);
    QVERIFY(file.Data().bStrictNumbers);
    QVERIFY(!file.Data().objdata);
    QVERIFY(!file.Data().objFilter);
}

// The data moves whole between the record and its workers: rows, results and the texts they use go
// together, and what was there before goes once.
void TestFileList::movingKeepsRowsResultsAndTexts()
{
    QString province = QStringLiteral("广东").append(QString());
    province.detach();
    TRecordData target;
    target.objdata = std::make_unique<TCnHashTableSmall<TGetData>>(0);
    target.objdata->Add("13700137000", new TGetData{"13700137000", province, "", "", "移动"});
    {
        TRecordData made;
        made.SLData = {made.NewText({u"表头"}), made.NewText({u"甲\t13800138000"})};
        made.iMobCol = 2;
        made.objdata = std::make_unique<TCnHashTableSmall<TGetData>>(0);
        TGetData* result = made.NewResult({made.NewText({u"13800138000"}), province, "", "", "移动"});
        made.objdata->Add(result->mob, result);
        TRecordData moved(std::move(made));
        target = std::move(moved);
    }
    QCOMPARE(target.SLData, (QStringList{"表头", "甲\t13800138000"}));
    QCOMPARE(target.iMobCol, 2);
    QCOMPARE(target.objdata->Count(), 1);
    QCOMPARE(target.objdata->GetValues("13800138000")->pro, province);
    target = TRecordData();
    QVERIFY(province.isDetached());
}

// Every TGetData holds a copy of `province`; once all are gone the text is no longer shared. Releasing
// one twice would abort in the allocator.
void TestFileList::destroyReleasesEachResultOnce()
{
    QString province = QStringLiteral("广东").append(QString()); // heap text, so sharing is counted
    province.detach();
    {
        TRecordData file;
        file.objdata = std::make_unique<TCnHashTableSmall<TGetData>>(0);
        for (int i = 0; i < 3; ++i) {
            auto* data = new TGetData{"13800138000", province, "广州", "全球通", "移动"};
            file.objdata->Add(data->mob, data);
        }
        file.objdata->Add("13900139000", new TGetData{"13900139000", province, "", "", "移动"});
        QVERIFY(!province.isDetached());
    }
    QVERIFY(province.isDetached());
}

void TestFileList::destroyNeverFreesFilterValues()
{
    int notAnObject = 0; // freeing this would crash
    auto* file = new TRecordData;
    file->objFilter = std::make_unique<TCnHashTableSmall<TNoValue>>(0);
    file->objFilter->Add("13800138000", nullptr);
    file->objFilter->Add("13800138000", nullptr);
    file->objFilter->Add("13900139000", reinterpret_cast<TNoValue*>(&notAnObject));
    delete file;
    QCOMPARE(notAnObject, 0);
}

// Results made in the record's blocks (as the lookup makes them) and results added one by one are each
// released once; the blocks grow past their first size.
void TestFileList::destroyReleasesBlockResultsOnce()
{
    QString province = QStringLiteral("广东").append(QString());
    province.detach();
    {
        TRecordData file;
        file.objdata = std::make_unique<TCnHashTableSmall<TGetData>>(0);
        file.ReserveResults(2);
        for (int i = 0; i < 1000; ++i) {
            TGetData* data =
                file.NewResult({QString::number(13800138000LL + i % 7), province, "", "", "移动"});
            file.objdata->Add(data->mob, data);
            if (i % 100 == 0)
                file.objdata->Add("13900139000", new TGetData{"13900139000", province, "", "", "移动"});
        }
        QVERIFY(!province.isDetached());
    }
    QVERIFY(province.isDetached());
}

// The lookup's texts live in the record's blocks, yet they must act as any QString: equal to their
// parts, null-terminated, shared by copies, and changed only in the copy that is changed.
void TestFileList::textsBehaveAsStrings()
{
    TRecordData file;
    const QString row = QStringLiteral("张三\t13800138000");
    QString text = file.NewText({row, u"\t", QStringLiteral("广东"), u"\t广州"});
    QCOMPARE(text, QStringLiteral("张三\t13800138000\t广东\t广州"));
    QCOMPARE(text.utf16()[text.size()], u'\0');
    QVERIFY(file.NewText({}).isNull());

    QString copy = text;
    QVERIFY(copy.isSharedWith(text));
    copy.append(QStringLiteral("\t移动"));
    copy[0] = u'李';
    QCOMPARE(copy, QStringLiteral("李三\t13800138000\t广东\t广州\t移动"));
    QCOMPARE(text, QStringLiteral("张三\t13800138000\t广东\t广州"));
    text.squeeze();
    text.resize(2);
    QCOMPARE(text, QStringLiteral("张三"));

    // A text larger than a block gets a block of its own; later ones still fit in the first.
    const QString big(9 << 20, u'x');
    QCOMPARE(file.NewText({big, u"y"}).size(), big.size() + 1);
    QCOMPARE(file.NewText({u"13800138000"}), QStringLiteral("13800138000"));
}

// A block goes with the record unless one of its texts is still referenced; then it stays, so that
// text stays readable.
void TestFileList::textsKeptWhileCopiesLive()
{
#ifdef VORKA_PLAIN_MEMORY
    QSKIP("texts are plain heap strings in this build");
#endif
    const std::size_t keptBefore = TTextBlocks::KeptBlocks();
    {
        TRecordData file;
        file.SLData = {file.NewText({u"表头"}), file.NewText({u"甲\t13800138000"})};
        const QString number = file.NewText({u"13800138000"});
        file.SLData.append(number);
    }
    QCOMPARE(TTextBlocks::KeptBlocks(), keptBefore);

    QString kept;
    {
        TRecordData file;
        for (int i = 0; i < 1000; ++i)
            file.SLData.append(file.NewText({u"客户\t", QString::number(13800138000LL + i)}));
        kept = file.SLData[500];
    }
    QCOMPARE(TTextBlocks::KeptBlocks(), keptBefore + 1);
    QCOMPARE(kept, QStringLiteral("客户\t13800138500"));
}

QTEST_GUILESS_MAIN(TestFileList)
#include "tst_filelist.moc"

#include "sheets/TFileList.h"

#include <QtTest>

class TestFileList : public QObject {
    Q_OBJECT
private slots:
    void newRecord();
    void destroyReleasesEachResultOnce();
    void destroyNeverFreesFilterValues();
    void destroyReleasesBlockResultsOnce();
};

void TestFileList::newRecord()
{
    TFileList file;
    QVERIFY(file.FileName.isEmpty());
    QVERIFY(file.FilePath.isEmpty());
    QVERIFY(file.SLData.isEmpty());
    QCOMPARE(file.stat, qint8(-1));
    QCOMPARE(file.SheetPage, 1);
    QCOMPARE(file.iCol, 0);
    QCOMPARE(file.iMobCol, 0);
    QCOMPARE(file.objdata, nullptr);
    QCOMPARE(file.objFilter, nullptr);
    QVERIFY(!file.bBusy);
}

// Every TGetData holds a copy of `province`; once all are gone the text is no longer shared. Releasing
// one twice would abort in the allocator.
void TestFileList::destroyReleasesEachResultOnce()
{
    QString province = QStringLiteral("广东").append(QString()); // heap text, so sharing is counted
    province.detach();
    {
        TFileList file;
        file.objdata = new TCnHashTableSmall<TGetData>(0);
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
    auto* file = new TFileList;
    file->objFilter = new TCnHashTableSmall<TNoValue>(0);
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
        TFileList file;
        file.objdata = new TCnHashTableSmall<TGetData>(0);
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

QTEST_GUILESS_MAIN(TestFileList)
#include "tst_filelist.moc"

/*
 * Guards the Chinese translation. lupdate rescans the program's sources into a temporary copy of
 * the .ts file. Every message in that copy must be finished and not empty, and must keep the
 * numbered places of its English source. A second test installs the translation for an English
 * locale and then for a Chinese one, and checks one known reason text under each.
 */
#include "base/Translations.h"
#include "sheets/WorkbookReasons.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString kTs = QStringLiteral(VORKA_SOURCE_DIR "/src/translations/vorka_zh_CN.ts");

// The numbered places (%1, %2, ...) of a text, sorted.
QStringList Places(const QString& text)
{
    QStringList places;
    // Only one digit follows the %, so %10 is read as %1; sorting lets a translation put its
    // places in another order.
    for (const auto& match : QRegularExpression(QStringLiteral("%\\d")).globalMatch(text))
        places << match.captured();
    places.sort();
    return places;
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void everyTextOfTheCodeIsTranslated();
    void chineseOnlyUnderAChineseLocale();
};

// lupdate over today's code adds every new or changed English text to a copy of the .ts as unfinished;
// each translation keeps its source's numbered places.
void TestTranslations::everyTextOfTheCodeIsTranslated()
{
    QTemporaryDir dir;
    const QString copy = dir.filePath("vorka_zh_CN.ts");
    QVERIFY(QFile::copy(kTs, copy));
    // -no-obsolete drops texts the code no longer holds, so only current texts are checked;
    // "-locations none" keeps source positions out of the copy.
    QStringList arguments{"-silent", "-no-obsolete", "-locations", "none", "-target-language", "zh_CN"};
    for (const char* folder : {"base", "engine", "sheets", "net", "jobs", "cli"}) {
        QDirIterator files(QStringLiteral(VORKA_SOURCE_DIR "/src/") + folder, {"*.cpp"}, QDir::Files);
        while (files.hasNext())
            arguments << files.next();
    }
    QProcess lupdate;
    lupdate.start(QStringLiteral(VORKA_LUPDATE), arguments << "-ts" << copy);
    QVERIFY(lupdate.waitForFinished(120000));
    QCOMPARE(lupdate.exitCode(), 0);

    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString source;
    int messages = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source")) {
            // Each translation follows its source in the file, so the last source read is the one
            // the next translation belongs to.
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const bool unfinished = xml.attributes().value("type") == QLatin1String("unfinished");
            const QString translation = xml.readElementText();
            QVERIFY2(!unfinished && !translation.isEmpty(), qPrintable("not translated: " + source));
            QVERIFY2(Places(translation) == Places(source), qPrintable("places differ: " + source));
            ++messages;
        }
    }
    QVERIFY(!xml.hasError());
    // A low count would mean lupdate found few texts or none, which would let the loop pass with
    // nothing checked.
    QVERIFY(messages > 100);
}

void TestTranslations::chineseOnlyUnderAChineseLocale()
{
    Translations::Install(QLocale(QLocale::English, QLocale::UnitedStates));
    // Under an English locale the untranslated source text comes back.
    QCOMPARE(WorkbookReasons::Damaged("a.xlsx"), QString("a.xlsx is damaged or not a workbook"));
    Translations::Install(QLocale(QLocale::Chinese, QLocale::China));
    QCOMPARE(WorkbookReasons::Damaged("a.xlsx"), QString("a.xlsx 已损坏或不是工作簿"));
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"

/*
 * Checks the DES helpers in two forms. The text form pads with zero bytes to 8-byte blocks and
 * keys on the first 8 bytes as given. The stream form folds any key text into 8 bytes and follows
 * its cipher blocks with a 4-byte length trailer. Each slot pairs a _data table with a check,
 * covering the key fold, published block vectors, round trips, refused inputs and the hex forms.
 * Where the openssl tool is present, a last check compares against an outside DES in ECB mode
 * without padding.
 */
#include "net/Des.h"
#include "net/newdes.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

class TestDes : public QObject {
    Q_OBJECT
private slots:
    void foldKey_data();
    void foldKey();
    void standardVectors_data();
    void standardVectors();
    void streamRoundTrip_data();
    void streamRoundTrip();
    void streamRefusals();
    void textSizes_data();
    void textSizes();
    void textKeyUsesFirstEightBytes();
    void hexForms();
    void opensslAgrees();
};

void TestDes::foldKey_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    // Byte i of the text is added to key byte (i + 1) % 8, so the eighth byte lands at position 0
    // and the others move up by one.
    QTest::newRow("8 bytes: eighth to byte 0") << QByteArray("ABCDEFGH") << QByteArray("HABCDEFG");
    // The ninth byte wraps round to position 1 and is added to the 'A' already there: 65 + 73 =
    // 138, kept as one byte.
    QTest::newRow("9 bytes: ninth onto byte 1")
        << QByteArray("ABCDEFGHI") << QByteArray("H") + char('A' + 'I') + QByteArray("BCDEFG");
    QByteArray sixteen(8, '\0');
    // Each position takes the sum of two bytes cut to 8 bits: for i = 0, 0x10 + 0xF8 = 0x108,
    // leaving 0x08 at position 1.
    for (int i = 0; i < 8; ++i)
        sixteen[(i + 1) % 8] = char(uint8_t(0x10 + i) + uint8_t(0xF8 + i));
    QTest::newRow("16 bytes: second half added")
        << QByteArray::fromHex("1011121314151617f8f9fafbfcfdfeff") << sixteen;
    QTest::newRow("empty") << QByteArray() << QByteArray(8, '\0');
}

void TestDes::foldKey()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QCOMPARE(newdes::FoldKey(text), key);
}

// FIPS 81 / NBS validation vectors, through the text module (whose key is the first 8 bytes as given).
void TestDes::standardVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    QTest::newRow("classic") << QByteArray::fromHex("133457799BBCDFF1")
                             << QByteArray::fromHex("0123456789ABCDEF")
                             << QByteArray::fromHex("85E813540F0AB405");
    QTest::newRow("FIPS 81 ECB") << QByteArray::fromHex("0123456789ABCDEF") << QByteArray("Now is t")
                                 << QByteArray::fromHex("3FA40E8A984D4815");
    QTest::newRow("zero key and block 1") << QByteArray(8, '\0') << QByteArray::fromHex("0000000000000001")
                                          << QByteArray::fromHex("166B40B44ABA4BD6");
}

void TestDes::standardVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    // Enciphering must give exactly the listed block, and deciphering must return the 8-byte
    // plaintext unchanged.
    QCOMPARE(Des::EncipherText(plain, key), cipher);
    QCOMPARE(Des::DecipherText(cipher, key), plain);
}

void TestDes::streamRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one block") << QByteArray("12345678");
    QTest::newRow("padded") << QByteArray("<config><version/></config>");
    // The stored length keeps trailing zero bytes, which the text form refuses to encipher.
    QTest::newRow("zero bytes at the end stay") << QByteArray("ab\0\0", 4);
}

void TestDes::streamRoundTrip()
{
    QFETCH(QByteArray, plain);
    // A nine-byte key, so the fold's wrap-around onto byte 1 is in use.
    const QByteArray key("kw7Pz3qLm");
    QByteArray stream = newdes::EncipherStream(plain, key);
    // Whole 8-byte blocks plus the 4-byte length trailer, so the size is always 4 past a multiple
    // of 8.
    QCOMPARE(stream.size() % 8, 4);
    QByteArray target;
    newdes::DecipherStream(stream, target, key);
    QCOMPARE(target, plain);
    QCOMPARE(stream.size() % 8, 0); // the caller's stream lost its length
    QByteArray wrong;
    // A fresh stream is needed because the decipher above took the trailer off the first one.
    QByteArray again = newdes::EncipherStream(plain, key);
    newdes::DecipherStream(again, wrong, "other key");
    QCOMPARE(wrong.size(), plain.size()); // a wrong key gives other bytes, not an error
}

void TestDes::streamRefusals()
{
    QByteArray target;
    // 11 % 8 is 3, not 4, so the size cannot be blocks plus a trailer, and nothing is written.
    QByteArray elevenBytes(11, 'x');
    newdes::DecipherStream(elevenBytes, target, "key");
    QVERIFY(target.isEmpty());
    // Shorter than the trailer itself.
    QByteArray three(3, 'x');
    newdes::DecipherStream(three, target, "key");
    QVERIFY(target.isEmpty());
    QByteArray stream = newdes::EncipherStream("sixteen bytes!!!", "key");
    // An empty key is refused as well. The refusal must leave the trailer in place, since the next
    // step edits it.
    newdes::DecipherStream(stream, target, QByteArray());
    QVERIFY(target.isEmpty());
    // A shorter stored length cuts the plaintext; a longer one never grows it.
    stream[stream.size() - 4] = 5;
    // The trailer is a little-endian 32-bit length whose low byte now says 5, so only the first 5
    // of the 16 bytes come out.
    newdes::DecipherStream(stream, target, "key");
    QCOMPARE(target, QByteArray("sixte"));
    QByteArray longer = newdes::EncipherStream("abc", "key");
    // 0xFF in the low byte and 0x7F in the high byte make the length 0x7F0000FF, far beyond the
    // one block, so the output stops at that block's 8 bytes.
    longer[longer.size() - 4] = char(0xFF);
    longer[longer.size() - 1] = char(0x7F);
    // target is cleared first so that the size check cannot count the 5 bytes left by the earlier
    // call.
    target.clear();
    newdes::DecipherStream(longer, target, "key");
    QCOMPARE(target.size(), 8);
    QVERIFY(target.startsWith("abc"));
}

void TestDes::textSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("enciphered");
    QTest::newRow("0") << 0 << 0;
    // Text is zero-padded to the next multiple of 8: 3 bytes become 8 and 9 become 16.
    QTest::newRow("3") << 3 << 8;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("9") << 9 << 16;
}

void TestDes::textSizes()
{
    QFETCH(int, size);
    QFETCH(int, enciphered);
    const QByteArray data = QByteArray("abcdefghij").left(size);
    const QByteArray cipher = Des::EncipherText(data, "fb3Qx8Tn");
    QCOMPARE(cipher.size(), enciphered);
    // Deciphering drops the padding and gives back exactly the original length.
    QCOMPARE(Des::DecipherText(cipher, "fb3Qx8Tn"), data);
    QCOMPARE(Des::DecipherText(cipher + "tail", "fb3Qx8Tn"), data); // a short tail is ignored
}

void TestDes::textKeyUsesFirstEightBytes()
{
    const QByteArray data("||417");
    // A ninth key byte is ignored, and a short key acts as if zero bytes filled it out to 8.
    QCOMPARE(Des::EncipherText(data, "12345678x"), Des::EncipherText(data, "12345678"));
    QCOMPARE(Des::EncipherText(data, "abc"), Des::EncipherText(data, QByteArray("abc\0\0\0\0\0", 8)));
    try {
        // Padding is zero bytes and deciphering drops them, so a text ending in a zero byte is
        // refused with EDesError and this exact message.
        Des::EncipherText(QByteArray("ab\0", 3), "key");
        QFAIL("a text ending in a zero byte was enciphered");
    } catch (const EDesError& error) {
        QCOMPARE(QByteArray(error.what()), QByteArray("Error: the last char is NULL char."));
    }
}

void TestDes::hexForms()
{
    // Hex digits of either case are read as one number.
    QCOMPARE(Des::HexValue("FF"), 255);
    QCOMPARE(Des::HexValue("0a"), 10);
    QCOMPARE(Des::HexValue(""), 0);
    const QByteArray data("||417");
    const QString hex = Des::EncipherToHex(data, "fb3Qx8Tn");
    // Five bytes make one 8-byte block, shown as 16 upper-case hex digits with no prefix or
    // spaces.
    QVERIFY(QRegularExpression("^[0-9A-F]{16}$").match(hex).hasMatch());
    QCOMPARE(hex, QString::fromLatin1(Des::EncipherText(data, "fb3Qx8Tn").toHex().toUpper()));
    // Lower case is accepted, and the odd seventeenth digit is ignored.
    QCOMPARE(Des::DecipherFromHex(hex.toLower() + "7", "fb3Qx8Tn"), data);
    QCOMPARE(Des::DecipherFromHex("", "fb3Qx8Tn"), QByteArray());
    // A non-hex digit and a 0x prefix both throw EDesError.
    for (const QString& bad : {QStringLiteral("G1"), QStringLiteral("0x12")}) {
        try {
            Des::DecipherFromHex(bad, "k");
            QFAIL("bad hex accepted");
        } catch (const EDesError& error) {
            QCOMPARE(QByteArray(error.what()), QByteArray("Error: not a Hex String"));
        }
    }
}

// An outside implementation agrees, where the machine has one.
void TestDes::opensslAgrees()
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        QSKIP("no openssl on this machine");
    const QByteArray plain("<config><version><brelm ver=\"1.6\"/></version></config>");
    const QByteArray keyText("kw7Pz3qLm");
    QProcess process;
    // The fold of the key text gives the raw 8-byte key that openssl takes in hex. -nopad matches
    // the zero padding done by hand below, and the legacy provider is loaded because some openssl
    // builds keep DES only there.
    process.start(openssl,
                  {"enc", "-des-ecb", "-nopad", "-K", QString::fromLatin1(newdes::FoldKey(keyText).toHex()),
                   "-provider", "legacy", "-provider", "default"});
    QByteArray padded = plain;
    // Zero bytes are added up to the next multiple of 8. The outer % 8 adds none when the size
    // already fits: 53 bytes get 3 and 56 get 0.
    padded.append((8 - plain.size() % 8) % 8, '\0');
    process.write(padded);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(10000));
    if (process.exitCode() != 0)
        QSKIP("openssl offers no DES here");
    const QByteArray cipher = process.readAllStandardOutput();
    // Only the blocks are compared, since the stream's own trailer follows them.
    QCOMPARE(newdes::EncipherStream(plain, keyText).left(cipher.size()), cipher);
    QByteArray stream = cipher;
    // The trailer is built by hand: the low byte of the length, then three zero bytes. This holds
    // only while the text is under 256 bytes.
    stream.append(char(plain.size()));
    stream.append(QByteArray(3, '\0'));
    QByteArray target;
    newdes::DecipherStream(stream, target, keyText);
    QCOMPARE(target, plain);
}

QTEST_GUILESS_MAIN(TestDes)
#include "tst_des.moc"

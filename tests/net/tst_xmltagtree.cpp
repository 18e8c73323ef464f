/*
 * Exercises TXMLTagParser and the TXMLTag tree it builds. Parse may be called several times, with
 * text or bytes. Each top-level tag whose end is reached joins a queue; DoneCount reports its
 * length, and TakeFirst hands over the oldest tag as a unique_ptr that the caller then owns and
 * frees. The cases pin down how broken or unusual input is treated: unclosed and stray tags,
 * entities, CDATA, duplicate attributes and nesting a million levels deep.
 */
#include "net/TXMLTagParser.h"

#include <QTest>

namespace {

// Returns the first finished top-level tag, or null when the input closed none.
std::unique_ptr<TXMLTag> ParseOne(const QString& xml)
{
    TXMLTagParser parser;
    parser.Parse(xml);
    return parser.TakeFirst();
}

} // namespace

class TestXmlTagTree : public QObject {
    Q_OBJECT
private slots:
    void rootWithChildren();
    void textData_data();
    void textData();
    void attributes();
    void finishedTags_data();
    void finishedTags();
    void surplusEndTagClosesEarly();
    void closeAtFinishesAtItsStartTag();
    void takeFirstAndTagAt();
    void cdataMarkerInGivenText();
    void deepNestingIsFreed_data();
    void deepNestingIsFreed();
};

void TestXmlTagTree::rootWithChildren()
{
    TXMLTagParser parser;
    parser.Parse(QStringLiteral("<?xml version=\"1.0\"?>\n<config ver=\"2\">\n  <item>first</item>\n"
                                "  <item>第二</item>\n</config>\n"));
    QCOMPARE(parser.DoneCount(), 1);
    const std::unique_ptr<TXMLTag> root = parser.TakeFirst();
    QCOMPARE(root->NodeName(), QStringLiteral("config"));
    QCOMPARE(root->AttrValue("ver"), QStringLiteral("2"));
    const TXMLTagList items = root->TagChildren();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[1]->TextData(), QStringLiteral("第二"));
    QCOMPARE(items[1]->Parent(), root.get());
    // The requested name is trimmed before the search but compared case-sensitively; the first
    // matching child gives its text.
    QCOMPARE(root->ChildTagText(" item "), QStringLiteral("first"));
    QCOMPARE(root->ChildTagText("Item"), QString());
    QVERIFY(!root->FindChildTag("none"));
    QVERIFY(root->TagChildren().first()->TagChildren().isEmpty());
}

void TestXmlTagTree::textData_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("firstChildText"); // the text node as stored
    QTest::newRow("blanks and line breaks") << "<a>  \n value \t\n</a>"
                                            << "value"
                                            << "  \n value \t\n";
    QTest::newRow("text, empty child, text") << "<a> first <b/>second</a>"
                                             << "first"
                                             << " first ";
    QTest::newRow("cdata keeps markup") << "<a><![CDATA[ <x>&amp;</x> ]]></a>"
                                        << "<x>&amp;</x>"
                                        << " <x>&amp;</x> ";
    // Entities are decoded once: &amp;lt; becomes &lt;, not <.
    QTest::newRow("escaped ampersand before lt") << "<a>&amp;lt;</a>"
                                                 << "&lt;"
                                                 << "&lt;";
    QTest::newRow("character references") << "<a>&#65;&#x42;&#x4e2d;</a>"
                                          << "AB中"
                                          << "AB中";
    QTest::newRow("predefined entities") << "<a>&lt;&gt;&quot;&apos;</a>"
                                         << "<>\"'"
                                         << "<>\"'";
    // An entity outside the five predefined ones is replaced by its bare name.
    QTest::newRow("undeclared entity gives its name") << "<a>&nbsp;x</a>"
                                                      << "nbspx"
                                                      << "nbspx";
    // Entities declared in the DOCTYPE are not expanded either, so &f; gives just f and the &e;
    // references inside it never multiply.
    QTest::newRow("declared entity is not expanded")
        << "<!DOCTYPE a [<!ENTITY e \"boom\"> <!ENTITY f '&e;&e;'>]><a>&f;</a>"
        << "f"
        << "f";
    // An ampersand with no entity after it stays as written.
    QTest::newRow("lone ampersand") << "<a>x & y</a>"
                                    << "x & y"
                                    << "x & y";
    // Whitespace-only text between tags makes no node, so TextData is empty.
    QTest::newRow("blank text makes no node") << "<a>   <b>in b</b></a>"
                                              << ""
                                              << "";
    QTest::newRow("only child tags") << "<r><a>tail</a></r>"
                                     << ""
                                     << "";
}

void TestXmlTagTree::textData()
{
    QFETCH(QString, xml);
    QFETCH(QString, text);
    QFETCH(QString, firstChildText);
    const std::unique_ptr<TXMLTag> root = ParseOne(xml);
    QVERIFY(root);
    QCOMPARE(root->TextData(), text);
    // Looks for the first text node among all children, tags included, to compare its unprocessed
    // text.
    const TXMLCData* first = nullptr;
    for (const auto& child : root->Children()) {
        if (child->NodeType() == TXMLNode::TextNode && !first)
            first = static_cast<const TXMLCData*>(child.get());
    }
    QCOMPARE(first ? first->Text() : QString(), firstChildText);
    if (first)
        QCOMPARE(first->NodeName(), QStringLiteral("#TEXT"));
}

void TestXmlTagTree::attributes()
{
    // Parsing keeps the first of the two y attributes and decodes &lt; and &#65;. It turns the
    // unknown &bogus; into bogus, allows spaces around the equals sign, and keeps blanks inside
    // the quotes.
    const std::unique_ptr<TXMLTag> tag =
        ParseOne(QStringLiteral("<a empty=\"\" y='1' y=\"2\" z=\"&lt;&#65;&bogus;\" w = ' x&#10;y '/>"));
    QVERIFY(tag);
    // An empty value and a missing attribute both come back as an empty QString.
    QCOMPARE(tag->AttrValue("empty"), QString());
    QCOMPARE(tag->AttrValue("missing"), QString());
    QCOMPARE(tag->AttrValue("y"), QStringLiteral("1"));
    // Attribute names are case-sensitive.
    QCOMPARE(tag->AttrValue("Y"), QString());
    QCOMPARE(tag->AttrValue("z"), QStringLiteral("<Abogus"));
    QCOMPARE(tag->AttrValue("w"), QStringLiteral(" x\ny "));
    tag->PutAttr("y", "3"); // building replaces
    tag->PutAttr("b", "4");
    QCOMPARE(tag->AttrValue("y"), QStringLiteral("3"));
    QCOMPARE(tag->AttrValue("b"), QStringLiteral("4"));
}

void TestXmlTagTree::finishedTags_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("names");
    // Only tags whose own end is reached count; an open root keeps its finished children out of
    // the queue as well.
    QTest::newRow("root not closed") << "<a><b></b>" << QStringList();
    QTest::newRow("two top-level") << "<a/><b></b>" << QStringList({"a", "b"});
    // An end tag with another name still closes the open tag.
    QTest::newRow("mismatched end tag closes") << "<a></b>" << QStringList({"a"});
    // An end tag with nothing open is skipped.
    QTest::newRow("stray end tag first") << "</x><a></a>" << QStringList({"a"});
    // An unfinished start tag at the end is dropped.
    QTest::newRow("cut-off start tag dropped") << "<a></a><b x='1'" << QStringList({"a"});
    QTest::newRow("cut-off inside root") << "<a><b x='1'" << QStringList();
    QTest::newRow("cut-off end tag") << "<a></a" << QStringList();
    // After a finished root, parsing goes on. Stray end tags and text are skipped, and the next
    // tag becomes a new top-level tag.
    QTest::newRow("junk after root") << "<a></a></a>junk<b/>" << QStringList({"a", "b"});
    // A byte order mark, the XML declaration, comments and a DOCTYPE are all skipped.
    QTest::newRow("declaration, comment, doctype")
        << "\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><!DOCTYPE a><a/>" << QStringList({"a"});
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("text only") << "no markup" << QStringList();
    QTest::newRow("lone angle at end") << "<a/><" << QStringList({"a"});
}

void TestXmlTagTree::finishedTags()
{
    QFETCH(QString, xml);
    QFETCH(QStringList, names);
    TXMLTagParser parser;
    parser.Parse(xml);
    // Tags are taken in the order they were finished.
    QCOMPARE(parser.DoneCount(), names.size());
    for (const QString& name : names)
        QCOMPARE(parser.TakeFirst()->NodeName(), name);
}

void TestXmlTagTree::surplusEndTagClosesEarly()
{
    TXMLTagParser parser;
    // The extra </a> closes r right there, so r keeps only a, and b becomes a second top-level
    // tag; the final </r> is surplus.
    parser.Parse(QStringLiteral("<r><a></a></a><b/></r>"));
    QCOMPARE(parser.DoneCount(), 2);
    const std::unique_ptr<TXMLTag> r = parser.TakeFirst();
    QCOMPARE(r->TagChildren().size(), 1);
    QCOMPARE(parser.TakeFirst()->NodeName(), QStringLiteral("b"));
}

void TestXmlTagTree::closeAtFinishesAtItsStartTag()
{
    TXMLTagParser parser;
    // The second argument names a tag that is finished as soon as its start tag is read, so b gets
    // no children.
    parser.Parse(QStringLiteral("<a><b><c/></b></a>"), QStringLiteral("b"));
    QCOMPARE(parser.DoneCount(), 1);
    const std::unique_ptr<TXMLTag> a = parser.TakeFirst();
    const TXMLTagList children = a->TagChildren();
    QCOMPARE(children.size(), 2); // c went to a, since b was finished at its start
    QCOMPARE(children[1]->NodeName(), QStringLiteral("c"));
}

void TestXmlTagTree::takeFirstAndTagAt()
{
    TXMLTagParser parser;
    parser.Parse(QStringLiteral("<one/>"));
    // Finished tags from separate Parse calls, given as QString or QByteArray, queue up in order.
    parser.Parse(QByteArray("<two><x/><y/></two>"));
    QCOMPARE(parser.DoneCount(), 2);
    QCOMPARE(parser.TakeFirst()->NodeName(), QStringLiteral("one"));
    const std::unique_ptr<TXMLTag> two = parser.TakeFirst();
    // An empty queue gives null and a count of 0.
    QVERIFY(!parser.TakeFirst());
    QCOMPARE(parser.DoneCount(), 0);
    const TXMLTagList list = two->TagChildren();
    // TagAt returns null for an index below zero or past the end.
    QVERIFY(!TagAt(list, -1));
    QVERIFY(!TagAt(list, 2));
    QCOMPARE(TagAt(list, 1)->NodeName(), QStringLiteral("y"));
}

void TestXmlTagTree::cdataMarkerInGivenText()
{
    TXMLTag tag(QStringLiteral("a"));
    // AddText turns a CDATA marker, matched here in lower case, into a #CDATA node. The first
    // marker pair is removed and a later ]]> is kept, so x<![cdata[y]]>z]]> stores xyz]]>.
    const TXMLCData* node = tag.AddText(QStringLiteral("x<![cdata[y]]>z]]>"));
    QCOMPARE(node->NodeName(), QStringLiteral("#CDATA"));
    QCOMPARE(node->Text(), QStringLiteral("xyz]]>"));
    // Text without the marker makes a #TEXT node.
    QCOMPARE(tag.AddText(QStringLiteral("plain"))->NodeName(), QStringLiteral("#TEXT"));
    // TextData still reports the first text node, which is the CDATA one.
    QCOMPARE(tag.TextData(), QStringLiteral("xyz]]>"));
}

// A document from outside may nest far deeper than the stack would allow a tag-by-tag release.
void TestXmlTagTree::deepNestingIsFreed_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("finished tree, freed by its taker") << true;
    QTest::newRow("root never closed, freed with the parse") << false;
}

void TestXmlTagTree::deepNestingIsFreed()
{
    QFETCH(bool, closed);
    // In the closed case the input is a million <a> and a million </a>: 3 + 4 bytes per level,
    // 7,000,000 bytes in all.
    constexpr int kDepth = 1'000'000;
    QByteArray xml = QByteArray("<a>").repeated(kDepth);
    if (closed)
        xml += QByteArray("</a>").repeated(kDepth);
    TXMLTagParser parser;
    parser.Parse(xml);
    // An unclosed root never reaches the queue, so its tree is freed when the parser goes out of
    // scope.
    QCOMPARE(parser.DoneCount(), closed ? 1 : 0);
    if (!closed)
        return;
    std::unique_ptr<TXMLTag> root = parser.TakeFirst();
    // Walks first children down to count the levels without recursion.
    int depth = 1;
    for (const TXMLTag* tag = root.get(); !tag->TagChildren().isEmpty(); tag = tag->TagChildren().first())
        ++depth;
    QCOMPARE(depth, kDepth);
    // Frees the whole chain here, inside the case, so a release that overflowed the stack would
    // fail this case.
    root.reset();
}

QTEST_GUILESS_MAIN(TestXmlTagTree)
#include "tst_xmltagtree.moc"

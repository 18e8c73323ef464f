#include "net/TXMLTagParser.h"

#include "base/TXmlScanner.h"

#include <QSet>

namespace {

class TTagBuilder : public TXmlScanner {
public:
    TTagBuilder(const QString& closeAt, std::deque<std::unique_ptr<TXMLTag>>& done)
        : sCloseAt(closeAt), objDone(done)
    {
        SetTolerant(true);
        WantText(true);
    }

protected:
    void OnStart(const char* name, const char** attrs) override
    {
        const QString tagName = QString::fromUtf8(name);
        const QString trimmed = TrimBlanks(tagName);
        TXMLTag* tag = current ? current->AddChildTag(trimmed)
                               : (objOpenRoot = std::make_unique<TXMLTag>(trimmed)).get();
        current = tag;
        // Of two attributes of one name the first written stands.
        QSet<QString> seen;
        for (; *attrs; attrs += 2) {
            const QString attrName = QString::fromUtf8(attrs[0]);
            if (!seen.contains(attrName)) {
                seen.insert(attrName);
                tag->PutAttr(attrName, QString::fromUtf8(attrs[1]));
            }
        }
        if (CurrentIsEmptyElement())
            Finish();
        if (!sCloseAt.isEmpty() && tagName == sCloseAt)
            Finish();
    }

    void OnEnd(const char* /*name*/) override
    {
        // The end of an element written as <a/> was handled with its start.
        if (CurrentSize() != 0)
            Finish();
    }

    void OnText(const char* text, int size) override
    {
        if (!current)
            return;
        const QString data = QString::fromUtf8(text, size);
        if (!TrimBlanks(data).isEmpty())
            current->AddText(data);
    }

private:
    void Finish()
    {
        if (!current)
            return;
        TXMLTag* parent = current->Parent();
        if (!parent) {
            objDone.push_back(std::move(objOpenRoot));
        }
        current = parent;
    }

    QString sCloseAt;
    std::deque<std::unique_ptr<TXMLTag>>& objDone;
    std::unique_ptr<TXMLTag> objOpenRoot; // until finished; one never finished goes with the builder
    TXMLTag* current = nullptr;
};

} // namespace

void TXMLTagParser::Parse(const QString& text, const QString& closeAt)
{
    Parse(text.toUtf8(), closeAt);
}

void TXMLTagParser::Parse(const QByteArray& utf8, const QString& closeAt)
{
    TTagBuilder builder(closeAt, objDone);
    builder.Feed(utf8.constData(), size_t(utf8.size()), true);
}

std::unique_ptr<TXMLTag> TXMLTagParser::TakeFirst()
{
    if (objDone.empty())
        return nullptr;
    std::unique_ptr<TXMLTag> first = std::move(objDone.front());
    objDone.pop_front();
    return first;
}

/*
 * Turns scanner callbacks into tag trees. TTagBuilder keeps current_ as the open tag: a start tag
 * becomes a child of current_, or a new root held in openRoot_ when nothing is open, and each end
 * tag moves current_ to its parent. A root that closes is moved into the parser's done_ deque,
 * where TakeFirst hands finished trees out first in, first out. Each Parse call makes a new
 * builder, so an element still open at the end of one call is freed with that builder rather than
 * carried into the next.
 */
#include "net/TXMLTagParser.h"

#include "base/TXmlScanner.h"

#include <QSet>

namespace {

class TTagBuilder : public TXmlScanner {
public:
    TTagBuilder(const QString& closeAt, std::deque<std::unique_ptr<TXMLTag>>& done)
        : closeAt_(closeAt), done_(done)
    {
        SetTolerant(true);
        WantText(true);
    }

protected:
    void OnStart(const char* name, const char** attrs) override
    {
        const QString tagName = QString::fromUtf8(name);
        const QString trimmed = TrimBlanks(tagName);
        // A root is made only when no tag is open; by then any earlier root has been moved to
        // done_, so openRoot_ is free.
        TXMLTag* tag = current_ ? current_->AddChildTag(trimmed)
                                : (openRoot_ = std::make_unique<TXMLTag>(trimmed)).get();
        current_ = tag;
        // Of two attributes of one name the first written stands.
        QSet<QString> seen;
        // attrs holds name/value pairs ending at a null name; without the set, PutAttr would let
        // the last duplicate win.
        for (; *attrs; attrs += 2) {
            const QString attrName = QString::fromUtf8(attrs[0]);
            if (!seen.contains(attrName)) {
                seen.insert(attrName);
                tag->PutAttr(attrName, QString::fromUtf8(attrs[1]));
            }
        }
        if (CurrentIsEmptyElement())
            Finish();
        // Compared with the untrimmed name, so with closeAt "item" anything after <item> becomes a
        // sibling of it rather than its content.
        if (!closeAt_.isEmpty() && tagName == closeAt_)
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
        if (!current_)
            return;
        // Text that is only blanks is dropped, but kept text is stored untrimmed; text outside
        // every tag was dropped above.
        const QString data = QString::fromUtf8(text, size);
        if (!TrimBlanks(data).isEmpty())
            current_->AddText(data);
    }

private:
    void Finish()
    {
        if (!current_)
            return;
        TXMLTag* parent = current_->Parent();
        // Only a root changes owner here; a child is already owned by its parent.
        if (!parent) {
            done_.push_back(std::move(openRoot_));
        }
        current_ = parent;
    }

    QString closeAt_;
    std::deque<std::unique_ptr<TXMLTag>>& done_;
    std::unique_ptr<TXMLTag> openRoot_; // until finished; one never finished goes with the builder
    TXMLTag* current_ = nullptr;
};

} // namespace

void TXMLTagParser::Parse(const QString& text, const QString& closeAt)
{
    Parse(text.toUtf8(), closeAt);
}

void TXMLTagParser::Parse(const QByteArray& utf8, const QString& closeAt)
{
    TTagBuilder builder(closeAt, done_);
    builder.Feed(utf8.constData(), size_t(utf8.size()), true);
}

std::unique_ptr<TXMLTag> TXMLTagParser::TakeFirst()
{
    // Trees come out in the order they were finished.
    if (done_.empty())
        return nullptr;
    std::unique_ptr<TXMLTag> first = std::move(done_.front());
    done_.pop_front();
    return first;
}

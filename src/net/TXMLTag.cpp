/*
 * Builds and reads the tag tree. TXMLCData strips a CDATA marker when it is made. TXMLTag owns its
 * children through unique_ptr and keeps its attributes in a vector sorted by name, which it
 * searches by binary search. The read helpers scan the children in order and return the first
 * match. Tags added with AddChildTag get a parent link, while text nodes have none. The destructor
 * moves the whole subtree into one work list, so freeing it uses the same stack depth however deep
 * the tags nest.
 */
#include "net/TXMLTag.h"

#include <algorithm>
#include <iterator>

namespace {

const QString kCDataOpen = QStringLiteral("<![CDATA[");
const QString kCDataClose = QStringLiteral("]]>");

} // namespace

// Every code unit up to 32 counts as blank, so tabs, newlines and control characters go too: "\t a
// \n" becomes "a", and an all-blank string gives an empty one.
QString TrimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= ' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

TXMLCData::TXMLCData(const QString& text) : TXMLNode(QStringLiteral("#TEXT"), TextNode), text_(text)
{
    // The marker is looked for case-insensitively anywhere in the text: "x<![cdata[y]]>z" becomes
    // "xyz", named "#CDATA".
    const qsizetype open = text_.indexOf(kCDataOpen, 0, Qt::CaseInsensitive);
    if (open < 0)
        return;
    text_.remove(open, kCDataOpen.size());
    // The close is looked for only from where the marker was; without one, only the marker goes
    // and the node is still "#CDATA".
    const qsizetype close = text_.indexOf(kCDataClose, open);
    if (close >= 0)
        text_.remove(close, kCDataClose.size());
    name_ = QStringLiteral("#CDATA");
}

TXMLTag::~TXMLTag()
{
    // Descendants are freed from a list, not by each tag freeing its own: a document from outside may
    // nest deeper than the stack reaches.
    std::vector<std::unique_ptr<TXMLNode>> pending = std::move(children_);
    while (!pending.empty()) {
        // The node is destroyed at the end of this pass; its children are moved out first, so its
        // own destructor finds an empty list and goes no deeper.
        const std::unique_ptr<TXMLNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->NodeType() == TagNode) {
            auto& children = static_cast<TXMLTag*>(node.get())->children_;
            std::move(children.begin(), children.end(), std::back_inserter(pending));
            children.clear();
        }
    }
}

QString TXMLTag::AttrValue(const QString& name) const
{
    // Relies on attrs_ staying sorted, which PutAttr keeps; with {a, c}, looking up "b" lands on
    // "c", the names differ, and an empty string comes back.
    const auto it = std::lower_bound(attrs_.begin(), attrs_.end(), name,
                                     [](const auto& attr, const QString& key) { return attr.first < key; });
    return it != attrs_.end() && it->first == name ? it->second : QString();
}

void TXMLTag::PutAttr(const QString& name, const QString& value)
{
    const auto it = std::lower_bound(attrs_.begin(), attrs_.end(), name,
                                     [](const auto& attr, const QString& key) { return attr.first < key; });
    // Putting "b" into {a, c} inserts it before "c", giving {a, b, c}; putting "a" again only
    // overwrites its value.
    if (it != attrs_.end() && it->first == name)
        it->second = value;
    else
        attrs_.insert(it, {name, value});
}

TXMLTagList TXMLTag::TagChildren() const
{
    TXMLTagList tags;
    // The pointers are borrowed from children_ and are only good while this tag lives.
    for (const auto& child : children_) {
        if (child->NodeType() == TagNode)
            tags.append(static_cast<TXMLTag*>(child.get()));
    }
    return tags;
}

QString TXMLTag::TextData() const
{
    // Only the first text child counts: for <a>x<b/>y</a> the result is "x".
    for (const auto& child : children_) {
        if (child->NodeType() == TextNode)
            return TrimBlanks(static_cast<const TXMLCData*>(child.get())->Text());
    }
    return {};
}

TXMLTag* TXMLTag::FindChildTag(const QString& name) const
{
    // Only the wanted name is trimmed; stored names are compared as they are.
    const QString wanted = TrimBlanks(name);
    for (const auto& child : children_) {
        if (child->NodeType() == TagNode && child->NodeName() == wanted)
            return static_cast<TXMLTag*>(child.get());
    }
    return nullptr;
}

QString TXMLTag::ChildTagText(const QString& name) const
{
    const TXMLTag* child = FindChildTag(name);
    return child ? child->TextData() : QString();
}

TXMLTag* TXMLTag::AddChildTag(const QString& name)
{
    auto child = std::make_unique<TXMLTag>(name);
    // Set so that Parent() can walk back up; the parser's builder closes tags this way.
    child->parent_ = this;
    children_.push_back(std::move(child));
    return static_cast<TXMLTag*>(children_.back().get());
}

TXMLCData* TXMLTag::AddText(const QString& text)
{
    children_.push_back(std::make_unique<TXMLCData>(text));
    return static_cast<TXMLCData*>(children_.back().get());
}

TXMLTag* TagAt(const TXMLTagList& list, qsizetype index)
{
    // A negative index or one past the end gives null rather than indexing out of range.
    return index >= 0 && index < list.size() ? list[index] : nullptr;
}

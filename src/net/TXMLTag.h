#pragma once

// A small tree for XML documents from the service site: tag nodes with a name, attributes and an ordered
// list of children; text nodes for character data. Read with the operations below only.

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TXMLTag;
using TXMLTagList = QList<TXMLTag*>; // references, not owners

class TXMLNode {
public:
    static constexpr uint8_t TagNode = 1;
    static constexpr uint8_t TextNode = 3;

    TXMLNode(const QString& name, uint8_t type) : name_(name), iType(type) {}
    virtual ~TXMLNode() = default;
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    const QString& NodeName() const { return name_; }
    uint8_t NodeType() const { return iType; }

protected:
    QString name_;

private:
    uint8_t iType;
};

// Character data, untrimmed. Named "#TEXT"; text given with a "<![CDATA[" marker loses the marker and
// the first "]]>" after it and is named "#CDATA".
class TXMLCData : public TXMLNode {
public:
    explicit TXMLCData(const QString& text);
    const QString& Text() const { return text_; }

private:
    QString text_;
};

class TXMLTag : public TXMLNode {
public:
    explicit TXMLTag(const QString& name) : TXMLNode(name, TagNode) {}
    ~TXMLTag() override;

    // Empty when absent (names compared exactly) or written empty.
    QString AttrValue(const QString& name) const;
    // Child tags in document order; text children and grandchildren are left out.
    TXMLTagList TagChildren() const;
    // The first text child, trimmed of characters up to and including the blank; empty without one.
    QString TextData() const;
    // The first child tag named exactly `name` trimmed; null when there is none.
    TXMLTag* FindChildTag(const QString& name) const;
    QString ChildTagText(const QString& name) const;
    TXMLTag* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<TXMLNode>>& Children() const { return children_; }

    TXMLTag* AddChildTag(const QString& name);
    TXMLCData* AddText(const QString& text);
    // Replaces the value of that name, or inserts the pair at its place in name order.
    void PutAttr(const QString& name, const QString& value);

private:
    std::vector<std::pair<QString, QString>> attrs_; // sorted by name (UTF-16 code units)
    std::vector<std::unique_ptr<TXMLNode>> children_;
    TXMLTag* parent_ = nullptr;
};

// The entry at a 0-based index; null outside the list.
TXMLTag* TagAt(const TXMLTagList& list, qsizetype index);
// Removes characters up to and including the blank (code 32) from both ends.
QString TrimBlanks(const QString& text);

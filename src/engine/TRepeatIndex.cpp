/*
 * Inserts each number's key code into the key index, keeping a view of the text in texts_ only for
 * keys not of digits, and dropping that view again when the number repeats.
 */
#include "engine/TRepeatIndex.h"

bool TRepeatIndex::IsRepeat(QStringView number)
{
    if (number.isEmpty())
        return false;
    const quint64 code = TKeyIndex::CodeOf(number);
    const bool byText = !TKeyIndex::IsExact(code);
    if (byText)
        texts_.push_back(number); // its place, should it be new
    const auto textAt = [this](quint64 position) { return texts_[position]; };
    if (index_.Insert(number, code, byText ? texts_.size() - 1 : 0, textAt)) // one probe
        return false;
    if (byText)
        texts_.pop_back();
    return true;
}

void TRepeatIndex::Clear()
{
    index_.Clear();
    texts_.clear();
}

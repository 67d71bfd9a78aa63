/*
 * Keeps entries in insertion order in m_entries and maps each key's identity string to that
 * entry's position in m_index. Lookups go through the index, while key() and value() read by
 * zero-based position and give nil out of range. setValue replaces an existing value in place or
 * appends a new entry, and remove shifts later positions down so the index stays in step with the
 * list.
 */
#include "settings/dictionary.h"

Variant Dictionary::key(int index) const { return index >= 0 && index < count() ? m_entries.at(index).key : Variant(); }

Variant Dictionary::value(int index) const
{
    return index >= 0 && index < count() ? m_entries.at(index).value : Variant();
}

bool Dictionary::hasKey(const Variant& key) const { return m_index.contains(identity(key)); }

Variant Dictionary::lookup(const Variant& key) const
{
    const auto found = m_index.constFind(identity(key));
    return found == m_index.cend() ? Variant() : m_entries.at(*found).value;
}

void Dictionary::setValue(const Variant& key, const Variant& value)
{
    const QString id = identity(key);
    const auto found = m_index.constFind(id);
    if (found != m_index.cend()) {
        m_entries[*found].value = value;
        return;
    }
    // The new entry's position is the size taken before the append.
    m_index.insert(id, int(m_entries.size()));
    m_entries.append({ key, value });
}

bool Dictionary::remove(const Variant& key)
{
    const auto found = m_index.find(identity(key));
    if (found == m_index.end())
        return false;
    const int removed = *found;
    m_index.erase(found);
    m_entries.removeAt(removed);
    // Every entry after the removed one moved down by one, so its stored position must drop too:
    // removing position 1 of three turns 2 into 1.
    for (int& index : m_index) {
        if (index > removed)
            --index;
    }
    return true;
}

// Identity is the kind code, a colon and the value as text. Integer 1 ("2:1") and Double 1 ("5:1")
// stay distinct keys. Strings are case folded, so "Text" and "text" are one key. Objects match by
// address.
QString Dictionary::identity(const Variant& key)
{
    const QString kind = QString::number(key.code()) + u':';
    switch (key.kind()) {
    case Variant::Kind::Nil:
        return kind;
    case Variant::Kind::Integer:
        return kind + QString::number(key.integerValue());
    case Variant::Kind::Double:
        return kind + QString::number(key.doubleValue(), 'g', 17);
    case Variant::Kind::Date:
        return kind + QString::number(key.dateValue().toMSecsSinceEpoch());
    case Variant::Kind::String:
        return kind + key.stringValue().toCaseFolded();
    case Variant::Kind::Object:
        return kind + QString::number(quintptr(key.object().get()));
    case Variant::Kind::Boolean:
        return kind + (key.booleanValue() ? u'1' : u'0');
    case Variant::Kind::Colour:
        return kind + QString::number(key.colourValue());
    }
    return kind;
}

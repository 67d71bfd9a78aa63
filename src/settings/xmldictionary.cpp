/*
 * Writes a Dictionary tree as XML in one of two layouts, a plist document or an xmldict document,
 * and reads either layout back. Export runs ExportXML, then ParseStorage, then appendValue,
 * recursing through nested dictionaries and collections. Along the way IndentNode inserts
 * line-break-and-tab text nodes for the layout, and ExportXMLString serialises raw and adds the
 * doctype line. Import checks length and nesting, parses with pugixml, and then ParseXML pairs
 * each key element with the next value element and stores what readValue builds. The Storage
 * functions give one access path over Dictionary and Collection containers.
 */
#include "settings/xmldictionary.h"

#include "common/leadingnumber.h"
#include "common/textcompare.h"
#include "settings/collection.h"
#include "settings/dictionary.h"
#include "settings/folderitem.h"
#include "settings/memoryblock.h"
#include "settings/valuetext.h"
#include "settings/xmlnesting.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace XMLDictionary {

namespace {

    // The platform's end-of-line sequence.
    constexpr char lineBreak[] = "\n";
    constexpr int base64LineWidth = 45;

    const char plistDoctype[]
        = R"(<!DOCTYPE plist PUBLIC "-//Apple Computer//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";
    const char xmldictDoctype[]
        = R"(<!DOCTYPE xmldict PUBLIC "-//Marrowind//DTD XMLDICT 1.1//EN" "http://www.brightfold.com/DTDs/XMLDictionary-1.1.dtd">)";

    // Collects the serialised output in a std::string.
    class StringWriter : public pugi::xml_writer {
    public:
        void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
        std::string text;
    };

    QString fromUtf8(const char* text) { return QString::fromUtf8(text); }

    // Empty text adds no child, so the element stays without content.
    void appendText(pugi::xml_node element, const QString& text)
    {
        if (!text.isEmpty())
            element.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
    }

    // Colours are written as "#" plus upper-case hex with no leading zeros, so 0x00FF00 gives
    // "#FF00". Objects with no path give "#" plus their hash number, and nil gives empty text.
    QString keyText(const Variant& key)
    {
        switch (key.kind()) {
        case Variant::Kind::Integer:
            return QString::number(key.integerValue());
        case Variant::Kind::Double:
            return formatReal(key.doubleValue());
        case Variant::Kind::Date:
            return dateText(key.dateValue());
        case Variant::Kind::String:
            return key.stringValue();
        case Variant::Kind::Boolean:
            return key.booleanValue() ? QStringLiteral("True") : QStringLiteral("False");
        case Variant::Kind::Colour:
            return u'#' + QString::number(key.colourValue(), 16).toUpper();
        case Variant::Kind::Object:
            if (const auto* file = key.as<FolderItem>())
                return file->absolutePath;
            return key.object() ? u'#' + QString::number(key.object()->hashNumber()) : QString();
        case Variant::Kind::Nil:
            break;
        }
        return QString();
    }

    // Base64 in lines of 45 characters, each on its own line at the element's
    // indentation.
    void appendBase64(pugi::xml_node element, const QByteArray& bytes, int depth)
    {
        // 100 bytes give 136 base64 characters, which makes lines of 45, 45, 45 and 1. A line
        // break and tabs go before each line.
        const QByteArray base64 = bytes.toBase64();
        for (qsizetype at = 0; at < base64.size(); at += base64LineWidth) {
            pugi::xml_node line = element.append_child(pugi::node_pcdata);
            line.set_value(base64.mid(at, base64LineWidth).constData());
            IndentNode(line, depth, false);
        }
    }

    // The value element for value, appended to target; true when its closing
    // tag goes on a line of its own.
    bool appendValue(pugi::xml_node target, const Variant& value, VisitedList& visited, int depth, bool plist)
    {
        // In plist mode nil, colours, folder items and unknown objects are all written as a false
        // element. In xmldict mode nil and unknown objects become null.
        const char* const nothing = plist ? "false" : "null";
        switch (value.kind()) {
        case Variant::Kind::Nil:
            target.append_child(nothing);
            return false;
        case Variant::Kind::Integer:
            appendText(target.append_child("integer"), QString::number(value.integerValue()));
            return false;
        case Variant::Kind::Double:
            appendText(target.append_child("real"), formatReal(value.doubleValue()));
            return false;
        case Variant::Kind::Date:
            appendText(target.append_child("date"), dateText(value.dateValue()));
            return false;
        case Variant::Kind::String:
            appendText(target.append_child("string"), value.stringValue());
            return false;
        case Variant::Kind::Boolean:
            target.append_child(value.booleanValue() ? "true" : "false");
            return false;
        case Variant::Kind::Colour:
            if (plist)
                target.append_child("false");
            else
                appendText(target.append_child("color"), u'#' + QString::number(value.colourValue(), 16).toUpper());
            return false;
        case Variant::Kind::Object:
            break;
        }

        const Object* object = value.object().get();
        // Nested containers recurse one level deeper with the same visited list, so a container
        // met again is written as an empty element.
        if (dynamic_cast<const Dictionary*>(object) || dynamic_cast<const Collection*>(object)) {
            pugi::xml_node element = target.append_child(dynamic_cast<const Dictionary*>(object) ? "dict" : "array");
            ParseStorage(*object, element, visited, depth + 1, plist);
            return true;
        }
        if (const auto* block = dynamic_cast<const MemoryBlock*>(object)) {
            appendBase64(target.append_child("data"), block->bytes, depth);
            return true;
        }
        if (const auto* file = dynamic_cast<const FolderItem*>(object); file && !plist) {
            appendBase64(target.append_child("file"), file->absolutePath.toUtf8(), depth);
            return true;
        }
        target.append_child(nothing);
        return false;
    }

    // Reads hex digits case-insensitively up to the first non-hex character, so "ff00z" gives
    // 0xFF00. Digits beyond eight shift the first ones out of 32 bits.
    quint32 hexadecimal(QStringView text)
    {
        quint32 value = 0;
        for (const QChar c : text) {
            const int digit = QStringView(u"0123456789abcdef").indexOf(c.toLower());
            if (digit < 0)
                break;
            value = (value << 4) | quint32(digit);
        }
        return value;
    }

    // Clamps into int range, so 3e10 gives the int maximum. Values in range truncate toward zero:
    // 2.9 gives 2 and -2.9 gives -2.
    int toInteger(double number)
    {
        if (number >= double(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        if (number <= double(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        return int(number);
    }

    // The value an element stands for; false for names the reader does not know.
    bool readValue(pugi::xml_node element, QStringView name, Object& container, const Variant& key, Variant& value)
    {
        if (sameText(name, u"null")) {
            value = Variant();
        } else if (sameText(name, u"integer")) {
            value = Variant(toInteger(leadingNumber(NodeContents(element))));
        } else if (sameText(name, u"real")) {
            value = Variant(leadingNumber(NodeContents(element)));
        } else if (sameText(name, u"date")) {
            value = Variant(dateFromText(NodeContents(element)));
        } else if (sameText(name, u"string")) {
            value = Variant(NodeContents(element));
        } else if (sameText(name, u"dict")) {
            // A dict under a key that already holds a Dictionary is read into that same dictionary
            // and merged. With no key, or no Dictionary there, a new one is made.
            std::shared_ptr<Dictionary> dictionary;
            if (!key.isNil())
                dictionary = std::dynamic_pointer_cast<Dictionary>(StorageByKey(&container, key).object());
            if (!dictionary)
                dictionary = std::make_shared<Dictionary>();
            ParseXML(element, *dictionary);
            value = Variant(dictionary);
        } else if (sameText(name, u"array")) {
            auto list = std::make_shared<Collection>();
            ParseXML(element, *list);
            value = Variant(list);
        } else if (sameText(name, u"data")) {
            // Data is base64 read from the element's text taken as Latin-1.
            value = Variant(std::make_shared<MemoryBlock>(QByteArray::fromBase64(NodeContents(element).toLatin1())));
        } else if (sameText(name, u"file")) {
            const QString path = QString::fromUtf8(QByteArray::fromBase64(NodeContents(element).toLatin1()));
            // A file whose decoded path is empty reads as nil.
            value = path.isEmpty() ? Variant() : Variant(std::make_shared<FolderItem>(path));
        } else if (sameText(name, u"true")) {
            value = Variant(true);
        } else if (sameText(name, u"false")) {
            value = Variant(false);
        } else if (sameText(name, u"color")) {
            // The first character, the "#", is skipped before the hex digits are read.
            value = Variant::colour(hexadecimal(QStringView(NodeContents(element)).mid(1)));
        } else {
            return false;
        }
        return true;
    }

    // Whether the elements from node down nest deeper than limit (node counts
    // as 1). Walks the tree without recursion.
    bool deeperThan(pugi::xml_node node, int limit)
    {
        // Depth-first walk: it descends to the first child, otherwise climbs to the nearest
        // ancestor below top that has a next sibling, and stops on getting back to top. Only
        // element nodes count against the limit.
        const pugi::xml_node top = node;
        int depth = 1;
        while (node) {
            if (depth > limit && node.type() == pugi::node_element)
                return true;
            if (pugi::xml_node child = node.first_child()) {
                node = child;
                ++depth;
                continue;
            }
            while (node != top && !node.next_sibling()) {
                node = node.parent();
                --depth;
            }
            if (node == top)
                break;
            node = node.next_sibling();
        }
        return false;
    }

} // namespace

// Reals keep at most 15 fraction digits.
QString formatReal(double value) { return formatFraction(value, 15); }

pugi::xml_document ExportXML(const Dictionary& dictionary, bool plist)
{
    pugi::xml_document document;
    // The plist layout wraps the entries in a dict under a plist root. Both are indented at depth
    // 0 with closing tags on their own lines, and the entries sit at depth 1.
    if (plist) {
        pugi::xml_node root = document.append_child("plist");
        root.append_attribute("version") = "1.0";
        pugi::xml_node dict = root.append_child("dict");
        ParseStorage(dictionary, dict, true);
        IndentNode(root, 0, true);
        IndentNode(dict, 0, true);
    } else {
        pugi::xml_node root = document.append_child("xmldict");
        root.append_attribute("version") = "1.1";
        ParseStorage(dictionary, root, false);
        IndentNode(root, 0, true);
    }
    // A line break follows the root so that the text ends with one.
    document.append_child(pugi::node_pcdata).set_value(lineBreak);
    return document;
}

QString ExportXMLString(const Dictionary& dictionary, bool plist)
{
    StringWriter writer;
    // Output is raw; all layout comes from the text nodes IndentNode added.
    ExportXML(dictionary, plist).save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    // The serialiser writes carriage returns in text as they are, and every
    // XML reader turns them into line feeds; as references they survive.
    QString text = QString::fromUtf8(writer.text).replace(u'\r', QStringLiteral("&#13;"));

    const qsizetype declarationEnd = text.indexOf(QLatin1String(lineBreak));
    // The doctype goes right after the first line break, which follows the declaration. With no
    // line break it goes at the end.
    const qsizetype split = declarationEnd < 0 ? text.size() : declarationEnd + 1;
    return text.left(split) + QLatin1String(plist ? plistDoctype : xmldictDoctype) + QLatin1String(lineBreak)
        + text.mid(split);
}

bool LoadXML(Dictionary& dictionary, const QString& text)
{
    // Over-long text, or nesting past maximumDepth, is refused before pugixml parses anything.
    if (text.size() > maximumTextLength)
        return false;
    const QByteArray utf8 = text.toUtf8();
    if (xmlNestingDepth(utf8.constData(), std::size_t(utf8.size()), maximumDepth) > maximumDepth)
        return false;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(
        utf8.constData(), std::size_t(utf8.size()), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    return parsed && LoadXML(dictionary, document);
}

bool LoadXML(Dictionary& dictionary, const pugi::xml_document& document)
{
    const pugi::xml_node root = document.document_element();
    // The depth is checked again on the parsed tree, which also covers documents handed in
    // directly.
    if (!root || deeperThan(root, maximumDepth))
        return false;
    const double version = leadingNumber(fromUtf8(root.attribute("version").value()));

    // A plist root must have a dict as its first element child and a version of at most 1.0. Any
    // other root, whatever its name, is read as xmldict with a version of at most 1.1.
    if (sameText(fromUtf8(root.name()), u"plist")) {
        pugi::xml_node first = root.first_child();
        while (first && first.type() != pugi::node_element)
            first = first.next_sibling();
        if (!first || !sameText(fromUtf8(first.name()), u"dict") || version > 1.0)
            return false;
        ParseXML(first, dictionary);
        return true;
    }
    if (version > 1.1)
        return false;
    ParseXML(root, dictionary);
    return true;
}

void ParseStorage(const Object& container, pugi::xml_node element, bool plist)
{
    // Each export starts with an empty visited list at depth 1.
    VisitedList visited;
    ParseStorage(container, element, visited, 1, plist);
}

void ParseStorage(const Object& container, pugi::xml_node element, VisitedList& visited, int depth, bool plist)
{
    // A container is written only once per export, so a repeat, including a cycle back to an
    // ancestor, adds nothing and the recursion ends.
    if (visited.contains(&container))
        return;
    visited.append(&container);

    const int count = StorageCount(&container);
    for (int i = 0; i < count; ++i) {
        const Variant key = StorageKey(&container, i);
        // Collections give nil keys, so their items are written with no key elements.
        if (!key.isNil()) {
            pugi::xml_node keyElement = element.append_child("key");
            appendText(keyElement, keyText(key));
            IndentNode(keyElement, depth, false);
        }
        const bool closing = appendValue(element, StorageValue(&container, i), visited, depth, plist);
        // The last child is the value element just appended; closing puts its end tag on a line of
        // its own.
        IndentNode(element.last_child(), depth, closing);
    }
}

void IndentNode(pugi::xml_node node, int depth, bool closing)
{
    // Depth 2 gives a line break and two tabs; a negative depth counts as 0.
    const std::string layout = lineBreak + std::string(std::size_t(std::max(depth, 0)), '\t');
    // The layout text goes before the node in its parent, so the node must have a parent.
    node.parent().insert_child_before(pugi::node_pcdata, node).set_value(layout.c_str());
    if (closing)
        node.append_child(pugi::node_pcdata).set_value(layout.c_str());
}

void ParseXML(pugi::xml_node element, Object& container)
{
    // A key element waits for the next element. A second key in a row uses up the pending one with
    // no value and is itself dropped. Keys are always read back as strings, so an Integer key
    // written as 3 returns as "3". An element readValue does not know still uses up its key.
    std::optional<QString> pendingKey;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = fromUtf8(child.name());
        if (!pendingKey && sameText(name, u"key")) {
            pendingKey = NodeContents(child);
            continue;
        }
        const Variant key = pendingKey ? Variant(*pendingKey) : Variant();
        pendingKey.reset();
        if (sameText(name, u"key"))
            continue;
        Variant value;
        if (readValue(child, name, container, key, value))
            StoreValue(&container, key, value);
    }
}

QString NodeContents(pugi::xml_node element)
{
    QString contents;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        // Text and CDATA are joined as they are; any other child, such as a nested element, is
        // added as its serialised markup.
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            contents += fromUtf8(child.value());
        } else {
            StringWriter writer;
            child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
            contents += QString::fromUtf8(writer.text);
        }
    }
    return contents;
}

int StorageCount(const Object* container)
{
    if (const auto* dictionary = dynamic_cast<const Dictionary*>(container))
        return dictionary->count();
    if (const auto* list = dynamic_cast<const Collection*>(container))
        return list->count();
    // Anything that is neither a Dictionary nor a Collection counts as empty.
    return 0;
}

Variant StorageKey(const Object* container, int index)
{
    if (const auto* dictionary = dynamic_cast<const Dictionary*>(container))
        return dictionary->key(index);
    return Variant();
}

Variant StorageValue(const Object* container, int index)
{
    if (const auto* dictionary = dynamic_cast<const Dictionary*>(container))
        return dictionary->value(index);
    // Collection items are one-based, so index 0 reads item 1.
    if (const auto* list = dynamic_cast<const Collection*>(container))
        return list->item(index + 1);
    return Variant();
}

Variant StorageByKey(const Object* container, const Variant& key)
{
    if (const auto* dictionary = dynamic_cast<const Dictionary*>(container))
        return dictionary->lookup(key);
    return Variant();
}

void StoreValue(Object* container, const Variant& key, const Variant& value)
{
    // A Dictionary takes only non-nil keys, so a value with no key is dropped; a Collection
    // appends the value and ignores the key.
    if (auto* dictionary = dynamic_cast<Dictionary*>(container)) {
        if (!key.isNil())
            dictionary->setValue(key, value);
    } else if (auto* list = dynamic_cast<Collection*>(container)) {
        list->add(value);
    }
}

} // namespace XMLDictionary

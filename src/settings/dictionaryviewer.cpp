/*
 * Shows a Dictionary as a lazily filled tree: each entry becomes a row with key and value text
 * plus three hidden columns holding the key's type code, the value's type code and a RowTag.
 * Dictionary and Collection values are kept in rowFolders, and a folder row's RowTag is its
 * position there. Expanding a row reads the tag back and lists that container's entries as
 * children, and collapsing deletes them again. m_expanding tells addRow where new rows go, and the
 * type columns decide each cell's text colour whenever it is drawn.
 */
#include "settings/dictionaryviewer.h"

#include "common/leadingnumber.h"
#include "common/textcompare.h"
#include "settings/beep.h"
#include "settings/collection.h"
#include "settings/dictionary.h"
#include "settings/folderitem.h"
#include "settings/memoryblock.h"
#include "settings/valuetext.h"
#include "settings/xmldictionary.h"

#include <QHeaderView>
#include <QScopedValueRollback>
#include <algorithm>
#include <cmath>

namespace {

// A row whose text colour follows its type columns whenever it is drawn.
class ViewerRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // Only the foreground role is changed; cells with no colour of their own and all other roles
    // use the stored data.
    QVariant data(int column, int role) const override
    {
        if (role == Qt::ForegroundRole) {
            if (const std::optional<QColor> colour = DictionaryViewer::cellTextColour(*this, column))
                return QBrush(*colour);
        }
        return QTreeWidgetItem::data(column, role);
    }
};

// Takes the leading number of a trimmed field and clamps it into 0 to 255, so 300 becomes 255.
int colourComponent(QStringView text) { return std::clamp(int(leadingNumber(text.trimmed())), 0, 255); }

} // namespace

DictionaryViewer::DictionaryViewer(QWidget* parent)
    : QTreeWidget(parent)
{
    setColumnCount(5);
    setHeaderLabels({ QStringLiteral("Key"), QStringLiteral("Value"), QStringLiteral("Internal Use - Key Type"),
        QStringLiteral("Internal Use - Value Type"), QStringLiteral("Internal Use - RowTag") });
    setRootIsDecorated(true);
    // Fixed widths from applyColumnWidths need the last section unstretched and zero-width
    // sections allowed.
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);
    for (int column = KeyTypeColumn; column <= RowTagColumn; ++column)
        setColumnHidden(column, true);
    applyColumnWidths();

    // Children are built only when a row is opened.
    connect(this, &QTreeWidget::itemExpanded, this, &DictionaryViewer::ExpandRow);
    // A folder row lists its entries afresh each time it opens.
    connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* row) { qDeleteAll(row->takeChildren()); });
}

void DictionaryViewer::Populate(const Dictionary& dictionary)
{
    clear();
    // With no row being expanded, addRow puts the new rows at top level.
    m_expanding = nullptr;
    ParseStorage(dictionary);
}

void DictionaryViewer::ParseStorage(const Object& container)
{
    const int count = StorageCount(&container);
    for (int i = 0; i < count; ++i) {
        const Variant value = StorageValue(&container, i);
        const Variant key = StorageKey(&container, i);
        QTreeWidgetItem* row = nullptr;
        // A nested container is remembered in rowFolders and its row's RowTag is its position
        // there. Its value type is written as 0, which draws it dark red.
        if (ValueIsExpandable(value)) {
            row = addRow(true);
            rowFolders.append(value);
            row->setText(ValueTypeColumn, QStringLiteral("0"));
            row->setText(RowTagColumn, QString::number(rowFolders.size() - 1));
        } else {
            row = addRow(false);
            // Memory blocks also get value type 0. A RowTag of -1 marks a row with no nested
            // container, which ExpandRow refuses.
            row->setText(ValueTypeColumn, value.as<MemoryBlock>() ? QStringLiteral("0") : getVariantType(value));
            row->setText(RowTagColumn, QStringLiteral("-1"));
        }
        row->setText(KeyColumn, getVariantValue(key));
        row->setText(ValueColumn, getVariantValue(value));
        row->setText(KeyTypeColumn, getVariantType(key));
    }
}

void DictionaryViewer::ExpandRow(QTreeWidgetItem* row)
{
    // A row that already has children is left alone, so its entries are not listed twice.
    if (!row || row->childCount() > 0)
        return;
    // While this runs, addRow puts new rows under this row; the rollback restores the previous
    // target on return.
    const QScopedValueRollback<QTreeWidgetItem*> expanding(m_expanding, row);
    const double rowTag = leadingNumber(row->text(RowTagColumn));
    // A RowTag that names no entry (negative ones included) must not index
    // the list.
    if (rowTag < 0 || rowTag >= double(rowFolders.size())) {
        // The error row is added as a child. Key type 8 colours its key like a string, and value
        // type 0 colours its value dark red.
        Beep::ring();
        QTreeWidgetItem* error = addRow(false);
        error->setText(KeyColumn, QStringLiteral("Error"));
        error->setText(ValueColumn, QStringLiteral("Couldn't find nested dictionary"));
        error->setText(KeyTypeColumn, QStringLiteral("8"));
        error->setText(ValueTypeColumn, QStringLiteral("0"));
        return;
    }
    // The tag is in range here, and a fractional tag is truncated: 2.7 reads entry 2. A null
    // object lists nothing.
    if (const Object* container = rowFolders.at(qsizetype(rowTag)).object().get())
        ParseStorage(*container);
}

// Nil gives -1 and a null object gives 0. Anything else gives its kind code, so every non-null
// object is 9.
QString DictionaryViewer::getVariantType(const Variant& value)
{
    if (value.isNil())
        return QStringLiteral("-1");
    if (value.kind() == Variant::Kind::Object && !value.object())
        return QStringLiteral("0");
    return QString::number(value.code());
}

// Doubles show at most five fraction digits. Colours show as "(r,g,b)" taken from 0xRRGGBB, so
// 0x6FB7E8 gives "(111,183,232)". Objects are tried in order: null, Dictionary, Collection, memory
// block as UTF-8 text, folder path, and otherwise "#" plus the hash number.
QString DictionaryViewer::getVariantValue(const Variant& value)
{
    switch (value.kind()) {
    case Variant::Kind::Nil:
        return QStringLiteral("-1");
    case Variant::Kind::Integer:
        return QString::number(value.integerValue());
    case Variant::Kind::Double:
        return formatFraction(value.doubleValue(), 5);
    case Variant::Kind::Date:
        return dateText(value.dateValue());
    case Variant::Kind::String:
        return value.stringValue();
    case Variant::Kind::Boolean:
        return value.booleanValue() ? QStringLiteral("True") : QStringLiteral("False");
    case Variant::Kind::Colour: {
        const quint32 rgb = value.colourValue();
        return QStringLiteral("(%1,%2,%3)").arg((rgb >> 16) & 0xFF).arg((rgb >> 8) & 0xFF).arg(rgb & 0xFF);
    }
    case Variant::Kind::Object:
        break;
    }
    if (!value.object())
        return QStringLiteral("Null");
    if (value.as<Dictionary>())
        return QStringLiteral("Dictionary");
    if (value.as<Collection>())
        return QStringLiteral("Collection");
    if (const auto* block = value.as<MemoryBlock>())
        return QString::fromUtf8(block->bytes);
    if (const auto* file = value.as<FolderItem>())
        return file->absolutePath;
    return u'#' + QString::number(value.object()->hashNumber());
}

bool DictionaryViewer::ValueIsExpandable(const Variant& value)
{
    return value.as<Dictionary>() || value.as<Collection>();
}

int DictionaryViewer::StorageCount(const Object* container) { return XMLDictionary::StorageCount(container); }

Variant DictionaryViewer::StorageKey(const Object* container, int index)
{
    // Collections have no keys of their own, so the viewer shows their one-based positions as
    // Integer keys.
    if (dynamic_cast<const Collection*>(container))
        return Variant(index + 1);
    return XMLDictionary::StorageKey(container, index);
}

Variant DictionaryViewer::StorageValue(const Object* container, int index)
{
    return XMLDictionary::StorageValue(container, index);
}

// Key and Value cells take the colour of the type code in their matching hidden column. Code 9
// (object) is red when the text is "Null" and black otherwise. Code 16 reads the cell's own
// "(r,g,b)" text back as the colour. Unlisted codes keep the default colour.
std::optional<QColor> DictionaryViewer::cellTextColour(const QTreeWidgetItem& row, int column)
{
    if (column != KeyColumn && column != ValueColumn)
        return std::nullopt;
    const double code = leadingNumber(row.text(column == KeyColumn ? KeyTypeColumn : ValueTypeColumn));
    const QString text = row.text(column);
    switch (int(code)) {
    case 0:
        return QColor(160, 0, 0);
    case 2:
        return QColor(84, 127, 168);
    case 5:
        return QColor(18, 112, 65);
    case 7:
        return QColor(18, 139, 0);
    case 8:
        return QColor(151, 83, 254);
    case 9:
        return sameText(text, u"Null") ? QColor(255, 0, 0) : QColor(0, 0, 0);
    case 11:
        return QColor(31, 31, 255);
    case 16: {
        // The outer brackets are stripped and the rest is split on commas; a missing field reads
        // as 0, so "(12,34)" gives (12,34,0).
        const QList<QStringView> fields = QStringView(text).mid(1, text.size() - 2).split(u',');
        const auto field = [&](int i) { return i < fields.size() ? colourComponent(fields.at(i)) : 0; };
        return QColor(field(0), field(1), field(2));
    }
    default:
        return std::nullopt;
    }
}

QString DictionaryViewer::cell(int row, int column) const
{
    // Only top-level rows are read; a row out of range gives an empty string.
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void DictionaryViewer::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    // Widths are fractions of the viewport, so they are recomputed on every resize.
    applyColumnWidths();
}

// The widths "33%,*,0,0,0": a third of the list for the keys, the rest for
// the values, nothing for the three internal columns.
void DictionaryViewer::applyColumnWidths()
{
    const int width = viewport()->width();
    // A 600-pixel viewport gives 198 pixels for keys and 402 for values.
    const int keyWidth = int(width * 0.33);
    setColumnWidth(KeyColumn, keyWidth);
    setColumnWidth(ValueColumn, width - keyWidth);
    for (int column = KeyTypeColumn; column <= RowTagColumn; ++column)
        setColumnWidth(column, 0);
}

QTreeWidgetItem* DictionaryViewer::addRow(bool folder)
{
    // New rows go under the row being expanded, else at top level.
    auto* row = m_expanding ? new ViewerRow(m_expanding) : new ViewerRow(this);
    // The indicator shows before any child exists, so the row can be opened at all.
    if (folder)
        row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return row;
}

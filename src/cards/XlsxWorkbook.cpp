/*
 * Reads an .xlsx package through libzip and hands out its sheets as streams of rows. `load`
 * follows the package relationships to the main workbook part, then that part's relationships to
 * the sheet parts and the shared strings part, and reads the sheet names and defined names from
 * the workbook XML. Shared strings are read once, on the first `openSheet`, and each
 * `XlsxSheetRows` keeps a reference to that list and reads its sheet part through the workbook's
 * open archive, so the workbook must outlive every rows object it returns. Every part is parsed by
 * `XmlPart`, which feeds the XML reader in chunks under byte caps and refuses any DTD or entity
 * reference.
 */
#include "cards/XlsxWorkbook.h"

#include <zip.h>
#include <QFile>
#include <QLocale>
#include <QXmlStreamReader>

#include "cards/CardImportTexts.h"

namespace station::cards {

namespace {

// Caps on what an outside file may make us read or hold.
constexpr qint64 kMaxSmallPartBytes = 16 * 1024 * 1024;         // workbook.xml, relationships
// Decompressed bytes of the shared strings part, which is held in memory as a list.
constexpr qint64 kMaxSharedStringsBytes = 256LL * 1024 * 1024;  // uncompressed XML
// A sheet part is streamed, so this bounds time spent rather than memory held.
constexpr qint64 kMaxSheetBytes = 4LL * 1024 * 1024 * 1024;     // uncompressed XML, streamed
// Bytes fed since the last complete token; it stops one huge token from growing the reader's
// buffer without end.
constexpr qint64 kMaxTokenBytes = 32 * 1024 * 1024;             // XML read without a token
constexpr qint64 kMaxSharedStringChars = 64LL * 1024 * 1024;    // all shared strings together
// Count of shared strings; loadSharedStrings treats reaching it as an error.
constexpr qsizetype kMaxSharedStrings = 8 * 1024 * 1024;
// Also bounds a relationships part, at four times this, 16384 relationships.
constexpr int kMaxSheets = 4096;
constexpr int kMaxNames = 65536;
// Size of the stack buffer that feed fills on each call.
constexpr qint64 kChunkBytes = 64 * 1024;

// One part of the package, parsed incrementally so that the bytes held stay within the caps.
class XmlPart {
public:
    // Copies are deleted because the destructor closes the zip file handle, and a copy would close
    // it twice.
    XmlPart() = default;
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;
    ~XmlPart() {
        if (m_file) {
            zip_fclose(m_file);
        }
    }

    // False when the package has no such part.
    bool open(zip_t* archive, const QString& name, qint64 maxBytes) {
        // Part names are matched regardless of case.
        const zip_int64_t index =
            zip_name_locate(archive, name.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0) {
            return false;
        }
        // On a failed open the part counts as absent and open returns false.
        m_file = zip_fopen_index(archive, zip_uint64_t(index), 0);
        m_maxBytes = maxBytes;
        return m_file != nullptr;
    }

    // The next token; false at the end of the document or on an error (then failed()).
    bool next() {
        for (;;) {
            // The reader works only on the data fed so far, so running out shows up as a
            // PrematureEndOfDocumentError; the loop then feeds another chunk and retries. The
            // first call always takes this path, since nothing is fed before it.
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
                // No document type, so no entity can expand.
                m_failed = true;
                return false;
            }
            if (m_xml.hasError()) {
                // feed returns false on a read error, on a cap being passed, or at the end of the
                // part; a premature end after the last chunk means the document is truncated.
                if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_eof &&
                    feed()) {
                    continue;
                }
                m_failed = true;
                return false;
            }
            // A normal end returns false without setting failed().
            if (token == QXmlStreamReader::EndDocument) {
                return false;
            }
            // Resetting here means kMaxTokenBytes measures only the bytes fed while a single token
            // is still pending.
            m_sinceToken = 0;
            return true;
        }
    }

    // Skips to the end of the element whose start was just read.
    bool skipElement() {
        // Counts nested starts and ends; false when the document ends or fails before the matching
        // end element.
        int depth = 1;
        while (depth > 0 && next()) {
            if (m_xml.isStartElement()) {
                ++depth;
            } else if (m_xml.isEndElement()) {
                --depth;
            }
        }
        return depth == 0;
    }

    // The text of the element whose start was just read, to its end: the <t> runs of rich text
    // (phonetic runs left out) or the plain text of a simple element.
    std::optional<QString> elementText(qint64 maxChars) {
        // Characters count only until the first child element, which drops them, and inside <t>
        // afterwards. Example: <si><r><t>ab</t></r><t>c</t></si> gives "abc", and <v>12</v> gives
        // "12".
        QString text;
        int depth = 1;
        bool plain = true;  // no child elements so far
        int textDepth = 0;  // depth of the <t> being read, 0 outside
        while (depth > 0 && next()) {
            if (m_xml.isStartElement()) {
                // A phonetic run is skipped whole, its own <t> included, with no change to depth.
                if (m_xml.name() == QLatin1String("rPh")) {
                    if (!skipElement()) {
                        return std::nullopt;
                    }
                    continue;
                }
                if (plain) {
                    text.clear();
                    plain = false;
                }
                ++depth;
                if (m_xml.name() == QLatin1String("t")) {
                    textDepth = depth;
                }
            } else if (m_xml.isEndElement()) {
                if (depth == textDepth) {
                    textDepth = 0;
                }
                --depth;
            } else if (m_xml.isCharacters() && (plain || textDepth > 0)) {
                text += m_xml.text();
                // Passing the cap marks the whole part failed, not just this element.
                if (text.size() > maxChars) {
                    m_failed = true;
                    return std::nullopt;
                }
            }
        }
        // The document ended before this element did.
        if (depth > 0) {
            return std::nullopt;
        }
        return text;
    }

    const QXmlStreamReader& xml() const { return m_xml; }
    bool failed() const { return m_failed; }
    QStringView attribute(QLatin1String name) const { return m_xml.attributes().value(name); }

private:
    bool feed() {
        char buffer[kChunkBytes];
        const zip_int64_t read = zip_fread(m_file, buffer, sizeof buffer);
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            m_eof = true;
            return false;
        }
        m_read += read;
        m_sinceToken += read;
        // m_read is the total decompressed bytes of the part, checked against the cap given to
        // open.
        if (m_read > m_maxBytes || m_sinceToken > kMaxTokenBytes) {
            return false;
        }
        m_xml.addData(QByteArray(buffer, qsizetype(read)));
        return true;
    }

    zip_file_t* m_file = nullptr;
    QXmlStreamReader m_xml;
    qint64 m_maxBytes = 0;
    qint64 m_read = 0;
    qint64 m_sinceToken = 0;
    bool m_eof = false;
    bool m_failed = false;
};

// "xl/" + "worksheets/sheet1.xml", "/xl/x.xml" and "../x.xml" resolved to a part name.
QString ResolvePart(const QString& baseFolder, const QString& target) {
    QStringList parts;
    const QString joined =
        target.startsWith(QLatin1Char('/')) ? target.mid(1) : baseFolder + target;
    for (const QString& segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("..")) {
            if (!parts.isEmpty()) {
                parts.removeLast();
            }
        } else if (segment != QLatin1String(".")) {
            parts.append(segment);
        }
    }
    return parts.join(QLatin1Char('/'));
}

// The folder with its trailing slash: "xl/workbook.xml" gives "xl/", and a name with no slash
// gives an empty string, the package root.
QString FolderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

struct Relationship {
    QString type;
    QString target;  // resolved part name
};

// The relationships of a part, by id; nullopt when the relationships part is damaged.
std::optional<QHash<QString, Relationship>> ReadRelationships(zip_t* archive, const QString& part) {
    const QString folder = FolderOf(part);
    const QString name = part.mid(folder.size());
    QHash<QString, Relationship> result;
    XmlPart xml;
    if (!xml.open(archive, folder + QStringLiteral("_rels/") + name + QStringLiteral(".rels"),
                  kMaxSmallPartBytes)) {
        return result;
    }
    while (xml.next()) {
        if (xml.xml().isStartElement() && xml.xml().name() == QLatin1String("Relationship")) {
            if (result.size() >= kMaxSheets * 4) {
                return std::nullopt;
            }
            if (xml.attribute(QLatin1String("TargetMode")) == QLatin1String("External")) {
                continue;
            }
            result.insert(xml.attribute(QLatin1String("Id")).toString(),
                          {xml.attribute(QLatin1String("Type")).toString(),
                           ResolvePart(folder, xml.attribute(QLatin1String("Target")).toString())});
        }
    }
    if (xml.failed()) {
        return std::nullopt;
    }
    return result;
}

// Matches the last segment of a relationship type URI, such as one ending in "/officeDocument".
bool EndsWithType(const QString& type, QLatin1String kind) {
    return type.endsWith(QLatin1Char('/') + kind);
}

// Streams the rows of one sheet part, skipping rows with no cells. m_strings refers to the
// workbook's shared string list.
class XlsxSheetRows final : public SheetRows {
public:
    XlsxSheetRows(const QString& path, const QStringList& strings)
        : m_path(path), m_strings(strings) {}

    bool open(zip_t* archive, const QString& part) {
        return m_xml.open(archive, part, kMaxSheetBytes);
    }

    // The last row is not known in advance because the part is streamed.
    std::optional<int> rowEnd() const override { return std::nullopt; }

    // Ends at </sheetData> or at the end of the document. After a failure m_ended stays set, so
    // later calls return nullopt at once; `error` is written only on failure, never on a normal
    // end.
    std::optional<SheetRow> next(QString* error) override {
        while (!m_ended) {
            if (!m_xml.next()) {
                m_ended = true;
                break;
            }
            const QXmlStreamReader& xml = m_xml.xml();
            if (xml.isEndElement() && xml.name() == QLatin1String("sheetData")) {
                m_ended = true;
                break;
            }
            if (!xml.isStartElement() || xml.name() != QLatin1String("row")) {
                continue;
            }
            std::optional<SheetRow> row = readRow();
            if (!row) {
                m_ended = true;
                m_failed = true;
                break;
            }
            if (!row->cells.empty()) {
                return row;
            }
        }
        if (m_xml.failed() || m_failed) {
            if (error) {
                *error = CannotReadFileText(m_path);
            }
        }
        return std::nullopt;
    }

private:
    // The r attribute is 1-based and rows must strictly ascend. Example: r="5" gives index 4, a
    // following row without r gets 5, and a row after that with r="3" gives 2, which is not above
    // 5, so the read fails.
    std::optional<SheetRow> readRow() {
        SheetRow row;
        const QStringView number = m_xml.attribute(QLatin1String("r"));
        if (number.isEmpty()) {
            row.index = m_lastRow + 1;
        } else {
            bool ok = false;
            row.index = number.toInt(&ok) - 1;
            if (!ok) {
                return std::nullopt;
            }
        }
        if (row.index <= m_lastRow || row.index >= kMaxSheetRows) {
            return std::nullopt;
        }
        m_lastRow = row.index;
        int lastColumn = -1;
        while (m_xml.next()) {
            const QXmlStreamReader& xml = m_xml.xml();
            if (xml.isEndElement() && xml.name() == QLatin1String("row")) {
                return row;
            }
            if (!xml.isStartElement()) {
                continue;
            }
            // Children other than <c> are skipped whole.
            if (xml.name() != QLatin1String("c")) {
                if (!m_xml.skipElement()) {
                    return std::nullopt;
                }
                continue;
            }
            // A cell without r takes the column after the previous cell; a cell with r must name
            // this same row.
            int column = lastColumn + 1;
            const QStringView reference = m_xml.attribute(QLatin1String("r"));
            if (!reference.isEmpty()) {
                int cellRow = 0;
                if (!ParseCellReference(reference, &cellRow, &column) || cellRow != row.index) {
                    return std::nullopt;
                }
            }
            if (column >= kMaxSheetColumns) {
                return std::nullopt;
            }
            lastColumn = column;
            std::optional<QVariant> value = readCell();
            if (!value) {
                return std::nullopt;
            }
            // A later cell at the same column replaces an earlier one, and an empty later cell
            // removes it.
            if (value->isValid()) {
                row.cells[column] = *value;
            } else {
                row.cells.erase(column);
            }
        }
        // The document ended or failed inside the row.
        return std::nullopt;
    }

    // The cell whose start was just read; an invalid QVariant for an empty one.
    std::optional<QVariant> readCell() {
        const QString type = m_xml.attribute(QLatin1String("t")).toString();
        QString value;
        bool hasValue = false;
        std::optional<QString> inlineText;
        while (m_xml.next()) {
            const QXmlStreamReader& xml = m_xml.xml();
            if (xml.isEndElement()) {
                // Each child is consumed through its end element by elementText or skipElement, so
                // the next end element must be the cell's own.
                break;  // </c>: every child is read to its end below
            }
            if (!xml.isStartElement()) {
                continue;
            }
            if (xml.name() == QLatin1String("v")) {
                std::optional<QString> text = m_xml.elementText(kMaxTokenBytes);
                if (!text) {
                    return std::nullopt;
                }
                value = *text;
                hasValue = true;
            } else if (xml.name() == QLatin1String("is")) {
                inlineText = m_xml.elementText(kMaxTokenBytes);
                if (!inlineText) {
                    return std::nullopt;
                }
            } else if (!m_xml.skipElement()) {
                return std::nullopt;
            }
        }
        if (m_xml.failed()) {
            return std::nullopt;
        }
        // An empty string is treated as an empty cell.
        auto text = [](const QString& content) {
            return content.isEmpty() ? QVariant() : QVariant(content);
        };
        if (type == QLatin1String("inlineStr")) {
            return inlineText ? text(*inlineText) : QVariant();
        }
        if (!hasValue) {
            return QVariant();
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            const qsizetype index = value.trimmed().toLongLong(&ok);
            if (!ok || index < 0 || index >= m_strings.size()) {
                return std::nullopt;
            }
            return text(m_strings.at(index));
        }
        if (type == QLatin1String("b")) {
            const QString flag = value.trimmed();
            if (flag == QLatin1String("1") || flag == QLatin1String("0")) {
                return QVariant(flag == QLatin1String("1"));
            }
            return QVariant();
        }
        if (type == QLatin1String("e")) {
            return QVariant();  // #N/A and the like carry no value
        }
        if (type == QLatin1String("str") || type == QLatin1String("d")) {
            return text(value);
        }
        bool ok = false;
        const double number = QLocale::c().toDouble(value.trimmed(), &ok);
        return ok ? QVariant(number) : text(value);
    }

    QString m_path;
    const QStringList& m_strings;
    XmlPart m_xml;
    int m_lastRow = -1;
    bool m_ended = false;
    bool m_failed = false;
};

}  // namespace

std::unique_ptr<XlsxWorkbook> XlsxWorkbook::open(const QString& path, QString* error) {
    // Built first and then loaded, so that load can report its error text through `error`.
    std::unique_ptr<XlsxWorkbook> workbook(new XlsxWorkbook(path));
    if (!workbook->load(error)) {
        return nullptr;
    }
    return workbook;
}

XlsxWorkbook::~XlsxWorkbook() {
    if (m_zip) {
        // The archive was opened read-only, and zip_discard frees it without writing anything
        // back.
        zip_discard(m_zip);
    }
}

// Order matters: the package relationships name the workbook part, its relationships name the
// shared strings part and map each sheet's r:id to a part, and only then is the workbook XML read.
// When no relationship names them, the default names are kept.
bool XlsxWorkbook::load(QString* error) {
    auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    int zipError = 0;
    m_zip = zip_open(QFile::encodeName(m_path).constData(), ZIP_RDONLY, &zipError);
    if (!m_zip) {
        return fail(CannotOpenFileText(m_path));
    }
    // The package names its main part; most name it xl/workbook.xml.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    const std::optional<QHash<QString, Relationship>> packageRelations =
        ReadRelationships(m_zip, QString());
    if (!packageRelations) {
        return fail(CannotOpenFileText(m_path));
    }
    for (const Relationship& relation : *packageRelations) {
        if (EndsWithType(relation.type, QLatin1String("officeDocument"))) {
            workbookPart = relation.target;
        }
    }
    const std::optional<QHash<QString, Relationship>> relations =
        ReadRelationships(m_zip, workbookPart);
    if (!relations) {
        return fail(CannotOpenFileText(m_path));
    }
    // Default: sharedStrings.xml in the workbook part's folder.
    m_sharedStringsPart = FolderOf(workbookPart) + QStringLiteral("sharedStrings.xml");
    for (const Relationship& relation : *relations) {
        if (EndsWithType(relation.type, QLatin1String("sharedStrings"))) {
            m_sharedStringsPart = relation.target;
        }
    }

    XmlPart xml;
    if (!xml.open(m_zip, workbookPart, kMaxSmallPartBytes)) {
        return fail(CannotOpenFileText(m_path));
    }
    struct NameFormula {
        DefinedName name;
        QString formula;
    };
    QList<NameFormula> formulas;
    while (xml.next()) {
        if (!xml.xml().isStartElement()) {
            continue;
        }
        if (xml.xml().name() == QLatin1String("sheet")) {
            // r:id, whatever the prefix of the relationships namespace is.
            QString id;
            // The attribute is found by its local name "id" with any non-empty namespace, so a
            // plain "id" attribute without a namespace is not taken.
            for (const QXmlStreamAttribute& attribute : xml.xml().attributes()) {
                if (attribute.name() == QLatin1String("id") &&
                    !attribute.namespaceUri().isEmpty()) {
                    id = attribute.value().toString();
                }
            }
            const auto relation = relations->constFind(id);
            const QString name = xml.attribute(QLatin1String("name")).toString();
            // An unknown id, an empty name or one sheet too many fails the whole load.
            if (relation == relations->constEnd() || name.isEmpty() ||
                m_sheetNames.size() >= kMaxSheets) {
                return fail(CannotOpenFileText(m_path));
            }
            m_sheetNames.append(name);
            m_sheetParts.append(relation->target);
        } else if (xml.xml().name() == QLatin1String("definedName")) {
            NameFormula entry;
            entry.name.name = xml.attribute(QLatin1String("name")).toString();
            const QStringView hidden = xml.attribute(QLatin1String("hidden"));
            entry.name.hidden = hidden == QLatin1String("1") || hidden == QLatin1String("true");
            entry.name.sheetLocal = !xml.attribute(QLatin1String("localSheetId")).isEmpty();
            entry.name.builtIn = entry.name.name.startsWith(QLatin1String("_xlnm."));
            // The text of <definedName> is its formula; reading it consumes the element to its
            // end.
            std::optional<QString> formula = xml.elementText(kMaxSmallPartBytes);
            if (!formula || formulas.size() >= kMaxNames) {
                return fail(CannotOpenFileText(m_path));
            }
            entry.formula = *formula;
            formulas.append(entry);
        }
    }
    if (xml.failed() || m_sheetNames.isEmpty()) {
        return fail(CannotOpenFileText(m_path));
    }
    // Formulas are parsed only after the loop, once the full list of sheet names is known. A name
    // whose formula ParseAreaFormula does not accept is still kept, with no sheet or area set.
    for (NameFormula& entry : formulas) {
        if (auto area = ParseAreaFormula(entry.formula, m_sheetNames)) {
            entry.name.sheet = area->first;
            entry.name.area = area->second;
        }
        m_names.append(entry.name);
    }
    return true;
}

// Runs at most once: the flag is set before reading, so after a failure later calls return true
// with an empty list, and any cell of type s then fails as out of range.
bool XlsxWorkbook::loadSharedStrings(QString* error) {
    if (m_sharedStringsLoaded) {
        return true;
    }
    m_sharedStringsLoaded = true;
    if (m_sharedStringsPart.isEmpty()) {
        return true;
    }
    XmlPart xml;
    if (!xml.open(m_zip, m_sharedStringsPart, kMaxSharedStringsBytes)) {
        return true;  // a package without the part: no cell may refer to one
    }
    qint64 chars = 0;
    while (xml.next()) {
        if (!xml.xml().isStartElement() || xml.xml().name() != QLatin1String("si")) {
            continue;
        }
        // The budget left for each string is what remains of the total. Example: after 60 Mi
        // characters, the next string may have at most 4 Mi.
        std::optional<QString> text = xml.elementText(kMaxSharedStringChars - chars);
        if (!text || m_sharedStrings.size() >= kMaxSharedStrings) {
            break;
        }
        chars += text->size();
        m_sharedStrings.append(*text);
    }
    // Reaching the count cap is also an error, and the list is cleared so no partial list is used.
    if (xml.failed() || m_sharedStrings.size() >= kMaxSharedStrings) {
        m_sharedStrings.clear();
        if (error) {
            *error = CannotReadFileText(m_path);
        }
        return false;
    }
    return true;
}

std::unique_ptr<SheetRows> XlsxWorkbook::openSheet(int sheet, QString* error) {
    // A sheet index out of range leaves `error` empty, so the generic text is filled in here; a
    // text already set by loadSharedStrings is kept.
    if (sheet < 0 || sheet >= m_sheetParts.size() || !loadSharedStrings(error)) {
        if (error && error->isEmpty()) {
            *error = CannotReadFileText(m_path);
        }
        return nullptr;
    }
    // The rows object keeps a reference to m_sharedStrings rather than its own list.
    auto rows = std::make_unique<XlsxSheetRows>(m_path, m_sharedStrings);
    if (!rows->open(m_zip, m_sheetParts.at(sheet))) {
        if (error) {
            *error = CannotReadFileText(m_path);
        }
        return nullptr;
    }
    return rows;
}

}  // namespace station::cards

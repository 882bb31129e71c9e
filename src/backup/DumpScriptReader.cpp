/*
 * Reads a dump script line by line, however its bytes arrive. feed() splits the pieces at newlines
 * and keeps an unfinished line in m_partial; finish() passes on that remainder and decides whether
 * the script completed. line() routes each line: lines that continue an INSERT go to values();
 * DELIMITER lines open or close a block, and blockFirstLine() takes a trigger or routine name from
 * the block's first line; any other line may start an INSERT, create a table or give a view's
 * final form. The INSERT state (depth, quote, escape) carries across lines until a ';' at the
 * outer level adds the rows to their table through table().
 */
#include "DumpScriptReader.h"

#include <QRegularExpression>
#include <cctype>
#include <optional>

namespace sentinora {
namespace {

const QByteArray completionLine = "-- Dump completed";
const QByteArray insertPrefix = "INSERT INTO ";
const QByteArray tablePrefix = "CREATE TABLE ";
// The final form of a view; its placeholder earlier in the script is a
// "CREATE VIEW" of constants that this line replaces.
const QByteArray viewPrefix = "/*!50001 VIEW ";

bool isBlank(QByteArrayView text)
{
    return text.trimmed().isEmpty();
}

// A name in backquotes at `pos` (doubled backquotes stand for one), or a
// bare name of letters, digits, '_' and '$'. `pos` moves past it.
std::optional<QString> identifier(QByteArrayView text, qsizetype& pos)
{
    // A backquoted name turns each doubled backquote into one, so `a``b` gives a`b. A name with no
    // closing backquote gives nullopt and leaves pos unmoved.
    if (pos < text.size() && text[pos] == '`') {
        QByteArray name;
        for (qsizetype i = pos + 1; i < text.size(); ++i) {
            if (text[i] != '`') {
                name += text[i];
            } else if (i + 1 < text.size() && text[i + 1] == '`') {
                name += '`';
                ++i;
            } else {
                pos = i + 1;
                return QString::fromUtf8(name);
            }
        }
        return std::nullopt;
    }
    const qsizetype start = pos;
    // Bytes from 0x80 up count as name characters, so a bare UTF-8 name is read whole.
    // std::isalnum gets the byte as unsigned char because a negative char is not a valid argument
    // for it.
    while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_' ||
                                 text[pos] == '$' || static_cast<unsigned char>(text[pos]) >= 0x80))
        ++pos;
    if (pos == start)
        return std::nullopt;
    return QString::fromUtf8(text.sliced(start, pos - start));
}

// A name, possibly qualified by its database: the name after the dot.
std::optional<QString> objectName(QByteArrayView text, qsizetype pos)
{
    std::optional<QString> name = identifier(text, pos);
    // With db.`t`, the first identifier is the database and the name read after the dot replaces
    // it. A missing name after the dot gives nullopt.
    if (name && pos < text.size() && text[pos] == '.') {
        ++pos;
        name = identifier(text, pos);
    }
    return name;
}

void skipBlanks(QByteArrayView text, qsizetype& pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
}

} // namespace

DumpScriptReader DumpScriptReader::read(QByteArrayView script)
{
    DumpScriptReader reader;
    reader.feed(script);
    reader.finish();
    return reader;
}

void DumpScriptReader::feed(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        // A piece with no newline left is kept until a later piece ends the line, so a line split
        // across calls to feed() is read as one.
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0) {
            m_partial += bytes;
            return;
        }
        // When the whole line lies in this piece, it is passed on without being copied into
        // m_partial.
        if (m_partial.isEmpty()) {
            line(bytes.first(end));
        } else {
            m_partial += bytes.first(end);
            line(m_partial);
            m_partial.clear();
        }
        bytes = bytes.sliced(end + 1);
    }
}

void DumpScriptReader::finish()
{
    if (!m_partial.isEmpty()) {
        line(m_partial);
        m_partial.clear();
    }
    // The completion line counts only when no INSERT or DELIMITER block is still open.
    m_completed = !m_inInsert && !m_inBlock && m_lastLine.startsWith(completionLine);
}

QList<DumpScriptReader::Table> DumpScriptReader::tables() const
{
    // A view's placeholder may be an empty table in older scripts.
    QList<Table> tables;
    for (const Table& t : m_tables) {
        // A view's placeholder was also registered as a table, so names listed in m_views are
        // dropped here.
        if (!m_views.contains(t.name))
            tables.append(t);
    }
    return tables;
}

DumpScriptReader::Table& DumpScriptReader::table(const QString& name)
{
    for (Table& t : m_tables) {
        if (t.name == name)
            return t;
    }
    // A name not yet seen is appended with 0 rows, so a table first met in its INSERT is listed
    // where that INSERT stands.
    m_tables.append(Table{name, 0});
    return m_tables.last();
}

void DumpScriptReader::line(QByteArrayView text)
{
    if (text.endsWith('\r'))
        text.chop(1);
    if (!isBlank(text))
        m_lastLine = text.first(std::min<qsizetype>(text.size(), completionLine.size())).toByteArray();
    // Inside an INSERT, every line is values text, even one starting with DELIMITER or CREATE.
    if (m_inInsert) {
        values(text);
        return;
    }
    if (text.startsWith("DELIMITER ")) {
        // "DELIMITER ;;" opens a block and "DELIMITER ;" closes it. m_blockSeen is reset so that
        // only the block's first line is examined.
        m_inBlock = text.sliced(10).toByteArray().trimmed() != ";";
        m_blockSeen = false;
        return;
    }
    if (m_inBlock) {
        // Only the first line of a block holds the CREATE header. The body's lines are skipped, so
        // INSERTs inside routines and triggers add no rows.
        if (!m_blockSeen)
            blockFirstLine(text);
        m_blockSeen = true;
        return;
    }
    qsizetype pos = 0;
    if (text.startsWith(insertPrefix)) {
        insertStart(text);
    } else if (text.startsWith(tablePrefix)) {
        pos = tablePrefix.size();
        if (const auto name = identifier(text, pos))
            table(*name);
    } else if (text.startsWith(viewPrefix)) {
        pos = viewPrefix.size();
        if (const auto name = identifier(text, pos); name && !m_views.contains(*name))
            m_views.append(*name);
    }
}

void DumpScriptReader::insertStart(QByteArrayView text)
{
    qsizetype pos = insertPrefix.size();
    const std::optional<QString> name = identifier(text, pos);
    if (!name)
        return;
    skipBlanks(text, pos);
    // Backquoted column names go through identifier(), so a ')' inside a quoted name does not end
    // the list.
    if (pos < text.size() && text[pos] == '(') { // the column list
        ++pos;
        while (pos < text.size() && text[pos] != ')') {
            if (text[pos] == '`')
                identifier(text, pos);
            else
                ++pos;
        }
        ++pos;
        skipBlanks(text, pos);
    }
    // A line that is not INSERT INTO ... VALUES starts no insert.
    if (!text.sliced(std::min(pos, text.size())).startsWith("VALUES"))
        return;
    m_inInsert = true;
    m_insertTable = *name;
    m_insertRows = 0;
    m_depth = 0;
    m_quote = 0;
    m_escaped = false;
    // The values start right after the 6 bytes of "VALUES". Later lines come here through line()
    // while m_inInsert holds.
    values(text.sliced(pos + 6));
}

void DumpScriptReader::values(QByteArrayView text)
{
    // Each '(' outside strings at the outer level opens one row; the ';'
    // outside strings at that level ends the statement. Only a statement
    // that ended counts: a script cut inside one lost those rows.
    for (const char c : text) {
        // Inside a string, a backslash escapes the next byte, so 'it\'s' stays open past the
        // escaped quote.
        if (m_quote != 0) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == m_quote)
                m_quote = 0;
        } else if (c == '\'' || c == '"') {
            m_quote = c;
        } else if (c == '(') {
            // For "(1,'('),(2,'x');", the '(' inside quotes is skipped. The two outer '(' each
            // raise depth from 0, so the statement counts 2 rows.
            if (m_depth++ == 0)
                ++m_insertRows;
        } else if (c == ')') {
            --m_depth;
        } else if (c == ';' && m_depth == 0) {
            m_inInsert = false;
            table(m_insertTable).rows += m_insertRows;
            return;
        }
    }
}

void DumpScriptReader::blockFirstLine(QByteArrayView text)
{
    // Triggers keep the text they were created with after the dump's
    // version comments; routines are written by the tool itself.
    static const QRegularExpression trigger(
        QStringLiteral("^/\\*!50003 CREATE\\*/ (?:/\\*!50017 DEFINER=.*?\\*/ )?/\\*!50003 TRIGGER\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression routine(
        QStringLiteral("^CREATE DEFINER=(?:`(?:[^`]|``)*`|[^ @]+)@(?:`(?:[^`]|``)*`|\\S+) "
                       "(?:AGGREGATE )?(FUNCTION|PROCEDURE) "));
    const QString head = QString::fromUtf8(text.first(std::min<qsizetype>(text.size(), 4096)));
    if (const QRegularExpressionMatch m = trigger.match(head); m.hasMatch()) {
        // capturedEnd() counts UTF-16 units. Re-encoding the matched prefix to UTF-8 gives the
        // byte offset in text where the name starts.
        const qsizetype pos = head.left(m.capturedEnd()).toUtf8().size();
        if (const auto name = objectName(text, pos))
            m_triggers.append(*name);
    } else if (const QRegularExpressionMatch m = routine.match(head); m.hasMatch()) {
        const qsizetype pos = head.left(m.capturedEnd()).toUtf8().size();
        if (const auto name = objectName(text, pos))
            m_routines.append(Routine{m.captured(1), *name});
    }
}

} // namespace sentinora

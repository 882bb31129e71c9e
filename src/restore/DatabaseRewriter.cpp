#include "DatabaseRewriter.h"

#include "backup/ManifestCheck.h"

namespace sentinora {
namespace {

// Bytes from 0x80 up count as word bytes, so UTF-8 letters stay inside unquoted names.
bool wordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' ||
           u == '$' || u >= 0x80;
}

// Caps how many reached names are kept; more are not recorded.
constexpr qsizetype maxReached = 10000;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// In "1.5" the token "1" is all digits, so it is never taken for a database qualifier.
bool allDigits(const QByteArray& word)
{
    for (const char c : word) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// ASCII letters folded: the server folds names the same way where it
// compares them without case, and a wider match only rewrites more.
QByteArray folded(const QByteArray& name)
{
    return name.toLower();
}

} // namespace

// m_from holds the folded UTF-8 bytes of the source name; m_to holds the quoted target, written
// out as is for each rewrite.
DatabaseRewriter::DatabaseRewriter(const QString& from, const QString& to)
    : m_from(folded(from.toUtf8())), m_to(ManifestCheck::quoteName(to).toUtf8())
{
}

// Folded like m_from, so the ambiguity check in resolvePending compares like with like.
void DatabaseRewriter::setTableNames(const QStringList& names)
{
    m_tables.clear();
    for (const QString& name : names)
        m_tables.append(folded(name.toUtf8()));
}

// Runs the whole text through a new rewriter; with no table names set, ambiguity is not counted.
QString DatabaseRewriter::rewrite(const QString& text, const QString& from, const QString& to)
{
    DatabaseRewriter rewriter(from, to);
    QByteArray out = rewriter.feed(text.toUtf8());
    out += rewriter.finish();
    return QString::fromUtf8(out);
}

QByteArray DatabaseRewriter::feed(const QByteArray& piece)
{
    QByteArray out;
    out.reserve(piece.size() + 64);
    for (const char c : piece)
        step(c, out);
    return out;
}

// At the end, a word or a quoted name whose closing quote was the last byte is ended normally,
// while an unclosed quote is written out raw. A pending name is resolved as not a qualifier, since
// no '.' can follow. The state goes back to Code.
QByteArray DatabaseRewriter::finish()
{
    QByteArray out;
    if (m_state == State::Word ||
        ((m_state == State::Backtick || m_state == State::Double) && m_quoteMayClose))
        endToken(out);
    else if (!m_token.isEmpty())
        out += m_token;
    m_token.clear();
    if (!m_pending.isEmpty())
        resolvePending(false, out);
    m_state = State::Code;
    return out;
}

// With `qualifier` (a '.' came next), a match writes m_to and is counted as ambiguous when the
// source name is also a table name. The buffered blanks follow, so "shop . orders" keeps its
// spaces.
void DatabaseRewriter::resolvePending(bool qualifier, QByteArray& out)
{
    if (qualifier && folded(m_pendingName) == m_from) {
        out += m_to;
        ++m_rewritten;
        if (m_tables.contains(m_from))
            ++m_ambiguous;
    } else {
        if (qualifier && m_reached.size() < maxReached)
            m_reached.insert(QString::fromUtf8(m_pendingName));
        out += m_pending;
    }
    out += m_pendingSpace;
    m_pending.clear();
    m_pendingSpace.clear();
}

// A name or keyword has ended; m_token is it as written, m_name unquoted.
void DatabaseRewriter::endToken(QByteArray& out)
{
    // Copies are taken because the members are cleared before the token is written.
    const QByteArray token = m_token;
    const QByteArray unquoted = m_name;
    const QByteArray name = folded(m_name);
    const bool quoted = m_tokenQuoted;
    m_token.clear();
    m_name.clear();
    m_quoteMayClose = false;
    m_state = State::Code;
    if (!quoted) {
        const QByteArray upper = token.toUpper();
        // Only unquoted keywords count. IF, NOT and EXISTS keep the flag, so in "CREATE DATABASE
        // IF NOT EXISTS shop" the word shop is still read as a database name.
        if (upper == "USE" || upper == "DATABASE" || upper == "SCHEMA") {
            m_databaseWord = true;
            m_afterDot = false;
            out += token;
            return;
        }
        if (m_databaseWord && (upper == "IF" || upper == "NOT" || upper == "EXISTS")) {
            out += token;
            return;
        }
    }
    // A name right after '.' is a table or column part, never a database.
    const bool candidate = !m_afterDot && (quoted || !allDigits(token));
    const bool databaseWord = m_databaseWord;
    m_databaseWord = false;
    m_afterDot = false;
    if (!candidate) {
        out += token;
        return;
    }
    // After USE, DATABASE or SCHEMA the name is a database at once, with no '.' needed.
    if (databaseWord) {
        if (name == m_from) {
            out += m_to;
            ++m_rewritten;
            return;
        }
        if (m_reached.size() < maxReached)
            m_reached.insert(QString::fromUtf8(unquoted));
        out += token;
        return;
    }
    // Otherwise the name is held back with any blanks after it until the next non-blank byte
    // decides.
    m_pending = token; // a qualifier only if a '.' comes next
    m_pendingName = unquoted;
}

void DatabaseRewriter::codeByte(char c, QByteArray& out)
{
    // Blanks after a pending name are buffered; the first other byte resolves it as a qualifier
    // only if it is '.'.
    if (!m_pending.isEmpty()) {
        if (blank(c)) {
            m_pendingSpace += c;
            return;
        }
        resolvePending(c == '.', out);
    }
    if (wordByte(c)) {
        m_state = State::Word;
        m_tokenQuoted = false;
        m_token = QByteArray(1, c);
        m_name = m_token;
        return;
    }
    switch (c) {
    case '`':
        m_state = State::Backtick;
        m_tokenQuoted = true;
        m_token = "`";
        return;
    case '"':
        m_state = State::Double;
        m_tokenQuoted = true;
        m_token = "\"";
        return;
    case '\'':
        // Quote, '#', '/' and '-' change state but are still written out below; '/' and '-' are
        // written before it is known whether a comment starts.
        m_state = State::Single;
        break;
    case '#':
        m_state = State::LineComment;
        break;
    case '/':
        m_state = State::Slash;
        break;
    case '-':
        m_state = State::Dash;
        break;
    case '*':
        if (m_versioned) {
            m_state = State::Star; // "*/" ends the versioned code
            out += c;
            return;
        }
        break;
    default:
        break;
    }
    // Any other non-blank byte ends a USE/DATABASE context and records whether it was a '.', so
    // that the following word counts as qualified.
    if (!blank(c)) {
        m_afterDot = c == '.';
        m_databaseWord = false;
    }
    out += c;
}

void DatabaseRewriter::step(char c, QByteArray& out)
{
    switch (m_state) {
    case State::Code:
        codeByte(c, out);
        return;
    case State::Word:
        if (wordByte(c)) {
            m_token += c;
            m_name += c;
            return;
        }
        endToken(out);
        codeByte(c, out);
        return;
    case State::Backtick:
    case State::Double: {
        const char quote = m_state == State::Backtick ? '`' : '"';
        // Deciding needs the byte after a quote: the same quote again stands for one quote inside
        // the name, so "`a``b`" names a`b; any other byte means the name has closed.
        if (m_quoteMayClose) {
            m_quoteMayClose = false;
            if (c == quote) { // doubled: one quote of the name
                m_token += c;
                m_name += c;
                return;
            }
            endToken(out);
            codeByte(c, out);
            return;
        }
        m_token += c;
        if (m_escaped) {
            m_escaped = false;
            m_name += c;
        } else if (c == quote) {
            m_quoteMayClose = true;
        } else if (c == '\\' && quote == '"') {
            m_escaped = true;
            m_name += c;
        } else {
            m_name += c;
        }
        return;
    }
    case State::Single:
        out += c;
        if (m_escaped)
            m_escaped = false;
        else if (c == '\\')
            m_escaped = true;
        else if (c == '\'')
            m_state = State::Code; // a doubled quote opens the string again at once
        return;
    case State::LineComment:
        out += c;
        if (c == '\n')
            m_state = State::Code;
        return;
    case State::BlockComment:
        out += c;
        if (c == '*')
            m_state = State::Star;
        return;
    // '/' closes the comment and ends versioned code; in versioned code any other byte means the
    // '*' was plain code, so the byte just added is removed and processed again as code.
    case State::Star:
        out += c;
        if (c == '/') {
            m_state = State::Code;
            m_versioned = false;
        } else if (c != '*') {
            m_state = m_versioned ? State::Code : State::BlockComment;
            if (m_versioned) {
                out.chop(1);
                codeByte(c, out);
            }
        }
        return;
    // The '/' already written was a division sign; the flags are cleared as after any operator.
    case State::Slash:
        if (c == '*') {
            out += c;
            m_state = State::CommentOpen;
            return;
        }
        m_state = State::Code;
        m_afterDot = false;
        m_databaseWord = false;
        codeByte(c, out);
        return;
    case State::CommentOpen:
        out += c;
        if (c == '!') {
            m_versioned = true;
            m_state = State::Version;
        } else if (c == 'M') {
            m_state = State::CommentOpenM;
        } else {
            m_state = c == '*' ? State::Star : State::BlockComment;
        }
        return;
    case State::CommentOpenM:
        out += c;
        if (c == '!') {
            m_versioned = true;
            m_state = State::Version;
        } else {
            m_state = c == '*' ? State::Star : State::BlockComment;
        }
        return;
    case State::Version:
        if (c >= '0' && c <= '9') {
            out += c;
            return;
        }
        m_state = State::Code;
        codeByte(c, out);
        return;
    case State::Dash:
        if (c == '-') {
            out += c;
            m_state = State::Dash2;
            return;
        }
        m_state = State::Code;
        m_afterDot = false;
        m_databaseWord = false;
        codeByte(c, out);
        return;
    // "--" starts a comment only when a blank or control byte follows; otherwise both minus signs
    // stay code.
    case State::Dash2:
        if (blank(c) || static_cast<unsigned char>(c) < 0x20) {
            out += c;
            m_state = c == '\n' ? State::Code : State::LineComment;
            return;
        }
        m_state = State::Code;
        m_afterDot = false;
        m_databaseWord = false;
        codeByte(c, out);
        return;
    }
}

} // namespace sentinora

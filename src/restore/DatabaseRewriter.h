#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace sentinora {

// Turns the references to one database in SQL text (a dump script, or a
// view's, routine's, trigger's or event's definition) into references to
// another, so that a copy made under another name never reaches into the
// original: `db`.t and db.t wherever a name may be qualified, and the name
// after USE and after CREATE, ALTER or DROP DATABASE / SCHEMA. Strings,
// comments and data are left alone; the code inside versioned comments
// (/*!50003 ... */) is read as code. The text is fed in pieces of any size,
// as a script is read.
class DatabaseRewriter
{
public:
    DatabaseRewriter(const QString& from, const QString& to);

    // The rewritten text of `piece` as far as it can be told yet; the rest
    // comes with the next piece or finish().
    QByteArray feed(const QByteArray& piece);
    QByteArray finish();

    // How many references were rewritten so far.
    int rewritten() const { return m_rewritten; }
    // How many of them were a two-part name X.Y where X is also the name of
    // a table of the database: column references in a view or routine read
    // the same way, so such a text cannot be rewritten safely.
    int ambiguous() const { return m_ambiguous; }
    // Names of the database's own tables and views, for ambiguous().
    void setTableNames(const QStringList& names);
    // The other names that stood where a database's name stands (before a
    // '.', after USE or DATABASE): every database the text can reach, and
    // table names and aliases (t.col) beside them.
    const QSet<QString>& reached() const { return m_reached; }

    // `text` whole.
    static QString rewrite(const QString& text, const QString& from, const QString& to);

private:
    enum class State {
        Code,
        Word,         // a bare name or keyword
        Single,       // 'string'
        Double,       // "string", or a name where ANSI_QUOTES is on
        Backtick,     // `name`
        LineComment,  // -- or #
        BlockComment, // /* */
        Slash,        // code "/"
        CommentOpen,  // "/*": a comment, or code when "!" or "M!" follows
        CommentOpenM, // "/*M"
        Version,      // the digits after "/*!"
        Dash,         // code "-"
        Dash2,        // code "--": a comment when blank follows
        Star,         // "*" inside a block comment
    };

    void step(char c, QByteArray& out);
    void codeByte(char c, QByteArray& out);
    void endToken(QByteArray& out);
    void resolvePending(bool qualifier, QByteArray& out);

    QByteArray m_from;          // lower case, UTF-8
    QByteArray m_to;            // quoted
    QList<QByteArray> m_tables; // lower case
    State m_state = State::Code;
    bool m_versioned = false;     // inside /*! ... */
    int m_skipVersion = 0;        // digits of a version marker still to pass
    QByteArray m_token;           // the quoted or bare name being read, as written
    QByteArray m_name;            // its name, unquoted
    bool m_quoteMayClose = false; // a closing quote read: doubled, it is part of the name
    bool m_escaped = false;       // a backslash inside a string
    bool m_tokenQuoted = false;
    QByteArray m_pending;        // a name equal to the database's, until what follows it tells
    QByteArray m_pendingSpace;   // the blanks after it
    bool m_afterDot = false;     // the last code was '.'
    bool m_databaseWord = false; // after USE, DATABASE or SCHEMA (and IF NOT EXISTS)
    QSet<QString> m_reached;
    QByteArray m_pendingName; // the pending name, unquoted
    int m_rewritten = 0;
    int m_ambiguous = 0;
};

} // namespace sentinora

/*
 * Keeps an INI file as its list of text lines, so edits change or insert single lines and leave
 * comments, blanks and other keys where they were. load replaces the list from disk, and the
 * lookups scan it line by line. setValue edits only the list, so nothing reaches the disk until
 * save. A section runs from its header to the next header line.
 */
#include "IniFile.h"

#include "core/Errors.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace sentinora {

bool IniFile::isSectionLine(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(u'[') && t.endsWith(u']');
}

QString IniFile::sectionName(const QString& line)
{
    const QString t = line.trimmed();
    // Drops the brackets and any blanks inside them, so "[ Conexao ]" names Conexao.
    return t.mid(1, t.size() - 2).trimmed();
}

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

void IniFile::load()
{
    // The list is cleared first, so loading a missing file empties what an earlier load held.
    m_lines.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    while (!in.atEnd())
        m_lines.append(in.readLine());
}

void IniFile::save() const
{
    QSaveFile file(m_path);
    // A folder the agent may not write to (the program's folder owned by
    // root) still lets it rewrite its own file in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        throw Error(QStringLiteral("Não foi possível gravar ") + m_path + QStringLiteral(": ") +
                    file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTextStream out(&file);
    for (const QString& line : m_lines)
        out << line << '\n';
    out.flush();
    if (!file.commit())
        throw Error(QStringLiteral("Não foi possível gravar ") + m_path + QStringLiteral(": ") +
                    file.errorString());
}

int IniFile::findSection(const QString& section) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        // The first matching header wins, so a repeated section later in the file is never read or
        // written.
        if (isSectionLine(m_lines[i]) && sectionName(m_lines[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int IniFile::findKey(int sectionLine, const QString& key) const
{
    // The search stops at the next header, so a key from another section never matches. eq > 0
    // rejects a line that starts with '='.
    for (int i = sectionLine + 1; i < m_lines.size() && !isSectionLine(m_lines[i]); ++i) {
        const QString& line = m_lines[i];
        if (line.trimmed().startsWith(u';'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

QString IniFile::value(const QString& section, const QString& key, const QString& fallback) const
{
    const int s = findSection(section);
    const int k = s < 0 ? -1 : findKey(s, key);
    if (k < 0)
        return fallback;
    const QString& line = m_lines[k];
    // Everything after the first '=' is the value, so "Senha=a=b" gives "a=b".
    return line.mid(line.indexOf(u'=') + 1).trimmed();
}

int IniFile::intValue(const QString& section, const QString& key, int fallback) const
{
    bool ok = false;
    // toInt fails on an empty string, so a missing key and a value such as "6h" both give the
    // fallback.
    const int v = value(section, key).toInt(&ok, 10);
    return ok ? v : fallback;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    // The key is written as the caller spells it, even when it replaces a line spelled in another
    // case.
    const QString line = key + u'=' + value;
    int s = findSection(section);
    if (s < 0) {
        // A new section goes at the end of the file, after one blank line unless the last line is
        // already blank.
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines.append(QString());
        m_lines.append(u'[' + section + u']');
        m_lines.append(line);
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        m_lines[k] = line;
        return;
    }
    // Append after the last non-blank line of the section.
    int insertAt = s + 1;
    for (int i = s + 1; i < m_lines.size() && !isSectionLine(m_lines[i]); ++i) {
        if (!m_lines[i].trimmed().isEmpty())
            insertAt = i + 1;
    }
    // With "[A]", "x=1", "" and "[B]", a new key lands after x=1 and the blank line before [B]
    // stays.
    m_lines.insert(insertAt, line);
}

} // namespace sentinora

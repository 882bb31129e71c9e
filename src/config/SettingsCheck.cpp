/*
 * Collects rules naming each known section and key, each optionally with a judge of its value,
 * then walks the settings file's raw lines once to report what does not match. Readers call add()
 * or addText() for their keys before problems() runs. problems() sorts each line that is neither
 * blank nor a comment into a section header, a key line or neither, and emits per-line messages in
 * file order followed by summaries of stray lines. A file with content but no known section yields
 * one message instead.
 */
#include "SettingsCheck.h"

#include "IniFile.h"

#include <QSet>
#include <algorithm>

namespace sentinora {
namespace {

const QString prefix = QStringLiteral("Configuração: ");

// "linhas 1, 2, 5" (the first ten numbers, then how many more).
QString lineNumbers(const QList<int>& numbers)
{
    // With 13 numbers the text is "linhas", the first ten numbers, then " e mais 3"; a single
    // number uses the singular "linha".
    constexpr int shown = 10;
    QStringList texts;
    for (int i = 0; i < numbers.size() && i < shown; ++i)
        texts.append(QString::number(numbers[i]));
    QString text = (numbers.size() == 1 ? QStringLiteral("linha ") : QStringLiteral("linhas ")) +
                   texts.join(QStringLiteral(", "));
    if (numbers.size() > shown)
        text += QStringLiteral(" e mais %1").arg(numbers.size() - shown);
    return text;
}

bool isComment(const QString& trimmed)
{
    // Takes an already trimmed line, so indented comments count too.
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

} // namespace

void SettingsCheck::add(const QString& section, const QString& key, Judge judge, bool quote)
{
    // Rules keep their order of addition and find() returns the first match, so a key added twice
    // keeps its first judge.
    m_rules.append({section, key, std::move(judge), quote});
}

void SettingsCheck::addText(const QString& section, const QStringList& keys)
{
    for (const QString& key : keys)
        add(section, key);
}

SettingsCheck::Judge SettingsCheck::integer(int min, int max, int fallback, bool clamps)
{
    return [=](const QString& value) -> QString {
        bool ok = false;
        // Base 10 only, so "0x10" is not a number; toInt also fails on values beyond int's range.
        const int number = value.toInt(&ok, 10);
        if (!ok)
            return QStringLiteral("não é um número inteiro; usado o padrão %1").arg(fallback);
        if (number >= min && number <= max)
            return {};
        return QStringLiteral("fora de %1 a %2; usado %3")
            .arg(min)
            .arg(max)
            .arg(clamps ? std::clamp(number, min, max) : number);
    };
}

SettingsCheck::Judge SettingsCheck::choice(const QStringList& choices, const QString& fallback)
{
    return [=](const QString& value) -> QString {
        if (choices.contains(value, Qt::CaseInsensitive))
            return {};
        return QStringLiteral("não é %1; usado o padrão %2")
            .arg(choices.join(QStringLiteral(", ")), fallback);
    };
}

const SettingsCheck::Rule* SettingsCheck::find(const QString& section, const QString& key) const
{
    for (const Rule& rule : m_rules) {
        // Section and key names match regardless of letter case.
        if (rule.section.compare(section, Qt::CaseInsensitive) == 0 &&
            rule.key.compare(key, Qt::CaseInsensitive) == 0)
            return &rule;
    }
    return nullptr;
}

bool SettingsCheck::knowsSection(const QString& section) const
{
    return std::any_of(m_rules.begin(), m_rules.end(), [&](const Rule& rule) {
        return rule.section.compare(section, Qt::CaseInsensitive) == 0;
    });
}

QStringList SettingsCheck::problems(const IniFile& ini) const
{
    QStringList problems;
    QList<int> outside; // key lines before any section
    QList<int> neither; // lines that are no section, no key=value, no comment
    QSet<QString> seen; // "section\nkey" already judged: the file's first one counts
    QString section;
    bool inSection = false;
    bool knownSection = false;
    bool anyKnownSection = false;
    int contentLines = 0;
    const QStringList& lines = ini.lines();
    for (int i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.isEmpty() || isComment(trimmed))
            continue;
        ++contentLines;
        // A header switches the current section even when it is unknown; that section's keys are
        // then skipped, so it is reported once rather than key by key.
        if (IniFile::isSectionLine(trimmed)) {
            section = IniFile::sectionName(trimmed);
            inSection = true;
            knownSection = knowsSection(section);
            anyKnownSection = anyKnownSection || knownSection;
            if (!knownSection)
                problems.append(prefix + QStringLiteral("seção [%1] desconhecida, ignorada").arg(section));
            continue;
        }
        const qsizetype eq = trimmed.indexOf(u'=');
        // An eq of 0 is a line that begins with "=", a key without a name. It is counted as
        // neither, like a line with no "=".
        if (eq <= 0) {
            neither.append(i + 1);
            continue;
        }
        // Key lines before the first header are only counted here and reported together after the
        // loop.
        if (!inSection) {
            outside.append(i + 1);
            continue;
        }
        if (!knownSection)
            continue; // said once for the whole section
        const QString key = trimmed.left(eq).trimmed();
        const Rule* rule = find(section, key);
        if (!rule) {
            problems.append(prefix +
                            QStringLiteral("chave %1 desconhecida em [%2], ignorada").arg(key, section));
            continue;
        }
        // Built from the rule's own spelling, so "porta" and "Porta" in one section count as the
        // same key.
        const QString id = rule->section + u'\n' + rule->key;
        // A later repeat of the key is not judged again; only the first occurrence in the file can
        // be reported.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const QString value = trimmed.mid(eq + 1).trimmed();
        // Empty values and keys that take any text are never judged, which also keeps passwords
        // out of the messages.
        if (!rule->judge || value.isEmpty())
            continue;
        // With quote false the value stays out of the message and only the judge's reason is
        // shown.
        if (const QString why = rule->judge(value); !why.isEmpty())
            problems.append(
                prefix + (rule->quote
                              ? QStringLiteral("[%1] %2=\"%3\" %4").arg(rule->section, rule->key, value, why)
                              : QStringLiteral("[%1] %2 %3").arg(rule->section, rule->key, why)));
    }
    // Replaces every message gathered so far with one that names the file and its count of content
    // lines, headers included.
    if (contentLines > 0 && !anyKnownSection)
        return {prefix + QStringLiteral("nenhuma seção conhecida em %1 (%2); todos os valores são os padrão")
                             .arg(ini.path(), contentLines == 1
                                                  ? QStringLiteral("1 linha ignorada")
                                                  : QStringLiteral("%1 linhas ignoradas").arg(contentLines))};
    // Stray-line summaries come after the per-line messages, not at their place in the file.
    if (!outside.isEmpty())
        problems.append(prefix + lineNumbers(outside) +
                        (outside.size() == 1 ? QStringLiteral(" fora de qualquer seção, ignorada")
                                             : QStringLiteral(" fora de qualquer seção, ignoradas")));
    if (!neither.isEmpty())
        problems.append(prefix + lineNumbers(neither) +
                        (neither.size() == 1
                             ? QStringLiteral(" não é [seção] nem chave=valor, ignorada")
                             : QStringLiteral(" não são [seção] nem chave=valor, ignoradas")));
    return problems;
}

} // namespace sentinora

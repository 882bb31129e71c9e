/*
 * Writes the agent's operational lines to a stdio stream. Each input line becomes one output line,
 * and each write is flushed at once. A "<priority>" prefix is added only when the log was built
 * for the journal, which isJournalStream decides by comparing the descriptor's device and inode
 * with the pair systemd names in JOURNAL_STREAM.
 */
#include "OperationalLog.h"

#include <QRegularExpression>
#include <QStringList>
#include <sys/stat.h>

namespace sentinora {

bool OperationalLog::isJournalStream(int fd, const QByteArray& journalStream)
{
    // The value must be exactly two numbers separated by one colon; any other shape, or a
    // descriptor fstat cannot read, counts as not the journal.
    const QList<QByteArray> parts = journalStream.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat st
    {
    };
    if (!deviceOk || !inodeOk || fstat(fd, &st) != 0)
        return false;
    return qulonglong(st.st_dev) == device && qulonglong(st.st_ino) == inode;
}

bool OperationalLog::stdoutIsJournal()
{
    return isJournalStream(fileno(stdout), qgetenv("JOURNAL_STREAM"));
}

void OperationalLog::write(Priority priority, const QString& text)
{
    if (!m_stream)
        return;
    const QString prefix = m_journal ? QStringLiteral("<%1>").arg(int(priority)) : QString();
    QByteArray bytes;
    // CRLF, CR and LF each end a line, so "a\r\nb" written as a warning to the journal becomes
    // "<4>a" and "<4>b".
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& line : lines)
        bytes += (prefix + line).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_stream);
    std::fflush(m_stream);
}

} // namespace sentinora

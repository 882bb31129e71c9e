/*
 * Reports a restore's progress. Each stage becomes a line of the activity log. On a terminal,
 * loading the script is drawn as one line, rewritten in place with a carriage return and an
 * erase-to-end escape. stage() closes any open line and restarts the load timer, so loaded()
 * measures rate and time left from the current stage's start. The destructor erases a line still
 * open.
 */
#include "RestoreProgress.h"

#include "core/ActivityLog.h"

#include <QLocale>

namespace sentinora {
namespace {

QString megabytes(qint64 bytes)
{
    return QLocale(QStringLiteral("pt_BR")).toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

RestoreProgress::RestoreProgress(ActivityLog& log, std::FILE* terminal) : m_log(log), m_terminal(terminal) {}

RestoreProgress::~RestoreProgress()
{
    endLine();
}

void RestoreProgress::endLine()
{
    if (m_lineOpen) {
        std::fputs("\r\033[K", m_terminal);
        std::fflush(m_terminal);
        m_lineOpen = false;
    }
}

void RestoreProgress::stage(const QString& text)
{
    endLine();
    m_log.append(text);
    m_load.start();
    m_lastShown = -1;
}

QString RestoreProgress::loadLine(qint64 done, qint64 total, double seconds)
{
    QString line = megabytes(done) + QStringLiteral(" de ") + megabytes(total);
    // No rate is shown in the first half second or before any byte, which also keeps the division
    // below from dividing by zero.
    if (seconds > 0.5 && done > 0) {
        const double rate = double(done) / seconds;
        // Time left is the remaining bytes over the average rate since the stage began. For
        // example, 12,3 MB done in 1.5 s is 8.2 MB/s, and the 87.7 MB left take 10 s, shown as
        // 0:10.
        const qint64 left = qint64(double(total - done) / rate);
        line += QStringLiteral(", ") + megabytes(qint64(rate)) +
                QStringLiteral("/s, faltam %1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    return line;
}

void RestoreProgress::loaded(qint64 done, qint64 total)
{
    if (!m_terminal)
        return;
    const qint64 now = m_load.elapsed();
    // Redraws at most every 200 ms, except on a stage's first call and whenever done has reached
    // total, so the final figures are drawn.
    if (m_lastShown >= 0 && now - m_lastShown < 200 && done < total)
        return;
    m_lastShown = now;
    const QByteArray line =
        (QStringLiteral("\r\033[KCarregando: ") + loadLine(done, total, double(now) / 1000.0)).toUtf8();
    std::fputs(line.constData(), m_terminal);
    std::fflush(m_terminal);
    m_lineOpen = true;
}

} // namespace sentinora

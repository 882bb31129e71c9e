#include "ScheduledShutdown.h"

#include "core/ActivityLog.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/JobServices.h"
#include "core/RegionalFormats.h"
#include "core/WindowTimer.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"
#include "db/MainConnection.h"
#include "system/Platform.h"

namespace sentinora {
namespace {
const QString flushTables = QStringLiteral("flush tables");
constexpr int shutdownAndForce = 5;
constexpr int waitBeforeShutdownMs = 6000;
// A refused request is made again at Timer3's next firings, a minute
// apart, up to this many requests in all on one day.
constexpr int shutdownRequests = 3;

// The client found no server to talk to, or lost it: CR_CONNECTION_ERROR,
// CR_CONN_HOST_ERROR, CR_UNKNOWN_HOST and the lost-session codes.
bool unreachable(const DbError& error)
{
    const int code = error.nativeCode();
    return code == 2002 || code == 2003 || code == 2005 || error.connectionLost();
}

} // namespace

ScheduledShutdown::ScheduledShutdown(JobContext& ctx, DatabaseList& databases, WindowTimer& timer3,
                                     ShutdownHooks hooks)
    : m_ctx(ctx), m_databases(databases), m_timer3(timer3), m_hooks(std::move(hooks))
{
}

bool ScheduledShutdown::onServer() const
{
    return m_ctx.db.isLocalServer();
}

void ScheduledShutdown::logFailure(const QString& line)
{
    m_ctx.log.appendFailure(line);
    m_ctx.reporter.record(line);
}

void ScheduledShutdown::check(const QString& edtHora, const ClockTick& tick)
{
    if (!onServer())
        return;
    const std::optional<QDateTime> crossed =
        crossingOf(QTime::fromString(edtHora, QStringLiteral("HH:mm:ss")), tick);
    if (!crossed || crossed->date() == m_lastCheckDay)
        return;
    if (!ranUpTo(*crossed, tick, maxClockGapSecs)) {
        // A clock set at boot or a machine resumed from suspend: the hour
        // was never lived through, and the shop may be open right now.
        m_ctx.log.append(QStringLiteral("horário de desligamento saltado pelo relógio: de %1 para %2; "
                                        "desligamento não executado")
                             .arg(m_ctx.formats.dateTime(tick.previous), m_ctx.formats.dateTime(tick.now)));
        return;
    }
    // Set before the backup: the clock's ticks during it run this check
    // nested and must not start a second one.
    m_lastCheckDay = crossed->date();
    m_waitingSince = {};
    m_waitOver = false;
    m_serverLogged = false;
    m_refusals = 0;
    backup();
    flush([this] { m_ctx.db.execute({flushTables}); });
    m_timer3.setEnabled(true);
}

void ScheduledShutdown::backup()
{
    try {
        m_hooks.clickBtnBKP();
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("Backup do desligamento falhou: ") + errorText(error) +
                   QStringLiteral("; o desligamento segue"));
    }
}

void ScheduledShutdown::flush(const std::function<void()>& statements)
{
    try {
        statements();
    } catch (const DbError& error) {
        if (!unreachable(error)) {
            logFailure(QStringLiteral("Desligamento sem liberar todas as tabelas: ") + error.message());
        } else if (!m_serverLogged) {
            m_serverLogged = true;
            logFailure(QStringLiteral("Desligamento sem liberar as tabelas. ") +
                       connectFailureText(m_ctx.db.settings(), error.message()));
        }
    }
}

bool ScheduledShutdown::jobsEnded()
{
    const QStringList running = m_hooks.runningJobs ? m_hooks.runningJobs() : QStringList();
    if (running.isEmpty() || m_waitOver)
        return true;
    const QString names = running.join(QStringLiteral(", "));
    const QDateTime now = m_ctx.clock.now();
    if (!m_waitingSince.isValid()) {
        m_waitingSince = now;
        m_ctx.log.append(QStringLiteral("Desligamento aguardando o fim de: ") + names);
        return false;
    }
    // A clock set back ends the wait too: it is never longer than the limit.
    const qint64 waited = m_waitingSince.secsTo(now);
    if (waited >= 0 && waited < maxJobWaitSecs)
        return false;
    m_waitOver = true;
    m_ctx.log.append(QStringLiteral("Desligamento sem esperar mais: ainda em andamento após %1 minutos: %2")
                         .arg(maxJobWaitSecs / 60)
                         .arg(names));
    return true;
}

void ScheduledShutdown::shutDown()
{
    if (!onServer())
        return;
    // A firing nested in a job that yields waits for the next minute.
    if (!jobsEnded())
        return;
    flush([this] {
        m_ctx.db.connect();
        walkDatabases(m_ctx.db, m_databases, m_ctx.log, [this](const QString&) {
            m_ctx.log.append(flushTables);
            m_ctx.db.execute({flushTables});
        });
    });
    m_janelaDump = m_ctx.platform.windowWithTitleExists(QStringLiteral("DUMP"));
    if (m_janelaDump)
        return; // a dump of another program runs: try again at the next firing
    m_hooks.wait(waitBeforeShutdownMs);
    // A refused request (another session holding the machine, a policy
    // that said no for a moment) is made again at the next firings, a few
    // times at most: a command that does not end the machine must not run
    // every minute all night.
    m_timer3.setEnabled(false);
    const ShutdownOutcome outcome = DesligarMeuWindows(shutdownAndForce);
    if (!outcome.accepted) {
        ++m_refusals;
        if (m_refusals < shutdownRequests) {
            m_timer3.setEnabled(true);
            throw Error(QStringLiteral("Desligar falhou: ") + outcome.status +
                        QStringLiteral("; nova tentativa em 1 minuto (%1 de %2)")
                            .arg(m_refusals)
                            .arg(shutdownRequests));
        }
        throw Error(QStringLiteral("Desligar falhou: ") + outcome.status +
                    QStringLiteral("; nova tentativa no próximo horário de desligamento"));
    }
    m_ctx.log.append(QStringLiteral("Desligar: ") + outcome.status);
}

ShutdownOutcome ScheduledShutdown::DesligarMeuWindows(int RebootParam)
{
    return m_ctx.platform.shutdown(RebootParam);
}

} // namespace sentinora

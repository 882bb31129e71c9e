#include "ScheduledShutdown.h"

#include "core/ActivityLog.h"
#include "core/JobContext.h"
#include "core/WindowTimer.h"
#include "db/Connection.h"
#include "db/DatabaseWalk.h"
#include "system/Platform.h"

namespace sentinora {
namespace {
const QString flushTables = QStringLiteral("flush tables");
constexpr int shutdownAndForce = 5;
constexpr int waitBeforeShutdownMs = 6000;
} // namespace

ScheduledShutdown::ScheduledShutdown(JobContext& ctx, DatabaseList& databases, WindowTimer& timer3,
                                     std::function<void()> clickBtnBKP, std::function<void(int)> wait)
    : m_ctx(ctx), m_databases(databases), m_timer3(timer3), m_clickBtnBKP(std::move(clickBtnBKP)),
      m_wait(std::move(wait))
{
}

bool ScheduledShutdown::onServer() const
{
    return m_ctx.db.isLocalServer();
}

void ScheduledShutdown::check(const QString& edtHora, const ClockTick& tick)
{
    if (!onServer())
        return;
    const std::optional<QDateTime> crossed =
        crossingOf(QTime::fromString(edtHora, QStringLiteral("HH:mm:ss")), tick);
    if (!crossed || crossed->date() == m_lastCheckDay)
        return;
    // Set before the backup: the clock's ticks during it run this check
    // nested and must not start a second one.
    m_lastCheckDay = crossed->date();
    m_clickBtnBKP();
    m_ctx.db.execute({flushTables});
    m_timer3.setEnabled(true);
}

void ScheduledShutdown::Timer3Timer()
{
    if (!onServer())
        return;
    m_ctx.db.connect();
    walkDatabases(m_ctx.db, m_databases, m_ctx.log, [this](const QString&) {
        m_ctx.log.append(flushTables);
        m_ctx.db.execute({flushTables});
    });
    m_janelaDump = m_ctx.platform.windowWithTitleExists(QStringLiteral("DUMP"));
    if (m_janelaDump)
        return; // a dump of another program runs: try again at the next firing
    m_wait(waitBeforeShutdownMs);
    DesligarMeuWindows(shutdownAndForce);
}

bool ScheduledShutdown::DesligarMeuWindows(int RebootParam)
{
    return m_ctx.platform.shutdown(RebootParam);
}

} // namespace sentinora

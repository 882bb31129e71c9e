/*
 * Runs two checks of the backups from the command line and turns their findings into an Error,
 * which the caller reports as a failure. verificar holds the backup folder for the whole run, then
 * test-restores the databases listed in the settings file and names those that are not restorable.
 * idade only writes a log line where the alarm does not apply. Both read the backup period afresh
 * from the settings file, since the age limit rests on it.
 */
#include "VerifyJobs.h"

#include "CliSession.h"
#include "backup/BackupCycle.h"
#include "config/BackupSchedule.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "core/ActivityLog.h"
#include "core/Errors.h"
#include "core/JobContext.h"
#include "core/WindowTimer.h"
#include "verify/BackupAgeAlarm.h"
#include "verify/BackupVerification.h"
#include "verify/VerifySettings.h"

namespace sentinora {
namespace {

// [QtdeHorasBKP], on which the backup-age limit rests.
int backupHours(CliSession& session)
{
    // The timer is passed only as the schedule's QObject parent. LerINI then clamps the hours to
    // 1..999 and keeps 6 when the key is missing or unreadable.
    WindowTimer timer1(BackupSchedule::msPerHour, false);
    BackupSchedule schedule(session.iniPath(), timer1);
    schedule.LerINI();
    return schedule.horasBkp();
}

} // namespace

void verificar(CliSession& session)
{
    // No pass may write or remove the backups while they are checked.
    const std::chrono::milliseconds wait = session.backupState().lockWait;
    const BackupLock::Attempt hold =
        waitForBackupFolder(session.context(), QStringLiteral("verificar"), wait);
    // Without the folder nothing is checked and the job fails with the reason. --sem-esperar sets
    // this wait to zero in main, so the failure comes at once.
    if (!hold.lock)
        throw Error(QStringLiteral("Verificação não realizada: ") + backupFolderBusy(hold, wait));
    IniFile ini(session.iniPath());
    ini.load();
    const VerifySettings settings = VerifySettings::read(ini);
    BackupVerification verification(session.context(), session.mailSender(), session.memo2());
    QStringList failed;
    // Every database is tested before any failure is raised, so one bad backup does not hide the
    // state of the others.
    for (const VerifyOutcome& outcome : verification.run(settings.databases, backupHours(session))) {
        if (!outcome.restorable())
            failed.append(outcome.database);
    }
    if (!failed.isEmpty())
        throw Error(QStringLiteral("Backup não restaurável: ") + failed.join(QStringLiteral(", ")));
}

void idade(CliSession& session)
{
    BackupAgeAlarm alarm(session.context(), session.mailSender(), session.memo2());
    if (!alarm.applies()) {
        session.context().log.append(
            QStringLiteral("Idade dos backups não conferida: o servidor ") +
            session.context().settings.connection.server +
            QStringLiteral(" não é este computador e os backups não são feitos aqui"));
        return;
    }
    // The same hours drive the limit here, so a change to HorasBKP is seen on the next run without
    // any restart.
    const QStringList late = alarm.check(backupHours(session));
    if (!late.isEmpty())
        throw Error(QStringLiteral("Backup atrasado: ") + late.join(QStringLiteral(", ")));
}

} // namespace sentinora

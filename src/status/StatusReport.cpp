/*
 * Turns a filled ServerStatus into two outputs: statusTable builds the Portuguese text report line
 * by line, and statusJson builds the same figures as a JSON object. Both walk `s.databases` in
 * order and read the same fields, so a figure added to ServerStatus has to be added to each to
 * show in both. The helpers in the anonymous namespace hold the shared formats: times as
 * "yyyy-MM-dd HH:mm:ss" or "-", decimals with a comma, sizes in C-locale units, and JSON null for
 * an invalid time. archiveTestName and archiveTestFromName turn the test verdict into its JSON
 * name and back.
 */
#include "StatusReport.h"

#include "ServerStatus.h"
#include "TextTable.h"

#include <QJsonArray>
#include <QLocale>

namespace sentinora {
namespace {

// Used for the text table only; the JSON uses Qt::ISODate instead.
const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString when(const QDateTime& time)
{
    // An unset (invalid) time still fills its cell, with "-", so the row keeps all its columns.
    return time.isValid() ? time.toString(timeFormat) : QStringLiteral("-");
}

QString decimal(double value, int decimals = 1)
{
    // Fixed-point first, then the dot swapped for a comma: 7.25 with two decimals gives "7,25".
    return QString::number(value, 'f', decimals).replace(u'.', u',');
}

QString ageText(const QDateTime& from, const QDateTime& now)
{
    // The age in hours with one decimal: a time 5400 s before `now` gives "há 1,5 h". A time after
    // `now` gives a negative figure, and an invalid one gives "nenhum".
    return from.isValid()
               ? QStringLiteral("há ") + decimal(double(from.secsTo(now)) / 3600.0) + QStringLiteral(" h")
               : QStringLiteral("nenhum");
}

QString sizeText(qint64 bytes)
{
    // The C locale keeps units and the decimal dot the same whatever the system locale, so sizes
    // keep a dot even where decimal() writes a comma.
    return QLocale(QLocale::C).formattedDataSize(bytes, 1);
}

QJsonValue timeJson(const QDateTime& time)
{
    // An invalid time becomes JSON null, not an empty string.
    return time.isValid() ? QJsonValue(time.toString(Qt::ISODate)) : QJsonValue();
}

QJsonObject fileJson(const std::optional<BackupFile>& file)
{
    // A missing file gives an empty object; statusJson puts null in its place anyway.
    if (!file)
        return {};
    return {{QStringLiteral("path"), file->path},
            {QStringLiteral("time"), timeJson(file->time)},
            {QStringLiteral("size"), file->size}};
}

} // namespace

QString archiveTestName(ArchiveTest test)
{
    switch (test) {
    case ArchiveTest::Good:
        return QStringLiteral("good");
    case ArchiveTest::Bad:
        return QStringLiteral("bad");
    case ArchiveTest::Untested:
        // Untested breaks out to the final return, which also answers any value outside the three.
        break;
    }
    return QStringLiteral("untested");
}

ArchiveTest archiveTestFromName(const QString& name)
{
    // Any other name, an unknown or misspelt one, reads as Untested.
    return name == u"good" ? ArchiveTest::Good : name == u"bad" ? ArchiveTest::Bad : ArchiveTest::Untested;
}

QString archiveTestText(ArchiveTest test, bool manifest)
{
    // What restaurar refuses is not called tested good.
    if (test == ArchiveTest::Good && !manifest)
        return QStringLiteral("sem manifesto");
    // Only Good looks at `manifest`: a Bad archive without its manifest still reads "COM DEFEITO".
    switch (test) {
    case ArchiveTest::Good:
        return QStringLiteral("testado ok");
    case ArchiveTest::Bad:
        return QStringLiteral("COM DEFEITO");
    case ArchiveTest::Untested:
        break;
    }
    return QStringLiteral("não testado");
}

QString statusTable(const ServerStatus& s)
{
    QStringList out;
    // The first line carries the level and every problem joined by "; ", or "servidor seguro" when
    // there are none.
    out << QStringLiteral("SENTINORA ") + levelName(s.level) + QStringLiteral(" - ") +
               (s.problems.isEmpty() ? QStringLiteral("servidor seguro")
                                     : s.problems.join(QStringLiteral("; ")));
    out << QStringLiteral("Configuração: ") + s.settingsFile;
    // Without a server name the report stops after the header and the settings file line.
    if (s.server.isEmpty())
        return out.join(u'\n');
    const StatusThresholds& t = s.thresholds;
    // Each arg() fills the lowest marker still left, so the calls must stay in this order: the two
    // hour figures fill %1 and %2, HorasBKP %3, the disk percent (two decimals) %4. A critical age
    // of 93600 s shows as "26,0".
    out << QStringLiteral("Limites: backup bom mais antigo que %1 h aviso, %2 h crítico (HorasBKP=%3); "
                          "e-mail pendente há mais de 1 h aviso; disco acima de %4 % crítico; "
                          "tarefa falhando há 24 h crítico")
               .arg(decimal(double(t.backupWarningSecs()) / 3600.0),
                    decimal(double(t.backupCriticalSecs()) / 3600.0))
               .arg(t.backupHours)
               .arg(decimal(t.diskCriticalPercent, 2));
    out << QString();
    TextTable table;
    // The header row goes into the same table, so its titles count toward the column widths.
    table.addRow({QStringLiteral("BANCO"), QStringLiteral("ÚLTIMO SCRIPT"),
                  QStringLiteral("ÚLTIMO COMPACTADO"), QStringLiteral("BACKUP BOM"),
                  QStringLiteral("SITUAÇÃO")});
    for (const DatabaseStatus& db : s.databases) {
        const DatabaseBackups& b = db.backups;
        // Script cell: time, size and " incompleto" when the dump was not finished; "-" when there
        // is no script.
        const QString script = b.script ? when(b.script->time) + u' ' + sizeText(b.script->size) +
                                              (b.scriptComplete ? QString() : QStringLiteral(" incompleto"))
                                        : QStringLiteral("-");
        const QString archive = b.archive ? when(b.archive->time) + u' ' + sizeText(b.archive->size) + u' ' +
                                                archiveTestText(b.archiveTest, b.archive->manifest)
                                          : QStringLiteral("-");
        // The newest good backup's age, with the future-dated backup appended when one was found.
        const QString good =
            ageText(b.newestGood, s.now) +
            (b.future.isValid() ? QStringLiteral("; backup com data futura de ") + when(b.future)
                                : QString());
        table.addRow({b.database, script, archive, good, levelName(db.level)});
    }
    out << table.lines();
    // A second pass, so the consistency notes follow the whole table instead of breaking it.
    for (const DatabaseStatus& db : s.databases) {
        if (db.newestNotConsistent())
            out << QStringLiteral(
                       "%1: o backup de %2 não é uma cópia de um só momento: suas tabelas MyISAM foram "
                       "lidas sem trava enquanto a loja podia vender (o log do backup diz por quê); "
                       "restaurado, pode trazer itens de pedido sem o pedido")
                       .arg(db.backups.database, when(db.backups.newestGood));
    }
    out << QString();
    // For a monitoring-only account `serverError` is printed where the ultbackup and mail queue
    // figures would be.
    if (s.monitorOnly)
        out << QStringLiteral("ultbackup (%1) e fila de e-mail: %2 (esta conta não lê as configurações; "
                              "backups julgados pelos nomes dos arquivos)")
                   .arg(s.mainDatabase, s.serverError);
    for (const QString& guess : s.guesses)
        out << QStringLiteral("Suposição: ") + guess;
    if (s.mainDatabaseMissing)
        out << QStringLiteral("ultbackup (%1) e fila de e-mail: o banco não existe no servidor")
                   .arg(s.mainDatabase);
    if (s.ultBackup)
        out << QStringLiteral("ultbackup (%1): %2").arg(s.mainDatabase, when(*s.ultBackup));
    if (s.mail.read)
        out << QStringLiteral("Fila de e-mail: %1 pendente(s), o mais antigo %2")
                   .arg(s.mail.pending)
                   .arg(s.mail.oldest.isValid() ? ageText(s.mail.oldest, s.now) : QStringLiteral("-"));
    if (s.offsite.switchedOff)
        out << QStringLiteral("Cópia externa: nenhuma, por escolha ([Remoto] Desligado=sim)");
    // The disk line appears only when a total size was read.
    if (s.disk.total > 0)
        out << QStringLiteral("Disco (%1): %2 % usado, %3 livres")
                   .arg(s.disk.path, decimal(s.disk.usedPercent()), sizeText(s.disk.free));
    out << QStringLiteral("Tarefas do agente (%1):").arg(s.stateFile);
    // With no jobs, the empty table below adds no lines after "nenhuma registrada".
    if (s.jobs.isEmpty())
        out << QStringLiteral("  nenhuma registrada");
    TextTable jobs;
    for (const JobRecord& j : s.jobs)
        jobs.addRow({j.name, when(j.start), when(j.end),
                     JobRecord::outcomeName(j.outcome) +
                         (j.message.isEmpty() ? QString() : QStringLiteral(": ") + j.message)});
    // Job rows are indented two spaces under their heading.
    out << jobs.lines(QStringLiteral("  "));
    return out.join(u'\n');
}

// Absent figures are written as null rather than left out, so every key is always there; ages are
// in seconds measured to `s.now`, and levels are written as their numbers.
QJsonObject statusJson(const ServerStatus& s)
{
    QJsonArray databases;
    for (const DatabaseStatus& db : s.databases) {
        const DatabaseBackups& b = db.backups;
        QJsonObject script = fileJson(b.script);
        // "complete" and the archive's test fields are added only when that file exists.
        if (b.script)
            script.insert(QStringLiteral("complete"), b.scriptComplete);
        QJsonObject archive = fileJson(b.archive);
        if (b.archive) {
            archive.insert(QStringLiteral("test"), archiveTestName(b.archiveTest));
            archive.insert(QStringLiteral("manifest"), b.archive->manifest);
            archive.insert(QStringLiteral("testDetail"), b.archiveDetail);
        }
        databases.append(
            QJsonObject{{QStringLiteral("name"), b.database},
                        {QStringLiteral("script"), b.script ? QJsonValue(script) : QJsonValue()},
                        {QStringLiteral("archive"), b.archive ? QJsonValue(archive) : QJsonValue()},
                        {QStringLiteral("newestGoodBackup"), timeJson(b.newestGood)},
                        {QStringLiteral("newestGoodAgeSeconds"),
                         b.newestGood.isValid() ? QJsonValue(b.newestGood.secsTo(s.now)) : QJsonValue()},
                        {QStringLiteral("newestGoodConsistent"),
                         b.good && b.good->manifest && b.good->manifest->consistent
                             ? QJsonValue(*b.good->manifest->consistent)
                             : QJsonValue()},
                        {QStringLiteral("futureBackup"), timeJson(b.future)},
                        {QStringLiteral("judgedByName"), b.byName},
                        {QStringLiteral("watchedSince"), timeJson(db.watchedSince)},
                        {QStringLiteral("failedCheck"), db.failedCheck},
                        {QStringLiteral("status"), int(db.level)},
                        {QStringLiteral("problem"), db.problem}});
    }
    QJsonArray jobs;
    for (const JobRecord& j : s.jobs) {
        // Each job is its state-file form plus its name.
        QJsonObject job = JobStateFile::toJson(j);
        job.insert(QStringLiteral("name"), j.name);
        jobs.append(job);
    }
    const StatusThresholds& t = s.thresholds;
    return {
        {QStringLiteral("status"), int(s.level)},
        {QStringLiteral("statusText"), levelName(s.level)},
        {QStringLiteral("problems"), QJsonArray::fromStringList(s.problems)},
        {QStringLiteral("guesses"), QJsonArray::fromStringList(s.guesses)},
        {QStringLiteral("time"), s.now.toString(Qt::ISODate)},
        {QStringLiteral("settingsFile"), s.settingsFile},
        {QStringLiteral("thresholds"),
         QJsonObject{{QStringLiteral("backupHours"), t.backupHours},
                     {QStringLiteral("backupWarningSeconds"), t.backupWarningSecs()},
                     {QStringLiteral("backupCriticalSeconds"), t.backupCriticalSecs()},
                     {QStringLiteral("mailWarningSeconds"), StatusThresholds::mailWarningSecs},
                     {QStringLiteral("diskCriticalPercent"), t.diskCriticalPercent},
                     {QStringLiteral("jobCriticalSeconds"), StatusThresholds::jobCriticalSecs}}},
        {QStringLiteral("server"),
         QJsonObject{{QStringLiteral("name"), s.server},
                     {QStringLiteral("read"), s.serverRead},
                     {QStringLiteral("monitorOnly"), s.monitorOnly},
                     {QStringLiteral("error"), s.serverError},
                     {QStringLiteral("mainDatabase"), s.mainDatabase},
                     {QStringLiteral("mainDatabaseMissing"), s.mainDatabaseMissing}}},
        {QStringLiteral("databases"), databases},
        {QStringLiteral("ultbackup"), s.ultBackup ? timeJson(*s.ultBackup) : QJsonValue()},
        {QStringLiteral("mailQueue"), QJsonObject{{QStringLiteral("read"), s.mail.read},
                                                  {QStringLiteral("pending"), s.mail.pending},
                                                  {QStringLiteral("oldest"), timeJson(s.mail.oldest)}}},
        {QStringLiteral("disk"), QJsonObject{{QStringLiteral("path"), s.disk.path},
                                             {QStringLiteral("totalBytes"), s.disk.total},
                                             {QStringLiteral("freeBytes"), s.disk.free},
                                             {QStringLiteral("usedPercent"), s.disk.usedPercent()},
                                             {QStringLiteral("error"), s.disk.error}}},
        {QStringLiteral("stateFile"), s.stateFile},
        {QStringLiteral("jobs"), jobs},
        {QStringLiteral("offsite"), s.offsite.toJson(s.now)},
    };
}

} // namespace sentinora

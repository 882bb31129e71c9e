/*
 * Keeps a SwapJournal as one JSON object in a file beside the agent's state file, under Portuguese
 * keys. write builds the whole document and writes it to a ".part" file opened without following
 * links. It fixes the file's mode to 0600, syncs it to the disk and renames it over the journal,
 * then syncs the folder so that the rename lasts. read returns nothing for a missing file and
 * throws for one that cannot be opened or lacks the three database names. remove treats a missing
 * file as already done.
 */
#include "SwapJournal.h"

#include "config/Paths.h"
#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sentinora {
namespace {

QString systemError()
{
    // This reads errno, so it must be called before any other call can change it; write takes the
    // reason before it unlinks, for that reason.
    return QString::fromLocal8Bit(std::strerror(errno));
}

QJsonArray array(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

QStringList list(const QJsonValue& value)
{
    // A value that is not an array gives an empty list. An item that is not a string becomes an
    // empty string.
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out.append(item.toString());
    return out;
}

// Whole, or throws.
void writeAll(int fd, const QByteArray& bytes, const QString& path)
{
    // Short writes are resumed from where they stopped, and EINTR is retried. A write of 0 bytes
    // counts as a failure, so the loop cannot spin forever.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error(QStringLiteral("Não foi possível gravar ") + path + QStringLiteral(": ") +
                        systemError());
        done += n;
    }
}

} // namespace

QString SwapJournal::pathFor(const Paths& paths)
{
    return besideStateFile(paths.stateFile());
}

QString SwapJournal::besideStateFile(const QString& stateFile)
{
    return QFileInfo(stateFile).dir().filePath(QStringLiteral("sentinora-troca.json"));
}

void SwapJournal::write(const QString& path) const
{
    const QJsonObject object{{QStringLiteral("banco"), live},
                             {QStringLiteral("restaurado"), restored},
                             {QStringLiteral("anterior"), aside},
                             {QStringLiteral("tabelasAnteriores"), array(oldTables)},
                             {QStringLiteral("tabelasRestauradas"), array(newTables)},
                             {QStringLiteral("objetosAnteriores"), oldObjects},
                             {QStringLiteral("objetosRestaurados"), newObjects},
                             {QStringLiteral("passo"), step},
                             {QStringLiteral("pid"), pid}};
    const QByteArray bytes = QJsonDocument(object).toJson();
    const QString temporary = path + QStringLiteral(".part");
    const QByteArray name = QFile::encodeName(temporary);
    // O_NOFOLLOW makes the open fail on a symbolic link instead of writing through it. O_TRUNC
    // drops whatever an earlier ".part" held, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("Não foi possível criar ") + temporary + QStringLiteral(": ") +
                    systemError());
    try {
        // The mode given to open applies only when the file is created. A ".part" that already
        // existed keeps its old mode under O_TRUNC, so the mode is set again here.
        if (::fchmod(fd, 0600) != 0)
            throw Error(QStringLiteral("Não foi possível proteger ") + temporary + QStringLiteral(": ") +
                        systemError());
        writeAll(fd, bytes, temporary);
        // The bytes must be on the disk before the rename, or a power cut could leave the new name
        // with empty content.
        if (::fsync(fd) != 0)
            throw Error(QStringLiteral("Não foi possível gravar ") + temporary + QStringLiteral(": ") +
                        systemError());
    } catch (const Error&) {
        ::close(fd);
        ::unlink(name.constData());
        // The temporary file is removed first. The journal at `path` is untouched and still holds
        // the previous version.
        throw;
    }
    ::close(fd);
    // The ".part" file lies in the same folder as the journal, so the rename replaces it in one
    // step.
    if (::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = systemError();
        ::unlink(name.constData());
        throw Error(QStringLiteral("Não foi possível gravar ") + path + QStringLiteral(": ") + reason);
    }
    // The rename itself must reach the disk before the step it announces.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When the folder cannot be opened its sync is skipped; the journal is already in place by
    // then.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

std::optional<SwapJournal> SwapJournal::read(const QString& path)
{
    QFile file(path);
    // A file that exists but cannot be opened is an error, not "no journal".
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler ") + path + QStringLiteral(": ") +
                    file.errorString());
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    // A document that is not an object yields an empty object. Its names are then empty, so it is
    // rejected below like a parse error.
    const QJsonObject object = document.object();
    SwapJournal journal;
    journal.live = object.value(QStringLiteral("banco")).toString();
    journal.restored = object.value(QStringLiteral("restaurado")).toString();
    journal.aside = object.value(QStringLiteral("anterior")).toString();
    if (parse.error != QJsonParseError::NoError || journal.live.isEmpty() || journal.restored.isEmpty() ||
        journal.aside.isEmpty())
        throw Error(QStringLiteral("registro de troca ilegível: ") + path);
    // The other fields are not checked. Missing arrays read as empty, a missing step as empty, and
    // a missing pid as 0.
    journal.oldTables = list(object.value(QStringLiteral("tabelasAnteriores")));
    journal.newTables = list(object.value(QStringLiteral("tabelasRestauradas")));
    journal.oldObjects = object.value(QStringLiteral("objetosAnteriores")).toArray();
    journal.newObjects = object.value(QStringLiteral("objetosRestaurados")).toArray();
    journal.step = object.value(QStringLiteral("passo")).toString();
    journal.pid = object.value(QStringLiteral("pid")).toInteger();
    return journal;
}

void SwapJournal::remove(const QString& path)
{
    QFile file(path);
    // A journal that is already gone is not an error.
    if (file.exists() && !file.remove())
        throw Error(QStringLiteral("Não foi possível apagar ") + path + QStringLiteral(": ") +
                    file.errorString());
}

} // namespace sentinora

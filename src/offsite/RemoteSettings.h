#pragma once

#include <QString>

namespace sentinora {

class IniFile;

// [Remoto] of the settings file: where the off-site copies go (restic).
//   Repositorio  any restic repository: a folder, sftp:user@host:/path,
//                rest:..., s3:...; empty switches the copies off
//   SenhaArquivo the file (0600) holding the repository's password
//   Ambiente     optional file (0600) of NAME=value lines for the backend
//                (S3 keys, RESTIC_... options), given to restic only
//   Ssh          optional OpenSSH client configuration file for an sftp:
//                repository (key, port, known hosts)
//   Limite       time limit of one restic run: minutes, or a number with
//                s, min or h (default 2h)
//   Diarios, Semanais, Mensais  the snapshots the daily clean-up keeps
//   Verificar    share of the data the weekly check reads (default 5%)
//   Desligado    sim: this shop keeps no off-site copy on purpose; the
//                copies stay off and `estado` notes it instead of warning
struct RemoteSettings
{
    QString repository;
    QString passwordFile;
    QString environmentFile;
    QString sshConfig;
    qint64 limitMs = 2 * 3600 * 1000;
    int daily = 14;
    int weekly = 8;
    int monthly = 12;
    QString checkShare = QStringLiteral("5%");

    bool switchedOff = false;

    bool enabled() const { return !repository.isEmpty() && !switchedOff; }
    // "90", "90min", "2h", "30s" in milliseconds; 0 when not a duration.
    static qint64 parseLimit(const QString& text);
    static RemoteSettings read(const IniFile& ini);
    // Reads the file, when it can be read; a missing file copies nothing.
    static RemoteSettings readFile(const QString& iniPath);
};

} // namespace sentinora

#pragma once

namespace sentinora {

class CliSession;

// `verificar`: the test restore of each database's newest backup. Exits 1
// (an Error) when any database is not restorable.
void verificar(CliSession& session);

// `idade`: the backup-age alarm once. Exits 1 when a database's newest
// complete backup is too old, or missing after the agent watched it for
// longer than the limit. Where the server is another machine it only says
// so and exits 0: no backups are made here.
void idade(CliSession& session);

} // namespace sentinora

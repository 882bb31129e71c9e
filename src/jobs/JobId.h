#pragma once

namespace sentinora {

// The agent's jobs. Their names, texts and timing are in the job catalogue;
// code that starts or watches one job names it here.
enum class JobId {
    Conectar,
    Estoque,
    Estatisticas,
    Filiais,
    CorrigeCampos,
    TodosBancos,
    Suporte,
    Vigia,
    Backup,
    Email,
    Disco,
    Verificar,
    Idade,
    Desligar,
    RemotoLimpeza,
    RemotoConferencia,
    VerificarRemoto,
};

} // namespace sentinora

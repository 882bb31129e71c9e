/*
 * Lists the entry points that run as jobs of their own, each with its name.
 */
#include "JobEntryPoints.h"

namespace sentinora {

std::span<const JobEntryPoints::Named> JobEntryPoints::named()
{
    // Built once on first call. "filiais" names both the button run and the 06:00 run, and
    // shutdownCheck has no entry.
    static const Named jobs[] = {
        {&JobEntryPoints::btnBKPClick, u"backup"},
        {&JobEntryPoints::CorrigeCampos, u"corrige-campos"},
        {&JobEntryPoints::btnEstoqueClick, u"estoque"},
        {&JobEntryPoints::Button4Click, u"estatisticas"},
        {&JobEntryPoints::Button5Click, u"filiais"},
        {&JobEntryPoints::RecalcularEstoqueFilial, u"filiais"},
        {&JobEntryPoints::Button1Click, u"todos-bancos"},
        {&JobEntryPoints::EnviaEmail, u"email"},
        {&JobEntryPoints::BaixarArquivosImportantes, u"suporte"},
        {&JobEntryPoints::TestesDiversosTimer, u"vigia"},
        {&JobEntryPoints::Timer3Timer, u"desligar"},
    };
    // The array becomes a span over all eleven entries.
    return jobs;
}

} // namespace sentinora

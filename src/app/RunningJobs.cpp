#include "RunningJobs.h"

#include <QScopeGuard>

namespace sentinora {
namespace {

const struct
{
    JobEntryPoints::Job JobEntryPoints::*entry;
    const char16_t* name;
} trackedJobs[] = {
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
};

} // namespace

void RunningJobs::track(JobEntryPoints& jobs)
{
    for (const auto& job : trackedJobs) {
        JobEntryPoints::Job& entry = jobs.*job.entry;
        if (entry)
            entry = tracked(QString::fromUtf16(job.name), std::move(entry));
    }
}

JobEntryPoints::Job RunningJobs::tracked(const QString& name, JobEntryPoints::Job job)
{
    return [this, name, job = std::move(job)] {
        m_names.append(name);
        // Jobs nest on one thread, so the latest entry of this name is this run's.
        const auto done = qScopeGuard([this, &name] { m_names.removeAt(m_names.lastIndexOf(name)); });
        job();
    };
}

} // namespace sentinora

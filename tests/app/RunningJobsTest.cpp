#include "app/RunningJobs.h"

#include "core/Errors.h"

#include <gtest/gtest.h>

using namespace sentinora;

TEST(RunningJobs, AJobCountsWhileItRunsNestedOrNotHoweverItEnds)
{
    JobTable jobs;
    RunningJobs running;
    QList<QStringList> seen;
    const auto look = [&] { seen << running.names(); };
    jobs.bind(JobId::Email, look);
    // A stock run that yields: the mail pass runs inside it.
    jobs.bind(JobId::Estoque, [&] {
        look();
        jobs.run(JobId::Email);
        look();
    });
    jobs.bind(JobId::Backup, [] { throw Error(QStringLiteral("falha")); });
    jobs.bind(JobId::Desligar, look);
    running.track(jobs);

    jobs.run(JobId::Estoque);
    EXPECT_THROW(jobs.run(JobId::Backup), Error);
    jobs.run(JobId::Desligar);     // the shutdown is not a job it waits for
    jobs.run(JobId::Estatisticas); // a job not bound does nothing

    EXPECT_EQ(seen, (QList<QStringList>{{QStringLiteral("estoque")},
                                        {QStringLiteral("estoque"), QStringLiteral("email")},
                                        {QStringLiteral("estoque")},
                                        {}}));
    EXPECT_TRUE(running.names().isEmpty());
}

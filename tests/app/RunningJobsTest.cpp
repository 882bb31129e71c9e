#include "app/RunningJobs.h"

#include "core/Errors.h"

#include <gtest/gtest.h>

using namespace sentinora;

TEST(RunningJobs, AJobCountsWhileItRunsNestedOrNotHoweverItEnds)
{
    JobEntryPoints jobs;
    RunningJobs running;
    QList<QStringList> seen;
    const auto look = [&] { seen << running.names(); };
    int shutdownChecks = 0;
    jobs.EnviaEmail = look;
    // A stock run that yields: the mail pass runs inside it.
    jobs.btnEstoqueClick = [&] {
        look();
        JobEntryPoints::run(jobs.EnviaEmail);
        look();
    };
    jobs.btnBKPClick = [] { throw Error(QStringLiteral("falha")); };
    jobs.shutdownCheck = [&] { ++shutdownChecks; };
    jobs.Timer3Timer = look;
    running.track(jobs);

    JobEntryPoints::run(jobs.btnEstoqueClick);
    EXPECT_THROW(JobEntryPoints::run(jobs.btnBKPClick), Error);
    JobEntryPoints::run(jobs.shutdownCheck);
    JobEntryPoints::run(jobs.Timer3Timer);  // the shutdown's own entries are not jobs it waits for
    JobEntryPoints::run(jobs.Button4Click); // an empty entry point stays empty

    EXPECT_EQ(seen, (QList<QStringList>{{QStringLiteral("estoque")},
                                        {QStringLiteral("estoque"), QStringLiteral("email")},
                                        {QStringLiteral("estoque")},
                                        {}}));
    EXPECT_TRUE(running.names().isEmpty());
    EXPECT_EQ(shutdownChecks, 1);
}

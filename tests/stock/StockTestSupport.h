#pragma once

#include "helpers/Fakes.h"
#include "helpers/ShopBuilder.h"
#include "helpers/TestServer.h"

#include <QDate>
#include <QVariant>
#include <gtest/gtest.h>

namespace sentinora::test {

// A scratch shop database with its own connection and job services, and the
// server's today (the ledger's periods end on the server's date).
struct StockFixture
{
    StockFixture() : db(scratch.settings()), shop(db), services(db)
    {
        today = shop.scalar(QStringLiteral("select curdate()")).toDate();
        services.clock.set(QDateTime(today, QTime(14, 7, 0)));
    }
    QDate day(int offset) const { return today.addDays(offset); }
    JobContext& ctx() { return services.context; }
    // Ends the session the running job opened on the database (the last
    // one opened), as a server restart would: its next statement fails.
    void killJobSession()
    {
        const ResultSet job = db.query({QStringLiteral("select max(id) from information_schema.processlist"),
                                        QStringLiteral(" where db=database() and id<>connection_id()")});
        db.execute({QStringLiteral("kill ") + job.value(0, 0).toString()});
    }

    ScratchDatabase scratch;
    Connection db;
    ShopBuilder shop;
    TestServices services;
    QDate today;
};

// A stored quantity against the expected one: both empty, or equal to the
// ten-thousandth.
inline ::testing::AssertionResult sameQuantity(const QVariant& actual, const QVariant& expected)
{
    if (expected.isNull() || actual.isNull()) {
        if (expected.isNull() == actual.isNull())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "got " << actual.toString().toStdString() << ", want " << expected.toString().toStdString();
    }
    if (qRound64(actual.toDouble() * 10000) == qRound64(expected.toDouble() * 10000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.toDouble() << ", want " << expected.toDouble();
}

} // namespace sentinora::test

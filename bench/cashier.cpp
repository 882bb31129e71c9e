// sentinora-cashier: a shop's till, selling in a loop on the database of a
// settings file while a job of the agent runs, and timing each sale.
//
//   sentinora-cashier --config FILE --first NUMPED [--products N] [--seconds S]
//                     [--pause MS] [--lock-wait S] [--seed K]
//
// A sale is what the shop's till writes: its pedido row, three pedidoitens
// rows (three different products among the first N codes) and three
// "UPDATE cadprod SET qtestoque=qtestoque-1 WHERE codprod=?", each statement
// committed on its own (autocommit, no transaction), one after another; the
// time of a sale runs from before its first statement to after its last.
// Orders are numbered from --first up, one per sale.
//
// Prints "ready" once connected with its statements prepared, then sells
// until SIGTERM or SIGINT (or --seconds, or an hour at most), then prints one
// tab-separated line: sales committed, p50, p99 and worst sale in
// milliseconds, first and last order number committed (0 0 with no sale).
// A statement that fails (a lock wait longer than --lock-wait seconds
// included) ends the run: the line of the sales so far on standard output,
// the statement's error on standard error, exit status 1.
#include "config/IniFile.h"
#include "config/Settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace sentinora;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}

void fail(const char* what, const QSqlError& error)
{
    std::fprintf(stderr, "sentinora-cashier: %s: %s\n", what, error.text().toUtf8().constData());
}

double percentile(const std::vector<double>& sorted, double share)
{
    if (sorted.empty())
        return 0;
    // The smallest value that at least `share` of the sales reach or beat.
    const auto rank = size_t(std::max(1.0, std::ceil(share * double(sorted.size()))));
    return sorted[std::min(rank, sorted.size()) - 1];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption configOption(u"config"_s, u"settings file"_s, u"file"_s);
    const QCommandLineOption firstOption(u"first"_s, u"number of the first order"_s, u"numped"_s);
    const QCommandLineOption productsOption(u"products"_s, u"sell among product codes 1..N"_s, u"n"_s,
                                            u"300"_s);
    const QCommandLineOption secondsOption(u"seconds"_s, u"stop after S seconds (at most 3600)"_s, u"s"_s,
                                           u"3600"_s);
    const QCommandLineOption pauseOption(u"pause"_s, u"milliseconds between two sales"_s, u"ms"_s, u"0"_s);
    const QCommandLineOption lockWaitOption(u"lock-wait"_s, u"longest lock wait of a statement"_s, u"s"_s,
                                            u"300"_s);
    const QCommandLineOption seedOption(u"seed"_s, u"seed of the products sold"_s, u"k"_s, u"1"_s);
    parser.addOptions(
        {configOption, firstOption, productsOption, secondsOption, pauseOption, lockWaitOption, seedOption});
    parser.process(app);
    bool ok = parser.isSet(configOption) && parser.isSet(firstOption);
    bool number = false;
    const qint64 first = parser.value(firstOption).toLongLong(&number);
    ok = ok && number && first > 0;
    const int products = parser.value(productsOption).toInt(&number);
    ok = ok && number && products >= 3;
    const double seconds = std::min(3600.0, parser.value(secondsOption).toDouble(&number));
    ok = ok && number && seconds > 0;
    const int pauseMs = parser.value(pauseOption).toInt(&number);
    ok = ok && number && pauseMs >= 0;
    const int lockWait = parser.value(lockWaitOption).toInt(&number);
    ok = ok && number && lockWait > 0;
    const unsigned seed = parser.value(seedOption).toUInt(&number);
    ok = ok && number;
    if (!ok) {
        std::fputs("usage: sentinora-cashier --config FILE --first NUMPED [--products N] [--seconds S] "
                   "[--pause MS] [--lock-wait S] [--seed K]\n",
                   stderr);
        return 2;
    }
    // The till goes when whoever started it goes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);

    IniFile ini(parser.value(configOption));
    ini.load();
    const ConnectionSettings login = Settings::read(ini).connection;
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QMYSQL"_s, u"cashier"_s);
    db.setHostName(login.server);
    db.setPort(login.port);
    db.setUserName(login.user);
    db.setPassword(login.password);
    db.setDatabaseName(login.database);
    // A server that stops answering fails the statement instead of holding
    // the till for good.
    QString options =
        u"MYSQL_OPT_CONNECT_TIMEOUT=30;MYSQL_OPT_READ_TIMEOUT=%1;MYSQL_OPT_WRITE_TIMEOUT=%1"_s.arg(lockWait +
                                                                                                   60);
    if (!login.socket.isEmpty())
        options += u";UNIX_SOCKET="_s + login.socket;
    db.setConnectOptions(options);
    if (!db.open()) {
        fail("connect", db.lastError());
        return 1;
    }
    {
        QSqlQuery setup(db);
        const QString limit = QString::number(lockWait);
        for (const QString& statement :
             {u"SET SESSION autocommit=1"_s, u"SET SESSION lock_wait_timeout="_s + limit,
              u"SET SESSION innodb_lock_wait_timeout="_s + limit}) {
            if (!setup.exec(statement)) {
                fail("session setup", setup.lastError());
                return 1;
            }
        }
    }
    QSqlQuery order(db), item(db), stock(db);
    if (!order.prepare(u"INSERT INTO pedido (numped, dtpedido, HrPedido, tipopedido, codcli, Estatistica) "
                       "VALUES (?, CURDATE(), CURTIME(), 'V', ?, 'S')"_s) ||
        !item.prepare(u"INSERT INTO pedidoitens (numped, codprod, qt) VALUES (?, ?, 1)"_s) ||
        !stock.prepare(u"UPDATE cadprod SET qtestoque=qtestoque-1 WHERE codprod=?"_s)) {
        fail("prepare", db.lastError());
        return 1;
    }

    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> anyProduct(1, products);
    std::uniform_int_distribution<int> anyCustomer(1, 200);
    std::vector<double> times;
    times.reserve(1 << 20);
    qint64 next = first;
    int status = 0;
    std::printf("ready\n");
    std::fflush(stdout);

    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!stopRequested && Clock::now() < end) {
        std::array<int, 3> sold{};
        for (size_t i = 0; i < sold.size(); ++i) {
            do
                sold[i] = anyProduct(rng);
            while (std::find(sold.begin(), sold.begin() + i, sold[i]) != sold.begin() + i);
        }
        const int customer = anyCustomer(rng);

        const Clock::time_point start = Clock::now();
        QSqlQuery* failed = nullptr;
        order.bindValue(0, next);
        order.bindValue(1, customer);
        if (!order.exec())
            failed = &order;
        for (size_t i = 0; !failed && i < sold.size(); ++i) {
            item.bindValue(0, next);
            item.bindValue(1, sold[i]);
            if (!item.exec())
                failed = &item;
        }
        for (size_t i = 0; !failed && i < sold.size(); ++i) {
            stock.bindValue(0, sold[i]);
            if (!stock.exec())
                failed = &stock;
        }
        const Clock::time_point stop = Clock::now();
        if (failed) {
            fail(qPrintable(u"sale %1"_s.arg(next)), failed->lastError());
            status = 1;
            break;
        }
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        ++next;
        if (pauseMs > 0) {
            const Clock::time_point resume = stop + std::chrono::milliseconds(pauseMs);
            while (!stopRequested && Clock::now() < resume)
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(resume - Clock::now(), std::chrono::milliseconds(50)));
        }
    }

    std::sort(times.begin(), times.end());
    const qint64 sales = qint64(times.size());
    std::printf("%lld\t%.3f\t%.3f\t%.3f\t%lld\t%lld\n", static_cast<long long>(sales), percentile(times, 0.5),
                percentile(times, 0.99), times.empty() ? 0.0 : times.back(),
                static_cast<long long>(sales ? first : 0), static_cast<long long>(sales ? next - 1 : 0));
    std::fflush(stdout);
    return status;
}

// The time and peak resident size of `bl4410-cli report -o` over a line's month: N records
// (default 1,000,000, about 850 MB) in four stations' logs of eight gang slots each, over 30 days,
// one job with serial numbers and labels, a retest of every 20th board, failures of several kinds.
// Run at 1/100, 1/10 and the whole of N, so the growth shows: the logs are read in pieces, and
// only the boards (by label) and record ids are kept, a few tens of bytes each. Each run is
// spawned directly, so wait4() reports its own peak. With --store, the same records are also
// put in a line database (a PostgreSQL cluster of the bench's own) and `report --store` is
// measured over them: the records come through a cursor in pieces, so its peak stays flat too.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/benchoptions.h"
#include "support/isolatedhome.h"
#include "support/measuredrun.h"
#include "support/postgres.h"

#include <cstdio>
#include <memory>
#include <vector>

using namespace bl4410;

namespace {

constexpr int Stations = 4;

MeasuredRun report(const QStringList& sources, const QString& page)
{
    return runMeasured(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"),
                       QStringList{QStringLiteral("report")} + sources + QStringList{QStringLiteral("-o"), page});
}

// Puts the logs' records in the line database as the stations send them (by id, once each), a
// log at a time. The log goes through a table of lines: COPY with a quote and a delimiter no record
// holds.
void storeRecords(test::PostgresCluster& cluster, const QStringList& logs)
{
    for (const QString& log : logs) {
        const QString copy =
            QStringLiteral("\\copy bench_lines FROM '%1' WITH (FORMAT csv, QUOTE e'\\x01', DELIMITER e'\\x02')")
                .arg(log);
        const QString insert = QStringLiteral(
            "INSERT INTO bl4410_records (id, station, job, time, body) SELECT body::json->>'id', "
            "body::json->>'station', body::json->'job'->>'name', (body::json->>'start')::timestamptz, body "
            "FROM bench_lines ON CONFLICT (id) DO NOTHING; TRUNCATE bench_lines");
        for (const QString& sql : {copy, insert}) {
            if (const QString failure = cluster.psql(sql, QStringLiteral("line")); !failure.isEmpty())
                qFatal("%s", qPrintable(failure));
        }
    }
}

void printRow(const char* source, qint64 records, double megabytes, const MeasuredRun& run, const QString& page)
{
    std::printf("%-6s %12lld  %10.1f  %12.1f  %8.2f  %8.2f  %8.1f%s\n", source, static_cast<long long>(records),
                megabytes, double(run.peakKiB) / 1024.0, run.wallSeconds, run.cpuSeconds,
                double(QFileInfo(page).size()) / 1e3, run.exitCode == 0 ? "" : "  (exit status not 0)");
    std::fflush(stdout);
}

const char* resultOf(qint64 i)
{
    if (i % 41 == 0)
        return "no answer to a line";
    if (i % 53 == 0)
        return "port lost";
    if (i % 97 == 0)
        return "erase refused";
    if (i % 29 == 0)
        return "completed with errors";
    return "completed";
}

// Records shaped like the programs' own with a job, about 850 bytes each; record i of the month
// starts 2.6 s after record i-1, spread over the stations.
bool appendRecords(std::vector<std::unique_ptr<QFile>>& logs, qint64 from, qint64 to, qint64 total)
{
    const QDateTime monthStart(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC);
    const qint64 stepMs = qint64(30) * 24 * 3600 * 1000 / total;
    std::vector<QByteArray> chunks(logs.size());
    for (qint64 i = from; i < to; ++i) {
        const int station = int(i % Stations);
        const int slot = int(i / Stations % 8) + 1;
        const char* result = resultOf(i);
        const bool passed = qstrcmp(result, "completed") == 0;
        const bool completed = passed || qstrcmp(result, "completed with errors") == 0;
        // Every 20th board comes back once for a retest, under its label.
        const qint64 board = i % 20 == 19 ? i - 19 : i;
        const QDateTime start = monthStart.addMSecs(i * stepMs);
        const QString errors =
            qstrcmp(result, "completed with errors") == 0
                ? QStringLiteral(
                      R"("01  s  ':nn' Checksum mismatch, frame rejected            $:101F300049802A25FCDBE12EBAF3BF3B252DCC20BE[cr]")")
                : QString();
        QByteArray& chunk = chunks[station];
        chunk +=
            QStringLiteral(
                R"({"id":"%1","start":"%2","end":"%3","host":"line7-%4","station":"line7-%4","program":"bl4410-gang",)"
                R"("version":"1.1.0","window":"Slot %5","commandLine":null,"port":"COM%6","device":"/dev/ttyUSB%7",)"
                R"("adapter":"FT232R USB UART","serialNumber":"A10K3XQ%7",)"
                R"("file":"/srv/jobs/app-2.1.hex","fileSize":46231,"sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
                R"("job":{"name":"app21","sha256":"2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae"},)"
                R"("serial":{"number":"%8","bytes":"%9","address":"0x0000F000"},"serial_state":"%10","label":"PCB-%11",)"
                R"("run":"App Write","entry":true,"erase":true,"result":"%12","errorlist":[%13],)"
                R"("unsentLines":0,"blockswritten":2886,"highrompointers":1,"highromblocks":0,"commentlines":1,)"
                R"("eofrecords":%14,"dataerrors":%15,"programtime":%16})")
                .arg(QStringLiteral("%1-%2").arg(i, 12, 16, QLatin1Char('0')).arg(station))
                .arg(start.toString(Qt::ISODateWithMs), start.addMSecs(12500).toString(Qt::ISODateWithMs))
                .arg(station)
                .arg(slot)
                .arg(33 + slot)
                .arg(slot - 1)
                .arg(100000 + i)
                .arg(QStringLiteral("%1").arg(100000 + i, 8, 16, QLatin1Char('0')).toUpper())
                .arg(QLatin1String(passed ? "programmed" : "failed"))
                .arg(board, 8, 10, QLatin1Char('0'))
                .arg(QLatin1String(result), errors)
                .arg(completed ? 1 : 0)
                .arg(errors.isEmpty() ? 0 : 1)
                .arg(completed ? QString::number(12.0 + double(i % 997) / 1000.0, 'f', 3) : QStringLiteral("null"))
                .toUtf8() +
            '\n';
        if (chunk.size() > (1 << 20)) {
            if (logs[station]->write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    for (std::size_t s = 0; s < logs.size(); ++s) {
        if (logs[s]->write(chunks[s]) != chunks[s].size())
            return false;
        logs[s]->flush();
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    const bl4410::IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    const qint64 records = bl4410::numberOption(app.arguments(), QStringLiteral("--records"), 1000000);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_report-XXXXXX"));
    QStringList paths;
    std::vector<std::unique_ptr<QFile>> logs;
    for (int s = 0; s < Stations; ++s) {
        paths << dir.filePath(QStringLiteral("line7-%1.jsonl").arg(s));
        logs.push_back(std::make_unique<QFile>(paths.last()));
        if (!logs.back()->open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(paths.last()));
    }
    const QString page = dir.filePath(QStringLiteral("report.html"));

    const bool withStore = app.arguments().contains(QStringLiteral("--store"));
    test::PostgresCluster cluster;
    if (withStore) {
        // The cluster's own user reads the logs for COPY.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
        if (const QString failure = cluster.create(); !failure.isEmpty())
            qFatal("%s", qPrintable(failure));
        qputenv("PGUSER", "postgres");
        if (!cluster.psql(QStringLiteral("CREATE DATABASE line")).isEmpty() ||
            runMeasured(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"),
                        {QStringLiteral("line"), QStringLiteral("init"), cluster.url()})
                    .exitCode != 0 ||
            !cluster.psql(QStringLiteral("CREATE UNLOGGED TABLE bench_lines (body text)"), QStringLiteral("line"))
                 .isEmpty())
            qFatal("the line database cannot be made");
    }
    std::printf("%-6s %12s  %10s  %12s  %8s  %8s  %8s\n", "from", "records", "logs MB", "peak RSS MB", "seconds",
                "cpu s", "page KB");
    qint64 written = 0;
    for (const qint64 target : {records / 100, records / 10, records}) {
        if (!appendRecords(logs, written, target, records))
            qFatal("cannot write the logs (disk full?)");
        written = target;
        qint64 bytes = 0;
        for (const QString& path : paths)
            bytes += QFileInfo(path).size();
        printRow("logs", target, double(bytes) / 1e6, report(paths, page), page);
        if (withStore) {
            for (const QString& path : paths)
                QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther);
            storeRecords(cluster, paths);
            printRow("store", target, double(bytes) / 1e6, report({QStringLiteral("--store"), cluster.url()}, page),
                     page);
        }
    }
    return 0;
}

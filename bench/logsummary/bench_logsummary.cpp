// The peak resident size of `bl4410-cli log-summary` over production logs of 1/100, 1/10 and the
// whole of N records (default 1,000,000, about 0.9 GB), each record a whole line as the programs
// write it, over ten files and thirty days. The log is read as a stream, so the peak should stay
// flat in the log's size. Each run is spawned directly, so wait4() reports its own peak.

#include "support/isolatedhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/benchoptions.h"
#include "support/measuredrun.h"

#include <cstdio>

using namespace bl4410;

namespace {

MeasuredRun summarize(const QString& log)
{
    return runMeasured(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"),
                       {QStringLiteral("log-summary"), log, QStringLiteral("--csv")});
}

// Records shaped like the programs' own, about 880 bytes each.
bool appendRecords(QFile& file, qint64 from, qint64 to)
{
    QByteArray chunk;
    for (qint64 i = from; i < to; ++i) {
        const int day = int(i % 30) + 1;
        const int fileNumber = int(i % 10);
        const char* result = i % 17 == 0 ? "no answer to a line" : (i % 5 == 0 ? "completed with errors" : "completed");
        chunk +=
            QStringLiteral(R"({"adapter":"FT232R USB UART","blockswritten":1024,"commandLine":null,"commentlines":1,)"
                           R"("dataerrors":0,"device":"/dev/ttyUSB%1","end":"2026-03-%2T08:00:04.500Z","entry":true,)"
                           R"("eofrecords":1,"erase":true,"errorlist":[],"file":"/srv/fw/app-%3.hex","fileSize":46231,)"
                           R"("highromblocks":0,"highrompointers":1,"host":"line7-bench","port":"COM%4",)"
                           R"("program":"bl4410-gang","programtime":%5,"result":"%6","run":"App Write",)"
                           R"("serialNumber":"A10K3XQ2","sha256":"%7","start":"2026-03-%2T08:00:00.000Z",)"
                           R"("usbProductId":"6001","usbVendorId":"0403","version":"1.0.0","window":"Slot 3",)"
                           R"("padding":"%8"})")
                .arg(i % 8)
                .arg(day, 2, 10, QLatin1Char('0'))
                .arg(fileNumber)
                .arg(33 + i % 8)
                .arg(4.0 + double(i % 1000) / 1000.0, 0, 'f', 3)
                .arg(QLatin1String(result))
                .arg(QStringLiteral("%1").arg(fileNumber, 64, 16, QLatin1Char('a')))
                .arg(QString(200, QLatin1Char('x')))
                .toUtf8() +
            '\n';
        if (chunk.size() > (1 << 20)) {
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return file.write(chunk) == chunk.size();
}

} // namespace

int main(int argc, char* argv[])
{
    const bl4410::IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    const qint64 records = bl4410::numberOption(app.arguments(), QStringLiteral("--records"), 1000000);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_logsummary-XXXXXX"));
    const QString log = dir.filePath(QStringLiteral("production.jsonl"));
    QFile file(log);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(log));
    std::printf("%12s  %10s  %12s  %8s\n", "records", "log MB", "peak RSS MB", "seconds");
    qint64 written = 0;
    for (const qint64 target : {records / 100, records / 10, records}) {
        if (!appendRecords(file, written, target))
            qFatal("cannot write the log (disk full?)");
        written = target;
        file.flush();
        const MeasuredRun run = summarize(log);
        std::printf("%12lld  %10.1f  %12.1f  %8.2f%s\n", static_cast<long long>(target),
                    double(QFileInfo(log).size()) / 1e6, double(run.peakKiB) / 1024.0, run.wallSeconds,
                    run.exitCode == 0 ? "" : "  (exit status not 0)");
        std::fflush(stdout);
    }
    return 0;
}

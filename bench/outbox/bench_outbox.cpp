// What the factory's record destinations cost. First: 16 boards programmed at once by
// bl4410-cli write (a paced 16 KiB image each at 115200 baud) with all four destinations on
// loopback (a folder, a command, an MQTT broker, a CFX receiver) against the same 16 with none,
// rounds alternating: the boards' program times, read from their records, must be within 1 %
// (delivery runs beside the boards, never on their path). Second: the outbox catching up the
// records waiting in a log, one destination at a time, in records a second.
// Options: --rounds N (5), --records N (100000), --command-records N (10000: the command runs a
// program per record).

#include "support/benchjudge.h"
#include "support/benchoptions.h"
#include "support/benchrecords.h"
#include "support/cfxreceiver.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/mosquittobroker.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace bl4410;

namespace {

// Sets both how many simulators are started and how many records at the end of the log belong to
// one round; the two have to agree.
constexpr int Boards = 16;

QString cli()
{
    return QStringLiteral(BL4410_BIN_DIR "/bl4410-cli");
}

// True only if the whole text was accepted; a short write counts as a failure. Earlier content is
// replaced.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The program times of the last `count` records of `log`, in seconds.
QList<double> lastProgramTimes(const QString& log, int count)
{
    QFile file(log);
    // An unreadable log gives an empty list, which `round` then reports as 0 of 16 boards
    // completed.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimming removes the final newline; otherwise the split would end in an empty entry that
    // takes the place of one of the `count` records.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QList<double> times;
    // With 48 lines and a count of 16 this starts at index 32. A log with fewer lines than `count`
    // is read from its start.
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - count); i < lines.size(); ++i) {
        const QJsonObject record = QJsonDocument::fromJson(lines.at(i)).object();
        const QDateTime start =
            QDateTime::fromString(record.value(QStringLiteral("start")).toString(), Qt::ISODateWithMs);
        const QDateTime end = QDateTime::fromString(record.value(QStringLiteral("end")).toString(), Qt::ISODateWithMs);
        // A record that is not completed, lacks a valid time or does not parse as JSON is passed
        // over without being replaced by an older one, so the list comes out shorter and the
        // caller can tell that boards are missing.
        if (record.value(QStringLiteral("result")).toString() == QLatin1String("completed") && start.isValid() &&
            end.isValid())
            times << start.msecsTo(end) / 1000.0;
    }
    return times;
}

// Takes its own copy, so sorting leaves the caller's list alone. For an even count it returns the
// upper of the two middle values, not their mean: of 16 times, the ninth smallest. An empty list
// gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// One round: the 16 boards programmed by one bl4410-cli write with `config`; the median of the
// boards' program times, or why the round is left out.
std::optional<double> round(const QStringList& ports, const QString& firmware, const QString& config,
                            const QString& log, QString& why, double& wholeSeconds)
{
    // One process gets a `--port` for each board, which is what makes the 16 run at once.
    QStringList args{QStringLiteral("write"), firmware, QStringLiteral("--config"), config};
    for (const QString& port : ports)
        args << QStringLiteral("--port") << port;
    QProcess process;
    QElapsedTimer timer;
    // Started before the process, so the whole time includes launching the program.
    timer.start();
    process.start(cli(), args);
    // The limit is ten minutes. A program that could not be started ends here too, because the
    // wait then returns false.
    if (!process.waitForFinished(600000) || process.exitCode() != 0) {
        why = QStringLiteral("bl4410-cli write ended with %1: %2")
                  .arg(process.exitCode())
                  .arg(QString::fromLocal8Bit(process.readAllStandardError()).left(300));
        return std::nullopt;
    }
    wholeSeconds = timer.nsecsElapsed() / 1e9;
    // Relies on this run having appended the last 16 records of `log`, so a log must not be shared
    // with anything that writes to it meanwhile.
    const QList<double> times = lastProgramTimes(log, Boards);
    // One missing board discards the round: a median over fewer boards would not compare with the
    // others.
    if (times.size() != Boards) {
        why = QStringLiteral("%1 of %2 boards completed").arg(times.size()).arg(Boards);
        return std::nullopt;
    }
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = int(numberOption(args, QStringLiteral("--rounds"), MinimumRounds));
    const qint64 records = numberOption(args, QStringLiteral("--records"), 100000);
    const qint64 commandRecords = numberOption(args, QStringLiteral("--command-records"), 10000);
    printMachineLoad("bench_outbox");

    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("app.hex"));
    if (!hex::writeLines(firmware, hex::image(16 * 1024 / 16)))
        qFatal("cannot write the firmware");

    MosquittoBroker broker;
    if (!broker.start())
        qFatal("mosquitto: %s", qPrintable(broker.problem()));
    CfxReceiver cfx;
    cfx.countOnly();
    // `--credit N` changes this window, which is 10 unless given.
    cfx.setCreditWindow(int(numberOption(args, QStringLiteral("--credit"), 10)));
    if (!cfx.start())
        qFatal("the CFX receiver does not listen");
    const QString command = dir.filePath(QStringLiteral("deliver.sh"));
    // The script reads its record to the end and discards it, so the figure is the cost of
    // starting a program and handing the record over, not of any work in it. `exec` lets `cat`
    // replace the shell instead of running as a second process. The execute permission has to be
    // added, as a newly written file has none.
    if (!writeText(command, "#!/bin/sh\nexec cat >/dev/null\n") ||
        !QFile::setPermissions(command, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        qFatal("cannot write the record command");
    const QString credentials = broker.credentialsFile();
    // Builds the configuration lines for all four destinations and creates the record folder they
    // name. The broker and the receiver must already be started, since their ports are written
    // into the text.
    const auto destinations = [&](const QString& name) {
        QDir(dir.path()).mkpath(name + QStringLiteral("-units"));
        return QStringLiteral("record_folder = %1\nrecord_command = %2\nrecord_mqtt = mqtt://127.0.0.1:%3/plant\n"
                              "record_mqtt_credentials = %4\nrecord_cfx = amqp://127.0.0.1:%5/cfx\n")
            .arg(dir.filePath(name + QStringLiteral("-units")), command)
            .arg(broker.port())
            .arg(credentials)
            .arg(cfx.port());
    };

    // 16 boards with none against the same 16 with all four; each kind its own log, so neither
    // catches up on the other's records.
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    // The simulators are started once and serve both kinds in all rounds, so the two medians come
    // from the same boards on the same ports.
    QStringList ports;
    for (int i = 0; i < Boards; ++i) {
        boards.push_back(std::make_unique<SimulatorProcess>(QStringList{
            QStringLiteral("--start"), QStringLiteral("boot"), QStringLiteral("--baud"), QStringLiteral("115200")}));
        if (!boards.back()->start())
            qFatal("bl4410-sim did not start");
        ports << boards.back()->linkPath();
    }
    const QString noneLog = dir.filePath(QStringLiteral("none.log"));
    const QString allLog = dir.filePath(QStringLiteral("all.log"));
    const QString noneConfig = dir.filePath(QStringLiteral("none.conf"));
    const QString allConfig = dir.filePath(QStringLiteral("all.conf"));
    // The two configurations differ only in their log and in the destination lines, so a
    // difference in time can be put down to the destinations.
    if (!writeText(noneConfig, QStringLiteral("production_log = %1\n").arg(noneLog).toUtf8()) ||
        !writeText(
            allConfig,
            (QStringLiteral("production_log = %1\n").arg(allLog) + destinations(QStringLiteral("all"))).toUtf8()))
        qFatal("cannot write the configurations");
    Samples without(QStringLiteral("16 boards, no destination"));
    Samples with(QStringLiteral("16 boards, four destinations"));
    Samples wholeWithout(QStringLiteral("the write command, no destination"));
    Samples wholeWith(QStringLiteral("the write command, four destinations"));
    for (int i = 0; i < rounds; ++i) {
        // Both kinds run in every round, so a machine that grows busier part-way weighs on both.
        for (const bool all : {false, true}) {
            QString why;
            double whole = 0;
            const std::optional<double> seconds =
                round(ports, firmware, all ? allConfig : noneConfig, all ? allLog : noneLog, why, whole);
            Samples& samples = all ? with : without;
            // Only the board samples note the failure; the command's samples just get no value.
            // The loop goes on to the other kind, so the two may end with different numbers of
            // complete rounds.
            if (!seconds) {
                samples.addIncomplete(why);
                continue;
            }
            samples.add(*seconds);
            (all ? wholeWith : wholeWithout).add(whole);
            std::fprintf(stderr, "round %d %s: board median %.3f s, command %.3f s\n", i + 1,
                         all ? "four destinations" : "no destination", *seconds, whole);
        }
    }
    // In percent of the time without destinations: medians of 20.0 s and 20.1 s give 0.5. It is
    // negative when the boards happened to run faster with destinations. Without a usable base it
    // is 0, and the `enough` flags below tell the judge whether the rounds suffice.
    const double cost = without.median() > 0 ? 100 * (with.median() - without.median()) / without.median() : 0;
    without.print("s");
    with.print("s");
    std::printf("  the whole write command (it waits up to 10 s at its end for the destinations to take the "
                "last records): %.3f s with none, %.3f s with four\n",
                wholeWithout.median(), wholeWith.median());
    judgeAtMost("what four destinations add to a board's program time (16 boards at once)", cost, 1.0, "%",
                without.enough() && with.enough());

    // Catching up: a log of records waiting, delivered by `outbox --send`, one destination at a time.
    struct Kind {
        // Also the stem of the log's and the configuration's file names, so it must differ between
        // kinds.
        const char* name;
        QString line;
        qint64 count;
    };
    const QString folder = dir.filePath(QStringLiteral("catchup-units"));
    QDir(dir.path()).mkpath(QStringLiteral("catchup-units"));
    const QList<Kind> kinds{
        {"record_folder", QStringLiteral("record_folder = %1\n").arg(folder), records},
        {"record_command", QStringLiteral("record_command = %1\n").arg(command), commandRecords},
        {"record_mqtt",
         QStringLiteral("record_mqtt = mqtt://127.0.0.1:%1/plant\nrecord_mqtt_credentials = %2\n")
             .arg(broker.port())
             .arg(credentials),
         records},
        {"record_cfx", QStringLiteral("record_cfx = amqp://127.0.0.1:%1/cfx\n").arg(cfx.port()), records},
    };
    // Each kind has its own log and a configuration with that destination alone, so a run finds
    // only its own backlog and its time is not shared with another destination.
    for (const Kind& kind : kinds) {
        const QString log = dir.filePath(QStringLiteral("%1.log").arg(QLatin1String(kind.name)));
        std::vector<std::unique_ptr<QFile>> logs;
        logs.push_back(std::make_unique<QFile>(log));
        if (!logs.back()->open(QIODevice::WriteOnly) || !writeMonthOfRecords(logs, kind.count))
            qFatal("cannot write %s", qPrintable(log));
        // Closing flushes what QFile still buffers; the program started below reads the log from
        // disk and could otherwise miss its last lines.
        logs.back()->close();
        const QString config = dir.filePath(QStringLiteral("%1.conf").arg(QLatin1String(kind.name)));
        if (!writeText(config, (QStringLiteral("production_log = %1\n").arg(log) + kind.line).toUtf8()))
            qFatal("cannot write %s", qPrintable(config));
        QProcess send;
        QElapsedTimer timer;
        timer.start();
        send.start(cli(), {QStringLiteral("outbox"), QStringLiteral("--send"), QStringLiteral("--config"), config});
        // Waits up to an hour. The time includes the program's start, which weighs more on a short
        // run with few records.
        const bool ended = send.waitForFinished(3600000);
        const double seconds = timer.nsecsElapsed() / 1e9;
        // A destination that fails is reported with the program's output and gets no rate; the
        // remaining ones are still measured.
        if (!ended || send.exitCode() != 0) {
            std::printf("%s: %lld lines not all delivered after %.1f s (exit %d): %s\n", kind.name,
                        static_cast<long long>(kind.count), seconds, send.exitCode(),
                        qPrintable(QString::fromLocal8Bit(send.readAllStandardOutput()).simplified().left(400)));
            continue;
        }
        // For example, 100000 lines in 50 s print as 2000 a second.
        std::printf("%s: %lld waiting lines delivered in %.1f s, %.0f a second\n", kind.name,
                    static_cast<long long>(kind.count), seconds, kind.count / seconds);
    }
    // The same receiver serves both parts, so this count covers the rounds with four destinations
    // as well as the catching up.
    std::printf("  (the CFX receiver took %lld envelopes in all)\n", static_cast<long long>(cfx.count()));
    // The verdict on the 1 % goal does not reach the exit status; a script has to read it from the
    // output. Only a failed preparation, through qFatal, ends the program abnormally.
    return 0;
}

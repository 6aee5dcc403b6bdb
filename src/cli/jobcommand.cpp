/*
 * Carries out the job actions of the command line: making a job file, showing what a job means,
 * and listing the numbers of its store, with recovery handed on to runJobRecover. runJobCommand
 * unpacks the context and runJob picks the action. Making a job checks the whole text and the
 * firmware before the file is created; the showing and listing actions first open the job with the
 * store factory passed down to them, then print from it. Each action ends in an exit status, so a
 * caller learns of a refusal from the returned number.
 */
#include "cli/command.h"

#include "cli/jobrecover.h"
#include "production/jobsession.h"
#include "production/localserialstore.h"
#include "production/productionjob.h"
#include "production/serialburn.h"
#include "production/serialpatch.h"
#include "programming/hexfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace bl4410 {

namespace {

// The bytes of a number as the board gets them, in upper-case hexadecimal pairs.
QString bytesText(const QByteArray& bytes)
{
    // The bytes 0x00 and 0x2A come out as "00 2A".
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The job is composed, parsed and tried against its firmware in memory first, so a refusal before
// the open below leaves no file behind.
int runJobNew(const CliRequest& request, Console& console)
{
    const std::optional<QList<QByteArray>> lines = readForCheck(request.argument, console);
    if (!lines)
        return exitCode(ExitStatus::FileRefused);
    // The fingerprint is made from the path and the lines just read, so the hash written into the
    // job belongs to the content that was checked; no fingerprint means the two no longer agree.
    const std::optional<FileFingerprint> fingerprint = fingerprintFile(request.argument, *lines);
    if (!fingerprint) {
        console.error(QStringLiteral("%1 changed while it was read").arg(request.argument));
        return exitCode(ExitStatus::FileRefused);
    }
    QString output = request.output;
    // The suffix is appended, not exchanged: a name with another ending keeps it and gets the
    // suffix after it. The comparison minds upper and lower case.
    if (!output.endsWith(QLatin1String(JobSuffix)))
        output += QLatin1String(JobSuffix);
    // An early look, for a plain message before the other work; the open with NewOnly further down
    // is what holds if a file appears in the meantime.
    if (QFileInfo::exists(output)) {
        console.error(QStringLiteral("%1 exists; a job is never overwritten").arg(output));
        return exitCode(ExitStatus::FileRefused);
    }
    const QString folder = QFileInfo(output).absolutePath();
    QString firmware = QDir(folder).relativeFilePath(fingerprint->path);
    // A firmware beside or below the job is named relative to it, so the folder can be moved as a
    // whole: for a job in /jobs/a, /jobs/a/fw/x.hex is written as fw/x.hex. One outside would
    // begin with ".." and is written with the fingerprint's own path instead.
    if (firmware.startsWith(QLatin1String("..")))
        firmware = fingerprint->path;
    QByteArray text = "# bl4410 production job. Operators open it and cannot change it; a firmware whose\n"
                      "# SHA-256 differs from firmware_sha256 is refused.\n";
    text += "firmware = " + firmware.toUtf8() + "\nfirmware_sha256 = " + fingerprint->sha256 + "\n";
    // Keys and values go in as they were given; it is parseJob below that decides whether they
    // make a job.
    for (const auto& [key, value] : request.jobKeys)
        text += key + " = " + value + '\n';
    // The text is read back as any job is, so what is written is a job that opens.
    const JobLoad load = parseJob(text, output);
    if (!load.job) {
        for (QString problem : load.problems)
            console.error(problem.replace(QRegularExpression(QStringLiteral("^.* line \\d+: ")), QString()));
        // Counted as wrong usage, not as a refused file, since the settings come from the command
        // line.
        return exitCode(ExitStatus::Usage);
    }
    // The firmware is loaded by way of the parsed job, which tries the path and the hash as they
    // will be written.
    const JobFirmware checked = loadJobFirmware(*load.job);
    if (!checked.refusal.isEmpty()) {
        console.error(checked.refusal);
        return exitCode(ExitStatus::FileRefused);
    }
    QFile file(output);
    // NewOnly fails if the file exists by now, which keeps an existing job from being overwritten.
    // The flush is part of the condition so that an error in writing out buffered bytes shows
    // here, before "wrote" is printed.
    if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()) {
        console.error(QStringLiteral("%1 cannot be written (%2)").arg(output, file.errorString()));
        return exitCode(ExitStatus::FileRefused);
    }
    file.close();
    console.out << QStringLiteral("wrote %1\n").arg(output);
    console.out.flush();
    return exitCode(ExitStatus::Success);
}

int runJobShow(const CliRequest& request, const SerialStoreFactory& server, Console& console)
{
    const JobSessionOpen opened = openJobSession(request.argument, server, configuredLog(request));
    if (!opened.session) {
        for (const QString& problem : opened.problems)
            console.error(problem);
        return exitCode(ExitStatus::FileRefused);
    }
    // The session belongs to `opened`, so this reference and `job` below hold until the function
    // returns.
    JobSession& session = *opened.session;
    const ProductionJob& job = session.job;
    QTextStream& out = console.out;
    const auto yes = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    out << QStringLiteral("job            %1 (%2)\n").arg(job.name, job.path);
    out << QStringLiteral("job sha256     %1\n").arg(QString::fromLatin1(job.sha256));
    out << QStringLiteral("firmware       %1\n").arg(job.firmware);
    out << QStringLiteral("sha256         %1 (as pinned)\n").arg(QString::fromLatin1(job.firmwareSha256));
    out << QStringLiteral("check          clean, %1 lines, %2 data records\n")
               .arg(session.firmware.check.lines)
               .arg(session.firmware.check.dataRecords);
    out << QStringLiteral("run            entry %1, erase %2, stop on error %3\n")
               .arg(yes(job.entry), yes(job.erase), yes(job.stopOnError));
    out << QStringLiteral("station        %1\n").arg(job.station);
    out << QStringLiteral("production log %1\n")
               .arg(job.productionLog.isEmpty() ? QStringLiteral("as bl4410.conf says") : job.productionLog);
    out << QStringLiteral("label          %1%2\n")
               .arg(job.labelRequired ? QStringLiteral("required") : QStringLiteral("optional"),
                    job.labelPattern.isEmpty() ? QString() : QStringLiteral(", matching %1").arg(job.labelPattern));
    if (const auto& serial = job.serial) {
        const SerialCounts counts = session.store->counts();
        const std::optional<SerialNumber> next = session.store->nextNumber();
        // With no number left the first one serves as the example, so the encoding can be shown
        // for a used-up job too, while the line "next" says none.
        const SerialNumber example = next.value_or(serial->first);
        out << QStringLiteral("serial         %1, %2 bytes at %3\n")
                   .arg(QLatin1String(serialFormatRow(serial->format).name))
                   .arg(serial->size)
                   .arg(addressText(serial->address));
        out << QStringLiteral("numbers        %1 to %2, step %3 (%4)\n")
                   .arg(serialText(serial->first), serialText(serial->last), serialText(serial->step),
                        serialText(serial->count()));
        out << QStringLiteral("example        %1 -> %2\n")
                   .arg(serialText(example), bytesText(*encodeSerial(serial->format, serial->size, example)));
        out << QStringLiteral("next           %1\n").arg(next ? serialText(*next) : QStringLiteral("none"));
        out << QStringLiteral("left           %1\n").arg(serialText(counts.left));
        out << QStringLiteral("failed numbers %1\n")
                   .arg(serial->reuseFailed ? QStringLiteral("reuse (when the board never got one)")
                                            : QStringLiteral("burn"));
        out << QStringLiteral("overwrite      %1\n").arg(yes(serial->overwrite));
        out << QStringLiteral("store          %1: programmed %2, failed %3, unknown %4, taken %5, burnt %6\n")
                   .arg(session.store->location(), serialText(counts.programmed), serialText(counts.failed),
                        serialText(counts.unknown), serialText(counts.taken), serialText(counts.burnt));
        // Indented to the column of the values, as it adds to the store line above; it is left out
        // when nothing was cut.
        if (const QString cut = cutNumbersText(session.store->cutAtOpen()); !cut.isEmpty())
            out << QStringLiteral("               %1\n").arg(cut);
    } else {
        out << QStringLiteral("serial         none: every board gets the firmware unchanged\n");
    }
    out.flush();
    return exitCode(ExitStatus::Success);
}

// openJobStore fills `load` as it opens the store, so the job in it is read only after a store
// came back.
int runJobSerials(const CliRequest& request, const SerialStoreFactory& server, Console& console)
{
    JobLoad load;
    const std::unique_ptr<SerialStore> store = openJobStore(request.argument, server, load, console);
    if (!store)
        return exitCode(ExitStatus::FileRefused);
    const auto& serial = load.job->serial;
    for (const SerialEntry& entry : store->entries()) {
        QString state = serialStateText(entry.state);
        // A cut entry is shown as cut whatever its state. For the others the note follows from
        // numberFate under the job's policy for failed numbers; a job without a serial section
        // counts as one that does not reuse them.
        if (entry.cut)
            state += QStringLiteral(" (cut: its program is gone)");
        else if (numberFate({entry.state, entry.boardMayHold, false}, serial && serial->reuseFailed) ==
                 NumberFate::Left)
            state += QStringLiteral(" (handed out again)");
        // The negative widths pad on the right, so the columns line up while a state has at most
        // 12 characters; a state with a note pushes the rest of its line along. The holder goes in
        // last because a "%1" in its text would be taken for a marker by a later arg.
        QString line = QStringLiteral("%1  %2  %3  %4")
                           .arg(serialText(entry.number), -10)
                           .arg(state, -12)
                           .arg(entry.time.toString(Qt::ISODate))
                           .arg(entry.holder);
        if (!entry.label.isEmpty())
            line += QStringLiteral("  label %1").arg(entry.label);
        console.out << line << '\n';
    }
    const SerialCounts counts = store->counts();
    console.out << QStringLiteral("programmed %1, failed %2, unknown %3, taken %4, burnt %5, left %6\n")
                       .arg(serialText(counts.programmed), serialText(counts.failed), serialText(counts.unknown),
                            serialText(counts.taken), serialText(counts.burnt), serialText(counts.left));
    console.out.flush();
    return exitCode(ExitStatus::Success);
}

int runJob(const CliRequest& request, const SerialStoreFactory& server, Console& console)
{
    // There is no default, so a compiler can warn when a new action is missing here; the return
    // below the switch answers a value that is none of them.
    switch (request.jobAction) {
    case JobAction::New:
        return runJobNew(request, console);
    case JobAction::Show:
        return runJobShow(request, server, console);
    case JobAction::Serials:
        return runJobSerials(request, server, console);
    case JobAction::Recover:
        return runJobRecover(request.argument, configuredLog(request), console.out, console.err);
    }
    return exitCode(ExitStatus::Usage);
}

} // namespace

// The factory for stores on a server comes from the context's services, so the caller decides how
// such a store is reached.
int runJobCommand(const CommandContext& context)
{
    return runJob(context.request, context.services.serverSerialStores, context.console);
}

} // namespace bl4410

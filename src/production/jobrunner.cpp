/*
 * Carries a production job from its opening through each board's label, serial number and record
 * to its close. A board passes through request(), which judges and claims its label and builds the
 * write; the run then calls takeNumber() before the first frame and settleRun() after the last.
 * Work on the serial store goes through m_worker, so a window goes on handling events meanwhile,
 * while m_mutex guards what several threads touch: the status, the open log and the labels held.
 * Refusals and changes in the line database's reach are appended to the same production log as the
 * runs.
 */
#include "jobrunner.h"

#include "core/version.h"
#include "production/outbox.h"
#include "production/productionrecord.h"
#include "production/recordfields.h"
#include "programming/hexcheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>

namespace bl4410 {

namespace {

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Where a board is, in a sentence: "slot 2", "the controller window", "port /dev/ttyUSB0".
QString placeOf(const BoardRequest& request)
{
    if (request.window.isEmpty())
        return QStringLiteral("port %1").arg(request.port);
    // A digit means the window's name already tells one place from another, so "Slot 2" becomes
    // "slot 2" with only its first letter lowered.
    if (std::any_of(request.window.cbegin(), request.window.cend(), [](QChar c) { return c.isDigit(); }))
        return request.window.left(1).toLower() + request.window.mid(1);
    return QStringLiteral("the %1 window").arg(request.window);
}

} // namespace

// These words go into the production log as the refusal's kind, so changing one changes what
// readers of the log find. A refusal over the log itself shares "other" because recordRefusal()
// returns before writing it. With no default in the switch, a compiler that warns of unhandled
// enumerators points here when a kind is added.
QString refusalKindText(RefusalKind kind)
{
    switch (kind) {
    case RefusalKind::LabelMissing:
        return QStringLiteral("label missing");
    case RefusalKind::LabelPattern:
        return QStringLiteral("label pattern");
    case RefusalKind::LabelPassed:
        return QStringLiteral("label passed");
    case RefusalKind::LabelInFlight:
        return QStringLiteral("label in flight");
    case RefusalKind::NumbersUsedUp:
        return QStringLiteral("numbers used up");
    case RefusalKind::LineDatabaseAway:
        return QStringLiteral("line database away");
    case RefusalKind::FirmwareChanged:
        return QStringLiteral("firmware changed");
    case RefusalKind::ProductionLog:
    case RefusalKind::Other:
        break;
    }
    return QStringLiteral("other");
}

// The result holds either a runner or the problems that kept the session from opening. The worker
// that opened the session is handed on to the runner, so the store goes on being used from the
// thread it was opened on. The runner must be owned by a shared_ptr, as request() calls
// shared_from_this() and weak_from_this().
JobRunner::Opened JobRunner::open(const QString& path, const JobServices& services)
{
    Opened opened;
    // The store may reach the line database as it opens: on the worker, never on a window's thread.
    auto worker = std::make_unique<BackgroundWorker>();
    JobSessionOpen session;
    worker->call([&] {
        session = openJobSession(path, services.serverSerialStores, services.config.productionLog,
                                 services.config.stationName());
    });
    if (!session.session) {
        opened.problems = session.problems;
        return opened;
    }
    std::shared_ptr<JobRunner> runner(new JobRunner(std::move(session.session), services));
    runner->m_worker = std::move(worker);
    runner->m_cutNotice = cutNumbersText(runner->m_session->store->cutAtOpen());
    if (const QString logPath = runner->productionLogPath(); !logPath.isEmpty()) {
        // The job's runs go to its destinations and the station's; records a program killed before
        // it could deliver them go too.
        if (services.outbox)
            services.outbox->watch(logPath, Outbox::destinationsOf(services.config, &runner->job()));
        runner->m_forwarding = startRecordForwarding(services.recordForwarders, logPath, runner->recordStoreUrl());
        // The slot takes a plain pointer: the runner owns the forwarding, so a shared_ptr kept in
        // the connection would hold the runner alive through its own member.
        if (runner->m_forwarding) {
            // Delivered on the runner's thread: a runner gone meanwhile gets nothing.
            JobRunner* self = runner.get();
            connect(
                runner->m_forwarding.get(), &RecordForwarding::forwarded, self,
                [self](qint64 waiting, const QString&) {
                    {
                        QMutexLocker guard(&self->m_mutex);
                        self->m_status.recordsWaiting = waiting;
                    }
                    Q_EMIT self->statusChanged();
                },
                Qt::QueuedConnection);
        }
    }
    // Counted once before the job shows; from here on after each run, on the worker.
    runner->m_worker->call([self = runner.get()] { self->refreshStatus(); });
    opened.runner = std::move(runner);
    return opened;
}

JobRunner::JobRunner(std::shared_ptr<JobSession> session, JobServices services)
    : m_session(std::move(session))
    , m_services(std::move(services))
{
}

// The worker goes first: its end waits for the running task, after which nothing on that thread
// uses the store or m_held, and the loop below needs no lock. By now the runner's weak pointers
// have expired, so a LabelHold given up later finds no runner and the label has to be landed here.
JobRunner::~JobRunner()
{
    m_worker.reset();
    // Labels whose writes outlive the runner, or whose landing the stopped worker dropped.
    for (const QString& label : std::as_const(m_held))
        m_session->store->landLabel(label);
    // A window closing its job gives its lease back, as the store's end did before leases
    // outlived a program; the command line keeps it for its next call.
    if (!m_services.keepLeaseAtClose)
        (void)m_session->store->release();
}

// Release and count are one task, so the status is already that of the store without its lease
// when this returns.
SerialRelease JobRunner::releaseLease()
{
    SerialRelease released;
    m_worker->call([&] {
        released = m_session->store->release();
        refreshStatus();
    });
    return released;
}

// Names the holder only as closely as the reader needs. A station's name is enough by itself; a
// label held by this very process needs only its place; any other adds the program and process,
// and the host when it is another machine, as in "A17 is being programmed on slot 2 by bl4410-gang
// (process 812 on bench-b)".
QString JobRunner::flightText(const LabelFlight& flight)
{
    if (!flight.station.isEmpty())
        return QStringLiteral("%1 is being programmed at station %2").arg(flight.label, flight.station);
    const bool here = flight.host == QSysInfo::machineHostName();
    if (here && flight.pid == QCoreApplication::applicationPid())
        return QStringLiteral("%1 is being programmed on %2").arg(flight.label, flight.place);
    return QStringLiteral("%1 is being programmed on %2 by %3 (process %4%5)")
        .arg(flight.label, flight.place, flight.program)
        .arg(flight.pid)
        .arg(here ? QString() : QStringLiteral(" on ") + flight.host);
}

// Lands a label at most once: the first landing takes it out of m_held, and a later one finds
// nothing to remove and leaves the store alone, where another board may have claimed the label
// since. The removal is part of the task, not done before posting, so a task dropped with the
// worker leaves the label in m_held for the destructor.
void JobRunner::landLabel(const QString& label, bool wait)
{
    const auto land = [this, label] {
        {
            // Held for the set alone, so status() does not wait while the store lands the label.
            QMutexLocker guard(&m_mutex);
            if (!m_held.remove(label))
                return;
        }
        m_session->store->landLabel(label);
    };
    if (wait)
        m_worker->call(land);
    else
        m_worker->post(land);
}

// The job's own log goes before the station's. An empty path means that nothing is recorded, which
// is no error: log() then returns null without a refusal and the run goes ahead.
QString JobRunner::productionLogPath() const
{
    if (!m_services.recordRuns)
        return {};
    return job().productionLog.isEmpty() ? m_services.config.productionLog : job().productionLog;
}

QString JobRunner::recordStoreUrl() const
{
    return job().recordStore.isEmpty() ? m_services.config.recordStore : job().recordStore;
}

// The order of the checks matters, as the first that fails decides what the operator is told.
// `again` waives only the last one, a label that already passed; a missing, mismatched or
// in-flight label is refused all the same. An empty label goes through when the job does not
// require one. This only looks: two boards may both pass here with one label, and the claim in
// request() decides between them.
std::optional<JobRefusal> JobRunner::judgeLabel(const QString& label, bool again)
{
    const ProductionJob& production = job();
    if (label.isEmpty()) {
        if (production.labelRequired)
            return JobRefusal{RefusalKind::LabelMissing, ScanLabelText};
        return std::nullopt;
    }
    if (!production.labelMatches(label))
        return JobRefusal{RefusalKind::LabelPattern,
                          QStringLiteral("Label %1 does not match the job's pattern %2: scan again")
                              .arg(label, production.labelPattern)};
    // One label, one board: not while another is being programmed with it, again or not.
    std::optional<LabelFlight> flight;
    m_worker->call([&] { flight = m_session->store->labelFlight(label); });
    if (flight)
        return JobRefusal{RefusalKind::LabelInFlight, flightText(*flight)};
    if (again)
        return std::nullopt;
    bool passed = false;
    m_worker->call([&] { passed = m_session->store->labelPassed(label); });
    if (passed)
        return JobRefusal{RefusalKind::LabelPassed,
                          QStringLiteral("Label %1 has already passed for job %2.\r\n\r\nProgram this board again?")
                              .arg(label, production.name)};
    return std::nullopt;
}

// Opens the log at first use and shares it from then on. A null result has two meanings, told
// apart by `refusal`: unset when the job records nothing, set when the log could not be opened. A
// failed open is not kept, so the next call tries again.
std::shared_ptr<AppendLog> JobRunner::log(std::optional<JobRefusal>& refusal)
{
    const QString path = productionLogPath();
    if (path.isEmpty())
        return {};
    QMutexLocker guard(&m_mutex);
    if (!m_log) {
        auto opened = std::make_shared<AppendLog>();
        if (const std::optional<Failure> failure = opened->open(path)) {
            refusal = JobRefusal{RefusalKind::ProductionLog, productionLogFailureText(path, *failure)};
            return {};
        }
        m_log = std::move(opened);
    }
    return m_log;
}

// Opens the log as a run would and leaves it open, so a failure shows before a board is asked for.
std::optional<JobRefusal> JobRunner::checkLog()
{
    std::optional<JobRefusal> refusal;
    (void)log(refusal);
    return refusal;
}

// Answers with a refusal or with a write ready to run, and sends nothing to the board itself. A
// serial number is not taken here but in takeNumber(), so a write that is never run uses none up.
JobAnswer JobRunner::request(const BoardRequest& request)
{
    JobAnswer answer;
    if (std::optional<JobRefusal> refused = judgeLabel(request.label, request.again)) {
        if (refused->kind != RefusalKind::LabelMissing)
            recordRefusal(request, *refused);
        answer.refusal = std::move(refused);
        return answer;
    }
    std::optional<JobRefusal> logRefusal;
    // Before the label is claimed, so that a log that does not open leaves no label in flight.
    std::shared_ptr<AppendLog> productionLog = log(logRefusal);
    if (logRefusal) {
        answer.refusal = std::move(logRefusal);
        return answer;
    }
    std::shared_ptr<LabelHold> flight;
    if (!request.label.isEmpty()) {
        // Noted in flight before the write goes to its run: the check above only looked.
        LabelClaim claim;
        const QString place = placeOf(request);
        m_worker->call([&] { claim = m_session->store->claimLabel(request.label, m_services.program, place); });
        // An unclaimed label has a holder or a failure behind it; with no holder, the failure must
        // be set, since its description is read here.
        if (!claim.claimed()) {
            answer.refusal = claim.heldBy ? JobRefusal{RefusalKind::LabelInFlight, flightText(*claim.heldBy)}
                                          : JobRefusal{RefusalKind::Other,
                                                       QStringLiteral("label %1 could not be noted in flight (%2); "
                                                                      "nothing was sent")
                                                           .arg(request.label, claim.failure->description)};
            recordRefusal(request, *answer.refusal);
            return answer;
        }
        {
            QMutexLocker guard(&m_mutex);
            // landLabel() passes over labels not in this set, so without the insert the hold below
            // would release nothing.
            m_held.insert(request.label);
        }
        // The hold does not keep the runner alive: if the runner goes first, its destructor lands
        // the label.
        flight = std::make_shared<LabelHold>([runner = weak_from_this(), label = request.label](bool wait) {
            if (const std::shared_ptr<JobRunner> held = runner.lock())
                held->landLabel(label, wait);
        });
    }
    const ProductionJob& production = job();
    CheckedWrite write;
    write.program = m_services.program;
    write.port = request.port;
    write.run = production.writeRun();
    // The run compares the file with these lines and sends nothing if they differ, so a firmware
    // file replaced after the job was opened is not programmed.
    write.checkedLines = firmware().lines;
    write.productionLog = productionLog;
    write.forwarding = m_forwarding;
    write.outbox = m_services.outbox;
    write.fingerprint = FileFingerprint{production.firmware, QFileInfo(production.firmware).size(), firmware().sha256};
    write.window = request.window;
    write.commandLine = request.commandLine;
    // Shares ownership, so the runner lives until the last copy of the write is gone, even when
    // the window has closed the job.
    write.job = shared_from_this();
    write.label = request.label;
    write.again = request.again;
    write.flight = std::move(flight);
    answer.write = std::move(write);
    return answer;
}

// Settles which number the board gets, and the lines that carry it, in three ways: none for a job
// without serial numbers, the label's earlier number for a board programmed again, or a new one
// from the store. A refusal can come with `number` already set, so the caller must look at
// `refusal` first.
BoardNumber JobRunner::takeNumber(const CheckedWrite& write)
{
    BoardNumber board;
    const ProductionJob& production = job();
    if (write.again && !write.label.isEmpty()) {
        // A board programmed again keeps its identity: the number its label was programmed with.
        std::optional<SerialNumber> own;
        bool passed = false;
        m_worker->call([&] {
            passed = m_session->store->labelPassed(write.label);
            if (production.serial)
                own = m_session->store->labelNumber(write.label);
        });
        // With serial numbers only a number on file makes a repeat. If label A17 passed but the
        // store has no number for it, `repeat` stays false and a new number is taken below.
        // Without serial numbers it is enough that the label passed.
        board.repeat = production.serial ? own.has_value() : passed;
        if (own) {
            board.number = own;
            board.patch = m_session->boardLines(*own);
        }
    }
    if (!production.serial)
        return board;
    SerialTake take;
    // A repeat draws nothing from the store, yet goes through the same checks of its lines as a
    // new number.
    if (board.repeat) {
        take.number = board.number;
    } else {
        const QString holder =
            QStringLiteral("%1 %2").arg(production.station, write.window.isEmpty() ? write.port : write.window);
        // Taken, and on the disk, before the board sees any frame: a crash from here on leaves it
        // taken, and a taken number is never handed out again.
        m_worker->call([&] { take = m_session->store->take(holder); });
    }
    if (!take.number) {
        // Used-up numbers go before an unreachable source when the store reports both.
        const RefusalKind kind = take.usedUp       ? RefusalKind::NumbersUsedUp
                                 : take.sourceAway ? RefusalKind::LineDatabaseAway
                                                   : RefusalKind::Other;
        board.refusal = JobRefusal{kind, take.refusal};
    } else {
        board.number = take.number;
        if (!board.repeat)
            board.patch = m_session->boardLines(*take.number);
        QString why = board.patch.refusal;
        if (why.isEmpty()) {
            // The lines as sent are checked like the firmware was.
            const HexCheckResult check = checkHexLines(board.patch.lines);
            if (!check.clean())
                why = QStringLiteral("line %1 with the number fails the check: %2")
                          .arg(check.faults.constFirst().line)
                          .arg(check.faults.constFirst().reason);
        }
        if (!why.isEmpty()) {
            board.refusal =
                JobRefusal{RefusalKind::Other,
                           QStringLiteral("number %1: %2; nothing was sent").arg(serialText(*take.number), why)};
            // A board programmed again holds its number, whatever became of this run.
            if (!board.repeat) {
                // No frame has gone out, so the number is settled as failed, with `false` for
                // whether the board may hold it and no label.
                m_worker->call([&] {
                    (void)m_session->store->settle({take.number, SerialState::Failed, false, QString()});
                });
            }
        }
    }
    // The request is put together again from the write for the record alone; `again` is not
    // recorded, so false does here.
    if (board.refusal)
        recordRefusal(BoardRequest{write.window, write.port, write.label, false, write.commandLine}, *board.refusal);
    m_worker->post([this] { refreshStatus(); });
    return board;
}

// Tells the store how the run ended and returns a sentence for the operator if it did not take it.
// With a number, each outcome is stored. Without one, only a programmed board with a label is, so
// that the label counts as passed: label A17 on a failed run of a job without serial numbers
// writes nothing.
std::optional<QString> JobRunner::settleRun(const BoardNumber& board, SerialState state, bool mayHold,
                                            const QString& label)
{
    std::optional<QString> shown;
    // A board programmed again keeps its number as the store holds it: programmed, with its label.
    if (!board.repeat && (board.number || (state == SerialState::Programmed && !label.isEmpty()))) {
        std::optional<Failure> failure;
        m_worker->call([&] {
            // An unknown end counts as a board that may hold the number, whatever `mayHold` says.
            // The label goes along only with a programmed board, so a failed one can be tried
            // again under the same label without being taken for passed.
            failure = m_session->store->settle({board.number, state, state != SerialState::Failed || mayHold,
                                                state == SerialState::Programmed ? label : QString()});
        });
        if (failure)
            shown = QStringLiteral("The serial store did not take how this run ended (%1); its number stays taken.")
                        .arg(failure->description);
    }
    m_worker->post([this] { refreshStatus(); });
    return shown;
}

// Counts afresh after each change to the store and publishes the result as a whole. The store is
// read before the mutex is taken, so a window calling status() does not wait for those reads. A
// job without serial numbers leaves the number fields at their defaults.
void JobRunner::refreshStatus()
{
    JobStatus counted;
    counted.counted = true;
    if (job().serial) {
        const SerialCounts counts = m_session->store->counts();
        counted.next = m_session->store->nextNumber();
        counted.left = counts.left;
        counted.inHand = counts.inHand;
        counted.lineAway = counts.sourceAway;
    }
    std::optional<QByteArray> event;
    {
        QMutexLocker guard(&m_mutex);
        counted.recordsWaiting = m_forwarding ? m_forwarding->waiting() : 0;
        m_status = counted;
        // An event marks a change, not a state. Not yet knowing counts as reachable: a first count
        // with the database there logs nothing, a first count without it logs "away", further
        // counts without it log nothing, and the next with it logs "back".
        const bool wasAway = m_lineAway.value_or(false);
        if (!job().serialStore.isEmpty() && counted.lineAway != wasAway)
            event = counted.lineAway ? QByteArray(RecordField::EventDatabaseAway)
                                     : QByteArray(RecordField::EventDatabaseBack);
        if (!job().serialStore.isEmpty())
            m_lineAway = counted.lineAway;
    }
    // Only after the block above has let go of m_mutex, because appendEvent() calls log(), which
    // takes it too.
    if (event)
        appendEvent(*event);
    Q_EMIT statusChanged();
}

// Appends a line that belongs to no board, so it has a time but no port, label or result. Without
// a log the event is dropped, and a log that does not open stops nothing here.
void JobRunner::appendEvent(const QByteArray& event)
{
    std::optional<JobRefusal> refusal;
    const std::shared_ptr<AppendLog> productionLog = log(refusal);
    if (!productionLog)
        return;
    const ProductionJob& production = job();
    const QJsonObject object{
        {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QLatin1String(RecordField::Event), QString::fromLatin1(event)},
        {QLatin1String(RecordField::Time), utcNow()},
        {QStringLiteral("program"), m_services.program},
        {QStringLiteral("version"), VersionString()},
        {QStringLiteral("station"), production.station.isEmpty() ? QSysInfo::machineHostName() : production.station},
        {QStringLiteral("job"), QJsonObject{{QStringLiteral("name"), production.name},
                                            {QStringLiteral("sha256"), QString::fromLatin1(production.sha256)}}},
    };
    // The forwarding is woken only when the append reports no failure, as otherwise there is no
    // new line to deliver.
    if (!productionLog->append(QJsonDocument(object).toJson(QJsonDocument::Compact), true) && m_forwarding)
        m_forwarding->wake();
}

// Leaves a record of a board that was turned away, in the shape of a run's record but with one
// instant as both start and end, since no run took place. A missing label is left out: the
// operator is merely asked to scan.
void JobRunner::recordRefusal(const BoardRequest& request, const JobRefusal& refusal)
{
    if (refusal.kind == RefusalKind::ProductionLog || refusal.kind == RefusalKind::LabelMissing)
        return;
    std::optional<JobRefusal> logRefusal;
    const std::shared_ptr<AppendLog> productionLog = log(logRefusal);
    if (!productionLog)
        return;
    const ProductionJob& production = job();
    const QString now = utcNow();
    QJsonObject object{
        {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
        {QStringLiteral("start"), now},
        {QStringLiteral("end"), now},
        {QStringLiteral("program"), m_services.program},
        {QStringLiteral("version"), VersionString()},
        {QStringLiteral("station"), production.station.isEmpty() ? QSysInfo::machineHostName() : production.station},
        {QStringLiteral("port"), request.port},
        {QStringLiteral("job"), QJsonObject{{QStringLiteral("name"), production.name},
                                            {QStringLiteral("sha256"), QString::fromLatin1(production.sha256)}}},
        {QLatin1String(RecordField::Result), QLatin1String(RecordField::RefusedResult)},
        {QLatin1String(RecordField::Refusal), refusalKindText(refusal.kind)},
        {QLatin1String(RecordField::RefusalText), refusal.text},
    };
    // A record names either the window or the command line the request came from, as a run's
    // record does.
    if (request.commandLine.isEmpty())
        object.insert(QStringLiteral("window"), request.window);
    else
        object.insert(QStringLiteral("commandLine"), QJsonArray::fromStringList(request.commandLine));
    if (!request.label.isEmpty())
        object.insert(QStringLiteral("label"), request.label);
    // Written on the worker (the log's lock and fsync are no wait for a window), and on the disk
    // when this returns.
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    m_worker->call([&] {
        if (!productionLog->append(line, true) && m_forwarding)
            m_forwarding->wake();
    });
}

// Returns a copy, so the caller can read fields that belong together while the worker counts
// again.
JobStatus JobRunner::status() const
{
    QMutexLocker guard(&m_mutex);
    return m_status;
}

// Built from the last published status without asking the store, so it can be as old as the last
// refresh; waitForStatus() beforehand brings it up to date. With the line database away it gives
// only what the lease holds, and no total left.
QString JobRunner::summary() const
{
    const ProductionJob& production = job();
    QString text = QStringLiteral("%1, firmware %2, SHA-256 %3...")
                       .arg(production.name, QFileInfo(production.firmware).fileName(),
                            QString::fromLatin1(production.firmwareSha256.left(HashPrefixLength)));
    if (production.serial) {
        const JobStatus now = status();
        if (now.lineAway) {
            // What the station cannot know it does not pretend to: the lease is all it has.
            if (now.inHand && *now.inHand > 0 && now.next)
                text += QStringLiteral(", next number from this station's lease: %1, %2 in hand; line database away")
                            .arg(serialText(*now.next), serialText(*now.inHand));
            else
                text += QStringLiteral(", no number in this station's lease; line database away");
        } else {
            text += QStringLiteral(", next number %1, %2 left")
                        .arg(now.next ? serialText(*now.next) : QStringLiteral("none"), serialText(now.left));
        }
    }
    return text;
}

// Tasks run in the order posted, so a refresh that takeNumber() or settleRun() queued before this
// call has been published when it returns.
void JobRunner::waitForStatus()
{
    m_worker->drain();
}

// Judges the label a place holds and carries the outcome to the operator. The caller acts on the
// answer: after GoAgain it has to set `again` in its request, or request() would refuse the label
// as passed once more. Go and GoAgain claim nothing, so request() may still refuse.
LabelReadiness judgeLabel(JobRunner& runner, LabelPlace& place, const BoardRequest& where, bool againAllowed)
{
    const QString label = place.label();
    const std::optional<JobRefusal> refused = runner.judgeLabel(label, againAllowed);
    if (!refused)
        return LabelReadiness::Go;
    BoardRequest request = where;
    request.label = label;
    switch (refused->kind) {
    // Nothing is cleared or recorded, and the notice is not marked as an error: the place simply
    // waits for a scan.
    case RefusalKind::LabelMissing:
        place.showLabelNotice(ScanLabelText, false);
        return LabelReadiness::WaitForScan;
    case RefusalKind::LabelPassed:
        // The one refusal the operator can overrule. The label stays in place on a yes; on a no it
        // is cleared and the refusal recorded, like the others.
        if (place.askProgramAgain(refused->text))
            return LabelReadiness::GoAgain;
        place.clearLabel();
        runner.recordRefusal(request, *refused);
        place.showLabelNotice(QStringLiteral("not programmed: label %1 already passed").arg(label), true);
        return LabelReadiness::Refused;
    default:
        // Cleared before the notice is shown, so the next scan starts from an empty label; the
        // record still has the text, copied into `request` above.
        place.clearLabel();
        runner.recordRefusal(request, *refused);
        place.showLabelNotice(refused->text, true);
        return LabelReadiness::Refused;
    }
}

} // namespace bl4410

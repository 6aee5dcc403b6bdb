/*
 * Runs SQL statements through libpq's non-blocking calls, with waits on the server's socket going
 * through waitSocket, which keeps the deadline and looks for interrupts. Both exec and eachRow
 * begin with send, which connects where needed and sets the deadline, and then read results
 * through awaitResult; exec gathers the rows, eachRow hands them to a callback. A wait that fails
 * during a statement cancels it and drops the connection, which leaves m_conn null. The schema
 * functions at the end use exec to build the tables from numbered steps and to compare the version
 * recorded in bl4410_schema with the program's.
 */
#include "lineconnection.h"

#include "core/interrupt.h"

#include <libpq-fe.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

namespace bl4410 {

namespace {

// SQLSTATE codes the program tells apart (PostgreSQL's appendix "Error Codes").
constexpr char SqlStateInvalidPassword[] = "28P01";
constexpr char SqlStateInvalidAuthorization[] = "28000";
constexpr char SqlStateNoDatabase[] = "3D000";       // invalid_catalog_name
constexpr char SqlStateQueryCanceled[] = "57014";    // statement_timeout, or a cancel request
constexpr char SqlStateLockNotAvailable[] = "55P03"; // lock_timeout
constexpr char SqlStateAdminShutdown[] = "57P01";    // the server stopped under the statement

// An interrupt is looked for this often while the server is waited on.
constexpr int InterruptCheckMs = 100;
// How long a cancel request may take before the program goes on without its answer: the cancel
// of a hung server hangs too, so it is left to a thread of its own.
constexpr auto CancelWait = std::chrono::milliseconds(500);

// Gives an empty text for a null result or one without a code, so comparing it with any of the
// codes above is simply false.
QByteArray sqlState(const PGresult* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? QByteArray(state) : QByteArray();
}

// Sends a cancel request for what the connection asked, waiting for it at most CancelWait.
void sendCancel(PGconn* conn)
{
    // The cancel object holds its own copy of what a cancel request needs, so the thread below can
    // go on using it after the connection is finished.
    PGcancel* cancel = PQgetCancel(conn);
    if (!cancel)
        return;
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Held by the thread and by this function together: when the wait runs out, this function
    // returns while the thread may still have to lock the mutex and set finished. Locals captured
    // by reference would be gone by then.
    auto shared = std::make_shared<Shared>();
    std::thread([cancel, shared] {
        char error[256];
        (void)PQcancel(cancel, error, int(sizeof error));
        // The thread owns the cancel object and frees it, because after a wait that ran out nobody
        // else knows when PQcancel is done with it.
        PQfreeCancel(cancel);
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    // The condition covers a thread that finished before the wait began, whose notification would
    // otherwise be missed, as well as wakeups without cause.
    shared->done.wait_for(lock, CancelWait, [&] { return shared->finished; });
}

} // namespace

// Keeps the address and opens nothing; the connection is made by connect, which the first
// statement calls by itself.
LineConnection::LineConnection(StoreUrl url)
    : m_url(std::move(url))
{
}

namespace {
// The space at the end is part of the mark: the default session name, "bl4410" alone, does not
// start with it, so applicationNamed gives an empty name for a connection that was never named.
constexpr char ApplicationPrefix[] = "bl4410 ";
// The server keeps 63 bytes of printable ASCII of a session's name.
constexpr qsizetype ApplicationNameBytes = 63;
} // namespace

void LineConnection::setApplicationName(const QString& name)
{
    QByteArray text = ApplicationPrefix;
    // Works on UTF-16 units: a letter such as é becomes one question mark, a character outside the
    // basic plane becomes two.
    for (const QChar c : name)
        text += c.unicode() >= 0x20 && c.unicode() < 0x7F ? char(c.unicode()) : '?';
    // The prefix takes 7 of the 63 bytes, so 56 characters of the name remain. Every character is
    // one byte by now, so the cut cannot split one.
    m_applicationName = text.left(ApplicationNameBytes);
}

QString LineConnection::applicationNamed(const QByteArray& sessionName)
{
    if (!sessionName.startsWith(ApplicationPrefix))
        return {};
    // sizeof counts the closing zero byte, so 8 - 1 = 7 bytes are skipped. The name comes back as
    // it was sent, with its question marks and cut to length, so compare it with that form and not
    // with the original.
    return QString::fromLatin1(sessionName.mid(qsizetype(sizeof(ApplicationPrefix)) - 1));
}

LineConnection::~LineConnection()
{
    disconnect();
}

void LineConnection::disconnect()
{
    // May be called any number of times. The pointer must become null here, since connect, send
    // and transaction test it to learn whether a connection is held.
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

void LineConnection::cancelAndDrop()
{
    // The cancel has to go out before the disconnect, as it is made from the open connection.
    // Without it the server could go on running a statement whose answer nobody will read.
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        sendCancel(m_conn);
    disconnect();
}

Failure LineConnection::failureOf(const QByteArray& message) const
{
    // libpq's messages end in a line break and may span several lines; this makes one line of them
    // for the operator.
    const QString text = QString::fromUtf8(message).simplified();
    // A connection's failure carries no SQLSTATE in libpq: its words are all there is.
    if (text.contains(QLatin1String("password authentication failed")) ||
        text.contains(QLatin1String("no password supplied")))
        return Failure{LineWrongPassword,
                       QStringLiteral("the line database %1 refused the password (the PostgreSQL password file "
                                      "or service file holds the password): %2")
                           .arg(m_url.text(), text)};
    // Both phrases are asked for because a missing role is also reported with "does not exist".
    if (text.contains(QLatin1String("does not exist")) && text.contains(QLatin1String("database")))
        return Failure{LineNoDatabase, QStringLiteral("the database %1 does not exist on %2:%3; create it, then "
                                                      "bl4410-cli line init makes its tables")
                                           .arg(m_url.database, m_url.host)
                                           .arg(m_url.port)};
    if (text.contains(QLatin1String("timeout")))
        return Failure{LineUnreachable,
                       QStringLiteral("the line database %1 did not answer in time (%2)").arg(m_url.text(), text)};
    return Failure{LineUnreachable,
                   QStringLiteral("the line database %1 cannot be reached (%2)").arg(m_url.text(), text)};
}

// True means that poll reported something on the socket, which may also be an error or a hangup;
// the libpq call that the caller makes next finds out which. On false, failure is always set.
bool LineConnection::waitSocket(bool forWrite, std::chrono::steady_clock::time_point deadline,
                                std::optional<Failure>& failure, const QString& waitingFor)
{
    // Asked for anew at each call, because libpq may change to another socket while a connection
    // is being made.
    const int socket = PQsocket(m_conn);
    for (;;) {
        if (interrupted()) {
            failure = Failure{LineInterrupted, QStringLiteral("interrupted while waiting for the line database %1 (%2)")
                                                   .arg(m_url.text(), waitingFor)};
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Tested before the poll, so a deadline that has passed fails even when the socket is
        // ready.
        if (left.count() <= 0) {
            failure = Failure{
                LineUnreachable,
                QStringLiteral("the line database %1 did not answer in time (%2)").arg(m_url.text(), waitingFor)};
            return false;
        }
        pollfd descriptor{socket, short(forWrite ? POLLOUT : POLLIN), 0};
        // Waits in slices so that an interrupt is noticed soon: with 250 ms left the polls last
        // 100, 100 and at most 50 ms, and interrupted() is asked before each.
        const int ready = ::poll(&descriptor, 1, int(std::min<qint64>(left.count(), InterruptCheckMs)));
        if (ready > 0)
            return true;
        // A signal that ends the poll early is not a failure: the loop goes round and
        // interrupted() decides whether it was meant to stop the program.
        if (ready < 0 && errno != EINTR) {
            failure = Failure{LineUnreachable, QStringLiteral("the line database %1 cannot be reached (%2)")
                                                   .arg(m_url.text(), QString::fromLocal8Bit(std::strerror(errno)))};
            return false;
        }
    }
}

std::optional<Failure> LineConnection::connect()
{
    // PQstatus tells what libpq saw last and sends nothing, so a connection the server has since
    // closed still passes here and fails at the next statement.
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return std::nullopt;
    disconnect();
    const QByteArray host = m_url.host.toUtf8();
    const QByteArray port = QByteArray::number(m_url.port);
    const QByteArray database = m_url.database.toUtf8();
    const QByteArray connectTimeout = QByteArray::number(LineConnectSeconds);
    // The server gets the same limit for a statement and for a lock wait as the program keeps by
    // default. A caller that gives exec a longer limit must raise the server's as well, as
    // initLineSchema does.
    const QByteArray options = "-c statement_timeout=" + QByteArray::number(LineStatementMilliseconds) +
                               " -c lock_timeout=" + QByteArray::number(LineStatementMilliseconds);
    const QByteArray userTimeout = QByteArray::number(LineStatementMilliseconds);
    const char* keys[] = {"host",
                          "port",
                          "dbname",
                          "connect_timeout",
                          "options",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "application_name",
                          "client_encoding",
                          nullptr};
    // Matched to the keys by position, with a null closing both arrays, so an entry added to one
    // needs its partner at the same place in the other. The keepalive values mean a first probe
    // after 2 s of silence, then 3 probes 1 s apart: a dead peer shows after about 5 s, close to
    // the statement limit.
    const char* values[] = {host.constData(),
                            port.constData(),
                            database.constData(),
                            connectTimeout.constData(),
                            options.constData(),
                            "1",
                            "2",
                            "1",
                            "3",
                            userTimeout.constData(),
                            m_applicationName.constData(),
                            "UTF8",
                            nullptr};
    // Polled, not blocking: the limit is the program's own, whatever the server does after the
    // TCP connection is made.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LineConnectSeconds);
    // The last argument 0 makes libpq take dbname as a plain name, even if it looks like a
    // connection string.
    m_conn = PQconnectStartParams(keys, values, 0);
    if (!m_conn)
        return Failure{ENOMEM, QStringLiteral("no memory for a connection to %1").arg(m_url.text())};
    // libpq asks for this start: before the first PQconnectPoll, wait as if it had just asked to
    // write.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(m_conn) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        std::optional<Failure> failure;
        // The deadline is set once, before the loop, so all rounds of the handshake share the same
        // few seconds.
        if (!waitSocket(state == PGRES_POLLING_WRITING, deadline, failure,
                        QStringLiteral("no connection within %1 s").arg(LineConnectSeconds))) {
            disconnect();
            return failure;
        }
        state = PQconnectPoll(m_conn);
    }
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The message belongs to the connection and must be read before disconnect frees it.
        const Failure failure = failureOf(PQerrorMessage(m_conn));
        disconnect();
        return failure;
    }
    // The server's notices ("already exists, skipping") are not for the operator.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    return std::nullopt;
}

std::optional<Failure> LineConnection::send(const char* sql, const QList<QByteArray>& params, int limitMs,
                                            Waiting& waiting)
{
    if (interrupted())
        return Failure{LineInterrupted,
                       QStringLiteral("interrupted before a statement to the line database %1").arg(m_url.text())};
    const bool inTransaction = m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE;
    // Reconnecting inside a transaction would run its rest outside it.
    if (!inTransaction || qstrcmp(sql, "BEGIN") == 0) {
        if (auto failure = connect())
            return failure;
    } else if (!m_conn) {
        return Failure{LineUnreachable, QStringLiteral("the line database %1 went away").arg(m_url.text())};
    }
    // Zero or less stands for the default limit.
    const int limit = limitMs > 0 ? limitMs : LineStatementMilliseconds;
    // Counted from here, after any reconnecting, and shared by sending the statement and waiting
    // for its first result.
    waiting.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    waiting.words = QStringLiteral("no answer to a statement within %1 s; it was cancelled")
                        .arg(QString::number(double(limit) / 1000.0));
    // A null QByteArray is sent as SQL NULL, an empty one that is not null as an empty text. The
    // pointers lead into params; libpq copies the values into its own buffer when the statement is
    // queued.
    std::vector<const char*> values;
    for (const QByteArray& param : params)
        values.push_back(param.isNull() ? nullptr : param.constData());
    // Sent and answered without blocking, so the limit holds whatever the server does.
    if (PQsetnonblocking(m_conn, 1) != 0 ||
        !PQsendQueryParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0)) {
        const Failure failure{LineUnreachable,
                              QStringLiteral("the line database %1 went away (%2)")
                                  .arg(m_url.text(), QString::fromUtf8(PQerrorMessage(m_conn)).simplified())};
        disconnect();
        return failure;
    }
    for (;;) {
        // Zero means that all is sent, a positive value that the socket took only a part, and a
        // negative one that the connection failed.
        const int flushed = PQflush(m_conn);
        if (flushed == 0)
            return std::nullopt;
        std::optional<Failure> failure;
        if (flushed < 0 || !waitSocket(true, waiting.deadline, failure, waiting.words)) {
            // waitSocket sets its own failure, so an empty one means that PQflush failed. The
            // words are taken from the connection before it is dropped.
            if (!failure)
                failure = Failure{LineUnreachable,
                                  QStringLiteral("the line database %1 went away (%2)")
                                      .arg(m_url.text(), QString::fromUtf8(PQerrorMessage(m_conn)).simplified())};
            cancelAndDrop();
            return failure;
        }
    }
}

// Turns a failed result into a Failure; with a null answer the words come from the connection. It
// may drop the connection, so the caller must test m_conn before using it again. The text is
// copied first, because disconnect frees the connection's message.
Failure LineConnection::refusalOf(pg_result* answer)
{
    const QByteArray message = answer ? QByteArray(PQresultErrorMessage(answer)) : QByteArray(PQerrorMessage(m_conn));
    const QByteArray state = sqlState(answer);
    const QString words = QString::fromUtf8(message).simplified();
    if (PQstatus(m_conn) != CONNECTION_OK || state == SqlStateAdminShutdown) {
        disconnect();
        return Failure{LineUnreachable, QStringLiteral("the line database %1 went away (%2)").arg(m_url.text(), words)};
    }
    // Here the server itself ended the statement and has answered, so the connection is kept,
    // unlike after a limit the program kept.
    if (state == SqlStateQueryCanceled || state == SqlStateLockNotAvailable)
        return Failure{LineUnreachable,
                       QStringLiteral("the line database %1 did not answer in time (%2)").arg(m_url.text(), words)};
    if (state == SqlStateInvalidPassword || state == SqlStateInvalidAuthorization || state == SqlStateNoDatabase)
        return failureOf(message);
    return Failure{LineStatement,
                   QStringLiteral("the line database %1 refused a statement (%2)").arg(m_url.text(), words)};
}

bool LineConnection::awaitResult(const Waiting& waiting, std::optional<Failure>& failure)
{
    // PQisBusy judges by what libpq has already read, so each round must wait for data and then
    // take it in with PQconsumeInput; without that call it would stay busy forever.
    while (PQisBusy(m_conn)) {
        if (!waitSocket(false, waiting.deadline, failure, waiting.words) || !PQconsumeInput(m_conn)) {
            // Still empty when PQconsumeInput was what failed, as waitSocket names its own
            // failures.
            if (!failure)
                failure = Failure{LineUnreachable,
                                  QStringLiteral("the line database %1 went away (%2)")
                                      .arg(m_url.text(), QString::fromUtf8(PQerrorMessage(m_conn)).simplified())};
            cancelAndDrop();
            return false;
        }
    }
    return true;
}

pg_result* LineConnection::receive(const Waiting& waiting, std::optional<Failure>& failure)
{
    // Every result of the statement is read; the last failure or the rows are what it answered.
    PGresult* answer = nullptr;
    for (;;) {
        if (!awaitResult(waiting, failure)) {
            if (answer)
                PQclear(answer);
            return nullptr;
        }
        // libpq wants results fetched until it gives null; stopping earlier would leave the
        // connection busy and the next statement refused. The result before is freed each time, so
        // just one is held, and the caller must free the one returned.
        PGresult* next = PQgetResult(m_conn);
        if (!next)
            break;
        if (answer)
            PQclear(answer);
        answer = next;
    }
    // With no result at all the status counts as an error, so that refusalOf is called with null
    // and tells the connection's own message.
    const ExecStatusType status = answer ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return answer;
    failure = refusalOf(answer);
    if (answer)
        PQclear(answer);
    return nullptr;
}

LineResult LineConnection::exec(const char* sql, const QList<QByteArray>& params, int limitMs)
{
    LineResult result;
    Waiting waiting;
    if ((result.failure = send(sql, params, limitMs, waiting)))
        return result;
    PGresult* answer = receive(waiting, result.failure);
    if (!answer)
        return result;
    // The fields are copied out of the result before it is freed. A command that returns no rows
    // gives 0 here and so an empty list without a failure.
    const int rows = PQntuples(answer);
    const int columns = PQnfields(answer);
    for (int row = 0; row < rows; ++row) {
        QList<QByteArray> fields;
        for (int column = 0; column < columns; ++column)
            fields << QByteArray(PQgetvalue(answer, row, column), PQgetlength(answer, row, column));
        result.rows << fields;
    }
    PQclear(answer);
    return result;
}

// Calls take once per row, in the order of arrival. Rows handed over before a failure are not
// taken back, so a caller that gets a failure has seen part of the answer.
std::optional<Failure> LineConnection::eachRow(const char* sql, const QList<QByteArray>& params, const RowTake& take)
{
    Waiting waiting;
    if (auto failure = send(sql, params, 0, waiting))
        return failure;
    // What sending left of the limit becomes the allowance for each row: if sending took 200 ms of
    // 5000, every row may take about 4.8 s.
    const auto limit = waiting.deadline - std::chrono::steady_clock::now();
    // libpq accepts this mode only between sending the statement and fetching its first result, so
    // it cannot move into send or below the loop's start.
    if (!PQsetSingleRowMode(m_conn)) {
        cancelAndDrop();
        return Failure{LineUnreachable,
                       QStringLiteral("the line database %1 cannot hand rows over one by one").arg(m_url.text())};
    }
    // A row is waited for as long as a statement's answer: a server that stops sending is late, a
    // server that sends is not, whatever the rows add up to.
    std::optional<Failure> failure;
    std::vector<QByteArrayView> values;
    qint64 rows = 0;
    for (;;) {
        if (!awaitResult(waiting, failure))
            return failure;
        PGresult* answer = PQgetResult(m_conn);
        // Null marks the end of the results. The failure is empty if all went well, or holds the
        // one kept from an earlier round.
        if (!answer)
            return failure;
        // After the last row libpq sends a PGRES_TUPLES_OK result without rows; it enters neither
        // branch below and is just freed.
        const ExecStatusType status = PQresultStatus(answer);
        // Once a failure is set, further rows are read and freed but no longer handed over.
        if (status == PGRES_SINGLE_TUPLE && !failure) {
            // The vector is reused from row to row, and its views point into the result, so they
            // end with the PQclear below; take must copy what it wants to keep.
            values.resize(size_t(PQnfields(answer)));
            for (size_t column = 0; column < values.size(); ++column)
                values[column] =
                    QByteArrayView(PQgetvalue(answer, 0, int(column)), PQgetlength(answer, 0, int(column)));
            take(values.data());
            // Renewed after take returns, so the time the callback spends does not count against
            // the server.
            waiting.deadline = std::chrono::steady_clock::now() + limit;
            // Rows that keep coming leave no wait to notice an interrupt in.
            if (++rows % 1024 == 0 && interrupted()) {
                PQclear(answer);
                cancelAndDrop();
                return Failure{LineInterrupted,
                               QStringLiteral("interrupted while reading from the line database %1").arg(m_url.text())};
            }
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK &&
                   !failure) {
            failure = refusalOf(answer);
            // refusalOf dropped the connection, so no more results can be fetched. A result lives
            // apart from its connection and still has to be freed.
            if (!m_conn) {
                PQclear(answer);
                return failure;
            }
        }
        // The statement's results are read to their end (after a failure too): the connection takes
        // the next statement only then.
        PQclear(answer);
    }
}

// The tables, as numbered steps applied in order; a step is never changed once given out, a
// change is a new step. Numbers are numeric(39): serial numbers run to 128 bits.
namespace {

// Jobs come first because the numbers table refers to them. Each entry is one statement: a query
// sent with bound parameters may not hold several.
const char* const Step1[] = {
    "CREATE TABLE bl4410_jobs (name text PRIMARY KEY, first numeric(39) NOT NULL, last numeric(39) NOT NULL, "
    "step numeric(39) NOT NULL, next_index numeric(39) NOT NULL DEFAULT 0)",
    "CREATE TABLE bl4410_numbers (job text NOT NULL REFERENCES bl4410_jobs(name), number numeric(39) NOT NULL, "
    "state text NOT NULL, station text, owner text, lease text, board_may_hold boolean NOT NULL DEFAULT false, "
    "label text, time timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (job, number))",
    "CREATE TABLE bl4410_stations (name text PRIMARY KEY, last_contact timestamptz NOT NULL)",
    "CREATE TABLE bl4410_records (id text PRIMARY KEY, station text, job text, time timestamptz, body text NOT NULL)",
};
// Step 2: when a record reached the line database, and where a number stands fast to find.
const char* const Step2[] = {
    "ALTER TABLE bl4410_records ADD COLUMN received timestamptz NOT NULL DEFAULT now()",
    "CREATE INDEX bl4410_numbers_owner ON bl4410_numbers (job, owner, state)",
    "CREATE INDEX bl4410_numbers_state ON bl4410_numbers (job, state)",
};
// Step 3: a number's state is one of its words; the indexes the reads need (records by the time
// they arrived, by job and time, by station; passed labels by job and label); the job's row holds
// where and how its numbers land, its `serial_failed` policy and every firmware it has run with.
// Rows made before this step get their format from the next station that takes a lease.
const char* const Step3[] = {
    "ALTER TABLE bl4410_numbers ADD CONSTRAINT bl4410_numbers_state_word CHECK (state IN ('free', 'leased', "
    "'programmed', 'failed', 'unknown'))",
    "CREATE INDEX bl4410_records_received ON bl4410_records (received)",
    "CREATE INDEX bl4410_records_job_time ON bl4410_records (job, time)",
    "CREATE INDEX bl4410_records_station ON bl4410_records (station, time)",
    "CREATE INDEX bl4410_numbers_passed_label ON bl4410_numbers (job, label) WHERE state = 'programmed'",
    "ALTER TABLE bl4410_jobs ADD COLUMN serial_format text, ADD COLUMN serial_size integer, "
    "ADD COLUMN serial_address bigint, ADD COLUMN reuse_failed boolean, "
    "ADD COLUMN firmware_sha256 text[] NOT NULL DEFAULT '{}'",
    "ALTER TABLE bl4410_jobs ADD CONSTRAINT bl4410_jobs_range CHECK (step > 0 AND last >= first)",
};

// Step 4: the number space's row names the jobs that took numbers of it and whether every one
// named the space on purpose; where another space's numbers are looked for when a job opens.
const char* const Step4[] = {
    "ALTER TABLE bl4410_jobs ADD COLUMN space_named boolean, ADD COLUMN job_names text[] NOT NULL DEFAULT '{}'",
    "CREATE INDEX bl4410_jobs_address ON bl4410_jobs (serial_address)",
};

struct SchemaStep {
    const char* const* statements;
    int count;
};
// The place in this array is the version: Steps[0] leads to version 1, Steps[3] to version 4. A
// new step goes at the end, and lineSchemaVersion then rises by itself.
const SchemaStep Steps[] = {
    {Step1, int(std::size(Step1))},
    {Step2, int(std::size(Step2))},
    {Step3, int(std::size(Step3))},
    {Step4, int(std::size(Step4))},
};

// Zero means that no step is recorded, nullopt that a query failed and failure is set.
std::optional<int> versionOf(LineConnection& connection, std::optional<Failure>& failure)
{
    // to_regclass gives NULL for a missing table where a plain SELECT would raise an error, and an
    // error inside initLineSchema's transaction would abort the whole of it. The answer comes as
    // text, "t" or "f".
    const LineResult exists = connection.exec("SELECT to_regclass('bl4410_schema') IS NOT NULL");
    if (exists.failure) {
        failure = exists.failure;
        return std::nullopt;
    }
    if (exists.rows.value(0).value(0) != "t")
        return 0;
    const LineResult version = connection.exec("SELECT max(version) FROM bl4410_schema");
    if (version.failure) {
        failure = version.failure;
        return std::nullopt;
    }
    // With no rows in the table max is NULL, which arrives as an empty text and becomes 0.
    return version.rows.value(0).value(0).toInt();
}

} // namespace

int lineSchemaVersion()
{
    return int(std::size(Steps));
}

LineInit initLineSchema(LineConnection& connection, int upTo)
{
    LineInit init;
    // upTo must not be above lineSchemaVersion(), since every step up to the target is looked up
    // in Steps.
    const int target = upTo > 0 ? upTo : lineSchemaVersion();
    // One init at a time: a second waits for the first and then finds its work done.
    init.failure = connection.transaction([&]() -> std::optional<Failure> {
        // Taken before the version is read, or two inits could read the same version and both run
        // its next step. The lock belongs to the transaction, so commit or rollback releases it.
        if (auto failure = connection.exec("SELECT pg_advisory_xact_lock(4410)").failure)
            return failure;
        if (auto failure = connection
                               .exec("CREATE TABLE IF NOT EXISTS bl4410_schema (version integer PRIMARY KEY, "
                                     "applied timestamptz NOT NULL DEFAULT now())")
                               .failure)
            return failure;
        std::optional<Failure> failure;
        const std::optional<int> version = versionOf(connection, failure);
        if (!version)
            return failure;
        init.before = init.after = *version;
        // Tables newer than the program are refused, while those of its own version pass: the loop
        // below then has nothing to run and the transaction commits.
        if (*version > lineSchemaVersion())
            return Failure{LineSchemaOld, QStringLiteral("the tables in %1 are of version %2, newer than this "
                                                         "program's %3")
                                              .arg(connection.url().text())
                                              .arg(*version)
                                              .arg(lineSchemaVersion())};
        // Tables of version 1 with a target of 4 get steps 2, 3 and 4, which are Steps[1] to
        // Steps[3].
        for (int step = *version + 1; step <= target; ++step) {
            const SchemaStep& row = Steps[step - 1];
            // The server's own limit too: an index over a year of records takes its time.
            const QByteArray stepLimit =
                "SET LOCAL statement_timeout = " + QByteArray::number(LineSchemaStepMilliseconds);
            // SET takes no bound parameters, so the number is part of the text. LOCAL ends with
            // the transaction, after which the session has its usual limit again.
            if (auto failed = connection.exec(stepLimit.constData()).failure)
                return failed;
            for (int i = 0; i < row.count; ++i) {
                if (auto failed = connection.exec(row.statements[i], {}, LineSchemaStepMilliseconds).failure)
                    return failed;
            }
            // Recorded in the same transaction as the step's changes, so the version and the
            // tables can only change together.
            if (auto failed =
                    connection.exec("INSERT INTO bl4410_schema (version) VALUES ($1)", {QByteArray::number(step)})
                        .failure)
                return failed;
            init.after = step;
        }
        return std::nullopt;
    });
    return init;
}

// Reads the version and changes nothing; a query that failed is passed on as its own failure,
// apart from LineSchemaOld.
std::optional<Failure> checkLineSchema(LineConnection& connection)
{
    std::optional<Failure> failure;
    const std::optional<int> version = versionOf(connection, failure);
    if (!version)
        return failure;
    if (*version == lineSchemaVersion())
        return std::nullopt;
    // Asked before the test for older tables, which 0 would also pass, so that a database without
    // tables is told to make them and not to upgrade. One arg call fills both places marked %1.
    if (*version == 0)
        return Failure{LineSchemaOld, QStringLiteral("the line database %1 has no bl4410 tables; bl4410-cli line "
                                                     "init postgresql://%1 makes them")
                                          .arg(connection.url().text())};
    if (*version < lineSchemaVersion())
        return Failure{LineSchemaOld, QStringLiteral("the tables in %1 are of version %2, older than this program's "
                                                     "%3; bl4410-cli line init postgresql://%1 upgrades them")
                                          .arg(connection.url().text())
                                          .arg(*version)
                                          .arg(lineSchemaVersion())};
    return Failure{LineSchemaOld, QStringLiteral("the tables in %1 are of version %2, newer than this program's %3")
                                      .arg(connection.url().text())
                                      .arg(*version)
                                      .arg(lineSchemaVersion())};
}

} // namespace bl4410

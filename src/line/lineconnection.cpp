/*
 * Talks to PostgreSQL through one libpq connection and keeps the tables at a numbered version. A
 * statement passes through exec, which connects when needed, binds the values, copies the rows out
 * and turns an error into a Failure with a code and a text for the operator. The schema functions
 * sit on top of that: versionOf reads the version in place, initLineSchema runs the missing steps
 * inside one transaction, and checkLineSchema compares without changing anything. They share no
 * state except the connection handed to them.
 */
#include "lineconnection.h"

#include <libpq-fe.h>

#include <cerrno>
#include <vector>

namespace bl4410 {

namespace {

// Failure codes of the line database, apart from errno values.
enum LineCode {
    LineUnreachable = 7001,
    LineWrongPassword = 7002,
    LineNoDatabase = 7003,
    LineStatement = 7004,
    // Covers tables that are missing, older or newer than this program's, so the text, not the
    // code, tells the cases apart.
    LineSchemaOld = 7005,
};

} // namespace

// Stores the address and nothing more; the first connect or exec opens the connection.
LineConnection::LineConnection(StoreUrl url)
    : m_url(std::move(url))
{
}

LineConnection::~LineConnection()
{
    disconnect();
}

void LineConnection::disconnect()
{
    // libpq needs PQfinish for a connection that failed to open too, so the test is for the
    // pointer, not for its status. Clearing the pointer afterwards lets connect, exec and the
    // destructor call this repeatedly.
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

// Sorts libpq's error text into a code by the phrases in it; a text that matches none counts as
// unreachable.
Failure LineConnection::failureOf(const QByteArray& message) const
{
    // libpq's messages can span lines and end in a newline; simplified makes one line to quote
    // inside brackets.
    const QString text = QString::fromUtf8(message).simplified();
    if (text.contains(QLatin1String("password authentication failed")) ||
        text.contains(QLatin1String("no password supplied")))
        return Failure{LineWrongPassword,
                       QStringLiteral("the line database %1 refused the password (the PostgreSQL password file "
                                      "or service file holds the password): %2")
                           .arg(m_url.text(), text)};
    // Both words are needed: a text like 'role "x" does not exist' has the second alone and falls
    // through to the last answer.
    if (text.contains(QLatin1String("does not exist")) && text.contains(QLatin1String("database")))
        return Failure{LineNoDatabase, QStringLiteral("the database %1 does not exist on %2:%3; create it, then "
                                                      "bl4410-cli line init makes its tables")
                                           .arg(m_url.database, m_url.host)
                                           .arg(m_url.port)};
    if (text.contains(QLatin1String("timeout")))
        return Failure{LineUnreachable, QStringLiteral("the line database %1 did not answer in time (%2)")
                                            .arg(m_url.text(), text)};
    return Failure{LineUnreachable,
                   QStringLiteral("the line database %1 cannot be reached (%2)").arg(m_url.text(), text)};
}

std::optional<Failure> LineConnection::connect()
{
    // PQstatus gives the last known state and sends nothing, so a connection that was lost quietly
    // passes here and is found out by the next statement.
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
        return std::nullopt;
    disconnect();
    // These arrays need names: the pointers in `values` point into them and must stay valid until
    // PQconnectdbParams returns.
    const QByteArray host = m_url.host.toUtf8();
    const QByteArray port = QByteArray::number(m_url.port);
    const QByteArray database = m_url.database.toUtf8();
    const QByteArray connectTimeout = QByteArray::number(LineConnectSeconds);
    // PostgreSQL reads a bare number here as milliseconds, giving "-c statement_timeout=5000 -c
    // lock_timeout=5000", while connect_timeout above counts seconds.
    const QByteArray options = "-c statement_timeout=" + QByteArray::number(LineStatementMilliseconds) +
                               " -c lock_timeout=" + QByteArray::number(LineStatementMilliseconds);
    const QByteArray userTimeout = QByteArray::number(LineStatementMilliseconds);
    // Pairs with `values` by position, both ended by a null pointer, so an entry added to one
    // needs its partner at the same place in the other. User and password are not among them;
    // libpq finds those by its own defaults, such as the environment and the password file.
    const char* keys[] = {"host",       "port",           "dbname",        "connect_timeout", "options",
                          "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "tcp_user_timeout", "application_name", "client_encoding", nullptr};
    // Keepalives start after 2 idle seconds and go out 1 second apart, 3 of them: 2 + 3 x 1 = 5
    // seconds, the same as the statement limit.
    const char* values[] = {host.constData(), port.constData(), database.constData(), connectTimeout.constData(),
                            options.constData(), "1", "2", "1", "3", userTimeout.constData(), "bl4410", "UTF8",
                            nullptr};
    // The last argument, 0, makes libpq take dbname as a plain name and not expand it as a
    // connection string.
    m_conn = PQconnectdbParams(keys, values, 0);
    // A null pointer means libpq could not allocate the object; other failures give an object with
    // a bad status, handled next.
    if (!m_conn)
        return Failure{ENOMEM, QStringLiteral("no memory for a connection to %1").arg(m_url.text())};
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is turned into a Failure before disconnect
        // frees it.
        const Failure failure = failureOf(PQerrorMessage(m_conn));
        disconnect();
        return failure;
    }
    // The server's notices ("already exists, skipping") are not for the operator.
    PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
    return std::nullopt;
}

// Runs one statement and waits for its answer. A failure comes back in the result with no rows, so
// callers look at `failure` first.
LineResult LineConnection::exec(const char* sql, const QList<QByteArray>& params)
{
    LineResult result;
    const bool inTransaction = m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE;
    // Reconnecting inside a transaction would run its rest outside it.
    if (!inTransaction || qstrcmp(sql, "BEGIN") == 0) {
        if (auto failure = connect()) {
            result.failure = failure;
            return result;
        }
    } else if (!m_conn) {
        result.failure = Failure{LineUnreachable, QStringLiteral("the line database %1 went away").arg(m_url.text())};
        return result;
    }
    // Holds pointers into `params`, which outlives the call. A null QByteArray is bound as SQL
    // NULL, an empty one as an empty text.
    std::vector<const char*> values;
    for (const QByteArray& param : params)
        values.push_back(param.isNull() ? nullptr : param.constData());
    // No types are given, so the server infers them from the statement. Values and answers travel
    // as text, which is why lengths are not passed and a value ends at its first zero byte.
    PGresult* answer = PQexecParams(m_conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    // libpq gives no result at all when it runs out of memory or cannot send; that is treated as a
    // fatal error with the connection's own message.
    const ExecStatusType status = answer ? PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        const int rows = PQntuples(answer);
        const int columns = PQnfields(answer);
        for (int row = 0; row < rows; ++row) {
            QList<QByteArray> fields;
            for (int column = 0; column < columns; ++column)
                fields << QByteArray(PQgetvalue(answer, row, column), PQgetlength(answer, row, column));
            result.rows << fields;
        }
    } else {
        // Copied, because the text belongs to the result or the connection and disconnect may free
        // the latter below.
        const QByteArray message = answer ? QByteArray(PQresultErrorMessage(answer)) : QByteArray(PQerrorMessage(m_conn));
        // The connection's state decides the blame: still good means the server refused this
        // statement, otherwise the link is gone and is dropped so that a later statement can
        // connect anew.
        if (PQstatus(m_conn) != CONNECTION_OK) {
            result.failure = Failure{LineUnreachable, QStringLiteral("the line database %1 went away (%2)")
                                                          .arg(m_url.text(), QString::fromUtf8(message).simplified())};
            disconnect();
        } else {
            result.failure = Failure{LineStatement, QStringLiteral("the line database %1 refused a statement (%2)")
                                                        .arg(m_url.text(), QString::fromUtf8(message).simplified())};
        }
    }
    // A result outlives its connection in libpq, so it is freed here even after disconnect.
    if (answer)
        PQclear(answer);
    return result;
}

// The tables, as numbered steps applied in order; a step is never changed once given out, a
// change is a new step. Numbers are numeric(39): serial numbers run to 128 bits.
namespace {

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

struct SchemaStep {
    const char* const* statements;
    int count;
};
// The position gives the version: Steps[0] brings version 1, Steps[1] version 2. Adding a row
// raises lineSchemaVersion by one.
const SchemaStep Steps[] = {
    {Step1, int(std::size(Step1))},
    {Step2, int(std::size(Step2))},
};

// Gives 0 when the version table is absent, and no value when a query failed, with the reason in
// `failure`.
std::optional<int> versionOf(LineConnection& connection, std::optional<Failure>& failure)
{
    // to_regclass answers NULL for a missing table where a direct SELECT would raise an error, and
    // an error would abort the transaction initLineSchema is in.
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
    // max over an empty table is NULL, which arrives as an empty text and reads as 0.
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
    // Zero or less means the newest version.
    const int target = upTo > 0 ? upTo : lineSchemaVersion();
    // One init at a time: a second waits for the first and then finds its work done.
    init.failure = connection.transaction([&]() -> std::optional<Failure> {
        // Taken before the version is read, so a waiting init sees what the first one committed.
        // The lock ends with the transaction, and waiting past the 5000 ms limits set in connect
        // is a failure.
        if (auto failure = connection.exec("SELECT pg_advisory_xact_lock(4410)").failure)
            return failure;
        // Outside the numbered steps, because the record of their versions has to exist before the
        // first one.
        if (auto failure =
                connection.exec("CREATE TABLE IF NOT EXISTS bl4410_schema (version integer PRIMARY KEY, "
                                "applied timestamptz NOT NULL DEFAULT now())")
                    .failure)
            return failure;
        std::optional<Failure> failure;
        const std::optional<int> version = versionOf(connection, failure);
        if (!version)
            return failure;
        init.before = init.after = *version;
        if (*version > lineSchemaVersion())
            return Failure{LineSchemaOld, QStringLiteral("the tables in %1 are of version %2, newer than this "
                                                         "program's %3")
                                              .arg(connection.url().text())
                                              .arg(*version)
                                              .arg(lineSchemaVersion())};
        // From version 1 to target 2 this runs once, with step 2 and Steps[1]. At or above the
        // target it runs no step.
        for (int step = *version + 1; step <= target; ++step) {
            const SchemaStep& row = Steps[step - 1];
            for (int i = 0; i < row.count; ++i) {
                if (auto failed = connection.exec(row.statements[i]).failure)
                    return failed;
            }
            // In the same transaction as the tables, so a rollback takes both back and the number
            // cannot disagree with them.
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

std::optional<Failure> checkLineSchema(LineConnection& connection)
{
    std::optional<Failure> failure;
    const std::optional<int> version = versionOf(connection, failure);
    if (!version)
        return failure;
    if (*version == lineSchemaVersion())
        return std::nullopt;
    // Tested before the older case, which 0 would match as well, so that missing tables get their
    // own text.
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
    // No command is offered here, since initLineSchema refuses newer tables too.
    return Failure{LineSchemaOld, QStringLiteral("the tables in %1 are of version %2, newer than this program's %3")
                                      .arg(connection.url().text())
                                      .arg(*version)
                                      .arg(lineSchemaVersion())};
}

} // namespace bl4410

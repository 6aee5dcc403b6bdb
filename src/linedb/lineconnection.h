#pragma once

#include "core/failure.h"
#include "core/storeurl.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace bl4410 {

// How long the line database may take: to answer a connection, and to run one statement. The
// program keeps both limits itself (a hung server cannot keep its own statement_timeout): past
// one, the statement is cancelled on the server and the connection dropped. A network lost
// mid-transaction is found by TCP keepalives and the user timeout within about as long.
inline constexpr int LineConnectSeconds = 3;
inline constexpr int LineStatementMilliseconds = 5000;
// A step of `line init` may rebuild an index over every record the line holds.
inline constexpr int LineSchemaStepMilliseconds = 10 * 60 * 1000;

// Failure codes of the line database, apart from errno values.
enum LineFailureCode : int {
    LineUnreachable = 7001, // no connection, no answer in time, or the connection broke
    LineWrongPassword = 7002,
    LineNoDatabase = 7003,
    LineStatement = 7004,    // the server answered and refused a statement
    LineSchemaOld = 7005,    // tables of another version, or none
    LineInterrupted = 7006,  // Ctrl-C or SIGTERM while the program waited on the server
    LineJobDiffers = 7007,   // the server holds a job of this name with another range or format
    LineSpaceOverlap = 7008, // another number space gives numbers of a meeting range to the same firmware and address
};

// Rows of text; a NULL is an empty text.
using LineRows = QList<QList<QByteArray>>;

struct LineResult {
    LineRows rows;
    std::optional<Failure> failure;
};

// One connection to the line database over libpq. Statements carry their values as bound
// parameters only, never pasted into the text. Not for two threads at once: its owner keeps them
// in turn. A connection that broke is made again at the next statement.
class LineConnection {
public:
    explicit LineConnection(StoreUrl url);
    ~LineConnection();
    LineConnection(const LineConnection&) = delete;
    LineConnection& operator=(const LineConnection&) = delete;

    // Connected, or why not, named for the operator (refused, wrong password, database missing,
    // no answer in time).
    [[nodiscard]] std::optional<Failure> connect();
    // Waits at most `limitMs` for the answer (LineStatementMilliseconds unless given), or until an
    // interrupt; either way what was asked is cancelled on the server.
    [[nodiscard]] LineResult exec(const char* sql, const QList<QByteArray>& params = {}, int limitMs = 0);
    // Runs a query whose rows the server sends as it reads them, each handed over as it comes, not
    // gathered first (a month of records is a gigabyte). The limit is on each row's wait, not on
    // the whole. The values of a row (a NULL is empty) hold during the call only.
    using RowTake = std::function<void(const QByteArrayView* values)>;
    [[nodiscard]] std::optional<Failure> eachRow(const char* sql, const QList<QByteArray>& params, const RowTake& take);
    // Runs `work` in one transaction: committed when it returns no failure, else rolled back.
    template <typename Work> [[nodiscard]] std::optional<Failure> transaction(Work&& work)
    {
        if (auto failure = exec("BEGIN").failure)
            return failure;
        if (std::optional<Failure> failure = work()) {
            // A connection dropped by a limit or an interrupt took its transaction with it.
            if (m_conn)
                (void)exec("ROLLBACK");
            return failure;
        }
        return exec("COMMIT").failure;
    }
    void disconnect();
    [[nodiscard]] const StoreUrl& url() const { return m_url; }
    // The name the server shows for this connection's session (other sessions read it to name the
    // station that holds a lock); "bl4410" unless set, from the next connection on.
    void setApplicationName(const QString& name);
    // What a session's name set so says: the name given, or empty for another program's session.
    [[nodiscard]] static QString applicationNamed(const QByteArray& sessionName);

private:
    [[nodiscard]] Failure failureOf(const QByteArray& message) const;
    // Waits for the socket until `deadline`; false on the deadline or an interrupt (`failure` says which).
    [[nodiscard]] bool waitSocket(bool forWrite, std::chrono::steady_clock::time_point deadline,
                                  std::optional<Failure>& failure, const QString& waitingFor);
    void cancelAndDrop();
    // A statement sent, until when its answer is waited for, and the words for one that is late.
    struct Waiting {
        std::chrono::steady_clock::time_point deadline;
        QString words;
    };
    [[nodiscard]] std::optional<Failure> send(const char* sql, const QList<QByteArray>& params, int limitMs,
                                              Waiting& waiting);
    // What a failed statement's answer says, as the operator is told it.
    [[nodiscard]] Failure refusalOf(pg_result* answer);
    // The statement's answer (rows, or none: done); null with `failure` set when it failed.
    // Until the next result can be read without waiting; false (the statement cancelled, the
    // connection dropped, `failure` set) when the server is late or gone.
    [[nodiscard]] bool awaitResult(const Waiting& waiting, std::optional<Failure>& failure);
    [[nodiscard]] pg_result* receive(const Waiting& waiting, std::optional<Failure>& failure);

    StoreUrl m_url;
    QByteArray m_applicationName = "bl4410";
    pg_conn* m_conn = nullptr;
};

// The version of the tables this program reads and writes.
[[nodiscard]] int lineSchemaVersion();
// Creates the tables or brings older ones up to this version, step by step in order, all of them
// in one transaction (PostgreSQL's schema changes are transactional): a step that fails leaves the
// tables as they were before any step, and two inits at once run one after the other. `upTo` stops
// earlier (for tests of an upgrade). Says what it did.
struct LineInit {
    int before = 0;
    int after = 0;
    std::optional<Failure> failure;
};
[[nodiscard]] LineInit initLineSchema(LineConnection& connection, int upTo = 0);
// Refused unless the tables are of this program's version, naming what to do.
[[nodiscard]] std::optional<Failure> checkLineSchema(LineConnection& connection);

} // namespace bl4410

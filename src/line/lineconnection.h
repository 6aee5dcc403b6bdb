#pragma once

#include "core/failure.h"
#include "core/storeurl.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct pg_conn;

namespace bl4410 {

// How long the line database may take: to answer a connection, and to run one statement. A
// network lost mid-transaction is found by TCP keepalives and the user timeout within about as long.
inline constexpr int LineConnectSeconds = 3;
inline constexpr int LineStatementMilliseconds = 5000;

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
    [[nodiscard]] LineResult exec(const char* sql, const QList<QByteArray>& params = {});
    // Runs `work` in one transaction: committed when it returns no failure, else rolled back.
    template <typename Work>
    [[nodiscard]] std::optional<Failure> transaction(Work&& work)
    {
        if (auto failure = exec("BEGIN").failure)
            return failure;
        if (std::optional<Failure> failure = work()) {
            (void)exec("ROLLBACK");
            return failure;
        }
        return exec("COMMIT").failure;
    }
    void disconnect();
    [[nodiscard]] const StoreUrl& url() const { return m_url; }

private:
    [[nodiscard]] Failure failureOf(const QByteArray& message) const;

    StoreUrl m_url;
    pg_conn* m_conn = nullptr;
};

// The version of the tables this program reads and writes.
[[nodiscard]] int lineSchemaVersion();
// Creates the tables or brings older ones up to this version, step by step in order, each step
// in its own transaction with its number; `upTo` stops earlier (for tests of an upgrade). Says
// what it did.
struct LineInit {
    int before = 0;
    int after = 0;
    std::optional<Failure> failure;
};
[[nodiscard]] LineInit initLineSchema(LineConnection& connection, int upTo = 0);
// Refused unless the tables are of this program's version, naming what to do.
[[nodiscard]] std::optional<Failure> checkLineSchema(LineConnection& connection);

} // namespace bl4410

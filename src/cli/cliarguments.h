#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl4410 {

enum class CliCommand {
    Ports,
    Ping,
    ResetCause,
    Reset,
    Entry,
    Send,
    Check,
    Write,
    LogSummary,
    Report,
    Job,
    Line,
    Outbox
};

// What `job` does with its FILE.
enum class JobAction { New, Show, Serials, Recover, Release };
// What `line` does with the line database at its URL.
enum class LineAction { Init, Status };

// One command line, checked: every option belongs to its command and every value is well formed.
struct CliRequest {
    CliCommand command = CliCommand::Ports;
    QStringList ports;               // as given: COM<n> or a device path
    QString argument;                // FILE (check, write), PAYLOAD (send) or LOG (log-summary)
    std::optional<QByteArray> guard; // --guard, in place of bl4410.conf's entry_guard
    bool all = false;
    bool entry = false;
    bool noErase = false;
    bool stopOnError = false;
    bool force = false;
    bool json = false;
    QString log;        // write --log: the production log, in place of bl4410.conf's production_log
    bool noLog = false; // write --no-log: no record is wanted, whatever bl4410.conf says
    QString config;     // --config: the configuration file, in place of the one looked for
    QString station;    // --station: the station this call runs as, in place of bl4410.conf's
    bool probe = false;
    bool csv = false;
    // report
    QStringList logs;                    // LOG...
    QString store;                       // report --store postgresql://HOST[:PORT]/DB
    QString job;                         // --job NAME or FILE
    std::optional<qint64> since;         // --since, UTC milliseconds
    std::optional<qint64> until;         // --until, UTC milliseconds (before)
    QString output;                      // -o FILE
    std::optional<QString> serveAddress; // --serve [ADDR:]PORT: the address (127.0.0.1 unless given)
    quint16 servePort = 0;
    // write --job (the production job), log-summary --job (a job whose store says what is left)
    // and job new -o share job and output above.
    QString label;      // write --label: the board's label (one port)
    bool again = false; // write --again: program a board whose label already passed for the job
    bool send = false;  // outbox --send: deliver what waits
    JobAction jobAction = JobAction::Show;
    LineAction lineAction = LineAction::Status; // line: argument holds the URL
    // job new: the job's keys as given (serial_address = ..., label_pattern = ...), in the order given.
    QList<QPair<QByteArray, QByteArray>> jobKeys;
};

struct CliParse {
    std::optional<CliRequest> request;
    QString help;  // asked for help: print this, exit 0
    QString error; // a usage error: print this, exit 2
};

// The arguments after the program name. Options may come in any order, before or after the
// positional argument, as "--port P" or "--port=P"; "--" ends the options (a payload may begin
// with "-").
[[nodiscard]] CliParse parseCommandLine(const QStringList& args);

[[nodiscard]] QString cliUsage();
[[nodiscard]] QString commandName(CliCommand command);

} // namespace bl4410

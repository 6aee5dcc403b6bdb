#pragma once

#include "core/appconfig.h"

#include <QString>

#include <functional>
#include <memory>

namespace bl4410 {

struct ProductionJob;
class SerialStore;
class RecordForwarder;
class Outbox;

// Makes the store of a job whose numbers come from a line database (`serial_store = URL`).
using SerialStoreFactory = std::function<std::unique_ptr<SerialStore>(const ProductionJob& job)>;
// Makes the forwarder of a production log to the store a `record_store` URL names; none for a URL
// it cannot use.
using RecordForwarderFactory =
    std::function<std::unique_ptr<RecordForwarder>(const QString& logPath, const QString& url)>;

// What a station gives every job it opens: its configuration and the makers of the stores that
// reach beyond this computer. Each program's main builds it once and hands it down; a program
// without a maker refuses a job that needs one rather than falling back to a local file.
struct JobServices {
    QString program; // the records' program: "bl4410", "bl4410-gang", "bl4410-cli"
    AppConfig config;
    SerialStoreFactory serverSerialStores;
    RecordForwarderFactory recordForwarders;
    // The station's outbox to the factory's destinations, built once in the program's main: a job's
    // log is delivered to the job's and bl4410.conf's destinations. None: records stay in the log
    // (for `bl4410-cli outbox --send`, or a program that has one).
    std::shared_ptr<Outbox> outbox = nullptr;
    bool recordRuns = true; // false: no production log, whatever the job or bl4410.conf say (--no-log)
    // true: the numbers a station leased from the line database stay in its lease when the job
    // closes (the command line, one board per call); false: they go back (a window closing its job).
    bool keepLeaseAtClose = false;
};

} // namespace bl4410

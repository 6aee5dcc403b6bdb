#pragma once

// A line's month of production records for the report and log-summary benchmarks, written fast
// (a template filled with snprintf, about a microsecond a record): records shaped like the
// programs' own with a job, serial numbers and labels, a retest of every 20th board, failures of
// several kinds, a refused board every 1000th line and the line database away and back now and
// then. Header-only, Qt Core only.

#include <QByteArray>
#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <memory>
#include <vector>

namespace bl4410 {

// The lines of a month, record i starting 30 days / total after record i-1, spread over the logs
// (log i % logs.size()). Returns false when a log does not take its lines (disk full).
inline bool writeMonthOfRecords(std::vector<std::unique_ptr<QFile>>& logs, qint64 total)
{
    const qint64 monthStartMs = QDateTime(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 stepMs = qint64(30) * 24 * 3600 * 1000 / total;
    std::vector<QByteArray> chunks(logs.size());
    char line[2048];
    const auto timeText = [](qint64 ms, char* out) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        const QDate d = time.date();
        const QTime t = time.time();
        std::snprintf(out, 32, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year(), d.month(), d.day(), t.hour(),
                      t.minute(), t.second(), t.msec());
    };
    for (qint64 i = 0; i < total; ++i) {
        const int log = int(i % qint64(logs.size()));
        const int station = int(i % 4);
        const int slot = int(i / 4 % 8) + 1;
        const qint64 startMs = monthStartMs + i * stepMs;
        char start[32], end[32];
        timeText(startMs, start);
        timeText(startMs + 12500, end);
        int size = 0;
        if (i % 1000 == 999) {
            size = std::snprintf(
                line, sizeof line,
                R"({"id":"%012llx-r","start":"%s","end":"%s","program":"bl4410-gang","version":"1.1.0",)"
                R"("station":"line7-%d","window":"Slot %d","port":"COM%d","job":{"name":"app21","sha256":)"
                R"("2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae"},"label":"PCB-%08lld",)"
                R"("result":"refused","refusal":"label passed","refusalText":"the label PCB-%08lld passed before"})"
                "\n",
                static_cast<unsigned long long>(i), start, start, station, slot, 33 + slot,
                static_cast<long long>(i - 1), static_cast<long long>(i - 1));
        } else if (i % 50000 == 25000 || i % 50000 == 25100) {
            size =
                std::snprintf(line, sizeof line,
                              R"({"id":"%012llx-e","event":"line database %s","time":"%s","program":"bl4410-gang",)"
                              R"("version":"1.1.0","station":"line7-%d","job":{"name":"app21","sha256":)"
                              R"("2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae"}})"
                              "\n",
                              static_cast<unsigned long long>(i), i % 50000 == 25000 ? "away" : "back", start, station);
        } else {
            const char* result = i % 41 == 0   ? "no answer to a line"
                                 : i % 53 == 0 ? "port lost"
                                 : i % 97 == 0 ? "erase refused"
                                 : i % 29 == 0 ? "completed with errors"
                                               : "completed";
            const bool passed = result[9] == '\0' && result[0] == 'c';
            const bool completed = result[0] == 'c';
            const bool rejected = completed && !passed;
            // Every 20th board comes back once for a retest, under its label.
            const qint64 board = i % 20 == 19 ? i - 19 : i;
            char programTime[16] = "null";
            if (completed)
                std::snprintf(programTime, sizeof programTime, "%.3f", 12.0 + double(i % 997) / 1000.0);
            size = std::snprintf(
                line, sizeof line,
                R"({"id":"%012llx-%d","start":"%s","end":"%s","host":"line7-%d","station":"line7-%d",)"
                R"("program":"bl4410-gang","version":"1.1.0","window":"Slot %d","commandLine":null,"port":"COM%d",)"
                R"("device":"/dev/ttyUSB%d","adapter":"FT232R USB UART","serialNumber":"A10K3XQ%d",)"
                R"("file":"/srv/jobs/app-2.1.hex","fileSize":46231,)"
                R"("sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
                R"("job":{"name":"app21","sha256":"2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae"},)"
                R"("serial":{"number":"%lld","bytes":"%08llX","address":"0x0000F000"},"serial_state":"%s",)"
                R"("label":"PCB-%08lld","run":"App Write","entry":true,"erase":true,"result":"%s","errorlist":[%s],)"
                R"("unsentLines":0,"blockswritten":2886,"highrompointers":1,"highromblocks":0,"commentlines":1,)"
                R"("eofrecords":%d,"dataerrors":%d,"programtime":%s})"
                "\n",
                static_cast<unsigned long long>(i), station, start, end, station, station, slot, 33 + slot, slot - 1,
                slot - 1, static_cast<long long>(100000 + i), static_cast<unsigned long long>(100000 + i),
                passed ? "programmed" : "failed", static_cast<long long>(board), result,
                rejected
                    ? R"("01  s  ':nn' Checksum mismatch, frame rejected            $:101F300049802A25FCDBE12EBAF3BF3B252DCC20BE[cr]")"
                    : "",
                completed ? 1 : 0, rejected ? 1 : 0, programTime);
        }
        QByteArray& chunk = chunks[size_t(log)];
        chunk.append(line, size);
        if (chunk.size() > (4 << 20)) {
            if (logs[size_t(log)]->write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    for (size_t s = 0; s < logs.size(); ++s) {
        if (logs[s]->write(chunks[s]) != chunks[s].size() || !logs[s]->flush())
            return false;
    }
    return true;
}

} // namespace bl4410

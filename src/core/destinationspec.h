#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace bl4410 {

// Where a station's records also go, as bl4410.conf or a job names it: `record_folder = DIR`,
// `record_command = PROGRAM`, `record_mqtt = mqtt://HOST[:PORT]/PREFIX`,
// `record_cfx = amqp://HOST[:PORT]/ADDRESS`.
enum class DestinationKind { Folder, Command, Mqtt, Cfx };

struct DestinationSpec {
    DestinationKind kind = DestinationKind::Folder;
    QString value;       // the folder or program (absolute when the job gave it relative), or the URL
    QString credentials; // MQTT: the file `record_mqtt_credentials` names; empty: none

    [[nodiscard]] QString key() const; // "record_folder", ...
    // "the folder /srv/units", "MQTT mqtt://broker/line1": what "N records waiting for ..." names.
    [[nodiscard]] QString name() const;
    friend bool operator==(const DestinationSpec&, const DestinationSpec&) = default;
};

// A message broker's address: mqtt://HOST[:PORT]/PREFIX or amqp://HOST[:PORT]/ADDRESS. No user or
// password (they stand in a file of their own), no query, no fragment.
struct BrokerUrl {
    QString host;
    int port = 0;
    QString path; // PREFIX or ADDRESS, without the leading '/'
};

struct BrokerUrlParse {
    std::optional<BrokerUrl> url;
    QString problem;
};

[[nodiscard]] BrokerUrlParse parseBrokerUrl(const QString& text, DestinationKind kind);

// The destination a `record_*` key names; nullopt when `key` is none of them.
[[nodiscard]] std::optional<DestinationKind> destinationKindOf(const QByteArray& key);

struct DestinationParse {
    std::optional<DestinationSpec> spec;
    QString problem; // why the value is refused
};

// Checks a value as it is read: a URL that does not parse, an empty value, or a folder that is
// there as a link, FIFO, device or file is refused. A folder that is not there yet is taken: it is
// named and retried when records are delivered. `baseDir` makes a relative folder or program absolute.
[[nodiscard]] DestinationParse parseDestination(DestinationKind kind, const QByteArray& value, const QString& baseDir);

// `more` added to `specs`, each once.
void addDestinations(QList<DestinationSpec>& specs, const QList<DestinationSpec>& more);

} // namespace bl4410

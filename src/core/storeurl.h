#pragma once

#include <QString>

#include <optional>

namespace bl4410 {

// Where a line database is: `postgresql://HOST[:PORT]/DB`. Nothing else is taken: no user or
// password in the URL (a password stands in the PostgreSQL password file or service file, never
// in a job or bl4410.conf), no query, no fragment.
struct StoreUrl {
    QString host;
    int port = 5432;
    QString database;

    // "HOST:PORT/DB", as messages name it.
    [[nodiscard]] QString text() const;
};

struct StoreUrlParse {
    std::optional<StoreUrl> url;
    QString problem; // why the text is refused
};

[[nodiscard]] StoreUrlParse parseStoreUrl(const QString& text);

} // namespace bl4410

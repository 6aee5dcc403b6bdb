#pragma once

#include <QCommandLineOption>

namespace bl4410 {

// The options every command-line program of the project answers the same way.
[[nodiscard]] const QCommandLineOption& helpOption();
[[nodiscard]] const QCommandLineOption& versionOption();

} // namespace bl4410

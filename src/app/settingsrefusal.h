#pragma once

#include <QString>

#include <optional>

namespace bl4410 {

// Tells the operator, once, that the settings file at `path` is not used and why (a link, FIFO,
// device or folder in its place); nothing when `refusal` is none.
void reportSettingsRefusal(const QString& path, const std::optional<QString>& refusal);

// The alert's text.
[[nodiscard]] QString settingsRefusalText(const QString& path, const QString& refusal);

} // namespace bl4410

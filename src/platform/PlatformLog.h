#pragma once

#include <QString>

#include <functional>

// Where the platform layers write their log lines. The diagnostics log lives
// in the core services above this library, so the application installs it as
// the sink at start-up; until then lines go to standard output. Any thread.
namespace PlatformLog {
using Sink = std::function<void(const QString& message)>;
// None goes back to standard output.
void setSink(Sink sink);
void write(const QString& message);
}  // namespace PlatformLog

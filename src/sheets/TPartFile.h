#pragma once

// The temporary file a copy is written to before it takes the target's name, beside the target:
// ".<name>.vorka-<process>-<random>.part" (libzip adds ".XXXXXX" to it while it writes). A run that is
// killed before the rename leaves one behind; the next write into that folder removes those whose
// process is gone. Files of other programs never match the pattern.

#include <QString>

namespace TPartFile {

QString PathFor(const QString& target);
// Removes the leftovers of dead processes in the target's folder.
void RemoveStale(const QString& target);
// Whether the process `pid` still runs.
bool ProcessAlive(qint64 pid);

} // namespace TPartFile

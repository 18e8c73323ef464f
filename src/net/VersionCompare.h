#pragma once

#include <QString>

// True when the dotted version `server` is newer than `local`: both split at every "." (a "." at the very
// end adds no part), the same number of parts, compared as integers from the first part (a part that is
// no integer counts as 0). "1.0.0.10" is newer than "1.0.0.9"; "2.0" is not newer than "1.0.0.0".
bool IsNewVersion(const QString& server, const QString& local);

// True when the package version `offered` is newer than the program file version `current`, both read
// as four parts ("1.6" is 1.6.0.0), so a package published as "1.6" replaces a program of 1.5.0.0.
bool IsNewerProgram(const QString& offered, const QString& current);

// True when both name the same program version, read as four parts ("1.6" is 1.6.0.0).
bool IsSameProgramVersion(const QString& a, const QString& b);

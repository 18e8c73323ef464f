#pragma once

#include <QString>

// The four companion programs of the family: how each is named, found while it runs, where it is
// installed and where its package is fetched from. A companion is found by the local window of its
// class; it is installed in <program folder>/<Name>/<Name>, or wherever its registry key "install"
// says it was installed.
struct TCompanion {
    QString sName;        // display name, also the folder and program file name
    QString sCode;        // its registry key is SOFTWARE\tamblore\<code>
    QString sWindowClass; // the class of a running copy's main window
    bool bAnyAnswer;      // a running copy of this class counts whatever it answers
};

namespace Companions {

constexpr int Count = 4;
const TCompanion& At(int index);
// The companion with that display name; -1 for none.
int IndexOfName(const QString& name);
// The menu item tags 2, 1, 3, 4 stand for the companions 0, 1, 2, 3; -1 for any other tag.
int IndexOfTag(int tag);

// The registry value "install" of the companion; empty on any failure.
QString ReadSoftPath(int index);
// The companion's program path, only if that file exists: the registry's, else the one under the
// program folder; empty when neither exists.
QString GetSoftPath(int index);
// <program folder>/<Name>/<Name>
QString DefaultProgramPath(int index);
// Asks a running copy to show its main window; true when it counts as this companion (see TCompanion).
bool FindSoftWindow(int index, int timeoutMs = 2500);

// The one argument a started companion receives: "-u" and 16 upper-case hexadecimal digits.
QString CompanionArgument();
// Where the package comes from: the configuration document's URL for Korvane and Pelmiro (empty until
// it is read), the companion download base URL + "soft/<code>.zip" for the others.
QString PackageUrl(int index);

} // namespace Companions

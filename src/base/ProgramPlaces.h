#pragma once

// Where the program's files live. Two kinds of install:
// - a program folder (the build folder, or a copy of it anywhere): everything the program writes goes
//   into that folder, and the program updates itself there;
// - a packaged install (the Debian package): its own files lie read-only under the install prefix and
//   the package manager updates them. The program writes only into the user's XDG folders: settings in
//   $XDG_CONFIG_HOME/vorka, the log in $XDG_STATE_HOME/vorka, work files and the segment table's derived
//   copy in $XDG_CACHE_HOME/vorka, and a store of the user's own (segdb import) in $XDG_DATA_HOME/vorka,
//   which is then used in place of the shipped one.
// The package tells itself by a marker file in its program folder; nothing else decides the kind.

#include <QString>

namespace ProgramPlaces {

// The marker file the package puts in its program folder.
constexpr const char* kPackageMarker = "vorka-packaged";

// True when the program folder (GetAppPath) holds the package's marker.
bool Packaged();
// False for a packaged install: its files are replaced only by the package manager.
inline bool SelfUpdates()
{
    return !Packaged();
}

// Folders the program writes into, each ending in '/': the program folder itself, or for a packaged
// install the matching XDG folder with "vorka/" appended. The folders are not made here.
QString SettingsFolder(); // vorka.cfg
QString LogFolder();      // logs.txt
QString WorkFolder();     // temp/ and other files that may be deleted at any time

// The folder for the user's own data in every install: ${XDG_DATA_HOME:-~/.local/share}/vorka/.
QString UserDataFolder();
// The folder where companion programs fetched from the site are unpacked: the program folder, or for a
// packaged install the user's data folder.
QString FetchedProgramsFolder();
// The program `name` that this one starts (such as vorka-xlsread): it lies beside the running program
// file in every install, whatever folder the program's data is kept in. VORKA_PROGRAM_DIR names another
// folder (the tests run from their own).
QString ProgramFile(const QString& name);

// The segment store named `name`: for a packaged install the user's own store in UserDataFolder() when
// there is one, else the shipped store in the program folder's "Data/".
QString StorePath(const QString& name);
// The shipped store in the program folder's "Data/", whatever the install.
QString ShippedStorePath(const QString& name);
// The user's store of a packaged install: UserDataFolder() + name.
QString UserStorePath(const QString& name);
// Where the derived copy of a store's rows lives: beside the store, except for a packaged install's
// shipped store, whose folder is not the user's: there it is in WorkFolder().
QString SegmentCopyPath(const QString& storePath);

} // namespace ProgramPlaces

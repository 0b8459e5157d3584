#pragma once

#include <QString>

// The client's data folder and its files are the user's alone: other local users read
// neither the database nor the preferences.
namespace PrivateFiles {

// Creates the folder (and its parents) when missing and leaves it rwx for the owner only.
bool makeFolder(const QString &path);
// Read and write for the owner only; false when the file is missing or the change failed.
bool restrict(const QString &file);
// Creates an empty file readable by the owner only when none exists yet, so whatever
// opens it later (SQLite copies the mode to its -wal and -shm files) starts private.
bool createPrivate(const QString &file);

} // namespace PrivateFiles

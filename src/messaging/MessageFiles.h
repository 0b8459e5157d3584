#pragma once

#include <QString>

#include "messaging/db/Records.h"

// What a message's "file" may become on this machine. A received message names its files
// itself, so only web addresses and the application's own cache copies of them are used:
// a local or network path in it is never opened, shown or uploaded.
class MessageFiles
{
public:
    // An http(s) address, whatever the case of its scheme.
    static bool isWebAddress(const QString &value);
    // A network share ("\\host\x", "//host/x") or a "file:" address naming one.
    static bool isNetworkPath(const QString &value);
    // Whether the canonical form of an existing path lies inside the cache folder.
    static bool isInCache(const QString &path);
    // The file as it may be shown or opened, or empty: a web address as it is; a local
    // path only inside the cache for a received message, and never a network path.
    static QString usableFile(const Message &message, const QString &file);
    // "<cache>/Voice/<sha-1 of the address>[.<ext>]", the extension checked as for downloads;
    // empty when the result would not lie inside the cache.
    static QString voicePathFor(const QString &address);
    // The address without its query, fragment and user info, for logs.
    static QString forLog(const QString &address);

private:
    static QString usableFile(const QString &file, bool received);
};

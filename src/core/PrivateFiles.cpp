/*
 * Creates folders and files and sets owner-only permissions afterwards, so paths that already
 * existed are tightened as well.
 */
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace PrivateFiles {

bool makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool restrict(const QString &file)
{
    if (!QFileInfo::exists(file))
        return false;
    return QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

bool createPrivate(const QString &file)
{
    const QByteArray name = QFile::encodeName(file);
    // Without O_TRUNC an existing file keeps its content; the mode given here applies only to a
    // new one, hence restrict().
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return restrict(file);
}

} // namespace PrivateFiles

#pragma once

// Files a test makes outside its cache go into a folder of this process only: test
// programs of several build trees run side by side on one machine, and a shared name
// in /tmp lets one read what another is still writing.

#include <QDir>
#include <QTemporaryDir>

namespace testtmp {

inline QDir scratch()
{
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("kavrel-test-XXXXXX")));
    return QDir(dir.path());
}

} // namespace testtmp

#pragma once

// What the fuzz targets share: the input as Qt types, an application object made once,
// and a quiet message handler (a target that logs on every input runs a fraction as fast).

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // A fatal message is a finding: it aborts like an assertion does.
    if (type == QtFatalMsg) {
        fprintf(stderr, "%s\n", qPrintable(message));
        abort();
    }
}

// The application object (App = QCoreApplication or QGuiApplication), made on the first
// call and kept to the end of the process, as a program's is; test paths, so nothing
// reaches the user's folders.
template<typename App = QCoreApplication>
App *application()
{
    static App *const app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        qInstallMessageHandler(quiet);
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        return new App(argc, argv);
    }();
    return app;
}

} // namespace fuzz

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Pictures come only from http(s) addresses and the bundled assets ("assets/..." beside
// the program). Anything else — local paths, file:, qrc:, data:, a path climbing out of
// assets/ — gives an empty URL, and the views show their fallback.
QUrl safeImageUrl(const QString &source);

class ImageSource : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ImageSource(QObject *parent = nullptr) : QObject(parent) {}

    // The URL to load `source` from, or an empty URL when it may not be loaded.
    Q_INVOKABLE QUrl url(const QString &source) const;
    // A bundled asset by its path below the program's folder ("assets/images/x.png").
    Q_INVOKABLE QUrl asset(const QString &path) const { return url(path); }
};

#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Loads the media library and has it prepare GStreamer before any Qt
// Multimedia item of a view exists. Qt Multimedia starts GStreamer's device providers
// with its first object, so a view declares this as its first child: QML builds the
// children in their order, and the Multimedia items come after it.
class MediaSetup : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit MediaSetup(QObject *parent = nullptr);
};

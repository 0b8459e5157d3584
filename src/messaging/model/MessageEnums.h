#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The state of a message. Each value equals the number stored in the "status" columns,
// so maps carry the number and QML compares it with MessageStatus.<name> (MessageStatusQml).
namespace MessageStatus {
Q_NAMESPACE

enum Value { sending = 0, finish = 1, error = 4, unread = 2, read = 3, downloading = 5 };
Q_ENUM_NS(Value)

// A stored number back to its value: nothing gives `fallback`, an unknown number `finish`.
Value fromNumber(const QVariant &stored, Value fallback);
// "MessageStatus.sending" and so on.
QString text(Value value);

} // namespace MessageStatus

// QML finds enum values only by names that begin with a capital letter: a namespace's
// MessageStatus.sending reads as undefined there. This object gives QML the same names.
class MessageStatusQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageStatus)
    QML_SINGLETON
    Q_PROPERTY(int sending READ sending CONSTANT)
    Q_PROPERTY(int finish READ finish CONSTANT)
    Q_PROPERTY(int error READ error CONSTANT)
    Q_PROPERTY(int unread READ unread CONSTANT)
    Q_PROPERTY(int read READ read CONSTANT)
    Q_PROPERTY(int downloading READ downloading CONSTANT)

public:
    using QObject::QObject;
    int sending() const { return MessageStatus::sending; }
    int finish() const { return MessageStatus::finish; }
    int error() const { return MessageStatus::error; }
    int unread() const { return MessageStatus::unread; }
    int read() const { return MessageStatus::read; }
    int downloading() const { return MessageStatus::downloading; }
};

// The kind of a message: its "type" on the wire and "msg_type" in a row.
namespace MessageType {
Q_NAMESPACE
QML_ELEMENT

enum Value {
    text,
    image,
    sound,
    video,
    call,
    video_call,
    voice_call,
    file,
    doc,
    map,
    shop,
    card,
    error,
    waring,
    tip,
    response
};
Q_ENUM_NS(Value)

// By name; a text that names no type reads as `text`.
Value fromString(const QString &name);
QString name(Value value);

} // namespace MessageType

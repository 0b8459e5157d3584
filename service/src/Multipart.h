#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Service {

namespace Multipart {

// One part of a multipart/form-data body. A part with a "filename" parameter in its
// Content-Disposition is a file, whatever its content.
struct Part
{
    QString name;
    QString fileName;
    bool isFile = false;
    QByteArray contentType;
    QByteArray data;
};

// The parsed form, parts in body order. A name may occur several times (list values).
class Form
{
public:
    QList<Part> parts;

    bool has(const QString &name) const;
    // The first plain field of that name as UTF-8 text, or the empty text.
    QString value(const QString &name) const;
    QStringList values(const QString &name) const;
    // The first file part of that name, or nullptr.
    const Part *file(const QString &name) const;
};

struct Limits
{
    int maxParts = 256;
    int maxHeaderBytes = 8 * 1024;
};

struct Result
{
    bool ok = false;
    QString error; // set when !ok, a short English sentence for the error reply
    Form form;
};

// The boundary parameter of a multipart/form-data Content-Type, or an empty array
// (with *error set) when the type is something else or the boundary is unusable.
QByteArray boundaryOf(const QByteArray &contentType, QString *error);

// Parses a multipart/form-data body. Every malformed input gives ok == false with a
// reason; nothing is read outside the body.
Result parse(const QByteArray &contentType, const QByteArray &body, const Limits &limits = {});

} // namespace Multipart

} // namespace Service

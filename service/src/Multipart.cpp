/*
 * Turns a multipart/form-data request into a list of parts and answers lookups on that list by
 * field name. The parser takes the boundary from the Content-Type header, finds the first
 * delimiter, then walks the body from delimiter to delimiter, reading a part's headers before its
 * data. One header-value splitter serves both the request's Content-Type and the
 * Content-Disposition of a part. A failure at any step drops the parts read so far, so a caller
 * gets either a complete form or an error text.
 */
#include "Multipart.h"

#include <QByteArrayView>
#include <QHash>
#include <QUrl>

namespace Service {

namespace Multipart {

namespace {

// CR and LF are left out on purpose: the padding loop in parse() has to stop at the CR that ends a
// delimiter line.
bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

// Splits "type; a=b; c="d;e"" into the lower-cased type and its parameters
// (names lower-cased, quoted values unescaped). Returns false on a syntax error.
bool parseHeaderValue(QByteArrayView text, QByteArray *type, QHash<QByteArray, QByteArray> *params)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipSpace = [&] {
        while (i < n && isSpace(text[i]))
            ++i;
    };

    skipSpace();
    const qsizetype typeStart = i;
    while (i < n && text[i] != ';')
        ++i;
    *type = text.sliced(typeStart, i - typeStart).trimmed().toByteArray().toLower();

    // At the top of the loop i stands on the ";" before a parameter. In "form-data; name=a b" the
    // value ends at the blank, the next round finds "b" instead of ";" and the header is refused.
    while (i < n) {
        if (text[i] != ';')
            return false;
        ++i;
        skipSpace();
        if (i == n)
            break; // a trailing ";" is tolerated
        const qsizetype nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ';' && !isSpace(text[i]))
            ++i;
        const QByteArray name = text.sliced(nameStart, i - nameStart).toByteArray().toLower();
        skipSpace();
        // Refuses an empty name, as in ";;", and a bare word without "=", as in "; inline". Blanks
        // around "=" are accepted.
        if (name.isEmpty() || i == n || text[i] != '=')
            return false;
        ++i;
        skipSpace();
        QByteArray value;
        if (i < n && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char c = text[i++];
                // A backslash takes the next character literally, so \" does not close the value.
                // As the last character of the text it is kept as it is, and the value then fails
                // as unclosed.
                if (c == '\\' && i < n) {
                    value.append(text[i++]);
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value.append(c);
                }
            }
            if (!closed)
                return false;
        } else {
            const qsizetype valueStart = i;
            while (i < n && text[i] != ';' && !isSpace(text[i]))
                ++i;
            value = text.sliced(valueStart, i - valueStart).toByteArray();
        }
        skipSpace();
        // A repeated parameter overwrites the earlier one, so the last value wins.
        params->insert(name, value);
    }
    return true;
}

// RFC 5987 ext-value: charset'language'percent-encoded
QString decodeExtValue(const QByteArray &value)
{
    // For utf-8'en'%C3%A9.txt the quotes are found at 5 and 8: the charset is "utf-8", the
    // language is skipped and the rest decodes to "é.txt". Fewer than two quotes give an empty
    // string.
    const qsizetype first = value.indexOf('\'');
    const qsizetype second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return {};
    const QByteArray charset = value.left(first).toLower();
    const QByteArray decoded = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "utf-8")
        return QString::fromUtf8(decoded);
    if (charset == "iso-8859-1")
        return QString::fromLatin1(decoded);
    return {};
}

} // namespace

// Counts files as well as plain fields, while value() and values() skip files. A name can
// therefore be present here and still have an empty value().
bool Form::has(const QString &name) const
{
    for (const Part &part : parts)
        if (part.name == name)
            return true;
    return false;
}

QString Form::value(const QString &name) const
{
    for (const Part &part : parts)
        if (part.name == name && !part.isFile)
            return QString::fromUtf8(part.data);
    return {};
}

QStringList Form::values(const QString &name) const
{
    QStringList out;
    for (const Part &part : parts)
        if (part.name == name && !part.isFile)
            out.append(QString::fromUtf8(part.data));
    return out;
}

// The pointer leads into the parts list, so it holds as long as the form lives and its list is not
// changed.
const Part *Form::file(const QString &name) const
{
    for (const Part &part : parts)
        if (part.name == name && part.isFile)
            return &part;
    return nullptr;
}

QByteArray boundaryOf(const QByteArray &contentType, QString *error)
{
    QByteArray type;
    QHash<QByteArray, QByteArray> params;
    if (!parseHeaderValue(contentType, &type, &params)) {
        *error = QStringLiteral("Malformed Content-Type header");
        return {};
    }
    if (type != "multipart/form-data") {
        *error = QStringLiteral("The body must be multipart/form-data");
        return {};
    }
    const QByteArray boundary = params.value("boundary");
    // RFC 2046 allows 1 to 70 characters; nothing that could break the line structure.
    if (boundary.isEmpty() || boundary.size() > 70) {
        *error = QStringLiteral("Missing or invalid multipart boundary");
        return {};
    }
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise compare as
    // negative.
    for (const char c : boundary) {
        if (c == '\r' || c == '\n' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
            *error = QStringLiteral("Missing or invalid multipart boundary");
            return {};
        }
    }
    return boundary;
}

Result parse(const QByteArray &contentType, const QByteArray &body, const Limits &limits)
{
    Result result;
    auto fail = [&result](const char *why) {
        result.ok = false;
        result.error = QString::fromLatin1(why);
        result.form.parts.clear();
        return result;
    };

    QString boundaryError;
    const QByteArray boundary = boundaryOf(contentType, &boundaryError);
    if (boundary.isEmpty()) {
        result.error = boundaryError;
        return result;
    }

    // The line break before a delimiter belongs to the delimiter and not to the data. Searching
    // with it included keeps a part's content from gaining two bytes at its end.
    const QByteArray delimiter = "--" + boundary;
    const QByteArray innerDelimiter = "\r\n" + delimiter;

    // The first delimiter starts the body or follows a preamble line.
    qsizetype pos;
    if (body.startsWith(delimiter)) {
        pos = 0;
    } else {
        pos = body.indexOf(innerDelimiter);
        if (pos < 0)
            return fail("Multipart body without its boundary");
        pos += 2;
    }

    // Each round starts with pos on the two dashes of a delimiter. The code before the loop and
    // its last statement both keep this by stepping over the CRLF.
    for (;;) {
        pos += delimiter.size();
        // mid() yields a shorter array near the end of the body, so a body cut off here compares
        // unequal and ends as a malformed delimiter line.
        if (body.mid(pos, 2) == "--") {
            result.ok = true; // close delimiter; any epilogue is ignored
            return result;
        }
        while (pos < body.size() && isSpace(body[pos]))
            ++pos;
        if (body.mid(pos, 2) != "\r\n")
            return fail("Malformed multipart delimiter line");
        pos += 2;

        // Checked before the next part is read: with maxParts 256, a body of exactly 256 parts
        // passes and the 257th fails.
        if (result.form.parts.size() >= limits.maxParts)
            return fail("Too many parts in the multipart body");

        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        // A part without headers has its blank line right away.
        const bool noHeaders = body.mid(pos, 2) == "\r\n";
        if (!noHeaders && (headerEnd < 0 || headerEnd - pos > limits.maxHeaderBytes))
            return fail("Malformed or oversized part headers");

        Part part;
        bool sawDisposition = false;
        // Skips the blank line: 2 bytes when the part has no headers, else the 4 bytes of the CRLF
        // pair. A part without headers is still refused further down, since it has no name.
        const qsizetype dataStart = noHeaders ? pos + 2 : headerEnd + 4;
        if (!noHeaders) {
            const QList<QByteArray> lines = body.mid(pos, headerEnd - pos).split('\n');
            for (QByteArray line : lines) {
                // Splitting at LF leaves a CR on the lines before the last one; the last has none
                // because headerEnd points at its CR.
                if (line.endsWith('\r'))
                    line.chop(1);
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    return fail("Malformed part header line");
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-disposition") {
                    QByteArray dispType;
                    QHash<QByteArray, QByteArray> params;
                    if (!parseHeaderValue(value, &dispType, &params) || dispType != "form-data")
                        return fail("Malformed Content-Disposition of a part");
                    part.name = QString::fromUtf8(params.value("name"));
                    // The extended form wins when both are sent. If it cannot be decoded, the part
                    // still counts as a file, with an empty file name.
                    if (params.contains("filename*")) {
                        part.isFile = true;
                        part.fileName = decodeExtValue(params.value("filename*"));
                    } else if (params.contains("filename")) {
                        part.isFile = true;
                        part.fileName = QString::fromUtf8(params.value("filename"));
                    }
                    sawDisposition = true;
                } else if (name == "content-type") {
                    part.contentType = value;
                }
            }
        }
        if (!sawDisposition || part.name.isEmpty())
            return fail("A part without a form-data name");

        // The search starts right at the data, so an empty value is found at once and gives a size
        // of 0.
        const qsizetype next = body.indexOf(innerDelimiter, dataStart);
        if (next < 0)
            return fail("Unterminated multipart part");
        part.data = body.mid(dataStart, next - dataStart);
        result.form.parts.append(std::move(part));
        pos = next + 2;
    }
}

} // namespace Multipart

} // namespace Service

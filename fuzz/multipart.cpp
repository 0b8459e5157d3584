// The service's multipart/form-data reader: the first line of the input is the
// Content-Type, the rest the body. Whatever it is, the parser answers within the body.
#include "FuzzSupport.h"
#include "Multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    const QByteArray type = newline < 0 ? input : input.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    QString error;
    (void)Service::Multipart::boundaryOf(type, &error);
    const Service::Multipart::Result r = Service::Multipart::parse(type, body, {});
    if (r.ok) {
        qsizetype total = 0;
        for (const Service::Multipart::Part &p : r.form.parts)
            total += p.data.size();
        if (total > body.size() || r.form.parts.size() > 256)
            abort();
        for (const Service::Multipart::Part &p : r.form.parts) {
            (void)r.form.value(p.name);
            (void)r.form.file(p.name);
        }
    } else if (r.error.isEmpty()) {
        abort(); // a refusal always says why
    }
    return 0;
}

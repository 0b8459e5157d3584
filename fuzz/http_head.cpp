// The service's reading of a request's header section: every input gets 0 or an error
// status, and a sound one yields a request whose parts hold together.
#include "FuzzSupport.h"
#include "HttpTransport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    const QByteArray section = fuzz::bytes(data, size);
    Service::HttpRequest request;
    qint64 length = -1;
    bool keepAlive = false;
    const int status = Service::HttpRequest::parseHead(section, &request, &length, &keepAlive);
    if (status != 0 && status != 400 && status != 431 && status != 501 && status != 505)
        abort();
    if (status == 0) {
        if (length < 0 || !request.url().isValid() || request.methodText().isEmpty())
            abort();
        // What the routes read of every request.
        (void)request.url().path();
        (void)request.url().query();
        (void)request.value("Content-Type");
        (void)request.hasHeader("Upgrade");
    }
    return 0;
}

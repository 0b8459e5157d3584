// The client's reading of a REST reply: a 2xx body becomes its object or a BadReply, any
// other status the service's error, with the alert or confirm its "data" asks for. The
// dialogs are answered at once, so the page moves they name run too.
#include "FuzzSupport.h"

#include "core/Request.h"
#include "core/Request_p.h"
#include "core/RequestFeedback.h"

namespace {

// Answers every dialog at once; remembers nothing.
class Answering : public RequestFeedback
{
public:
    void toast(const QString &) override {}
    void dialog(const QString &, const QString &, std::function<void()> onClosed) override { onClosed(); }
    void confirm(const QString &, const QString &, const QString &, std::function<void()> onConfirm,
                 std::function<void()> onCancel) override
    {
        onConfirm();
        onCancel();
    }
    void back() override {}
    void navigateReplace(const QString &path) override
    {
        if (path.isEmpty())
            abort(); // an empty action closes the page instead
    }
    QCoro::Task<void> sessionExpired() override { co_return; }
    void offerUpdate(const UpdateOffer &, std::function<void()>) override {}
    void openExternal(const QUrl &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Answering answering;
    static const bool ready = [] {
        fuzz::application();
        RequestFeedback::set(&answering);
        return true;
    }();
    (void)ready;
    if (size < 1)
        return 0;
    // The first byte picks the status: a success, a refusal, a server error.
    static const int statuses[] = {200, 201, 204, 400, 403, 404, 409, 422, 429, 500, 502, 503};
    const int status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    try {
        (void)RequestReply::decode(status, body, data[0] & 0x80);
        if (status >= 300)
            abort(); // only a success returns
    } catch (const RequestError &e) {
        if (status < 300 ? e.kind() != RequestError::BadReply : e.kind() != RequestError::Service)
            abort();
        if (e.message().isEmpty() || e.status() != status)
            abort();
    }
    return 0;
}

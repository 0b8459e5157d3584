/*
 * Sends one code request at a time and, once it is accepted, counts down from a start time on the
 * monotonic clock. request() records that start and runs the timer, whose timeouts call tick().
 * Until tick() reaches zero and stops the timer, request() refuses another send.
 */
#include "account/SmsCode_p.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Request.h"
#include "core/UI.h"
#include "core/api/index_api.h"

#include <QPointer>

namespace {
std::chrono::milliseconds g_tick{1000};
}

SmsCode::SmsCode(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(g_tick);
    connect(&m_timer, &QTimer::timeout, this, &SmsCode::tick);
}

void SmsCode::setPurpose(const QString &purpose)
{
    if (m_purpose == purpose)
        return;
    m_purpose = purpose;
    emit purposeChanged();
}

void SmsCode::setCountdown(int value)
{
    if (m_countdown == value)
        return;
    m_countdown = value;
    emit countdownChanged();
}

QCoro::Task<bool> SmsCode::request(QString countryNum, QString phone)
{
    if (m_countdown > 0 || m_sending)
        co_return false;
    m_sending = true;
    emit sendingChanged();
    // This object may be destroyed while the reply is awaited, so members are touched afterwards
    // only if this pointer still holds.
    QPointer<SmsCode> self(this);

    // The code, the number and the purpose stay out of the log.
    api::SmsRequest form{.type = m_purpose, .countryNum = countryNum, .phone = phone};
    UI::showLoading();
    bool accepted = true;
    try {
        co_await api::postSendSms(std::move(form));
    } catch (const RequestError &e) {
        accepted = false;
        // Refused before sending: the request layer has shown nothing.
        if (e.kind() == RequestError::Invalid)
            UI::showToast(e.message());
    } catch (const std::exception &) {
        accepted = false;
    }
    // Comes before the check of self, so the mask goes even when this object is gone.
    UI::dismissLoading();
    if (!self)
        co_return false;
    m_sending = false;
    emit sendingChanged();
    if (!accepted) {
        qCWarning(lcAccount).noquote() << QStringLiteral("the SMS code request failed");
        co_return false;
    }
    m_startedMs = Clock::instance()->monotonicMs();
    setCountdown(kSeconds);
    // Picks up an interval changed since construction.
    m_timer.setInterval(g_tick);
    m_timer.start();
    co_return true;
}

QCoro::QmlTask SmsCode::send(const QString &countryNum, const QString &phone)
{
    return request(countryNum, phone);
}

void SmsCode::tick()
{
    const qint64 elapsed = Clock::instance()->monotonicMs() - m_startedMs;
    // Whole seconds count: 2500 ms elapsed leaves 88, and a tick later than 90 s gives 0, not a
    // negative.
    const int left = qMax(0, kSeconds - int(elapsed / 1000));
    setCountdown(left);
    if (left <= 0)
        m_timer.stop();
}

void SmsCode::setTickInterval(std::chrono::milliseconds interval)
{
    g_tick = interval;
}

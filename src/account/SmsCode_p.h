#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <chrono>

// The SMS-code request of a form page and its countdown. Each page owns one; the
// countdown ends with the page. The remaining seconds are read from the Clock, so the
// label is right however late the ticks come.
class SmsCode : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // "register", "find_password" or "bind".
    Q_PROPERTY(QString purpose READ purpose WRITE setPurpose NOTIFY purposeChanged)
    // Seconds left before another code may be asked for; 0: "Send code" shows.
    Q_PROPERTY(int countdown READ countdown NOTIFY countdownChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)

public:
    static constexpr int kSeconds = 90;

    explicit SmsCode(QObject *parent = nullptr);

    QString purpose() const { return m_purpose; }
    void setPurpose(const QString &purpose);
    int countdown() const { return m_countdown; }
    bool sending() const { return m_sending; }
    bool ticking() const { return m_timer.isActive(); }

    // Asks the service for a code for the number under the loading mask; the countdown
    // starts when it accepted. False (nothing started) while counting, while a request
    // runs, or when the request failed (its message has been shown).
    QCoro::Task<bool> request(QString countryNum, QString phone);
    Q_INVOKABLE QCoro::QmlTask send(const QString &countryNum, const QString &phone);

    // One tick of the countdown (the timer's).
    void tick();

    // Tests shorten the tick; the product ticks every second.
    static void setTickInterval(std::chrono::milliseconds interval);

signals:
    void purposeChanged();
    void countdownChanged();
    void sendingChanged();

private:
    void setCountdown(int value);

    QString m_purpose;
    int m_countdown = 0;
    bool m_sending = false;
    qint64 m_startedMs = 0;
    QTimer m_timer;
};

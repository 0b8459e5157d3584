#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// Deployment settings. Read once from the settings file (KAVREL_SETTINGS names it,
// otherwise the first found of "kavrel.ini" beside the program,
// $XDG_CONFIG_HOME/Kavrel/kavrel.ini and /etc/xdg/Kavrel/kavrel.ini), each value
// overridable by its environment variable (one that is set and not empty). Secrets (the TURN
// credential) are never logged: log describe() instead of the values.
class Config
{
public:
    static QString serviceUrl();       // KAVREL_SERVICE_URL, base address "https://host:port"
    static QString qrBase();           // KAVREL_QR_BASE, ends in "/"
    static QString stunUrl();          // KAVREL_STUN_URL, "stun:host:port"
    static QString turnUrl();          // KAVREL_TURN_URL, "turn:host:3478"
    static QString turnUser();         // KAVREL_TURN_USER
    static QString turnCredential();   // KAVREL_TURN_CREDENTIAL
    // KAVREL_ICE_LOCAL_ADDRESSES: the local addresses ICE gathers on, comma- or
    // space-separated; empty for every interface. "127.0.0.1" for two clients on one machine.
    static QStringList iceLocalAddresses();
    // KAVREL_ICE_RELAY_ONLY: calls offer relayed candidates only ("true"; default false).
    static bool iceRelayOnly();
    static QString callMedia();        // KAVREL_CALL_MEDIA, "devices" (default) or "test" (test sources)
    // KAVREL_CALL_RING_TIMEOUT: seconds a placed call rings before it ends unanswered (60).
    static int callRingSeconds();
    static QString serviceCenterUrl(); // KAVREL_SERVICE_CENTER_URL
    static QString agreementUrl();     // KAVREL_AGREEMENT_URL
    static QString privacyUrl();       // KAVREL_PRIVACY_URL
    static QString publicKeyPath();    // KAVREL_PUBLIC_KEY, default "key/public.pem" beside the program
    static QString caFile();           // KAVREL_CA_FILE, extra CA trusted for the service

    // [{"url": stun}, {"url": turn, "username": ..., "credential": ...}]
    static QVariantList iceServers();

    // serviceUrl() with "wss://" in place of "https://" (ws for http) and "/service" appended.
    static QString socketUrl();

    // The settings file that was (or would have been) read.
    static QString settingsFile();

    // A one-line summary for logs; the TURN user name and credential show only
    // whether they are set, and passwords inside addresses are removed.
    static QString describe();

    // Drops the cached values so the next read sees the file and environment again.
    static void reload();
};

#pragma once

#include <QString>
#include <QStringList>

#include "messaging/db/Records.h"

#include <QCoroTask>

// The native file dialogs, behind an interface so tests can answer them.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    // The chosen paths in dialog order; empty when cancelled.
    virtual QCoro::Task<QStringList> openFiles(QString filter, bool multiple) = 0;
    // The chosen target; empty when cancelled.
    virtual QCoro::Task<QString> saveFile(QString suggestedName) = 0;

    // Never null; set(nullptr) restores the native one. No ownership is taken.
    static FileDialogs *get();
    static void set(FileDialogs *dialogs);
};

// What a picker offers. `type` is "any", "media", "image", "video", "audio" or "custom"
// (then `extensions` choose, a leading dot dropped); a count above 1 allows several files.
struct PickerOptions
{
    QString type = QStringLiteral("any");
    QStringList extensions;
    int count = 1;
};

// Picking files, downloading a message's file into the cache and saving it elsewhere.
class FileAction
{
public:
    // Throws std::invalid_argument for a type that names none of the picker types.
    static QCoro::Task<QStringList> chooseFile(PickerOptions options = {});
    // chooseFile for images (the options' type is ignored); nothing is cropped on the desktop.
    static QCoro::Task<QStringList> chooseImage(PickerOptions options = {});
    // The file filter of a picker type and extensions.
    static QString filterFor(const QString &type, const QStringList &extensions);

    // Downloads the address into the cache's "Downloads" folder while the message shows
    // the progress; the local path, or empty on failure.
    // Only http(s) addresses. The row gets the local path as "file" (the address kept as
    // "file_url"); "downloading" and the progress reach only the open lists.
    static QCoro::Task<QString> downloadFile(QString address, Message message, bool showError = true);
    // Whether this process is downloading the file of that message now.
    static bool isDownloading(const QString &uuid);
    // Saves a message's file (a path or an address) where the user chooses.
    static QCoro::Task<> save(QString path, QString name, Message message);

    // "<cache>/Downloads/<new uuid>[.<ext>]"; the extension is the address's text after
    // its last ".", kept only when it is 1 to 10 letters or digits.
    static QString downloadPathFor(const QString &address);
};

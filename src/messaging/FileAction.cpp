/*
 * Picks files, downloads message attachments into the cache folder and saves a file to a place the
 * user chooses. Saving first resolves its path to a local file, from the image cache, by a
 * download or from the message's "file_url", and only then asks for the destination and copies. A
 * download shows its progress in the open lists through ChatLogic and writes the final path to the
 * message through ImMessageAction. A process-wide set of message uuids keeps a second download of
 * the same message from starting while one runs.
 */
#include "messaging/FileAction.h"

#include <QJsonObject>

#include "messaging/ChatLogic.h"
#include "core/Clock.h"
#include "core/Global.h"
#include "messaging/ImMessageEngine_p.h"
#include "core/Localization.h"
#include "core/Request.h"
#include "core/Session.h"
#include "core/UI.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <stdexcept>

using namespace engine;

namespace {

class NativeFileDialogs : public FileDialogs
{
public:
    QCoro::Task<QStringList> openFiles(QString filter, bool multiple) override
    {
        if (multiple)
            co_return QFileDialog::getOpenFileNames(nullptr, QString(), QString(), filter);
        const QString one = QFileDialog::getOpenFileName(nullptr, QString(), QString(), filter);
        // A cancelled single choice gives an empty string; it becomes an empty list, so callers
        // test for "nothing chosen" the same way in both modes.
        co_return one.isEmpty() ? QStringList() : QStringList{one};
    }
    QCoro::Task<QString> saveFile(QString suggestedName) override
    {
        co_return QFileDialog::getSaveFileName(nullptr, QString(), suggestedName);
    }
};

// Returns a reference to the pointer so that FileDialogs::set can assign through it. Null means
// the native dialogs are used.
FileDialogs *&installed()
{
    static FileDialogs *dialogs = nullptr;
    return dialogs;
}

// Copies into a temporary file beside the target and renames it over the target, so a
// copy that fails halfway leaves whatever was there before (the dialog asked before
// overwriting).
bool copyOver(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (!source.atEnd()) {
        // Reads at most 1 MiB (1 << 20 bytes) at a time, so a large file is never held in memory
        // whole.
        chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            break;
        if (target.write(chunk) != chunk.size())
            break;
    }
    // Both breaks above end up here. Cancelling discards the temporary file, and the target is
    // only replaced by commit().
    if (source.error() != QFileDevice::NoError || target.error() != QFileDevice::NoError) {
        target.cancelWriting();
        return false;
    }
    return target.commit();
}

// The content of a download as the open lists show it. Progress and "downloading" never
// reach the row: a download that is not running in this process is never "downloading".
struct DownloadState
{
    QString uuid;
    // Empty when the message content could not be parsed; the download then still runs, but
    // nothing is shown or patched.
    std::optional<QVariantMap> content;
    // -1 stands for "no percentage known", which is also what an unknown total gives.
    int lastPercent = -1;
    qint64 got = 0, all = 0;
    // A download that outlives its session writes nothing into the next one.
    Session::Guard guard;

    // Changes only what the open lists display; the lasting change is made by patchMessageContent
    // after the download.
    void show()
    {
        if (content && guard.alive())
            ChatLogic::updateMessageByUUID(uuid, MessageChange{.content = jsonText(*content)});
    }
};

QSet<QString> &runningDownloads()
{
    static QSet<QString> uuids;
    return uuids;
}

// Marks a message's download as running for as long as it lives.
struct Running
{
    QString uuid;
    explicit Running(QString id) : uuid(std::move(id))
    {
        // Messages without a uuid can't be told apart, so they are never marked and don't block
        // one another.
        if (!uuid.isEmpty())
            runningDownloads().insert(uuid);
    }
    ~Running()
    {
        if (!uuid.isEmpty())
            runningDownloads().remove(uuid);
    }
    // A copy's destructor would remove the mark while the original download is still running.
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;
};

// Gives the part after the last dot if it is one to ten ASCII letters or digits, else an empty
// string: "a.tar.gz" gives "gz", while "notes" and "a.b c" give nothing.
QString extensionOf(const QString &path)
{
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    if (dot < 0)
        return {};
    const QString ext = path.mid(dot + 1);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    return plain.match(ext).hasMatch() ? ext : QString();
}

} // namespace

FileDialogs *FileDialogs::get()
{
    static NativeFileDialogs native;
    return installed() ? installed() : &native;
}

// The pointer is kept as it is and never deleted here, so the caller must keep the object alive
// while it is installed. Passing null brings the native dialogs back.
void FileDialogs::set(FileDialogs *dialogs)
{
    installed() = dialogs;
}

// Builds a dialog filter such as "(*.mp4 *.mov)". Given extensions replace the built-in list of a
// type; "any" and "custom" have no such list, so without extensions they give an empty string,
// meaning no filter. An unknown type throws std::invalid_argument.
QString FileAction::filterFor(const QString &type, const QStringList &extensions)
{
    auto patterns = [](const QStringList &exts) {
        QStringList out;
        for (const QString &e : exts)
            out.append(QStringLiteral("*.") + e);
        return out.join(QLatin1Char(' '));
    };
    static const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp")};
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"),
                                    QStringLiteral("mkv"), QStringLiteral("webm")};
    static const QStringList audio{QStringLiteral("mp3"), QStringLiteral("aac"), QStringLiteral("wav"),
                                   QStringLiteral("m4a"), QStringLiteral("ogg")};
    QStringList exts;
    if (type == QLatin1String("any"))
        exts = extensions;
    else if (type == QLatin1String("image"))
        exts = extensions.isEmpty() ? images : extensions;
    else if (type == QLatin1String("video"))
        exts = extensions.isEmpty() ? videos : extensions;
    else if (type == QLatin1String("audio"))
        exts = extensions.isEmpty() ? audio : extensions;
    else if (type == QLatin1String("media"))
        exts = extensions.isEmpty() ? images + videos : extensions;
    else if (type == QLatin1String("custom"))
        exts = extensions;
    else
        throw std::invalid_argument("unknown file type");
    return exts.isEmpty() ? QString() : QStringLiteral("(") + patterns(exts) + QLatin1Char(')');
}

QCoro::Task<QStringList> FileAction::chooseFile(PickerOptions options)
{
    QStringList extensions;
    for (QString e : std::as_const(options.extensions)) {
        // filterFor puts "*." before each extension, so ".pdf" must lose its dot or the pattern
        // would be "*..pdf".
        if (e.startsWith(QLatin1Char('.')))
            e.remove(0, 1);
        extensions.append(e);
    }
    const QString filter = filterFor(options.type, extensions);
    co_return co_await FileDialogs::get()->openFiles(filter, options.count > 1);
}

QCoro::Task<QStringList> FileAction::chooseImage(PickerOptions options)
{
    options.type = QStringLiteral("image");
    co_return co_await chooseFile(std::move(options));
}

QString FileAction::downloadPathFor(const QString &address)
{
    // The name is ours: nothing in the address can choose the folder or the kind of file.
    const QString path = QUrl(address).path();
    // Cutting at the last slash keeps a dot in a folder name from counting: "/v1.2/file" has no
    // extension. QUrl::path() has already left out the query.
    const QString ext = extensionOf(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    const QString folder = QDir(cacheFolder()).filePath(QStringLiteral("Downloads"));
    QDir().mkpath(folder);
    QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!ext.isEmpty())
        name += QLatin1Char('.') + ext;
    return QDir(folder).filePath(name);
}

bool FileAction::isDownloading(const QString &uuid)
{
    return !uuid.isEmpty() && runningDownloads().contains(uuid);
}

// Returns the local path, or an empty string when the address is no URL, the message is already
// downloading, the session ended or the download failed. Failures thrown as std::exception are
// caught here, so callers only test for empty.
QCoro::Task<QString> FileAction::downloadFile(QString address, Message message, bool showError)
{
    // Shared because the progress callback keeps its own reference to the state.
    auto st = std::make_shared<DownloadState>();
    st->uuid = message.uuid;
    st->content = parseObject(message.content);
    if (!Global::isUrl(address) || isDownloading(st->uuid))
        co_return QString();
    const QString target = downloadPathFor(address);
    // The file doesn't exist yet, so its folder is checked before anything is fetched; the file
    // itself is checked after the download.
    if (!insideCache(QFileInfo(target).absolutePath()))
        co_return QString();
    // Lives in the coroutine frame, so the mark lasts across every co_await and is removed on each
    // way out.
    const Running running{st->uuid};
    QString result;
    try {
        if (st->content) {
            st->content->insert(QStringLiteral("downloading"), true);
            st->show();
        }
        const Request::Progress onProgress = [st](qint64 received, qint64 total) {
            st->got = received;
            st->all = total;
            if (!st->content)
                return;
            const int percent = total > 0 ? int(received * 100 / total) : -1;
            // Redraws only when the whole percentage changes: 512 of 2048 bytes gives 25, and
            // later calls are skipped until 26. The last call, where received equals total, always
            // goes through.
            if (percent == st->lastPercent && received != total)
                return;
            st->lastPercent = percent;
            st->content->insert(QStringLiteral("received"), received);
            st->content->insert(QStringLiteral("total"), total);
            st->show();
        };
        co_await Request::download(address, target, onProgress);
        if (!st->guard.alive()) {
            // The session that asked for it has ended: its file does not stay behind.
            QFile::remove(target);
            co_return QString();
        }
        if (!insideCache(target)) {
            QFile::remove(target);
            // Lands in the catch below, so it is reported like any other failed download.
            throw std::runtime_error("download left the cache");
        }
        if (st->content) {
            QVariantMap patch{{QStringLiteral("file"), target},
                              {QStringLiteral("received"), st->got},
                              {QStringLiteral("total"), st->all}};
            // The old "file" value is kept as "file_url" before "file" is overwritten. Content
            // with file = A and no file_url ends as file = target, file_url = A; done after the
            // overwrite, A would be lost.
            if (text(st->content->value(QStringLiteral("file_url"))).isEmpty()) {
                st->content->insert(QStringLiteral("file_url"), st->content->value(QStringLiteral("file")));
                patch.insert(QStringLiteral("file_url"), st->content->value(QStringLiteral("file")));
            }
            st->content->insert(QStringLiteral("file"), target);
            st->content->insert(QStringLiteral("received"), st->got);
            st->content->insert(QStringLiteral("total"), st->all);
            // Single keys: whatever else was written meanwhile stays.
            const QStringList drop{QStringLiteral("downloading")};
            const QJsonObject set = QJsonObject::fromVariantMap(patch);
            co_await ImMessageAction::patchMessageContent(st->uuid, set, drop);
        }
        result = target;
    } catch (const std::exception &e) {
        if (showError)
            UI::showToast(lg(QStringLiteral("Download file failed")));
        qCWarning(lcEngine).noquote() << "download failed:" << e.what();
    }
    // Reached after success and after a caught failure, so the row doesn't stay in the downloading
    // state. On success the content shown already holds the local path.
    if (st->content) {
        st->content->remove(QStringLiteral("downloading"));
        st->show();
    }
    co_return result;
}

QCoro::Task<> FileAction::save(QString path, QString name, Message message)
{
    QString local = path;
    if (Global::isUrl(path)) {
        // The image cache is asked first, so an image already fetched needs no network.
        const QString cached = co_await Global::findImageCachePath(path);
        if (!cached.isEmpty()) {
            local = cached;
        } else if (!co_await Global::isNetworkFileExists(path)) {
            UI::showToast(lg(QStringLiteral("The network file does not exist")));
            co_return;
        } else {
            // showError is false because the toast below already reports the failure; otherwise
            // two would appear.
            local = co_await downloadFile(path, message, false);
            if (local.isEmpty()) {
                UI::showToast(lg(QStringLiteral("File download failed")));
                co_return;
            }
        }
    }
    // Covers a local path whose file is gone: the message's "file_url" is then used to fetch it
    // again.
    if (!QFileInfo::exists(local)) {
        const std::optional<QVariantMap> content = parseObject(message.content);
        if (!content) {
            UI::dismissLoading();
            UI::showToast(lg(QStringLiteral("Save failed")));
            co_return;
        }
        const QString fileUrl = text(content->value(QStringLiteral("file_url")));
        if (fileUrl.isEmpty()) {
            UI::showToast(lg(QStringLiteral("File not found")));
            co_return;
        }
        if (!co_await Global::isNetworkFileExists(fileUrl)) {
            UI::showToast(lg(QStringLiteral("The network file does not exist")));
            co_return;
        }
        local = co_await downloadFile(fileUrl, message, false);
        if (local.isEmpty()) {
            UI::showToast(lg(QStringLiteral("File download failed")));
            co_return;
        }
        if (!QFileInfo::exists(local)) {
            UI::showToast(lg(QStringLiteral("File not found")));
            co_return;
        }
    }
    if (name.isEmpty()) {
        const QString ext = extensionOf(QFileInfo(local).fileName());
        // Gives "Save", fourteen digits of the current time and the local file's extension, so the
        // suggested name keeps the kind of file.
        name = QStringLiteral("Save") + Clock::instance()->now().toString(QStringLiteral("yyyyMMddHHmmss"))
               + QLatin1Char('.') + ext;
    }
    // Taken just before the dialog: if the session ends while it is open, nothing is copied even
    // though a place was chosen.
    const Session::Guard guard;
    const QString chosen = co_await FileDialogs::get()->saveFile(name);
    if (chosen.isEmpty() || !guard.alive())
        co_return;
    UI::showLoading();
    bool ok = true;
    // Choosing the file itself counts as saved without copying. A target that doesn't exist yet
    // has an empty canonical path, so it differs from the existing local file and the copy runs.
    if (QFileInfo(chosen).canonicalFilePath() != QFileInfo(local).canonicalFilePath())
        ok = copyOver(local, chosen);
    UI::dismissLoading();
    UI::showToast(lg(ok ? QStringLiteral("Save succeeded") : QStringLiteral("Save failed")));
}

// Global's helpers for the views: previewing and opening files, the text menus, route
// observers, asset paths, and the start-up pieces that fill the process-wide state.
#include "core/Global.h"

#include "core/KavrelVersion.h"
#include "core/LocalStorage.h"
#include "core/Localization.h"
#include "core/Navigator.h"
#include "core/Startup.h"
#include "core/UI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

namespace {

// Watches the text item without owning it: once the item is destroyed the pointer reads as null,
// so a late hideTextToolbar() does nothing.
QPointer<QObject> g_selectedText;

// Programs, scripts, shortcuts and installers: opening any of these runs it.
const QSet<QString> &runnableExtensions()
{
    // Entries are lower case without a dot, because mayOpenWithSystem() looks up the lower-cased
    // suffix; an entry written "EXE" would never match.
    static const QSet<QString> exts{
        QStringLiteral("exe"),         QStringLiteral("msi"),        QStringLiteral("msp"),
        QStringLiteral("bat"),         QStringLiteral("cmd"),        QStringLiteral("com"),
        QStringLiteral("scr"),         QStringLiteral("pif"),        QStringLiteral("cpl"),
        QStringLiteral("ps1"),         QStringLiteral("psm1"),       QStringLiteral("vbs"),
        QStringLiteral("vbe"),         QStringLiteral("js"),         QStringLiteral("jse"),
        QStringLiteral("mjs"),         QStringLiteral("wsf"),        QStringLiteral("wsh"),
        QStringLiteral("hta"),         QStringLiteral("jar"),        QStringLiteral("jnlp"),
        QStringLiteral("lnk"),         QStringLiteral("url"),        QStringLiteral("reg"),
        QStringLiteral("inf"),         QStringLiteral("scf"),        QStringLiteral("msc"),
        QStringLiteral("application"), QStringLiteral("gadget"),     QStringLiteral("sh"),
        QStringLiteral("bash"),        QStringLiteral("zsh"),        QStringLiteral("csh"),
        QStringLiteral("ksh"),         QStringLiteral("fish"),       QStringLiteral("command"),
        QStringLiteral("run"),         QStringLiteral("bin"),        QStringLiteral("out"),
        QStringLiteral("elf"),         QStringLiteral("so"),         QStringLiteral("ko"),
        QStringLiteral("appimage"),    QStringLiteral("desktop"),    QStringLiteral("service"),
        QStringLiteral("deb"),         QStringLiteral("rpm"),        QStringLiteral("snap"),
        QStringLiteral("flatpak"),     QStringLiteral("flatpakref"), QStringLiteral("apk"),
        QStringLiteral("app"),         QStringLiteral("dmg"),        QStringLiteral("pkg"),
        QStringLiteral("py"),          QStringLiteral("pyw"),        QStringLiteral("pyc"),
        QStringLiteral("pl"),          QStringLiteral("rb"),         QStringLiteral("php"),
        QStringLiteral("lua"),         QStringLiteral("tcl"),        QStringLiteral("awk"),
    };
    return exts;
}

// What the system would run whatever the file is called.
bool isRunnableType(const QMimeType &type)
{
    static const QStringList kinds{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-elf"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-executable-script"),
        QStringLiteral("text/x-script"),
        QStringLiteral("application/vnd.appimage"),
    };
    for (const QString &kind : kinds) {
        // inherits() also matches types derived from a listed one, so a script type that descends
        // from application/x-shellscript is caught without its own entry.
        if (type.inherits(kind))
            return true;
    }
    return false;
}

// The first entry of the item or one of its ancestors (the view's slot holds it).
NavEntry *entryOf(QObject *page)
{
    QObject *object = page;
    // The walk starts at the page itself and ends at the first object without a parent; a null
    // page gives a null entry.
    while (object) {
        // An object without this property yields an invalid variant, which casts to null, so the
        // walk simply goes on upwards.
        const QVariant value = object->property("navEntry");
        if (auto *entry = qobject_cast<NavEntry *>(value.value<QObject *>()))
            return entry;
        auto *item = qobject_cast<QQuickItem *>(object);
        // Items climb by their visual parent, since the QObject parent of an item can lie outside
        // the visual tree that holds the slot; other objects have only the QObject parent.
        object = item ? static_cast<QObject *>(item->parentItem()) : object->parent();
    }
    return nullptr;
}

} // namespace

// Every test must pass before a file goes to the system's opener: a plain existing file, a
// harmless suffix and content type, and a place below the download folder. On false, previewFile()
// shows the file in its folder instead.
bool Global::mayOpenWithSystem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.isExecutable())
        return false;
    // The last extension picks the program ("x.tar.sh" is a script, "x.exe.txt" text);
    // the content's type is checked too, for files named to look harmless.
    const QString suffix = info.suffix().toLower();
    // A name without a suffix is refused too, as nothing in it says which program would take the
    // file.
    if (suffix.isEmpty() || runnableExtensions().contains(suffix))
        return false;
    if (isRunnableType(QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchDefault)))
        return false;
    // Only what the application itself downloaded: files elsewhere are shown, not run.
    const QString downloads = QFileInfo(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                        + QStringLiteral("/Downloads"))
                                  .canonicalFilePath();
    // The canonical form resolves links and "..", so "Downloads/../x.txt" is judged as "x.txt"
    // beside the folder and fails.
    const QString canonical = info.canonicalFilePath();
    // The added slash keeps a sibling such as "Downloads2" out. The empty test matters when the
    // folder does not exist: the prefix would shrink to "/" and match every absolute Unix path.
    return !downloads.isEmpty() && canonical.startsWith(downloads + QLatin1Char('/'));
}

// The order of the tests carries the rule: what isUrl() accepts passes at once, network paths are
// refused even for the user's own file, an own file may then lie anywhere, and anything else must
// be inside the cache folder.
bool Global::mayPreview(const QString &path, bool ownFile)
{
    if (isUrl(path))
        return true;
    const QString trimmed = path.trimmed();
    // Windows takes either slash at the start of a share name, so "\\host\x", "//host/x" and both
    // mixed forms count as network paths. The last test catches addresses with a scheme that
    // isUrl() did not accept.
    const bool network = trimmed.startsWith(QLatin1String("\\\\")) || trimmed.startsWith(QLatin1String("//"))
                         || trimmed.startsWith(QLatin1String("/\\")) || trimmed.startsWith(QLatin1String("\\/"))
                         || trimmed.contains(QLatin1String("://"));
    if (trimmed.isEmpty() || network)
        return false;
    if (ownFile)
        return true;
    const QString cache =
        QFileInfo(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).canonicalFilePath();
    // A file that does not exist has an empty canonical path, so it is refused here, whereas an
    // own file has already passed without that check.
    const QString canonical = QFileInfo(trimmed).canonicalFilePath();
    return !cache.isEmpty() && !canonical.isEmpty() && canonical.startsWith(cache + QLatin1Char('/'));
}

// Tries the viewers from the inside out: the gallery for images, the player for videos, then the
// system's program, with the containing folder as the last resort.
void Global::previewFile(const QString &path, bool ownFile)
{
    // Checked before the viewers are chosen, because they are handed the path as it stands and
    // would load it.
    if (!mayPreview(path, ownFile)) {
        UI::showToast(lg(QStringLiteral("Fail to open file")));
        return;
    }
    if (isImage(path)) {
        UI::fullScreenPopup(QStringLiteral("VymImageGallery"),
                            {{QStringLiteral("files"), QStringList{path}}, {QStringLiteral("index"), 0}});
        return;
    }
    if (isVideo(path)) {
        UI::fullScreenPopup(QStringLiteral("ChatVideoPlayer"), {{QStringLiteral("file"), path}});
        return;
    }
    if (!mayOpenWithSystem(path)) {
        showFileInDir(path);
        return;
    }
    UI::showLoading(lg(QStringLiteral("Opening file")));
    bool opened = false;
    try {
        // The path is made absolute first, since fromLocalFile() on a relative path gives a
        // relative URL without a scheme.
        opened = SystemOpener::get()->openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    } catch (...) {
        // The loading indicator has to be dismissed on this path as well as after a normal return,
        // or it would stay on screen.
        UI::dismissLoading();
        UI::showToast(lg(QStringLiteral("Fail to open file")));
        return;
    }
    UI::dismissLoading();
    // The opener can also report failure without throwing; the user then still gets to see where
    // the file is.
    if (!opened)
        showFileInDir(path);
}

void Global::showFileInDir(const QString &path)
{
    SystemOpener::get()->showInFolder(path);
}

// Replaces the remembered item without touching the previous one; call hideTextToolbar() first if
// its selection should go.
void Global::setSelectedTextState(QObject *textState)
{
    g_selectedText = textState;
}

QObject *Global::selectedTextState()
{
    return g_selectedText.data();
}

// Works on whatever item was registered, using only the members it has, and forgets it afterwards,
// so a second call has no effect.
void Global::hideTextToolbar()
{
    if (QObject *text = g_selectedText.data()) {
        const QMetaObject *meta = text->metaObject();
        // Looked up first because invoking a method the item lacks prints a warning.
        if (meta->indexOfMethod("hideToolbar()") >= 0)
            QMetaObject::invokeMethod(text, "hideToolbar");
        if (meta->indexOfMethod("deselect()") >= 0)
            QMetaObject::invokeMethod(text, "deselect");
        // Without this test, setProperty() would add a dynamic property to an item that has no
        // cursor.
        if (meta->indexOfProperty("cursorPosition") >= 0)
            text->setProperty("cursorPosition", 0);
    }
    g_selectedText = nullptr;
}

// A page that is not below an entry, or whose entry has no navigator, is skipped silently and
// receives no route events.
void Global::routeObserverSubscribe(QObject *page)
{
    NavEntry *entry = entryOf(page);
    if (entry && entry->navigator())
        entry->navigator()->routeObserver()->subscribe(page, entry);
}

void Global::routeObserverUnSubscribe(QObject *page)
{
    // The entry is searched again through the page's parents, so call this while the page is still
    // in its slot; a detached page finds no entry and nothing is unsubscribed.
    NavEntry *entry = entryOf(page);
    if (entry && entry->navigator())
        entry->navigator()->routeObserver()->unsubscribe(page);
}

// The identifier is made on the first call and kept in the preferences, so later runs return the
// same one until the key is removed.
QString Global::uuid()
{
    const QString stored = LocalStorage::get(QStringLiteral("device_uuid")).toString();
    if (!stored.isEmpty())
        return stored;
    // Stored as a text because LocalStorage::save() throws for any other type under a key that is
    // persisted.
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    LocalStorage::save(QStringLiteral("device_uuid"), fresh);
    return fresh;
}

// Call it after the application's name is set: uuid() opens the preferences, and their path
// depends on that name and is fixed at first use.
void Global::initSystemInfo()
{
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(KAVREL_VERSION);
    instance()->setSystemInfo({
        .appVersion = version,
        .appBuild = QStringLiteral(KAVREL_BUILD_NUMBER),
        // The service knows desktop clients by this name.
        .system = QStringLiteral("windows"),
        .systemVersion = QSysInfo::prettyProductName(),
        .deviceUuid = uuid(),
        .deviceName = QSysInfo::machineHostName(),
    });
}

void Global::checkFirstFrame()
{
    Startup::instance()->startFirstFrameWatcher();
}

void Global::showAppHandler()
{
    // Set before the resume handler runs, so that whatever it starts already finds the application
    // in the foreground.
    instance()->setForeground(true);
    Startup::runResumeHandler();
}

QString Global::assetPath(const QString &relative)
{
    // Callers may write the path with or without the leading folder: "assets/img/a.png" loses its
    // first 7 characters and, like "img/a.png", ends up as "<program folder>/assets/img/a.png".
    QString rel = relative;
    if (rel.startsWith(QLatin1String("assets/")))
        rel = rel.mid(7);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/") + rel;
}

QString Global::assetUrl(const QString &relative)
{
    // A view would resolve a bare path against its own location, so it gets a file URL.
    return QUrl::fromLocalFile(assetPath(relative)).toString();
}

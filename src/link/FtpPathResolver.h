#pragma once

#include <QString>
#include <optional>

namespace station::link {

// Maps a client's virtual paths ("/" is the photo store's root) to local paths inside the photo
// store, and keeps them there: ".." above "/", and folders whose real path (symbolic links
// resolved) lies outside the store are refused. Thread-compatible; used by one connection.
class FtpPathResolver {
public:
    explicit FtpPathResolver(QString root);

    // `argument` joined to the virtual folder `current` and normalised ("/a/b"); nothing when it
    // climbs above "/" or holds a NUL. Both "/" and "\" separate names.
    static std::optional<QString> VirtualPath(const QString& current, const QString& argument);
    // A stored file's name: ".jpeg" (exactly so) becomes ".png"; every other name is kept.
    static QString StoredName(const QString& name);

    QString localPath(const QString& virtualPath) const;
    // The virtual folder's local folder exists afterwards, created with missing parents, and lies
    // inside the store. False when it would lie outside or cannot be made.
    bool ensureFolder(const QString& virtualFolder) const;
    // Where an upload to the virtual file goes: its folder must exist inside the store; the name
    // follows `StoredName`. Nothing when the folder is missing or outside.
    std::optional<QString> storeTarget(const QString& virtualFile) const;
    // The local folder where `virtualFolder` lives, when it exists inside the store.
    std::optional<QString> existingFolder(const QString& virtualFolder) const;

private:
    // The nearest existing folder on the way to `localPath` lies inside the store.
    bool staysInside(const QString& localPath) const;
    QString canonicalRoot() const;

    QString m_root;
};

}  // namespace station::link

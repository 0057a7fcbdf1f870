#pragma once

#include <QString>

namespace station {

// The skin package Ravlin.mlx: a binary resource bundle holding the style sheet and pictures.
// A missing or broken package leaves the plain look; `note()` then says why.
class SkinPackage {
public:
    SkinPackage() = default;
    ~SkinPackage();
    SkinPackage(const SkinPackage&) = delete;
    SkinPackage& operator=(const SkinPackage&) = delete;

    static QString DefaultPath(const QString& programFolder);  // Ravlin.mlx beside the program

    bool load(const QString& packagePath);
    bool isLoaded() const { return m_loaded; }
    QString styleSheet() const { return m_styleSheet; }
    // A status-line note when the package could not be used, else empty.
    QString note() const { return m_note; }
    // Resource path of a picture inside the package, e.g. ":/skin/pictures/logo.png".
    static QString picturePath(const QString& name);

private:
    void unload();

    QString m_path;
    QString m_styleSheet;
    QString m_note;
    bool m_loaded = false;
};

}  // namespace station

#pragma once

#include <QString>

namespace station {

// Where the station keeps its database, settings and photos: the given folder when one was
// asked for, else the program's own folder when it is writable, else
// ~/.local/share/tripstation. The folder is created when missing. Empty on failure.
QString ResolveDataFolder(const QString& requested, const QString& programFolder);

QString DatabaseFilePath(const QString& dataFolder);  // tripstation.db
QString SettingsFilePath(const QString& dataFolder);  // tripstation.ini

}  // namespace station

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace station::cards {

// Reads one stream of an OLE2 compound file (the container of .xls and .mdb-era Office files):
// the first of `names` that the directory holds, compared without letter case. nullopt for a
// file that is not a compound file, is damaged (chains that loop or leave the file), holds none
// of the names or is larger than the reader accepts.
std::optional<QByteArray> ReadCompoundStream(const QString& path, const QStringList& names);

}  // namespace station::cards

/*
 * Loads a skin from a binary resource file mounted under the /skin resource root and reads its
 * style sheet from skin.qss. On any failure, m_note holds a message for the operator and the
 * default look stays. m_path records what is registered, so unload, which load and the destructor
 * call, can remove it.
 */
#include "common/SkinPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>

namespace station {

namespace {
const QString kRoot = QStringLiteral("/skin");
}

SkinPackage::~SkinPackage() {
    unload();
}

QString SkinPackage::DefaultPath(const QString& programFolder) {
    return QDir(programFolder).filePath(QStringLiteral("Ravlin.mlx"));
}

bool SkinPackage::load(const QString& packagePath) {
    unload();
    if (!QFileInfo::exists(packagePath)) {
        m_note = QStringLiteral("找不到皮肤文件 %1，使用默认外观。").arg(packagePath);
        return false;
    }
    // A file that exists but cannot be registered as a resource is reported as damaged.
    if (!QResource::registerResource(packagePath, kRoot)) {
        m_note = QStringLiteral("皮肤文件 %1 已损坏，使用默认外观。").arg(packagePath);
        return false;
    }
    m_path = packagePath;
    QFile sheet(QStringLiteral(":/skin/skin.qss"));
    if (!sheet.open(QIODevice::ReadOnly)) {
        // The package was registered but lacks skin.qss, so it is unregistered before the
        // incomplete note is set.
        unload();
        m_note = QStringLiteral("皮肤文件 %1 不完整，使用默认外观。").arg(packagePath);
        return false;
    }
    m_styleSheet = QString::fromUtf8(sheet.readAll());
    m_loaded = true;
    m_note.clear();
    return true;
}

void SkinPackage::unload() {
    if (!m_path.isEmpty()) {
        QResource::unregisterResource(m_path, kRoot);
        m_path.clear();
    }
    m_styleSheet.clear();
    m_loaded = false;
}

QString SkinPackage::picturePath(const QString& name) {
    return QStringLiteral(":/skin/pictures/") + name;
}

}  // namespace station

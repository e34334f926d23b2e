#include "common/fsaux/Filesys.hpp"

#include "common/Check.hpp"

#include <QDir>
#include <QFileInfo>

namespace filesys {

bool check_dir(const QString& qsDir) {
    VISION_CHECK(!qsDir.isEmpty());
    return QDir(qsDir).exists();
}

bool check_file(const QString& qsFile) {
    if (qsFile.isEmpty()) return false;
    const QFileInfo info(qsFile);
    return info.exists() && info.isFile();
}

bool create_dir(const QString& qsDir) {
    QString qsAbs = qsDir;
    make_absolute(qsAbs);
    if (check_dir(qsAbs)) return true;
    return QDir().mkpath(qsAbs);
}

void make_absolute(QString& qsPath) {
    const QFileInfo info(qsPath);
    if (info.isRelative()) qsPath = info.absoluteFilePath();
}

void split_filename(const QString& qsPath, QString& qsDir, QString& qsName) {
    const QFileInfo info(qsPath);
    qsDir = info.path();
    qsName = info.fileName();
}

void split_filename_ext(const QString& qsPath, QString& qsDir, QString& qsBase, QString& qsExt) {
    const QFileInfo info(qsPath);
    qsDir = info.path();
    qsBase = info.baseName();
    qsExt = info.completeSuffix();
}

QString add_suffix(const QString& qsPath, const QString& qsSuffix) {
    QString qsDir, qsBase, qsExt;
    split_filename_ext(qsPath, qsDir, qsBase, qsExt);
    return qsDir + "/" + qsBase + qsSuffix + "." + qsExt;
}

}  // namespace filesys

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace station::ops {

// The rules and fixed texts of a terminal software upgrade. Pure functions.

// The package that matches a terminal's AppVer: its edition is characters 5 to 36 up to the first
// blank; a trailing month tag ("_Mar") is taken out of it. "Brumo" + edition + ".zip".
QString UpgradePackageName(const QString& appVer);

// The packages the dialog offers.
QStringList UpgradePackageChoices();

// The add-on modules: their captions in list order, and the hint text that names their files
// ("connect.zip,…"): the i-th caption's file is the i-th name of the hint.
QStringList AddOnCaptions();
QString AddOnHint();
QString AddOnFileName(int index);

// A package name names a file on the cloud server and on the terminal: no folder part, no "..",
// no control character, not empty.
bool IsSafePackageName(const QString& name);

// The datagrams of the upgrade, exactly as they go out.
namespace upgrade_msg {
inline const QByteArray kGetInfo = R"({"Src":"MLX","CMD":"GetInfo"})";
inline const QByteArray kChmodScript =
    R"({"Src":"MLX","CMD":"EXEC","Text":"chmod +x /home/root/update.htm&"})";
inline const QByteArray kExit = R"({"Src":"MLX","CMD":"Exit"})";
inline const QByteArray kRunScript = R"({"Src":"MLX","CMD":"EXEC","Text":"/home/root/update.htm"})";
inline const QByteArray kRunBrumo = R"({"Src":"MLX","CMD":"RunBrumo"})";
inline const QByteArray kKillModule = R"({"Src":"MLX","CMD":"EXEC","Text":"killall connect&"})";
inline const QByteArray kChmodModule =
    R"({"Src":"MLX","CMD":"EXEC","Text":"chmod +x /home/root/connect.zip&"})";
inline const QByteArray kInstallModule =
    R"({"Src":"MLX","CMD":"EXEC","Text":"cp /home/root/connect.zip /home/root/connect&"})";
inline const QByteArray kReboot = R"({"Src":"MLX","CMD":"EXEC","Text":"reboot&"})";

// What a reply must contain, exactly (no blank around the colon).
inline const QByteArray kResultOk = R"("Result":"OK")";
inline const QByteArray kTerminated = R"("Result":"Terminated")";
inline const QByteArray kResultZero = R"("Result":0)";
inline const QByteArray kRunBrumoZero = R"("RunBrumo":0)";
}  // namespace upgrade_msg

// The names the files take on the terminal.
inline const QString kTerminalPackageName = QStringLiteral("Brumo.zip");
inline const QString kScriptName = QStringLiteral("update.htm");

// The dialog's progress line while a file comes down: two decimals of the percentage.
QString DownloadProgressText(qint64 done, qint64 total);

}  // namespace station::ops

#pragma once

#include <QObject>
#include <optional>

#include "devices/DeviceRecord.h"

namespace station::devices {

class ConfigListModel;
class ConfigRepository;
class NetDeviceList;

// What the configuration page does with terminals, without its widgets: which device the
// editors show, adding with defaults, editing, saving with its checks, deleting. Returns the
// texts to show; the page shows them. Throws db::DbError for engine failures.
class ConfigEditor : public QObject {
    Q_OBJECT
public:
    enum class State { Viewing, Inserting, Editing };

    ConfigEditor(ConfigRepository& repository, ConfigListModel& list, NetDeviceList& net,
                 QObject* parent = nullptr);

    State state() const { return m_state; }
    // The record the editors show: the device last clicked, or the one being added or edited;
    // an empty record (ID 0) until a device row is clicked.
    const DeviceRecord& current() const { return m_current; }

    // Start-up filling of the configuration list from every Config row. No device is shown.
    void fillList();

    void select(int row);
    // A new record with the defaults of the next device number (the devices in view: all of them,
    // or the one last clicked and those added since); the editors switch to editing.
    void addNew();
    // addNew() with the machine code and address of a terminal that is not registered yet.
    void addNew(const QString& machine, const QString& ipAddr);
    // Empty on success, else the text to show ("不能编辑所选条目(%d)！").
    QString beginEdit(int row);
    // Saves what the operator typed. Empty on success, else the text to show; the record then
    // stays in editing. On success the list row and the network entry follow. Only the values
    // the operator changed since editing began are written; the others keep what is stored.
    // A device that another writer deleted meanwhile is not stored again: DeletedText(), the
    // edit ends and neither list shows the device any more.
    QString post(const DeviceRecord& edited);
    // Saves and stays in editing, as the advanced settings dialog's OK does.
    QString postAndKeepEditing(const DeviceRecord& edited);
    void cancel();

    // Empty when row may be deleted, else the refusal text ("不能删除所选条目(%d)！").
    QString deleteRefusal(int row) const;
    static QString DeletedText() { return QStringLiteral("该设备已被删除，无法保存。"); }
    // Deletes the device of row (after the operator said yes).
    void remove(int row);

    // The checks of a record before it is written; empty when it may be saved. The machine code
    // is always checked; the device number and the shift times only where they differ from
    // `original` (the record as editing began), so a stored odd value does not block a rename.
    static QString Validate(const DeviceRecord& record, const DeviceRecord& original);

signals:
    void stateChanged(State state);
    void currentChanged();

private:
    int datasetCount();
    std::optional<DeviceRecord> locate(qint64 id);
    QString save(const DeviceRecord& edited);
    // Ends the edit of a device whose row is gone and takes it off both lists.
    void forgetVanished();
    void setState(State state);

    ConfigRepository& m_repository;
    ConfigListModel& m_list;
    NetDeviceList& m_net;
    State m_state = State::Viewing;
    DeviceRecord m_current;
    // The devices in view: the one last clicked and those added since; none = every device.
    std::optional<QList<qint64>> m_scope;
};

}  // namespace station::devices
